#include "db/DbConnection.h"

#include "db/DbRowSet.h"
#include "db/DbThread.h"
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

// The server's side of the bounds: lock waits (metadata and row locks) end
// with an error after the lock bound, and a statement the server works on
// for too long is stopped just before the client would stop waiting, so the
// message says so and the connection stays.
QString sessionBoundsStatement(const WaitBounds &b)
{
    return QStringLiteral("SET SESSION lock_wait_timeout=%1, innodb_lock_wait_timeout=%1, max_statement_time=%2")
        .arg(sqlNumber(qint64(b.lockWaitSeconds)), sqlNumber(b.statementSeconds - 0.5));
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

    // What the call in progress does, for the waiting text.
    mutable QMutex phaseLock;
    QString phase;
    int phaseBound = 0;
    QElapsedTimer phaseClock;

    QSqlDatabase database() const { return QSqlDatabase::database(name, false); }

    [[noreturn]] void fail(DbError error)
    {
        lastFailure = error;
        throw error;
    }

    void setPhase(const QString &what, int bound)
    {
        QMutexLocker lock(&phaseLock);
        phase = what;
        phaseBound = bound;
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
        open = false;
    }

    void connect(const QString &connectionText, const QString &statement, bool again)
    {
        drop();
        text = connectionText;
        setPhase(kConnecting, bounds.connectSeconds);
        QElapsedTimer clock;
        clock.start();
        QSqlError error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(kOdbcDriver, name);
            db.setDatabaseName(driverConnectionText(connectionText, bounds));
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                                     .arg(bounds.connectSeconds));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(sessionBoundsStatement(bounds))) {
                    open = true;
                    return;
                }
                error = q.lastError();
            } else {
                error = db.lastError();
            }
        }
        drop();
        QString note;
        if (clock.elapsed() >= bounds.connectSeconds * 1000 - 500)
            note = QStringLiteral("The server did not answer within %1 s.").arg(bounds.connectSeconds);
        else if (isConnectionError(error))
            note = QStringLiteral("The server cannot be reached.");
        if (again && !note.isEmpty())
            note += kNextActionTries;
        fail(DbError(DbError::Kind::ConnectFailed, note, describe(error), statement, true));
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
    auto attempt(const QString &statement, const QString &what, Step step, bool mayRetry = true)
    {
        ensureOpen(statement);
        for (int round = 0;; ++round) {
            setPhase(what, bounds.statementSeconds);
            QElapsedTimer clock;
            clock.start();
            QSqlError error;
            if (auto result = step(error))
                return std::move(*result);
            // QODBC reports nothing at all once the driver has lost the
            // connection: no statement handle can be had.
            const bool lost = isConnectionError(error) || error.type() == QSqlError::NoError;
            const QString server = describe(error);
            const QString code = error.nativeErrorCode();
            for (const ServerWait &wait : kServerWaits)
                if (code == QLatin1String(wait.code))
                    fail(DbError(wait.kind, QString::fromLatin1(wait.note).arg(bounds.*wait.bound).arg(what), server,
                                 statement, false));
            if (!lost)
                fail(DbError(DbError::Kind::Statement, {}, server, statement, false));

            drop();
            const bool ranOut = clock.elapsed() >= bounds.statementSeconds * 1000 - 500;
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
            mayRetry);
    }

    QSqlQuery run(const QString &sql)
    {
        return attempt(sql, activity(sql), [&](QSqlError &error) -> std::optional<QSqlQuery> {
            QSqlQuery q(database());
            q.setForwardOnly(true);
            if (q.exec(sql))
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

void DbConnection::open(const QString &connectionString)
{
    onLink([&] {
        m_link->inTransaction = false;
        m_link->closed = false;
        m_link->connect(connectionString, {}, false);
    });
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
    return onLink([&] { return m_link->run(sql).numRowsAffected(); });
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
