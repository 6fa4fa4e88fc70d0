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
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class RuleKind { DropBefore, DropAfter, StallAfter, HoldBefore, HoldFor, Trickle, CutReply, LoseReply, AnswerError, Partition };

constexpr int kFirstPacket = -1; // CutReply: where the reply's first packet ends

struct Rule
{
    RuleKind kind;
    QRegularExpression pattern;
    int a = 0; // HoldFor: ms; Trickle: bytes per chunk; CutReply: bytes
    int b = 0; // Trickle: interval in ms
    QString text; // AnswerError: the error's text
    bool onExecute = false; // fires on the execute that follows the matched prepare
    int skip = 0;           // matches to let pass before it fires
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
    bool serverDone = false;    // closed on purpose: never connected again
    // holdFor: what was held still goes to the server after the client
    // closed; the server side closes once it answered, or after a while.
    bool forwardAfterClose = false;
    Clock::time_point lingerUntil = Clock::time_point::max();
    // trickle: the client gets trickleBytes every trickleInterval.
    int trickleBytes = 0;
    std::chrono::milliseconds trickleInterval{0};
    Clock::time_point nextDrip;
    std::string dripping;
    // cutReplyAfter: how much of the reply passes (kFirstPacket: the first
    // packet), and how much has.
    bool cutArmed = false;
    int cutAfter = 0;
    int replyPassed = 0;
    std::string replyHead;
    bool closeWhenFlushed = false;
    bool swallow = false; // loseReply
    bool partitioned = false; // partitionAfter: the server's side outlives the client's
    // A rule that fires on the execute of the statement just prepared.
    bool executeRuleArmed = false;
    Rule executeRule;
    // imitateMySql
    bool imitate = false;
    bool tlsOffered = false; // setTlsOffer: the greeting goes as the server sent it
    bool encrypted = false;  // the client switched to TLS: nothing more is read
    bool greeted = false;
    std::string greeting;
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

std::string packetHeader(size_t length, unsigned char sequence)
{
    return {char(length & 0xff), char((length >> 8) & 0xff), char((length >> 16) & 0xff), char(sequence)};
}

// An ERR packet as the server sends it in reply to a command.
std::string errPacket(int code, const char *sqlState, const QString &message)
{
    std::string payload;
    payload += char(0xff);
    payload += char(code & 0xff);
    payload += char((code >> 8) & 0xff);
    payload += '#';
    payload += sqlState;
    payload += message.toStdString();
    return packetHeader(payload.size(), 1) + payload;
}

// The greeting (HandshakeV10) with MySQL's version and capabilities:
// CLIENT_LONG_PASSWORD set (MariaDB leaves it clear, which is how clients
// tell it apart), no extended MariaDB capabilities in the reserved bytes.
std::string mysqlGreeting(const std::string &packet, const std::string &version)
{
    const std::string payload = packet.substr(4);
    const size_t end = payload.find('\0', 1);
    if (payload.empty() || payload[0] != 10 || end == std::string::npos || payload.size() < end + 1 + 31)
        return packet;
    std::string out = payload.substr(0, 1) + version + payload.substr(end);
    const size_t v = 1 + version.size() + 1; // connection id
    out[v + 13] = char(out[v + 13] | 0x01);
    for (size_t i = v + 27; i < v + 31; ++i)
        out[i] = 0;
    return packetHeader(out.size(), uchar(packet[3])) + out;
}

// The greeting with its offer of TLS (CLIENT_SSL, 0x0800 of the capability
// flags) taken out, as a man in the middle would.
std::string withoutTlsOffer(std::string packet)
{
    const size_t end = packet.find('\0', 5);
    const size_t flags = end + 1 + 4 + 8 + 1; // after the version: connection id, scramble, filler
    if (packet.size() < 5 || packet[4] != 10 || end == std::string::npos || packet.size() < flags + 2)
        return packet;
    packet[flags + 1] = char(packet[flags + 1] & ~0x08);
    return packet;
}

// What a MySQL 8.0 server does with a statement: nothing (empty), an error
// naming the unknown variable (unknown set), or the statement rewritten.
struct Imitation
{
    QString unknown;
    QString rewritten;
};

Imitation imitateStatement(const QString &sql, const QString &version)
{
    static const QRegularExpression isSet(QStringLiteral("^\\s*set\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression isShow(QStringLiteral("^\\s*show\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression named(
        QStringLiteral("@@(?:global\\.|session\\.|local\\.)?(max_statement_time|wsrep_\\w+)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression assigned(QStringLiteral("\\b(max_statement_time|wsrep_\\w+)\\s*:?="),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression executionTime(QStringLiteral("(?:@@(?:session\\.|local\\.)?|\\b)max_execution_time(\\s*:?=)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression versionCall(QStringLiteral("\\bversion\\s*\\(\\s*\\)|@@(?:global\\.|session\\.)?version\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression isolationName(QStringLiteral("\\btransaction_isolation\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression wsrepName(QStringLiteral("'wsrep"), QRegularExpression::CaseInsensitiveOption);

    Imitation result;
    qsizetype first = -1;
    for (const QRegularExpression *re : {&named, &assigned}) {
        if (re == &assigned && !isSet.match(sql).hasMatch())
            continue;
        const QRegularExpressionMatch m = re->match(sql);
        if (m.hasMatch() && (first < 0 || m.capturedStart(1) < first)) {
            first = m.capturedStart(1);
            result.unknown = m.captured(1).toLower();
        }
    }
    if (!result.unknown.isEmpty())
        return result;
    QString text = sql;
    if (isSet.match(text).hasMatch())
        text.replace(executionTime, QStringLiteral("@orvanta_proxy_max_execution_time\\1"));
    if (isShow.match(text).hasMatch())
        text.replace(wsrepName, QStringLiteral("'-wsrep"));
    text.replace(versionCall, u'\'' + version + u'\'');
    // MySQL's name for MariaDB 10's tx_isolation (the driver asks for it by
    // that name once it takes the server for MySQL 5.7.20 or later).
    text.replace(isolationName, QStringLiteral("tx_isolation"));
    if (text != sql)
        result.rewritten = text;
    return result;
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
    QString mysqlVersion; // imitateMySql: new connections see this server
    bool tlsOffered = false;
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
    void clientGone(Conn &c);
    void fromServer(Conn &c, std::string bytes, Clock::time_point now);
    void addRule(RuleKind kind, const QString &pattern, int a = 0, int b = 0);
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
    c.imitate = !mysqlVersion.isEmpty();
    c.tlsOffered = tlsOffered;
    ++accepted;
    if (mode == Mode::Silent)
        c.silent = true;
    else if (mode == Mode::Pass && (c.server = connectTo(targetPort)) < 0) {
        ::close(fd);
        return;
    }
    conns.push_back(std::move(c));
}

// What a rule that fired leaves to do with the packet it fired on.
enum class Then { Forward, Drop, Held, Answered };

// Cuts complete client packets off fromClient and applies the rules to each
// statement; false when the connection is to be dropped now.
bool FaultProxy::State::cutPackets(Conn &c, Clock::time_point now)
{
    const auto fire = [&](const Rule &rule, const std::string &packet) {
        switch (rule.kind) {
        case RuleKind::DropBefore:
            return Then::Drop;
        case RuleKind::HoldBefore:
            c.held = true;
            ++heldCount;
            heldChanged.notify_all();
            return Then::Held;
        case RuleKind::DropAfter:
            c.dropOnReply = true;
            break;
        case RuleKind::StallAfter:
            c.replyStalled = true;
            break;
        case RuleKind::HoldFor:
            c.forwardAfterClose = true;
            c.toServer.push_back({now + std::chrono::milliseconds(delayMs + rule.a), {}});
            break;
        case RuleKind::Trickle:
            c.trickleBytes = std::max(1, rule.a);
            c.trickleInterval = std::chrono::milliseconds(std::max(1, rule.b));
            c.nextDrip = now;
            break;
        case RuleKind::CutReply:
            c.cutArmed = true;
            c.cutAfter = rule.a;
            c.replyPassed = 0;
            c.replyHead.clear();
            break;
        case RuleKind::LoseReply:
            c.swallow = true;
            break;
        case RuleKind::Partition:
            c.swallow = true;
            c.partitioned = true;
            break;
        case RuleKind::AnswerError:
            // The server never sees it; the client gets the error.
            c.fromClient.erase(0, packet.size());
            c.headInspected = false;
            queue(c.toClient, errPacket(rule.a, "HY000", rule.text), now);
            return Then::Answered;
        }
        return Then::Forward;
    };
    // What this function returns once a rule has fired, unless the packet
    // goes on to the server.
    const auto settled = [](Then then) -> std::optional<bool> {
        if (then == Then::Drop)
            return false;
        if (then == Then::Held || then == Then::Answered)
            return true;
        return std::nullopt;
    };
    // Once the client has asked to switch to TLS, what follows is no MySQL
    // packet the proxy could read: it goes on as it comes.
    if (c.encrypted) {
        if (!c.fromClient.empty())
            queue(c.toServer, std::exchange(c.fromClient, {}), now);
        return true;
    }
    while (!c.held && c.fromClient.size() >= 4) {
        const auto *h = reinterpret_cast<const unsigned char *>(c.fromClient.data());
        const size_t length = size_t(h[0]) | size_t(h[1]) << 8 | size_t(h[2]) << 16;
        if (c.fromClient.size() < 4 + length)
            return true;
        std::string packet = c.fromClient.substr(0, 4 + length);
        // The client's SSL request: the login packet's first 32 bytes alone,
        // with CLIENT_SSL (0x0800) among its capabilities.
        if (c.tlsOffered && h[3] == 1 && length == 32 && (h[5] & 0x08)) {
            c.fromClient.erase(0, packet.size());
            queue(c.toServer, std::move(packet), now);
            c.encrypted = true;
            return cutPackets(c, now);
        }
        const bool command = !c.headInspected && h[3] == 0 && length >= 1;
        // A command starts a new exchange (sequence 0). The driver sends
        // statements as COM_QUERY (3) or, for queries, COM_STMT_PREPARE
        // (0x16) followed by COM_STMT_EXECUTE (0x17).
        if (command && h[4] == 0x17 && c.executeRuleArmed) {
            c.headInspected = true;
            c.executeRuleArmed = false;
            if (const std::optional<bool> done = settled(fire(c.executeRule, packet)))
                return *done;
        } else if (command && (h[4] == 0x03 || h[4] == 0x16)) {
            c.headInspected = true;
            const QString sql = QString::fromUtf8(packet.data() + 5, qsizetype(length - 1));
            statements.append(sql);
            for (auto it = rules.begin(); it != rules.end(); ++it) {
                if (!it->pattern.match(sql).hasMatch())
                    continue;
                if (it->skip > 0) {
                    --it->skip;
                    continue;
                }
                const Rule rule = *it; // the rule fires once: taken out before it is used
                rules.erase(it);
                if (rule.onExecute) {
                    c.executeRuleArmed = h[4] == 0x16;
                    c.executeRule = rule;
                    break;
                }
                if (const std::optional<bool> done = settled(fire(rule, packet)))
                    return *done;
                break;
            }
            if (c.imitate) {
                const Imitation m = imitateStatement(sql, mysqlVersion);
                if (!m.unknown.isEmpty()) {
                    c.fromClient.erase(0, packet.size());
                    c.headInspected = false;
                    queue(c.toClient,
                          errPacket(1193, "HY000", QStringLiteral("Unknown system variable '%1'").arg(m.unknown)), now);
                    continue;
                }
                if (!m.rewritten.isEmpty()) {
                    const std::string text = m.rewritten.toStdString();
                    const char command = packet[4];
                    c.fromClient.erase(0, packet.size());
                    c.headInspected = false;
                    queue(c.toServer, packetHeader(text.size() + 1, 0) + command + text, now);
                    continue;
                }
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

// The client closed: the connection goes, unless a statement held for a
// while is still to reach the server.
void FaultProxy::State::clientGone(Conn &c)
{
    closeFd(c.client);
    if (!c.forwardAfterClose && !c.partitioned)
        closeFd(c.server);
}

// Bytes the server sent, through the rules on replies.
void FaultProxy::State::fromServer(Conn &c, std::string bytes, Clock::time_point now)
{
    if ((c.imitate || !c.tlsOffered) && !c.greeted) {
        c.greeting += bytes;
        if (c.greeting.size() < 4)
            return;
        const auto *h = reinterpret_cast<const unsigned char *>(c.greeting.data());
        const size_t length = size_t(h[0]) | size_t(h[1]) << 8 | size_t(h[2]) << 16;
        if (c.greeting.size() < 4 + length)
            return;
        c.greeted = true;
        std::string packet = c.greeting.substr(0, 4 + length);
        if (c.imitate) {
            // MariaDB 10 greets as "5.5.5-<version>" for clients older than it.
            const QString greeted = mysqlVersion.contains(QLatin1String("MariaDB"))
                                      ? QStringLiteral("5.5.5-") + mysqlVersion
                                      : mysqlVersion;
            packet = mysqlGreeting(packet, greeted.toStdString());
        }
        if (!c.tlsOffered)
            packet = withoutTlsOffer(packet);
        bytes = packet + c.greeting.substr(4 + length);
        c.greeting.clear();
    }
    if (c.client < 0) {
        // Nobody waits for it: the held statement was answered.
        if (c.forwardAfterClose && c.toServer.empty() && c.outServer.empty())
            closeFd(c.server);
        return;
    }
    if (c.swallow)
        return;
    if (c.cutArmed) {
        for (size_t i = 0; i < bytes.size() && c.replyHead.size() < 4; ++i)
            c.replyHead += bytes[i];
        if (c.cutAfter == kFirstPacket && c.replyHead.size() == 4) {
            const auto *h = reinterpret_cast<const unsigned char *>(c.replyHead.data());
            c.cutAfter = int(4 + (size_t(h[0]) | size_t(h[1]) << 8 | size_t(h[2]) << 16));
        }
        if (c.cutAfter != kFirstPacket) {
            const size_t room = size_t(std::max(0, c.cutAfter - c.replyPassed));
            if (bytes.size() >= room) {
                bytes.resize(room);
                c.cutArmed = false;
                c.closeWhenFlushed = true;
                c.serverDone = true;
                closeFd(c.server);
            }
        }
        c.replyPassed += int(bytes.size());
    }
    if (c.trickleBytes > 0)
        c.dripping += bytes;
    else if (!bytes.empty())
        queue(c.toClient, std::move(bytes), now);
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
            if (mode == Mode::Pass && c.server < 0 && c.client >= 0 && !c.silent && !c.serverDone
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
        auto wakeAt = [&](Clock::time_point t) {
            const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count()) + 1;
            timeoutMs = timeoutMs < 0 ? std::max(0, ms) : std::min(timeoutMs, std::max(0, ms));
        };
        for (Conn &c : conns) {
            moveDue(c.toServer, c.outServer);
            moveDue(c.toClient, c.outClient);
            if (c.trickleBytes > 0 && !c.dripping.empty() && c.client >= 0) {
                if (now >= c.nextDrip) {
                    const size_t n = std::min(c.dripping.size(), size_t(c.trickleBytes));
                    c.outClient += c.dripping.substr(0, n);
                    c.dripping.erase(0, n);
                    c.nextDrip = now + c.trickleInterval;
                }
                if (!c.dripping.empty())
                    wakeAt(c.nextDrip);
            }
            if (c.closeWhenFlushed && c.toClient.empty() && c.outClient.empty()) {
                closeConn(c);
                continue;
            }
            if (c.client < 0 && c.server >= 0 && !c.partitioned) {
                if (c.toServer.empty() && c.outServer.empty() && c.lingerUntil == Clock::time_point::max())
                    c.lingerUntil = now + std::chrono::seconds(5);
                if (now >= c.lingerUntil)
                    closeFd(c.server);
                else
                    wakeAt(c.lingerUntil);
            }
            if (mode == Mode::Stall)
                continue;
            if (c.client >= 0) {
                short ev = 0;
                if (!c.held && !c.dropOnReply && !c.closeWhenFlushed)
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
                if (clientSide)
                    clientGone(c);
                else
                    closeConn(c);
                continue;
            }
            if (clientSide)
                c.fromClient.append(buf, size_t(n));
            else if (c.dropOnReply)
                closeConn(c); // the server has done the statement; its reply is lost
            else
                fromServer(c, std::string(buf, size_t(n)), Clock::now());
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

void FaultProxy::State::addRule(RuleKind kind, const QString &pattern, int a, int b)
{
    std::lock_guard<std::mutex> lock(mutex);
    rules.push_back({kind, rulePattern(pattern), a, b});
}

void FaultProxy::inject(Fault fault, const QString &pattern, At at, int skip, int a, int b)
{
    static const RuleKind kinds[] = {RuleKind::DropBefore, RuleKind::DropAfter, RuleKind::StallAfter,
                                     RuleKind::HoldFor,    RuleKind::Trickle,   RuleKind::CutReply,
                                     RuleKind::LoseReply};
    const RuleKind kind = kinds[int(fault)];
    d->addRule(kind, pattern, kind == RuleKind::CutReply && a < 0 ? kFirstPacket : a, b);
    std::lock_guard<std::mutex> lock(d->mutex);
    d->rules.back().onExecute = at == At::Execute;
    d->rules.back().skip = skip;
}

void FaultProxy::dropBefore(const QString &pattern)
{
    d->addRule(RuleKind::DropBefore, pattern);
}

void FaultProxy::dropAfter(const QString &pattern)
{
    d->addRule(RuleKind::DropAfter, pattern);
}

void FaultProxy::stallAfter(const QString &pattern)
{
    d->addRule(RuleKind::StallAfter, pattern);
}

void FaultProxy::holdBefore(const QString &pattern)
{
    d->addRule(RuleKind::HoldBefore, pattern);
}

void FaultProxy::holdFor(const QString &pattern, int ms)
{
    d->addRule(RuleKind::HoldFor, pattern, ms);
}

void FaultProxy::trickle(const QString &pattern, int bytesPerChunk, int intervalMs)
{
    d->addRule(RuleKind::Trickle, pattern, bytesPerChunk, intervalMs);
}

void FaultProxy::cutReplyAfter(const QString &pattern, int nBytes)
{
    d->addRule(RuleKind::CutReply, pattern, std::max(0, nBytes));
}

void FaultProxy::cutAfterFirstPacket(const QString &pattern)
{
    d->addRule(RuleKind::CutReply, pattern, kFirstPacket);
}

void FaultProxy::loseReply(const QString &pattern)
{
    d->addRule(RuleKind::LoseReply, pattern);
}

void FaultProxy::partitionAfter(const QString &pattern)
{
    d->addRule(RuleKind::Partition, pattern);
}

void FaultProxy::answerError(const QString &pattern, int code, const QString &text)
{
    d->addRule(RuleKind::AnswerError, pattern, code);
    std::lock_guard<std::mutex> lock(d->mutex);
    d->rules.back().text = text;
}

void FaultProxy::setTlsOffer(bool passed)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->tlsOffered = passed;
}

void FaultProxy::imitateMySql(const QString &version)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->mysqlVersion = version;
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
