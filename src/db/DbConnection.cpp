#include "db/DbConnection.h"

#include "db/DbRowSet.h"
#include "db/DbThread.h"
#include "db/ServerAddress.h"
#include "db/SocketWatch.h"
#include "db/SqlText.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>
#include <atomic>

namespace {
const QString kOdbcDriver = QStringLiteral("QODBC");

// The waits the server ends itself, by its error code, with their words.
struct ServerWait
{
    const char *code;
    DbError::Kind kind;
    const char *note;
    int WaitBounds::*bound;
};
const ServerWait kServerWaits[] = {
    {"1205", DbError::Kind::LockWait, "Gave up after %1 s waiting for a lock held by another session (%2).",
     &WaitBounds::lockWaitSeconds},
    {"1969", DbError::Kind::TimedOut, "The server did not finish within %1 s (%2).", &WaitBounds::statementSeconds},
};

// The server's (or, when it said nothing, the driver's) own words; Qt's
// "Unable to execute statement" adds nothing to them.
QString describe(const QSqlError &e)
{
    const QString server = e.databaseText().trimmed();
    return server.isEmpty() ? e.driverText().trimmed() : server;
}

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
QString driverConnectionText(const QString &text, const WaitBounds &b)
{
    return text + (text.endsWith(u';') ? QString() : QStringLiteral(";"))
         + QStringLiteral("CONN_TIMEOUT=%1;READ_TIMEOUT=%2;WRITE_TIMEOUT=%2").arg(b.connectSeconds).arg(b.statementSeconds);
}

// Connector/ODBC 3.1.15 sends a query given to SQLExecDirect as prepare and
// execute in one go; when the reply breaks off after the prepare's first
// packet it reads column definitions it never got and crashes (it has no
// keyword to prepare on the client). Prepared on its own, the same break is
// a lost connection. Statements without rows go as text either way.
bool execPrepared(QSqlQuery &q, const QString &sql)
{
    return q.prepare(sql) && q.exec();
}

// The server's side of the bounds, by the means each server kind has: lock
// waits (metadata and row locks) end with an error after the lock bound,
// and a statement the server works on for too long is stopped just before
// the client would stop waiting, so the message says so and the connection
// stays. On a cluster node every read waits until the node has applied what
// the cluster committed before it, so a read right after a run on another
// node sees that run. A server may refuse any of them (MySQL knows no
// max_statement_time, MariaDB no max_execution_time): it is left out, and
// the connection says which bound is not in force.
struct SessionSetting
{
    QString name;
    QString value;
};

QList<SessionSetting> sessionSettings(const WaitBounds &b, bool mysql, bool cluster)
{
    QList<SessionSetting> list = {{QStringLiteral("lock_wait_timeout"), sqlNumber(qint64(b.lockWaitSeconds))},
                                  {QStringLiteral("innodb_lock_wait_timeout"), sqlNumber(qint64(b.lockWaitSeconds))}};
    if (mysql)
        list.append({QStringLiteral("max_execution_time"), sqlNumber(qint64(b.statementSeconds) * 1000 - 500)});
    else
        list.append({QStringLiteral("max_statement_time"), sqlNumber(b.statementSeconds - 0.5)});
    if (cluster)
        list.append({QStringLiteral("wsrep_sync_wait"), QStringLiteral("1")});
    return list;
}

QString setStatement(const QList<SessionSetting> &settings)
{
    QStringList parts;
    for (const SessionSetting &s : settings)
        parts << s.name + u'=' + s.value;
    return QStringLiteral("SET SESSION ") + parts.join(QStringLiteral(", "));
}

// What a setting the server refused leaves out, in words.
QString missingBound(const QString &name, const WaitBounds &b)
{
    if (name == QLatin1String("max_statement_time") || name == QLatin1String("max_execution_time"))
        return QStringLiteral("the server does not stop a long statement itself (%1); the program ends one after "
                              "%2 s by closing its connection")
            .arg(name)
            .arg(b.statementSeconds);
    if (name == QLatin1String("wsrep_sync_wait"))
        return QStringLiteral("reads may miss what other cluster nodes saved a moment ago (%1)").arg(name);
    return QStringLiteral("lock waits end only at the statement bound of %1 s (%2)").arg(b.statementSeconds).arg(name);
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
        return verb == QLatin1String("set") ? QStringLiteral("setting up the session")
                                            : QStringLiteral("running a statement");
    if (verb == QLatin1String("insert"))
        return QStringLiteral("writing to ") + table;
    if (verb == QLatin1String("delete"))
        return QStringLiteral("removing rows from ") + table;
    if (verb == QLatin1String("update"))
        return QStringLiteral("changing ") + table;
    return QStringLiteral("reading ") + table;
}

const QString kConnecting = QStringLiteral("connecting to the server");
const QString kNextActionTries = QStringLiteral(" The next action will try again.");

} // namespace

// The connection itself, on whichever thread runs it.
struct DbConnection::Link
{
    QString name;
    QString text;
    WaitBounds bounds;
    std::atomic<bool> open{false};
    std::atomic<bool> inTransaction{false};
    bool closed = true; // never opened, or closed on purpose: no new connection on its own
    std::optional<DbError> lastFailure;

    // The servers: the connection text's own, then the alternates, tried in
    // that order; the one in use and what it is.
    QList<ServerEndpoint> alternates;
    QList<ServerEndpoint> servers;
    int current = 0;
    QList<SocketWatch::Socket> socket; // the connection's own, when known
    QString serverName;    // "127.0.0.1:3306", guarded by phaseLock
    QString serverVersion; // "MariaDB 10.11.6"
    qint64 connectionId = 0;
    bool onCluster = false;
    QString notInForce;    // the bounds the server refused, in words
    QString switched;      // "a did not answer; going on with b."
    QString notInForceTold;
    QString activityOverride;

    // What the call in progress does, for the waiting text.
    mutable QMutex phaseLock;
    QString phase;
    int phaseBound = 0;
    int phaseLockBound = 0; // a statement that may wait for a lock: that wait's own bound
    QElapsedTimer phaseClock;

    QSqlDatabase database() const { return QSqlDatabase::database(name, false); }

    QString activityFor(const QString &sql) const
    {
        QMutexLocker lock(&phaseLock);
        return activityOverride.isEmpty() ? activity(sql) : activityOverride;
    }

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
        if (QSqlDatabase::contains(name)) {
            {
                QSqlDatabase db = database();
                if (db.isOpen())
                    db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        socket.clear();
        open = false;
    }

    // One server tried: connected, its kind known, its session set up and,
    // on a cluster, the node ready. Empty on success, else why not.
    QString connectTo(int index, int seconds, QSqlError &error, bool &ranOut)
    {
        const ServerEndpoint &server = servers.at(index);
        const QString serverText = textFor(text, server);
        const int port = endpointOf(serverText).port.toInt();
        WaitBounds b = bounds;
        b.connectSeconds = seconds;
        QElapsedTimer clock;
        clock.start();
        // The driver bounds the TCP connect and each read; a server that
        // greets a byte at a time is ended by the watch.
        const QList<SocketWatch::Socket> before = SocketWatch::socketsToPort(port);
        const int token = SocketWatch::arm(std::chrono::steady_clock::now() + std::chrono::seconds(seconds), {}, port,
                                           before);
        bool opened = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(kOdbcDriver, name);
            db.setDatabaseName(driverConnectionText(serverText, b));
            db.setConnectOptions(
                QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(seconds));
            opened = db.open();
            if (!opened)
                error = db.lastError();
        }
        const bool fired = SocketWatch::disarm(token);
        if (!opened) {
            ranOut = fired || clock.elapsed() >= seconds * 1000 - 500;
            return ranOut ? QStringLiteral("did not answer within %1 s").arg(seconds)
                          : QStringLiteral("cannot be reached");
        }
        socket.clear();
        for (const SocketWatch::Socket &s : SocketWatch::socketsToPort(port))
            if (!before.contains(s))
                socket.append(s);
        if (socket.size() != 1) // another connection made at the same moment: no telling which is ours
            socket.clear();

        // The session's set-up is a statement like any other, under the
        // statement bound, and named so when it runs out.
        const QString setUp = QStringLiteral("setting up the session");
        auto setUpStep = [&](const QString &sql, QSqlQuery &q) {
            const int watch = armStatement();
            const bool ok = execPrepared(q, sql);
            const bool cut = SocketWatch::disarm(watch);
            if (!ok) {
                error = q.lastError();
                if (cut || (isConnectionError(error) && clock.elapsed() >= bounds.statementSeconds * 1000 - 500))
                    ranOut = true;
            }
            return ok;
        };
        auto lostSetUp = [&]() {
            return ranOut ? QStringLiteral("did not answer within %1 s (%2)").arg(bounds.statementSeconds).arg(setUp)
                          : QStringLiteral("failed while %1").arg(setUp);
        };
        setPhase(setUp, bounds.statementSeconds);
        clock.restart();
        QSqlQuery q(database());
        // MySQL knows no wsrep variables: it answers the shorter question.
        bool cluster = false;
        if (setUpStep(QStringLiteral("select version(),connection_id(),@@global.wsrep_on"), q) && q.next()) {
            cluster = q.value(2).toInt() == 1;
        } else if (error.nativeErrorCode() == QLatin1String("1193")
                   && setUpStep(QStringLiteral("select version(),connection_id()"), q) && q.next()) {
        } else {
            return lostSetUp();
        }
        const QString version = q.value(0).toString();
        const bool mysql = !version.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
        const qint64 id = q.value(1).toLongLong();
        q.finish();
        if (cluster) {
            // A node that is not synced, or cut off from the primary
            // component, takes statements it cannot save: the next one is
            // asked instead.
            if (!setUpStep(QStringLiteral("show global status where variable_name in "
                                          "('wsrep_ready','wsrep_local_state_comment','wsrep_cluster_status')"),
                           q))
                return lostSetUp();
            QMap<QString, QString> status;
            while (q.next())
                status.insert(q.value(0).toString().toLower(), q.value(1).toString());
            q.finish();
            if (status.value(QStringLiteral("wsrep_cluster_status")) != QLatin1String("Primary"))
                return QStringLiteral("is cut off from its cluster");
            if (status.value(QStringLiteral("wsrep_ready")) != QLatin1String("ON")
                || status.value(QStringLiteral("wsrep_local_state_comment")) != QLatin1String("Synced"))
                return QStringLiteral("is not ready (%1)").arg(status.value(QStringLiteral("wsrep_local_state_comment")));
        }
        QList<SessionSetting> settings = sessionSettings(bounds, mysql, cluster);
        QStringList refused;
        static const QRegularExpression unknownVariable(QStringLiteral("Unknown system variable '(\\w+)'"),
                                                        QRegularExpression::CaseInsensitiveOption);
        while (!settings.isEmpty() && !setUpStep(setStatement(settings), q)) {
            const QString bad = unknownVariable.match(describe(error)).captured(1).toLower();
            const auto before = settings.size();
            settings.removeIf([&](const SessionSetting &s) { return s.name == bad; });
            if (error.nativeErrorCode() != QLatin1String("1193") || settings.size() == before)
                return lostSetUp();
            refused << missingBound(bad, bounds);
        }
        QMutexLocker lock(&phaseLock);
        current = index;
        const ServerEndpoint used = endpointOf(serverText);
        serverName = used.host.isEmpty() ? QStringLiteral("the default server") : used.host + u':' + used.port;
        serverVersion = (mysql ? QStringLiteral("MySQL ") : QStringLiteral("MariaDB ")) + version.section(u'-', 0, 0);
        connectionId = id;
        onCluster = cluster;
        notInForce = refused.isEmpty() ? QString()
                                       : QStringLiteral("On %1 (%2) ").arg(serverName, serverVersion) + refused.join(QStringLiteral("; ")) + u'.';
        return {};
    }

    // Tries the servers in order, from the one in use (after a failure the
    // same node first, then the next), each with its share of what is left
    // of the connect bound.
    void connect(const QString &connectionText, const QString &statement, bool again)
    {
        drop();
        if (text != connectionText || servers.isEmpty()) {
            text = connectionText;
            servers = QList<ServerEndpoint>{endpointOf(connectionText)} + alternates;
            current = 0;
        }
        setPhase(kConnecting, bounds.connectSeconds);
        QElapsedTimer total;
        total.start();
        const int n = int(servers.size());
        const int first = current;
        QStringList reasons;
        QString firstReason;
        QSqlError error;
        bool ranOut = false;
        for (int k = 0; k < n; ++k) {
            const int left = int((bounds.connectSeconds * 1000 - total.elapsed()) / 1000);
            if (k > 0 && left < 1)
                break;
            const int share = k == n - 1 ? std::max(1, left) : std::max(1, left / (n - k));
            const int index = (first + k) % n;
            setPhase(n > 1 ? kConnecting + QStringLiteral(" at ") + servers.at(index).text() : kConnecting, share);
            ranOut = false;
            const QString reason = connectTo(index, share, error, ranOut);
            if (reason.isEmpty()) {
                open = true;
                if (k > 0) {
                    QMutexLocker lock(&phaseLock);
                    switched = QStringLiteral("%1 %2; going on with %3.")
                                   .arg(servers.at(first).text(), firstReason, serverName);
                }
                return;
            }
            drop();
            if (reasons.isEmpty())
                firstReason = reason;
            reasons << servers.at(index).text() + u' ' + reason;
        }
        QString note;
        if (n == 1) {
            if (ranOut)
                note = reasons.first().contains(QLatin1String("setting up the session"))
                         ? QStringLiteral("The server did not answer within %1 s (setting up the session).")
                               .arg(bounds.statementSeconds)
                         : QStringLiteral("The server did not answer within %1 s.").arg(bounds.connectSeconds);
            else if (firstReason.startsWith(QLatin1String("is ")))
                note = QStringLiteral("The server %1.").arg(reasons.first());
            else if (isConnectionError(error))
                note = QStringLiteral("The server cannot be reached.");
        } else {
            note = QStringLiteral("No server could be used: ") + reasons.join(QStringLiteral("; ")) + u'.';
        }
        if (again && !note.isEmpty())
            note += kNextActionTries;
        fail(DbError(DbError::Kind::ConnectFailed, note, describe(error), statement, true));
    }

    // A watch on the connection's socket for one statement.
    int armStatement() const
    {
        return SocketWatch::arm(std::chrono::steady_clock::now() + std::chrono::seconds(bounds.statementSeconds),
                                socket);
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
            QElapsedTimer clock;
            clock.start();
            QSqlError error;
            // The whole statement, from sending it to its last row, is
            // bounded; the driver bounds only each read.
            const int watch = armStatement();
            auto result = step(error);
            const bool cut = SocketWatch::disarm(watch);
            if (result && !cut)
                return std::move(*result);
            // QODBC reports nothing at all once the driver has lost the
            // connection: no statement handle can be had.
            const bool lost = cut || isConnectionError(error) || error.type() == QSqlError::NoError;
            const QString server = describe(error);
            // The driver may give several records' numbers, ';'-separated.
            const QString code = error.nativeErrorCode().section(u';', 0, 0).trimmed();
            const auto failWith = [&](DbError e) {
                e.setCode(code);
                fail(std::move(e));
            };
            for (const ServerWait &wait : kServerWaits)
                if (code == QLatin1String(wait.code))
                    failWith(DbError(wait.kind, QString::fromLatin1(wait.note).arg(bounds.*wait.bound).arg(what),
                                     server, statement, false));
            if (!lost && code == QLatin1String("1213"))
                failWith(DbError(DbError::Kind::Conflict,
                                 QStringLiteral("The server ended the transaction for another one that changed the "
                                                "same rows (%1).")
                                     .arg(what),
                                 server, statement, false));
            if (!lost && (code == QLatin1String("1047") || code == QLatin1String("1180")) && onCluster) {
                // The node has lost its cluster: it takes nothing more, and
                // the next connection goes to a node that can.
                drop();
                failWith(DbError(DbError::Kind::NodeUnavailable,
                                 QStringLiteral("The server %1 is cut off from its cluster (not in its primary "
                                                "component) and could not go on (%2).")
                                     .arg(serverName, what)
                                     + (inTransaction ? QString() : kNextActionTries),
                                 server, statement, true));
            }
            if (!lost)
                failWith(DbError(DbError::Kind::Statement, {}, server, statement, false));

            drop();
            const bool ranOut = cut || clock.elapsed() >= bounds.statementSeconds * 1000 - 500;
            if (ranOut)
                fail(DbError(DbError::Kind::TimedOut,
                             QStringLiteral("The server did not answer within %1 s (%2).")
                                     .arg(bounds.statementSeconds)
                                     .arg(what)
                                 + (inTransaction ? QString() : kNextActionTries),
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
                                 + kNextActionTries,
                             again.serverText().isEmpty() ? server : again.serverText(), statement, true));
            }
        }
    }

    // Starts or ends the transaction by the driver's own call.
    void transactionStep(const QString &statement, const QString &what, bool (QSqlDatabase::*call)(), bool mayRetry)
    {
        attempt(
            statement, what,
            [&](QSqlError &error) -> std::optional<bool> {
                QSqlDatabase db = database();
                if ((db.*call)())
                    return true;
                error = db.lastError();
                return std::nullopt;
            },
            mayRetry, false);
    }

    // A query is prepared first (see execPrepared); a statement without
    // rows goes as it is, in one round trip, since the driver never takes
    // that path for it.
    QSqlQuery run(const QString &sql, bool returnsRows = true)
    {
        return attempt(sql, activityFor(sql), [&](QSqlError &error) -> std::optional<QSqlQuery> {
            QSqlQuery q(database());
            q.setForwardOnly(true);
            if (returnsRows ? execPrepared(q, sql) : q.exec(sql))
                return q;
            error = q.lastError();
            return std::nullopt;
        });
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
    // Kept until the process ends and never destroyed: the SQL driver's own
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

void DbConnection::open(const QString &connectionString, const QList<ServerEndpoint> &alternates)
{
    onLink([&] {
        m_link->inTransaction = false;
        m_link->closed = false;
        {
            QMutexLocker lock(&m_link->phaseLock); // read from other threads (the status bar)
            m_link->alternates = alternates;
        }
        m_link->servers.clear();
        m_link->connect(connectionString, {}, false);
    });
}

void DbConnection::reopen()
{
    onLink([&] {
        m_link->inTransaction = false;
        m_link->closed = false;
        m_link->connect(m_link->text, {}, false);
    });
}

QList<ServerEndpoint> DbConnection::alternateServers() const
{
    QMutexLocker lock(&m_link->phaseLock);
    return m_link->alternates;
}

QString DbConnection::serverInUse() const
{
    QMutexLocker lock(&m_link->phaseLock);
    if (m_link->serverName.isEmpty())
        return {};
    return m_link->serverName + QStringLiteral(" (") + m_link->serverVersion + u')';
}

QString DbConnection::takeServerNotices()
{
    QMutexLocker lock(&m_link->phaseLock);
    QStringList notices;
    if (!m_link->switched.isEmpty())
        notices << m_link->switched;
    if (!m_link->notInForce.isEmpty() && m_link->notInForce != m_link->notInForceTold)
        notices << m_link->notInForce;
    m_link->notInForceTold = m_link->notInForce;
    m_link->switched.clear();
    return notices.join(u' ');
}

qint64 DbConnection::connectionId() const
{
    QMutexLocker lock(&m_link->phaseLock);
    return m_link->connectionId;
}

bool DbConnection::onCluster() const
{
    QMutexLocker lock(&m_link->phaseLock);
    return m_link->onCluster;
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
    if (error.type() == QSqlError::ConnectionError)
        return true;
    const QString code = error.nativeErrorCode();
    static const QStringList lostCodes = {QStringLiteral("2006"), QStringLiteral("2013"), QStringLiteral("2002"),
                                          QStringLiteral("2003"), QStringLiteral("2055"), QStringLiteral("08S01")};
    for (const QString &c : lostCodes)
        if (code.contains(c))
            return true;
    const QString text = error.databaseText() + error.driverText();
    return text.contains(QLatin1String("gone away"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("Lost connection"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("Communication link failure"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("Broken pipe"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("Connection not open"), Qt::CaseInsensitive);
}

QSqlQuery DbConnection::query(const QString &sql)
{
    return onLink([&] {
        QSqlQuery live = m_link->run(sql);
        if (m_thread)
            return readRowSet(live);
        return live;
    });
}

int DbConnection::execute(const QString &sql)
{
    return onLink([&] { return m_link->run(sql, false).numRowsAffected(); });
}

void DbConnection::runOnDatabase(const QString &sql, const std::function<bool(QSqlDatabase &, QSqlError &)> &step)
{
    onLink([&] {
        m_link->attempt(sql, m_link->activityFor(sql), [&](QSqlError &error) -> std::optional<bool> {
            QSqlDatabase db = m_link->database();
            if (step(db, error))
                return true;
            return std::nullopt;
        });
    });
}

void DbConnection::beginTransaction()
{
    onLink([&] {
        m_link->transactionStep(QStringLiteral("begin transaction"), QStringLiteral("starting a transaction"),
                                &QSqlDatabase::transaction, true);
        m_link->inTransaction = true;
    });
}

void DbConnection::commit()
{
    onLink([&] {
        try {
            // Never retried: a commit on a new connection would commit nothing
            // and say it had.
            m_link->transactionStep(QStringLiteral("commit"), QStringLiteral("saving the changes"), &QSqlDatabase::commit,
                                    false);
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
            QSqlDatabase db = m_link->database();
            if (!db.rollback() && isConnectionError(db.lastError()))
                m_link->drop();
        }
        m_link->inTransaction = false;
    });
}
