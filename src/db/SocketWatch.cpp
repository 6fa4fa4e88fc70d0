/*
 * Shuts down sockets whose deadline has passed, from one background thread started by the first
 * arm() and never stopped. Each watch is kept in a map under a token from an increasing counter;
 * the thread sleeps until the earliest unfired deadline, and arm() wakes it so a newly armed,
 * earlier deadline is seen. When a watch fires it shuts its given sockets and, when a port is set,
 * every socket to that port not in the watch's `before` snapshot. Sockets to a port are found by
 * walking /proc/self/fd. A fired watch stays in the map, skipped, until disarm() removes it and
 * reports that it fired.
 */
#include "db/SocketWatch.h"

#include <QDir>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace SocketWatch {

namespace {

using Clock = std::chrono::steady_clock;

// Port in host byte order for IPv4 and IPv6 peers; 0 when getpeername fails or for any other
// family, so such sockets never match a nonzero port.
int peerPort(int fd)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port);
    return 0;
}

// A descriptor may be closed and its number reused between arm() and the deadline; matching the
// inode keeps shutdown() off a socket the watch was never given.
bool stillThere(const Socket &s)
{
    struct stat st{};
    return ::fstat(s.fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == s.inode;
}

// `before` is the set of sockets to `port` taken before a connection began; at the deadline any
// socket to that port outside it is taken to be that connection. `fired` is set once and read by
// disarm().
struct Watch
{
    Clock::time_point deadline;
    QList<Socket> sockets;
    int port = 0;
    QList<Socket> before;
    bool fired = false;
};

class Watcher
{
public:
    static Watcher &instance()
    {
        // Never destroyed: a watch may be disarmed from a static destructor.
        static Watcher *w = new Watcher;
        return *w;
    }

    // The thread is started lazily here, under the lock, so only one is ever made; notify_one()
    // makes loop() recompute its wait, since this deadline may be earlier than the one it sleeps
    // to.
    int arm(Watch watch)
    {
        std::lock_guard lock(m_mutex);
        const int token = ++m_next;
        m_watches.emplace(token, std::move(watch));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        m_changed.notify_one();
        return token;
    }

    // False both for a token that is unknown or already disarmed and for a watch that has not
    // fired. fire() runs under this same mutex, so once this returns no shutdown from this watch
    // can still follow.
    bool disarm(int token)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_watches.find(token);
        if (it == m_watches.end())
            return false;
        const bool fired = it->second.fired;
        m_watches.erase(it);
        return fired;
    }

private:
    // Never returns; each pass fires every due watch and then sleeps until the earliest remaining
    // deadline, or with no deadline left until arm() notifies.
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            Clock::time_point next = Clock::time_point::max();
            const Clock::time_point now = Clock::now();
            for (auto &[token, w] : m_watches) {
                if (w.fired)
                    continue;
                if (w.deadline <= now)
                    fire(w); // under the lock: disarm() cannot return while the sockets are shut
                else
                    next = std::min(next, w.deadline);
            }
            if (next == Clock::time_point::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, next);
        }
    }

    // Example: `before` holds fd 7; at the deadline fds 7 and 9 are connected to the port, so fd 9
    // is added to the targets and fd 7 is left open.
    static void fire(Watch &w)
    {
        w.fired = true;
        QList<Socket> targets = w.sockets;
        if (w.port != 0)
            for (const Socket &s : socketsToPort(w.port))
                if (!w.before.contains(s))
                    targets.append(s);
        for (const Socket &s : targets)
            if (stillThere(s))
                ::shutdown(s.fd, SHUT_RDWR);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, Watch> m_watches;
    int m_next = 0;
    std::thread m_thread;
};

} // namespace

// Matches on the peer's port alone, of any host; entries whose names are not numbers, or whose
// descriptors are not sockets, are skipped.
QList<Socket> socketsToPort(int port)
{
    QList<Socket> result;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok)
            continue;
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        if (peerPort(fd) == port)
            result.append({fd, st.st_ino});
    }
    return result;
}

int arm(std::chrono::steady_clock::time_point deadline, const QList<Socket> &sockets, int port,
        const QList<Socket> &before)
{
    return Watcher::instance().arm({deadline, sockets, port, before, false});
}

bool disarm(int token)
{
    return Watcher::instance().disarm(token);
}

} // namespace SocketWatch
