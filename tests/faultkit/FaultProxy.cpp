#include "faultkit/FaultProxy.h"

#include "db/DbConnection.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class RuleKind { DropBefore, DropAfter, StallAfter, HoldBefore };

struct Rule
{
    RuleKind kind;
    QRegularExpression pattern;
};

struct Chunk
{
    Clock::time_point due;
    std::string bytes;
};

struct Conn
{
    int client = -1;
    int server = -1;
    bool silent = false;        // never connected to the server
    std::string fromClient;     // bytes not yet cut into packets
    bool headInspected = false; // the first packet of fromClient went through the rules
    bool held = false;          // holdBefore: nothing more goes to the server
    bool replyStalled = false;  // stallAfter: nothing more goes to the client
    bool dropOnReply = false;   // dropAfter: the reply to the statement closes both sides
    std::deque<Chunk> toServer, toClient;
    std::string outServer, outClient; // due bytes waiting for the socket
};

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    setNonBlocking(fd);
    return fd;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Writes what it can; false when the peer is gone.
bool flushTo(int fd, std::string &out)
{
    while (!out.empty()) {
        const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            out.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;
        return false;
    }
    return true;
}

} // namespace

struct FaultProxy::State
{
    int targetPort = 0;
    int listenFd = -1;
    int listenPort = 0;
    int wake[2] = {-1, -1};
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable heldChanged;
    Mode mode = Mode::Pass;
    int delayMs = 0;
    std::vector<Rule> rules;
    QStringList statements;
    int accepted = 0;
    int heldCount = 0;
    bool releaseRequested = false;
    bool dropAllRequested = false;
    bool stop = false;

    std::list<Conn> conns; // the proxy thread's own

    void poke() const
    {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake[1], &c, 1);
    }
    void loop();
    void acceptOne();
    void closeConn(Conn &c)
    {
        closeFd(c.client);
        closeFd(c.server);
    }
    bool cutPackets(Conn &c, Clock::time_point now);
    void queue(std::deque<Chunk> &q, std::string bytes, Clock::time_point now)
    {
        q.push_back({now + std::chrono::milliseconds(delayMs), std::move(bytes)});
    }
};

void FaultProxy::State::acceptOne()
{
    const int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd < 0)
        return;
    setNonBlocking(fd);
    Conn c;
    c.client = fd;
    ++accepted;
    if (mode == Mode::Silent)
        c.silent = true;
    else if (mode == Mode::Pass && (c.server = connectTo(targetPort)) < 0) {
        ::close(fd);
        return;
    }
    conns.push_back(std::move(c));
}

// Cuts complete client packets off fromClient and applies the rules to each
// statement; false when the connection is to be dropped now.
bool FaultProxy::State::cutPackets(Conn &c, Clock::time_point now)
{
    while (!c.held && c.fromClient.size() >= 4) {
        const auto *h = reinterpret_cast<const unsigned char *>(c.fromClient.data());
        const size_t length = size_t(h[0]) | size_t(h[1]) << 8 | size_t(h[2]) << 16;
        if (c.fromClient.size() < 4 + length)
            return true;
        std::string packet = c.fromClient.substr(0, 4 + length);
        // A command starts a new exchange (sequence 0). The driver sends
        // statements as COM_QUERY (3) or, for queries, COM_STMT_PREPARE (0x16).
        if (!c.headInspected && h[3] == 0 && length >= 1 && (h[4] == 0x03 || h[4] == 0x16)) {
            c.headInspected = true;
            const QString sql = QString::fromUtf8(packet.data() + 5, qsizetype(length - 1));
            statements.append(sql);
            for (auto it = rules.begin(); it != rules.end(); ++it) {
                if (!it->pattern.match(sql).hasMatch())
                    continue;
                const RuleKind kind = it->kind;
                rules.erase(it);
                switch (kind) {
                case RuleKind::DropBefore:
                    return false;
                case RuleKind::HoldBefore:
                    c.held = true;
                    ++heldCount;
                    heldChanged.notify_all();
                    return true;
                case RuleKind::DropAfter:
                    c.dropOnReply = true;
                    break;
                case RuleKind::StallAfter:
                    c.replyStalled = true;
                    break;
                }
                break;
            }
        }
        c.fromClient.erase(0, packet.size());
        c.headInspected = false;
        queue(c.toServer, std::move(packet), now);
        if (c.dropOnReply)
            return true; // nothing after it goes through
    }
    return true;
}

void FaultProxy::State::loop()
{
    std::vector<pollfd> fds;
    std::vector<std::pair<Conn *, bool>> owners; // per fd: its connection, and whether it is the client side
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop) {
        const auto now = Clock::now();
        if (dropAllRequested) {
            dropAllRequested = false;
            for (Conn &c : conns)
                closeConn(c);
        }
        if (releaseRequested) {
            releaseRequested = false;
            for (Conn &c : conns)
                c.held = false;
        }
        for (Conn &c : conns) {
            if (mode == Mode::Pass && c.server < 0 && c.client >= 0 && !c.silent
                && (c.server = connectTo(targetPort)) < 0)
                closeFd(c.client);
            if (c.client >= 0 && !cutPackets(c, now))
                closeConn(c);
        }

        int timeoutMs = -1;
        auto moveDue = [&](std::deque<Chunk> &q, std::string &out) {
            while (!q.empty() && q.front().due <= now) {
                out += q.front().bytes;
                q.pop_front();
            }
            if (!q.empty()) {
                const int ms =
                    int(std::chrono::duration_cast<std::chrono::milliseconds>(q.front().due - now).count()) + 1;
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
        };
        fds.clear();
        owners.clear();
        fds.push_back({listenFd, POLLIN, 0});
        owners.push_back({nullptr, false});
        fds.push_back({wake[0], POLLIN, 0});
        owners.push_back({nullptr, false});
        for (Conn &c : conns) {
            moveDue(c.toServer, c.outServer);
            moveDue(c.toClient, c.outClient);
            if (mode == Mode::Stall)
                continue;
            if (c.client >= 0) {
                short ev = 0;
                if (!c.held && !c.dropOnReply)
                    ev |= POLLIN;
                if (!c.outClient.empty() && !c.replyStalled)
                    ev |= POLLOUT;
                fds.push_back({c.client, ev, 0});
                owners.push_back({&c, true});
            }
            if (c.server >= 0) {
                short ev = 0;
                if (!c.replyStalled)
                    ev |= POLLIN;
                if (!c.outServer.empty())
                    ev |= POLLOUT;
                fds.push_back({c.server, ev, 0});
                owners.push_back({&c, false});
            }
        }

        lock.unlock();
        ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
        if (fds[1].revents & POLLIN) {
            char buf[64];
            while (::read(wake[0], buf, sizeof buf) > 0) {
            }
        }
        lock.lock();

        if (fds[0].revents & POLLIN)
            acceptOne();
        char buf[65536];
        for (size_t i = 2; i < fds.size(); ++i) {
            Conn &c = *owners[i].first;
            const bool clientSide = owners[i].second;
            int &fd = clientSide ? c.client : c.server;
            if (fd < 0 || fds[i].fd != fd)
                continue; // closed meanwhile (dropAll)
            const short re = fds[i].revents;
            if ((re & POLLOUT) && !flushTo(fd, clientSide ? c.outClient : c.outServer)) {
                closeConn(c);
                continue;
            }
            if (!(re & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0) {
                closeConn(c);
                continue;
            }
            if (clientSide)
                c.fromClient.append(buf, size_t(n));
            else if (c.dropOnReply)
                closeConn(c); // the server has done the statement; its reply is lost
            else
                queue(c.toClient, std::string(buf, size_t(n)), Clock::now());
        }
        conns.remove_if([](const Conn &c) { return c.client < 0 && c.server < 0; });
    }
    for (Conn &c : conns)
        closeConn(c);
    conns.clear();
}

FaultProxy::FaultProxy(int targetPort) : d(std::make_unique<State>())
{
    d->targetPort = targetPort;
    d->listenFd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(d->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(d->listenFd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(d->listenFd, reinterpret_cast<sockaddr *>(&a), &len);
    d->listenPort = ntohs(a.sin_port);
    ::listen(d->listenFd, 64);
    setNonBlocking(d->listenFd);
    [[maybe_unused]] const int rc = ::pipe2(d->wake, O_NONBLOCK);
    d->thread = std::thread([s = d.get()] { s->loop(); });
}

FaultProxy::~FaultProxy()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stop = true;
    }
    d->poke();
    if (d->thread.joinable())
        d->thread.join();
    ::close(d->listenFd);
    ::close(d->wake[0]);
    ::close(d->wake[1]);
}

int FaultProxy::port() const
{
    return d->listenPort;
}

QString FaultProxy::connectionString() const
{
    return DbConnection::connectionString(QStringLiteral("127.0.0.1"), QString::number(d->listenPort));
}

void FaultProxy::setMode(Mode mode)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->mode = mode;
        if (mode == Mode::Pass)
            for (Conn &c : d->conns)
                c.replyStalled = false;
    }
    d->poke();
}

void FaultProxy::setDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->delayMs = ms;
}

namespace {
QRegularExpression rulePattern(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption);
}
} // namespace

void FaultProxy::dropBefore(const QString &pattern)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->rules.push_back({RuleKind::DropBefore, rulePattern(pattern)});
}

void FaultProxy::dropAfter(const QString &pattern)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->rules.push_back({RuleKind::DropAfter, rulePattern(pattern)});
}

void FaultProxy::stallAfter(const QString &pattern)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->rules.push_back({RuleKind::StallAfter, rulePattern(pattern)});
}

void FaultProxy::holdBefore(const QString &pattern)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->rules.push_back({RuleKind::HoldBefore, rulePattern(pattern)});
}

bool FaultProxy::waitHeld(int ms)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    return d->heldChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return d->heldCount > 0; });
}

void FaultProxy::release()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->releaseRequested = true;
        d->heldCount = 0;
    }
    d->poke();
}

void FaultProxy::clearRules()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->rules.clear();
}

void FaultProxy::dropAll()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->dropAllRequested = true;
    }
    d->poke();
}

QStringList FaultProxy::statements() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->statements;
}

int FaultProxy::connections() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->accepted;
}
