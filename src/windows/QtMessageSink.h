#pragma once

#include "session/Messages.h"

// Shows the program's messages as message boxes over the active window.
class QtMessageSink : public MessageSink
{
public:
    MsgAnswer show(const Message &message) override;
};
