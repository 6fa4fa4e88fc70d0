/*
 * Stands in as the program's message sink for as long as it exists. It records each message and
 * returns a scripted answer, a default answer, or the answer given when the program withdraws a
 * held question.
 */
#include "ScriptedMessages.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

// The previous sink is kept and put back by the destructor, so nested instances unwind in order.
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
    // Ok-only notices pass through without using up the hold.
    if (m_holdNext && message.buttons != MsgButtons::Ok) {
        m_holdNext = false;
        QEventLoop loop;
        m_heldTicket = message.ticket;
        // Preset, so a hold that ends by the 30 s timer answers No.
        m_heldAnswer = MsgAnswer::No;
        m_heldLoop = &loop;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        m_heldLoop = nullptr;
        m_heldTicket = 0;
        return m_heldAnswer;
    }
    if (!answers.isEmpty())
        return answers.takeFirst();
    switch (message.buttons) {
    case MsgButtons::YesNo: return MsgAnswer::Yes;
    default: return MsgAnswer::Ok;
    }
}

void ScriptedMessages::withdraw(int ticket, MsgAnswer answer)
{
    // Ignored unless a question is held and the ticket is the held one.
    if (!m_heldLoop || ticket != m_heldTicket)
        return;
    for (const Message &m : shown)
        if (m.ticket == ticket)
            withdrawn << m.text;
    m_heldAnswer = answer;
    m_heldLoop->quit();
}

QStringList ScriptedMessages::texts() const
{
    QStringList t;
    for (const Message &m : shown)
        t << m.text;
    return t;
}
