#pragma once

#include "session/Messages.h"

#include <QList>

// Answers the program's messages in tests and records them. Installed for its
// lifetime. Unscripted questions are answered Yes / Ok.
class ScriptedMessages : public MessageSink
{
public:
    ScriptedMessages();
    ~ScriptedMessages() override;

    MsgAnswer show(const Message &message) override;

    void answerNext(MsgAnswer answer) { answers.append(answer); }
    void clear() { shown.clear(); answers.clear(); }
    QStringList texts() const;
    const Message &last() const { return shown.last(); }

    QList<Message> shown;
    QList<MsgAnswer> answers;

private:
    MessageSink *m_previous;
};
