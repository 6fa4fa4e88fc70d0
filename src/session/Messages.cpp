/*
 * Routes every message through one current sink pointer. That pointer is the standard-error sink
 * until setMessageSink installs another, and nullptr brings the default back.
 */
#include "session/Messages.h"

#include <cstdio>

namespace {

class StderrSink : public MessageSink
{
public:
    MsgAnswer show(const Message &m) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(m.text));
        // Answers without asking: Yes for a Yes/No question, and Ok otherwise, OkCancel included.
        return m.buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
};

StderrSink defaultSink;
MessageSink *current = &defaultSink;

} // namespace

QString applicationTitle()
{
    return QStringLiteral("Orvanta Slips");
}

void setMessageSink(MessageSink *sink)
{
    current = sink ? sink : &defaultSink;
}

MessageSink *messageSink()
{
    return current;
}

MsgAnswer showMessage(const QString &text, MsgIcon icon, const QString &caption, MsgButtons buttons)
{
    Message m{text, icon, caption.isEmpty() ? applicationTitle() : caption, buttons};
    return current->show(m);
}

MsgAnswer showWithdrawableMessage(const QString &text, MsgIcon icon, MsgButtons buttons, int *ticket)
{
    // Counts up from 1 on each call, so 0 stays free to mean "no ticket".
    static int lastTicket = 0;
    Message m{text, icon, applicationTitle(), buttons, ++lastTicket};
    *ticket = m.ticket;
    return current->show(m);
}

void withdrawMessage(int ticket, MsgAnswer answer)
{
    // Ticket 0 was never issued, so there is nothing to withdraw.
    if (ticket != 0)
        current->withdraw(ticket, answer);
}
