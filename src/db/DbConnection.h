#pragma once

#include "db/DbError.h"
#include "db/ServerAddress.h"
#include "db/SessionSetup.h"
#include "db/TlsSettings.h"
#include "db/WaitBounds.h"

#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DbThread;
class QSqlError;

// One ODBC connection to the circulation server. The program opens one at
// start-up (DbConnection::main()) and keeps it for the whole run; a worker
// thread or the command line opens its own with the same connection text.
//
// query() and execute() throw DbError when the server refuses a statement.
// Every wait has its bound (WaitBounds): connecting, each statement, each
// lock wait; what ran out is named in the error. A connection that broke
// (or ran out of time) is dropped; the next call outside a transaction
// connects again, so one failure never leaves the program without a server.
// A broken connection inside a transaction is reported instead: the
// transaction went with it.
class DbConnection
{
public:
    enum class Threading {
        CallerThread, // runs on the thread that calls, which waits
        OwnThread     // runs on a thread of its own (see DbThread); results arrive read to the end
    };

    explicit DbConnection(QString name, Threading threading = Threading::CallerThread);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // The program's connection, on a thread of its own so the windows keep
    // repainting while the server is slow.
    static DbConnection &main();

    // The two forms of the system's connection text: the local form only for
    // the exact address "127.0.0.1", the remote form for every other value,
    // the empty one included. A non-empty port replaces the standard 3306.
    static QString connectionString(const QString &serverIp, const QString &port = {});

    // The bounds the next open applies, each 1 to 120 seconds; a lock wait
    // ends a second before the statement bound at the latest. The run's own
    // lock waits use waitBounds().lockWaitSeconds as well.
    void setWaitBounds(const WaitBounds &bounds);
    WaitBounds waitBounds() const;

    // How the next open encrypts the connection (the mode, the authority,
    // a client certificate). A server that cannot meet the mode is passed
    // over, named with why, and never used plain: DbError::Kind::Insecure
    // when no server could be used for it.
    void setTls(const TlsSettings &tls);
    TlsSettings tls() const;

    // Connects to the server of the connection text or, when it cannot be
    // used, to the alternates in their order, each with a share of the
    // connect bound. A cluster node that is not synced or not in the
    // primary component is passed over. The account is the text's own,
    // whichever server answers.
    void open(const QString &connectionString, const QList<ServerEndpoint> &alternates = {});
    // Connects again with the same text and servers, the one last used
    // first, or the server named first ("127.0.0.1:3306", as serverInUse()
    // names it), so that a session there can be found and ended.
    void reopen(const QString &first = {});
    QList<ServerEndpoint> alternateServers() const;
    // The server in use is worth naming to the user: there was a choice of
    // servers, the encryption was chosen, or the session went plain where
    // it would have been encrypted had the server offered it.
    bool serverWorthNaming() const;
    // Whether the messages of a failed connection end with "The next
    // action will try again." (true, the windows); a command is one action.
    void setSaysNextActionTries(bool says);
    bool saysNextActionTries() const;
    // "127.0.0.1:3306 (MariaDB 10.11.6, TLSv1.3)": the server in use and
    // how the session travels ("not encrypted" when in plain text); empty
    // before the first connection.
    QString serverInUse() const;
    // What the server in use is, as the session's set-up found it.
    ServerFacts serverFacts() const;
    // What the user should hear once about the servers since the last call:
    // a server passed over for the next, a bound the server refused. Empty
    // when there is nothing new.
    QString takeServerNotices();
    // The server's number for this session (for ending it from another).
    qint64 connectionId() const;
    // The server is a node of a Galera cluster.
    bool onCluster() const;
    // Names what the next calls do in the waiting text and the messages
    // ("reading the agents"), instead of the statement's own table; empty
    // goes back to the statement's.
    void setActivity(const QString &what);
    // setActivity for a scope: back to the statement's own name when the
    // scope ends, thrown out of or not.
    class ActivityScope
    {
    public:
        ActivityScope(DbConnection &db, const QString &what) : m_db(db) { m_db.setActivity(what); }
        ~ActivityScope() { m_db.setActivity({}); }
        ActivityScope(const ActivityScope &) = delete;
        ActivityScope &operator=(const ActivityScope &) = delete;

    private:
        DbConnection &m_db;
    };
    void close();
    bool isOpen() const;
    QString connectionText() const;

    // Runs a query and returns it positioned before its first row,
    // forward-only.
    QSqlQuery query(const QString &sql);
    // Runs a statement that returns no rows; returns the rows it affected.
    int execute(const QString &sql);
    // Runs a step of one's own on the connection's thread with the driver's
    // connection handle (SQLHDBC; for a read that binds blocks of rows), under
    // the same waits, reconnection and errors as query(): the step returns
    // true when done, or false with the error it met.
    void runOnDriver(const QString &sql, const std::function<bool(void *odbcConnection, QSqlError &error)> &step);

    // Starts a transaction. characteristics, when given, is the statement
    // that sets the transaction's isolation level; it goes just before the
    // start, on the same connection, and is made again with it when the
    // start meets a broken connection.
    void beginTransaction(const QString &characteristics = {});
    void commit();
    void rollback(); // never throws: used on the way out of a failure
    bool inTransaction() const;

    // The last error this connection threw, for the details of a message
    // shown after the caller has already turned it into a result.
    std::optional<DbError> lastFailure() const;
    // Sets it back, after statements made to look into that failure (the
    // check after a lost reply) have failed in their turn.
    void setLastFailure(const std::optional<DbError> &failure);

    // While a call has been waiting for the server for two seconds or more:
    // "Waiting for the server: <what> (N s, at most B s)"; else empty. Safe
    // from any thread, so a window can show what a worker's run waits for.
    QString waitingText() const;
    static constexpr int kQuietSeconds = 2;

    // Receives the waiting text of the program's connection while the
    // windows wait for it, and an empty text when the wait has ended.
    static void setWaitObserver(std::function<void(const QString &text)> observer);

    static bool isConnectionError(const QSqlError &error);

private:
    struct Link;
    DbThread *m_thread = nullptr;
    std::unique_ptr<Link> m_link;
    template<typename F> auto onLink(F &&f);
};
