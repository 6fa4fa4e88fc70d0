#include "ScriptedMessages.h"

#include <QStringList>

ScriptedMessages::ScriptedMessages() : m_previous(messageSink())
{
    setMessageSink(this);
}

ScriptedMessages::~ScriptedMessages()
{
    setMessageSink(m_previous);
}

MsgAnswer ScriptedMessages::show(const Message &message)
{
    shown.append(message);
    if (!answers.isEmpty())
        return answers.takeFirst();
    switch (message.buttons) {
    case MsgButtons::YesNo: return MsgAnswer::Yes;
    default: return MsgAnswer::Ok;
    }
}

QStringList ScriptedMessages::texts() const
{
    QStringList t;
    for (const Message &m : shown)
        t << m.text;
    return t;
}
