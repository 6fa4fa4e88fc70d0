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
    void withdraw(int ticket, MsgAnswer answer) override;

    // The next question stays open, as a person would leave it, until the
    // program withdraws it (or 30 s pass: then it is answered No).
    void holdNextQuestion() { m_holdNext = true; }

    void answerNext(MsgAnswer answer) { answers.append(answer); }
    void clear() { shown.clear(); answers.clear(); }
    QStringList texts() const;
    const Message &last() const { return shown.last(); }

    QList<Message> shown;
    QList<MsgAnswer> answers;
    QList<QString> withdrawn; // texts of the questions the program withdrew

private:
    MessageSink *m_previous;
    bool m_holdNext = false;
    int m_heldTicket = 0;
    MsgAnswer m_heldAnswer = MsgAnswer::No;
    class QEventLoop *m_heldLoop = nullptr;
};
