#include "db/DbConnection.h"

#include "db/BoundedStatement.h"
#include "db/DbThread.h"
#include "db/OdbcLink.h"
#include "db/ServerAddress.h"
#include "db/ServerChoice.h"
#include "db/SocketWatch.h"
#include "db/TlsHandshake.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlError>

#include <algorithm>
#include <atomic>

namespace {

WaitBounds clamped(WaitBounds b)
{
    b.connectSeconds = std::clamp(b.connectSeconds, 1, WaitBounds::kMaximumSeconds);
    b.statementSeconds = std::clamp(b.statementSeconds, 1, WaitBounds::kMaximumSeconds);
    // A lock wait ends before the statement bound would stop it, so that
    // the message names the lock.
    b.lockWaitSeconds = std::clamp(b.lockWaitSeconds, 1, std::max(1, b.statementSeconds - 1));
    return b;
}

// MariaDB Connector/ODBC ignores the ODBC login time-out; its own keywords
// bound the connect and every read and write on the connection. They go
// after the system's text, which stays as it is.
QString driverConnectionText(const QString &text, const WaitBounds &b, const QString &encryption)
{
    return text + (text.endsWith(u';') ? QString() : QStringLiteral(";"))
         + QStringLiteral("CONN_TIMEOUT=%1;READ_TIMEOUT=%2;WRITE_TIMEOUT=%2").arg(b.connectSeconds).arg(b.statementSeconds)
         + (encryption.isEmpty() ? QString() : u';' + encryption);
}

// The server (and port) of a connection text.
ServerEndpoint endpointOf(const QString &text)
{
    static const QRegularExpression server(QStringLiteral("(?:^|;)\\s*SERVER=([^;]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression port(QStringLiteral("(?:^|;)\\s*PORT=([^;]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    return {server.match(text).captured(1).trimmed(), port.match(text).captured(1).trimmed()};
}

// "127.0.0.1:3306": a server as serverInUse() and reopen() name it.
QString serverNameOf(const ServerEndpoint &used)
{
    return used.host.isEmpty() ? QStringLiteral("the default server") : used.host + u':' + used.port;
}

// The same text aimed at another server: only SERVER and PORT change, so the
// account stays the one the first address chose.
QString textFor(const QString &text, const ServerEndpoint &e)
{
    QString t = text;
    static const QRegularExpression server(QStringLiteral("((?:^|;)\\s*SERVER=)[^;]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression port(QStringLiteral("((?:^|;)\\s*PORT=)[^;]*"),
                                         QRegularExpression::CaseInsensitiveOption);
    t.replace(server, QStringLiteral("\\1") + e.host);
    if (!e.port.isEmpty())
        t.replace(port, QStringLiteral("\\1") + e.port);
    return t;
}

// "reading circ_slip": what a statement does, for the waiting text and the
// messages.
QString activity(const QString &sql)
{
    static const QRegularExpression verbPattern(QStringLiteral("^\\s*(\\w+)"));
    static const QRegularExpression tablePattern(QStringLiteral("\\b(?:from|into|update)\\s+`?([\\w.]+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QString verb = verbPattern.match(sql).captured(1).toLower();
    const QString table = tablePattern.match(sql).captured(1);
    if (table.isEmpty())
        return verb == QLatin1String("set") ? settingUpTheSession() : QStringLiteral("running a statement");
    if (verb == QLatin1String("insert"))
        return QStringLiteral("writing to ") + table;
    if (verb == QLatin1String("delete"))
        return QStringLiteral("removing rows from ") + table;
    if (verb == QLatin1String("update"))
        return QStringLiteral("changing ") + table;
    return QStringLiteral("reading ") + table;
}

// Why the driver could not connect, once this end could reach the server
// (or did not look): the client library's own errors (2000 to 2999) mean
// the server was not reached, or the connection broke during the login;
// any other is the server's answer to the login.
ServerChoice::Tried loginFailure(const QSqlError &error)
{
    using Kind = ServerChoice::Tried::Kind;
    const int code = error.nativeErrorCode().section(u';', 0, 0).trimmed().toInt();
    const QString text = error.databaseText() + u' ' + error.driverText();
    const bool broke = code == 2006 || code == 2026 || code == 2055
                    || (code == 2013 && !text.contains(QLatin1String("initial communication packet")));
    if (broke)
        return {QStringLiteral("broke off the connection during the login"), Kind::Failed};
    if (code >= 2000 && code < 3000)
        return {QStringLiteral("cannot be reached"), Kind::Unreachable};
    return {QStringLiteral("refused the connection"), Kind::Refused};
}

const QString kConnecting = QStringLiteral("connecting to the server");
// For a user who acts again: the windows. A command is one action.
const QString kNextActionTries = QStringLiteral(" The next action will try again.");

} // namespace

// The connection itself, on whichever thread runs it.
struct DbConnection::Link
{
    QString name;
    QString text;
    WaitBounds bounds;
    TlsSettings tls;
    std::atomic<bool> open{false};
    std::atomic<bool> inTransaction{false};
    std::atomic<bool> actsAgain{true}; // a later action connects again (the windows); not for a command
    bool closed = true; // never opened, or closed on purpose: no new connection on its own
    std::optional<DbError> lastFailure;

    OdbcLink odbc;
    ServerChoice choice;
    QList<ServerEndpoint> alternates;    // guarded by phaseLock
    QList<SocketWatch::Socket> socket;   // the connection's own, when known
    QString serverName;                  // "127.0.0.1:3306", guarded by phaseLock
    ServerFacts facts;                   // guarded by phaseLock
    QString switched;                    // "a did not answer; going on with b."
    QString notInForceTold;
    QString wentPlain; // "a offers no encryption now: ..."
    QString activityOverride;

    // What the call in progress does, for the waiting text.
    mutable QMutex phaseLock;
    QString phase;
    int phaseBound = 0;
    int phaseLockBound = 0; // a statement that may wait for a lock: that wait's own bound
    QElapsedTimer phaseClock;

    QString activityFor(const QString &sql) const
    {
        QMutexLocker lock(&phaseLock);
        return activityOverride.isEmpty() ? activity(sql) : activityOverride;
    }

    QString nextAction() const { return actsAgain ? kNextActionTries : QString(); }

    [[noreturn]] void fail(DbError error)
    {
        lastFailure = error;
        throw error;
    }

    void setPhase(const QString &what, int bound, int lockBound = 0)
    {
        QMutexLocker lock(&phaseLock);
        phase = what;
        phaseBound = bound;
        phaseLockBound = lockBound;
        phaseClock.start();
    }

    void endPhase()
    {
        QMutexLocker lock(&phaseLock);
        phase.clear();
    }

    QString waitingText() const
    {
        QMutexLocker lock(&phaseLock);
        if (phase.isEmpty())
            return {};
        const qint64 seconds = phaseClock.elapsed() / 1000;
        if (seconds < kQuietSeconds)
            return {};
        // A statement waiting for a lock another session holds ends at the
        // lock bound, sooner than the statement's own: both are named.
        if (phaseLockBound > 0 && phaseLockBound < phaseBound)
            return QStringLiteral("Waiting for the server: %1 (%2 s, at most %3 s for a lock, %4 s in all)")
                .arg(phase)
                .arg(seconds)
                .arg(phaseLockBound)
                .arg(phaseBound);
        return QStringLiteral("Waiting for the server: %1 (%2 s, at most %3 s)").arg(phase).arg(seconds).arg(phaseBound);
    }

    // Drops the connection; the next call outside a transaction makes a new
    // one. A transaction in progress stays marked until rollback() or
    // commit(), so none of its statements run on the new connection.
    void drop()
    {
        odbc.disconnect();
        socket.clear();
        open = false;
    }

    // The driver's connect, in what is left of the server's share.
    struct DriverConnect
    {
        bool connected = false;
        bool fired = false;                // the watch ended it at the bound
        QList<SocketWatch::Socket> before; // the sockets to the port before it
    };
    DriverConnect opened(const QString &serverText, int port, int seconds, const QElapsedTimer &clock,
                         const QString &encryption, QSqlError &error)
    {
        DriverConnect made;
        const int left = std::max(1, int((seconds * 1000 - clock.elapsed() + 999) / 1000));
        WaitBounds b = bounds;
        b.connectSeconds = left;
        // The driver bounds the TCP connect and each read; a server that
        // greets a byte at a time is ended by the watch.
        made.before = SocketWatch::socketsToPort(port);
        const int token = SocketWatch::arm(std::chrono::steady_clock::now()
                                               + std::chrono::milliseconds(std::max<qint64>(500, seconds * 1000 - clock.elapsed())),
                                           {}, port, made.before);
        error = QSqlError();
        made.connected = odbc.connect(driverConnectionText(serverText, b, encryption), left, &error);
        made.fired = SocketWatch::disarm(token);
        return made;
    }

    // One server tried: its encryption looked at from this end, connected,
    // and its session set up (on a cluster, the node ready).
    ServerChoice::Tried connectTo(int index, int seconds, QSqlError &error)
    {
        using Kind = ServerChoice::Tried::Kind;
        const QString serverText = textFor(text, choice.servers().at(index));
        const ServerEndpoint used = endpointOf(serverText);
        const int port = used.port.toInt();
        QElapsedTimer clock;
        clock.start();
        const auto ranOut = [&] { return ServerChoice::Tried{QStringLiteral("did not answer within %1 s").arg(seconds), Kind::RanOut}; };
        error = QSqlError();

        const QString host = used.host.isEmpty() ? QStringLiteral("localhost") : used.host;
        std::optional<TlsPeer> known = tls.mode == TlsMode::Off ? std::nullopt : knownPeer(host, port, tls);
        TlsPeer peer;
        DriverConnect made;
        for (;;) {
            bool unlooked = false;
            if (known) {
                peer = *known;
            } else if (tls.mode != TlsMode::Off) {
                peer = checkServerTls(host, port, tls, int(std::max<qint64>(1, seconds * 1000 - clock.elapsed())));
                switch (peer.outcome) {
                case TlsPeer::Outcome::Encrypted: keepPeer(host, port, tls, peer); break;
                case TlsPeer::Outcome::NoOffer:
                    if (tls.encryptionRequired())
                        return {QStringLiteral("offers no encryption"), Kind::Insecure};
                    break;
                case TlsPeer::Outcome::Refused: return {peer.reason, Kind::Insecure};
                case TlsPeer::Outcome::RanOut: return ranOut();
                case TlsPeer::Outcome::Unreachable:
                    // The driver's own connect says how the server is out of
                    // reach; should it reach the server after all, a mode
                    // that asks for encryption sends nothing to a server
                    // whose certificate this end has not looked at.
                    unlooked = tls.encryptionRequired();
                    break;
                case TlsPeer::Outcome::ServerError:
                    // Without a look at its certificate, nothing is sent
                    // where encryption is asked for; else the driver's
                    // connect says what the server says.
                    if (tls.encryptionRequired())
                        return {peer.reason, Kind::Refused};
                    break;
                }
            }
            const QString encryption = unlooked ? QStringLiteral("FORCETLS=1;TLSPEERFP=") + QString(40, u'0')
                                                : pinnedDriverKeywords(peer, tls);
            made = opened(serverText, port, seconds, clock, encryption, error);
            if (made.connected) {
                if (unlooked) { // cannot happen: no certificate has that fingerprint
                    drop();
                    return {QStringLiteral("cannot be reached"), Kind::Unreachable};
                }
                break;
            }
            if (made.fired || clock.elapsed() >= seconds * 1000 - 500)
                return ranOut();
            if (unlooked && !tlsRefusal(error).isEmpty()) // reached only now: the next try looks first
                return {QStringLiteral("cannot be reached"), Kind::Unreachable};
            if (known) {
                // The peer has changed since it was looked at, or is gone:
                // looked at again, in what is left of the share.
                forgetPeer(host, port, tls);
                known.reset();
                continue;
            }
            if (const QString insecure = tlsRefusal(error); !insecure.isEmpty())
                return {insecure, Kind::Insecure};
            const ServerChoice::Tried failure = loginFailure(error);
            // A server that refuses the workstation's certificate may close
            // before the driver reads why: a second look waits for its word.
            const qint64 left = seconds * 1000 - clock.elapsed();
            if (failure.kind == Kind::Failed && !tls.cert.isEmpty() && peer.outcome == TlsPeer::Outcome::Encrypted
                && left > 200) {
                const TlsPeer again = checkServerTls(host, port, tls, int(left), int(std::min<qint64>(left - 100, 1000)));
                if (again.outcome == TlsPeer::Outcome::Refused)
                    return {again.reason, Kind::Insecure};
            }
            return failure;
        }
        socket.clear();
        for (const SocketWatch::Socket &s : SocketWatch::socketsToPort(port))
            if (!made.before.contains(s))
                socket.append(s);
        if (socket.size() != 1) // another connection made at the same moment: no telling which is ours
            socket.clear();

        // The session's set-up is statements like any other, under the
        // statement bound, and named so when it runs out.
        setPhase(settingUpTheSession(), bounds.statementSeconds);
        ServerFacts found;
        if (const ServerChoice::Tried setUp = setUpSession(odbc, bounds, socket, &found, &error); !setUp.reason.isEmpty())
            return setUp;
        // How this end of the link travels, as this end made it.
        const bool encrypted = peer.outcome == TlsPeer::Outcome::Encrypted;
        found.tls = encrypted ? peer.protocol : QString();
        found.certificateSha256 = encrypted ? peer.sha256 : QString();
        QMutexLocker lock(&phaseLock);
        const bool wasEncrypted = !facts.tls.isEmpty();
        serverName = serverNameOf(used);
        facts = found;
        // A session that goes plain where the last one was encrypted is
        // said at once: the offer may have been taken out on the way.
        if (wasEncrypted && found.tls.isEmpty())
            wentPlain = serverName + QStringLiteral(" offers no encryption now: the connection is not encrypted.");
        return {};
    }

    // Tries the servers in order, from the one in use (after a failure the
    // same node first, then the next), each with its share of what is left
    // of the connect bound.
    void connect(const QString &connectionText, const QString &statement, bool again)
    {
        drop();
        if (text != connectionText || choice.servers().isEmpty()) {
            text = connectionText;
            QMutexLocker lock(&phaseLock);
            choice.setServers(QList<ServerEndpoint>{endpointOf(connectionText)} + alternates);
        }
        setPhase(kConnecting, bounds.connectSeconds);
        const int n = int(choice.servers().size());
        QSqlError error;
        const bool connected = choice.connect(bounds.connectSeconds, [&](int index, int seconds) {
            setPhase(n > 1 ? kConnecting + QStringLiteral(" at ") + choice.servers().at(index).text() : kConnecting,
                     seconds);
            const ServerChoice::Tried tried = connectTo(index, seconds, error);
            if (!tried.reason.isEmpty())
                drop();
            return tried;
        });
        if (connected) {
            open = true;
            if (!choice.passedOver().isEmpty()) {
                QMutexLocker lock(&phaseLock);
                switched = choice.passedOver() + QStringLiteral("; going on with ") + serverName + u'.';
            }
            return;
        }
        QString note = choice.failure();
        if (again)
            note += nextAction();
        fail(DbError(choice.insecure() ? DbError::Kind::Insecure : DbError::Kind::ConnectFailed, note, describe(error),
                     statement, true));
    }

    // Before a call outside a transaction: connects again after a drop.
    void ensureOpen(const QString &statement)
    {
        if (open)
            return;
        if (inTransaction)
            fail(DbError(DbError::Kind::ConnectionLost,
                         QStringLiteral("The connection to the server was lost during the transaction."), {},
                         statement, true));
        if (closed)
            fail(DbError(DbError::Kind::ConnectFailed, QStringLiteral("The connection to the server is not open."),
                         {}, statement, true));
        connect(text, statement, true);
    }

    // Runs one step (a statement, the start or the end of a transaction).
    // A connection found broken at once is made again and the step retried
    // once, outside a transaction only; one that ran out of time is not, so
    // no wait is ever doubled.
    template<typename Step>
    auto attempt(const QString &statement, const QString &what, Step step, bool mayRetry = true,
                 bool mayWaitForLock = true)
    {
        ensureOpen(statement);
        for (int round = 0;; ++round) {
            setPhase(what, bounds.statementSeconds, mayWaitForLock ? bounds.lockWaitSeconds : 0);
            BoundedStatement bounded(bounds, socket);
            if (auto result = bounded.run(step))
                return std::move(*result);
            const QString server = bounded.serverText();
            if (std::optional<DbError> e = bounded.answered(statement, what, facts.cluster, serverName)) {
                if (e->kind() == DbError::Kind::NodeUnavailable) {
                    // The node has lost its cluster: it takes nothing more,
                    // and the next connection goes to a node that can.
                    drop();
                    if (!inTransaction) {
                        DbError told(e->kind(), e->note() + nextAction(), e->serverText(), statement, true);
                        told.setCode(e->code());
                        fail(told);
                    }
                }
                fail(*e);
            }
            drop();
            if (bounded.ranOut())
                fail(DbError(DbError::Kind::TimedOut,
                             QStringLiteral("The server did not answer within %1 s (%2).")
                                     .arg(bounds.statementSeconds)
                                     .arg(what)
                                 + (inTransaction ? QString() : nextAction()),
                             server, statement, true));
            if (inTransaction || round > 0 || !mayRetry)
                fail(DbError(DbError::Kind::ConnectionLost,
                             QStringLiteral("The connection to the server was lost (%1).").arg(what), server,
                             statement, true));
            try {
                connect(text, statement, true);
            } catch (const DbError &again) {
                fail(DbError(DbError::Kind::ConnectionLost,
                             QStringLiteral("The connection to the server was lost (%1), and a new one could not be "
                                            "made.")
                                     .arg(what)
                                 + nextAction(),
                             again.serverText().isEmpty() ? server : again.serverText(), statement, true));
            }
        }
    }

    QSqlQuery query(const QString &sql)
    {
        return attempt(sql, activityFor(sql), [&](QSqlError &error) { return odbc.query(sql, &error); });
    }

    qint64 execute(const QString &sql, bool mayRetry = true, bool mayWaitForLock = true)
    {
        return attempt(
            sql, activityFor(sql), [&](QSqlError &error) { return odbc.execute(sql, &error); }, mayRetry,
            mayWaitForLock);
    }

    // The start and the end of a transaction go as plain statements: no
    // autocommit to switch off and on again around them. What goes before
    // (the isolation level of the next transaction) goes with it.
    void transactionStep(const QString &statement, const QString &what, bool mayRetry, const QString &before = {})
    {
        attempt(
            statement, what,
            [&](QSqlError &error) -> std::optional<qint64> {
                if (!before.isEmpty() && !odbc.execute(before, &error))
                    return std::nullopt;
                return odbc.execute(statement, &error);
            },
            mayRetry, false);
    }
};

DbConnection::DbConnection(QString name, Threading threading) : m_link(std::make_unique<Link>())
{
    m_link->name = std::move(name);
    if (threading == Threading::OwnThread)
        m_thread = new DbThread(m_link->name);
}

DbConnection::~DbConnection()
{
    close();
    delete m_thread;
}

template<typename F>
auto DbConnection::onLink(F &&f)
{
    using R = decltype(f());
    struct PhaseEnd
    {
        Link &link;
        ~PhaseEnd() { link.endPhase(); }
    };
    const auto run = [&]() -> R {
        const PhaseEnd end{*m_link};
        return f();
    };
    if (!m_thread)
        return run();
    const auto waiting = [this] { return m_link->waitingText(); };
    if constexpr (std::is_void_v<R>) {
        m_thread->call(run, waiting);
    } else {
        std::optional<R> result;
        m_thread->call([&] { result.emplace(run()); }, waiting);
        return std::move(*result);
    }
}

DbConnection &DbConnection::main()
{
    // Kept until the process ends and never destroyed: the driver's own
    // globals are gone by the time static destructors would run.
    static DbConnection *connection = new DbConnection(QStringLiteral("orvanta"), Threading::OwnThread);
    return *connection;
}

QString DbConnection::connectionString(const QString &serverIp, const QString &port)
{
    const QString portPart = port.isEmpty() ? QStringLiteral("3306") : port;
    if (serverIp == QLatin1String("127.0.0.1"))
        return QStringLiteral("DRIVER={MySQL ODBC 3.51 Driver};SERVER=127.0.0.1;PORT=") + portPart
             + QStringLiteral("; USER=root;PASSWORD=5731;OPTION=3;Database=circulation1213");
    return QStringLiteral("DRIVER={MySQL ODBC 3.51 Driver};SERVER=") + serverIp + QStringLiteral(";PORT=")
         + portPart + QStringLiteral("; USER=lomarind;PASSWORD=amberharvest;OPTION=3;Database=circulation1213");
}

void DbConnection::setWaitBounds(const WaitBounds &bounds)
{
    onLink([&] { m_link->bounds = clamped(bounds); });
}

WaitBounds DbConnection::waitBounds() const
{
    return m_link->bounds;
}

void DbConnection::setTls(const TlsSettings &tls)
{
    onLink([&] {
        QMutexLocker lock(&m_link->phaseLock); // read from other threads (the status bar)
        m_link->tls = tls;
    });
}

TlsSettings DbConnection::tls() const
{
    QMutexLocker lock(&m_link->phaseLock);
    return m_link->tls;
}

void DbConnection::open(const QString &connectionString, const QList<ServerEndpoint> &alternates)
{
    onLink([&] {
        m_link->inTransaction = false;
        m_link->closed = false;
        {
            QMutexLocker lock(&m_link->phaseLock); // read from other threads (the status bar)
            m_link->alternates = alternates;
            m_link->choice.setServers({});
        }
        m_link->connect(connectionString, {}, false);
    });
}

void DbConnection::reopen(const QString &first)
{
    onLink([&] {
        m_link->inTransaction = false;
        m_link->closed = false;
        if (!first.isEmpty()) {
            const QList<ServerEndpoint> &servers = m_link->choice.servers();
            for (int i = 0; i < servers.size(); ++i)
                if (serverNameOf(endpointOf(textFor(m_link->text, servers.at(i)))) == first)
                    m_link->choice.setCurrent(i);
        }
        m_link->connect(m_link->text, {}, false);
    });
}

QList<ServerEndpoint> DbConnection::alternateServers() const
{
    QMutexLocker lock(&m_link->phaseLock);
    return m_link->alternates;
}

bool DbConnection::serverWorthNaming() const
{
    QMutexLocker lock(&m_link->phaseLock);
    if (!m_link->alternates.isEmpty() || m_link->tls.chosen)
        return true;
    return !m_link->serverName.isEmpty() && m_link->facts.tls.isEmpty() && m_link->tls.mode == TlsMode::Preferred;
}

void DbConnection::setSaysNextActionTries(bool says)
{
    onLink([&] { m_link->actsAgain = says; });
}

bool DbConnection::saysNextActionTries() const
{
    return m_link->actsAgain;
}

QString DbConnection::serverInUse() const
{
    QMutexLocker lock(&m_link->phaseLock);
    if (m_link->serverName.isEmpty())
        return {};
    const ServerFacts &f = m_link->facts;
    return m_link->serverName + QStringLiteral(" (") + f.version + QStringLiteral(", ")
         + (f.tls.isEmpty() ? QStringLiteral("not encrypted") : f.tls) + u')';
}

ServerFacts DbConnection::serverFacts() const
{
    QMutexLocker lock(&m_link->phaseLock);
    return m_link->facts;
}

QString DbConnection::takeServerNotices()
{
    QMutexLocker lock(&m_link->phaseLock);
    QStringList notices;
    if (!m_link->switched.isEmpty())
        notices << m_link->switched;
    if (!m_link->wentPlain.isEmpty())
        notices << m_link->wentPlain;
    m_link->wentPlain.clear();
    const QString notInForce = m_link->facts.notInForce.isEmpty()
                                 ? QString()
                                 : QStringLiteral("On %1 (%2) ").arg(m_link->serverName, m_link->facts.version)
                                       + m_link->facts.notInForce + u'.';
    if (!notInForce.isEmpty() && notInForce != m_link->notInForceTold)
        notices << notInForce;
    m_link->notInForceTold = notInForce;
    m_link->switched.clear();
    return notices.join(u' ');
}

qint64 DbConnection::connectionId() const
{
    QMutexLocker lock(&m_link->phaseLock);
    return m_link->facts.connectionId;
}

bool DbConnection::onCluster() const
{
    QMutexLocker lock(&m_link->phaseLock);
    return m_link->facts.cluster;
}

void DbConnection::setActivity(const QString &what)
{
    QMutexLocker lock(&m_link->phaseLock);
    m_link->activityOverride = what;
}

void DbConnection::close()
{
    onLink([&] {
        m_link->drop();
        m_link->closed = true;
        m_link->inTransaction = false;
    });
}

bool DbConnection::isOpen() const
{
    return m_link->open;
}

QString DbConnection::connectionText() const
{
    return m_link->text;
}

bool DbConnection::inTransaction() const
{
    return m_link->inTransaction;
}

std::optional<DbError> DbConnection::lastFailure() const
{
    return m_link->lastFailure;
}

void DbConnection::setLastFailure(const std::optional<DbError> &failure)
{
    onLink([&] { m_link->lastFailure = failure; });
}

QString DbConnection::waitingText() const
{
    return m_link->waitingText();
}

void DbConnection::setWaitObserver(std::function<void(const QString &)> observer)
{
    DbThread::setWaitObserver(std::move(observer));
}

bool DbConnection::isConnectionError(const QSqlError &error)
{
    return ::isConnectionError(error);
}

QSqlQuery DbConnection::query(const QString &sql)
{
    return onLink([&] { return m_link->query(sql); });
}

int DbConnection::execute(const QString &sql)
{
    return onLink([&] { return int(m_link->execute(sql)); });
}

void DbConnection::runOnDriver(const QString &sql, const std::function<bool(void *, QSqlError &)> &step)
{
    onLink([&] {
        m_link->attempt(sql, m_link->activityFor(sql), [&](QSqlError &error) -> std::optional<bool> {
            if (step(m_link->odbc.handle(), error))
                return true;
            return std::nullopt;
        });
    });
}

void DbConnection::beginTransaction(const QString &characteristics)
{
    onLink([&] {
        m_link->transactionStep(QStringLiteral("START TRANSACTION"), QStringLiteral("starting a transaction"), true,
                                characteristics);
        m_link->inTransaction = true;
    });
}

void DbConnection::commit()
{
    onLink([&] {
        try {
            // Never retried: a commit on a new connection would commit nothing
            // and say it had.
            m_link->transactionStep(QStringLiteral("COMMIT"), QStringLiteral("saving the changes"), false);
        } catch (const DbError &e) {
            // A broken connection ended the transaction either way; what
            // became of it is the caller's to find out on a new connection.
            if (e.connectionLost())
                m_link->inTransaction = false;
            throw;
        }
        m_link->inTransaction = false;
    });
}

void DbConnection::rollback()
{
    onLink([&] {
        if (m_link->open) {
            BoundedStatement bounded(m_link->bounds, m_link->socket);
            if (!bounded.run([&](QSqlError &e) { return m_link->odbc.execute(QStringLiteral("ROLLBACK"), &e); })
                && bounded.connectionGone())
                m_link->drop();
        }
        m_link->inTransaction = false;
    });
}
