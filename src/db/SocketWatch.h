#pragma once

#include <QList>

#include <chrono>
#include <sys/types.h>

// Ends a call to the server that runs past its bound by shutting down the
// socket under it. The driver bounds each read, not the whole reply, so a
// reply that trickles in a byte at a time would otherwise never end; with
// its socket shut, the driver's next read fails at once and the call
// returns as a lost connection.
namespace SocketWatch {

// A socket of this process, known by its descriptor and its inode (a
// descriptor number may be reused for another socket).
struct Socket
{
    int fd = -1;
    ino_t inode = 0;
    bool operator==(const Socket &) const = default;
};

// The process's TCP sockets connected to the given port (of any host).
QList<Socket> socketsToPort(int port);

// Arms a watch: at the deadline, the sockets given (and, when port is not 0,
// every socket connected to port that is not among `before`: a connection
// being made) are shut down. Returns a token for disarm().
int arm(std::chrono::steady_clock::time_point deadline, const QList<Socket> &sockets, int port = 0,
        const QList<Socket> &before = {});
// Disarms; true when the watch had already fired.
bool disarm(int token);

} // namespace SocketWatch
