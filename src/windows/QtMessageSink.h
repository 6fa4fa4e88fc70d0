#pragma once

#include "session/Messages.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>

// Shows the program's messages as message boxes over the active window.
class QtMessageSink : public MessageSink
{
public:
    MsgAnswer show(const Message &message) override;
    void withdraw(int ticket, MsgAnswer answer) override;

private:
    // The boxes open now that may be withdrawn, by ticket.
    QHash<int, QPointer<QMessageBox>> m_open;
};
