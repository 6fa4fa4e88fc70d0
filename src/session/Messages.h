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
};

class MessageSink
{
public:
    virtual ~MessageSink() = default;
    virtual MsgAnswer show(const Message &message) = 0;
};

// The caption of messages that name none.
QString applicationTitle();

// Installs the sink (not owned); nullptr restores the default, which writes
// to standard error and answers Ok / Yes.
void setMessageSink(MessageSink *sink);
MessageSink *messageSink();

MsgAnswer showMessage(const QString &text, MsgIcon icon = MsgIcon::Information,
                      const QString &caption = {}, MsgButtons buttons = MsgButtons::Ok);
