#pragma once

#include <QString>

// Every message box of the program goes through here, so that the windows
// show QMessageBox, the command line prints, and tests answer and record.
enum class MsgIcon { None, Information, Critical, Question, Warning };
enum class MsgButtons { Ok, YesNo, OkCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No };

struct Message
{
    QString text;
    MsgIcon icon = MsgIcon::Information;
    QString caption;
    MsgButtons buttons = MsgButtons::Ok;
    // Not 0: a question that withdrawMessage() may close while it is open,
    // when what it asks about has settled itself.
    int ticket = 0;
};

class MessageSink
{
public:
    virtual ~MessageSink() = default;
    virtual MsgAnswer show(const Message &message) = 0;
    // Closes the open message with the ticket as if answered; nothing when
    // it is not open.
    virtual void withdraw(int ticket, MsgAnswer answer)
    {
        (void)ticket;
        (void)answer;
    }
};

// The caption of messages that name none.
QString applicationTitle();

// Installs the sink (not owned); nullptr restores the default, which writes
// to standard error and answers Ok / Yes.
void setMessageSink(MessageSink *sink);
MessageSink *messageSink();

MsgAnswer showMessage(const QString &text, MsgIcon icon = MsgIcon::Information,
                      const QString &caption = {}, MsgButtons buttons = MsgButtons::Ok);

// A question that may be withdrawn: shows it under a new ticket (written to
// *ticket before it shows) and returns the answer, or withdrawMessage's.
MsgAnswer showWithdrawableMessage(const QString &text, MsgIcon icon, MsgButtons buttons, int *ticket);
void withdrawMessage(int ticket, MsgAnswer answer);
