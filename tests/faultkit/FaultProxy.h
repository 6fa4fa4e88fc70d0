#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// A loopback TCP proxy in front of the private test server, on a thread of
// its own, for tests that inject what a real network and server do: stall,
// never answer, drop a connection before or after a given statement. It
// reads the MySQL protocol only as far as it needs to: the text of each
// statement a client sends (COM_QUERY, or COM_STMT_PREPARE and the
// COM_STMT_EXECUTE after it, which the ODBC driver uses for queries), so that
// rules can fire on it, and the length of a reply's first packet.
//
// Point a connection at it with
//   DbConnection::connectionString("127.0.0.1", QString::number(proxy.port()))
// or run orvanta-slips with --server 127.0.0.1 --port <port()>.
class FaultProxy
{
public:
    enum class Mode {
        Pass,  // forward everything
        Stall, // forward nothing, either way, on every connection (a frozen server)
        Silent // new connections are accepted but never reach the server (it never greets)
    };

    explicit FaultProxy(int targetPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    int port() const;
    QString connectionString() const; // the program's local form, pointed at the proxy

    void setMode(Mode mode);
    void setDelayMs(int ms); // added to every chunk, each way

    // Rules on the statements clients send, matched case-insensitively as
    // regular expressions against the statement text. Each fires once, on
    // the first statement that matches after it was set.
    void dropBefore(const QString &pattern);  // close the connection instead of forwarding it
    void dropAfter(const QString &pattern);   // forward it; the reply never reaches the client
    void stallAfter(const QString &pattern);  // forward it; its reply is held until Pass or the end
    void holdBefore(const QString &pattern);  // hold it (and what follows) until release()
    bool waitHeld(int ms);                    // true once a holdBefore statement is held
    void release();                           // forward what holdBefore held
    // Hold it (and what follows) for ms, then forward it, even when the
    // client has closed meanwhile: a COMMIT that reaches the server after
    // the client gave up.
    void holdFor(const QString &pattern, int ms);
    // Forward it; from then on the connection's replies reach the client
    // bytesPerChunk bytes every intervalMs, until the client closes.
    void trickle(const QString &pattern, int bytesPerChunk = 1, int intervalMs = 200);
    // Forward it, pass the first nBytes of its reply, then close both sides.
    void cutReplyAfter(const QString &pattern, int nBytes);
    // The same, cut where the reply's first packet ends (for a prepared
    // statement: after the prepare's OK, before its column definitions).
    void cutAfterFirstPacket(const QString &pattern);
    // Forward it and swallow every reply after it; the socket stays open.
    void loseReply(const QString &pattern);
    // As loseReply, and when the client gives up and closes, the server's
    // side stays open until the proxy ends: a network cut the server never
    // sees, its session left inside its transaction.
    void partitionAfter(const QString &pattern);
    // The rules above as one call, for a table of faults: a rule fires on
    // the (skip + 1)-th statement that matches, either on the statement as
    // the client sends it (its COM_QUERY, or a query's COM_STMT_PREPARE) or
    // on the COM_STMT_EXECUTE that follows the matched prepare. Statements
    // the ODBC driver sends of its own (its session set-up at connect) are
    // matched like the program's. a and b as in the calls above (HoldFor:
    // ms; Trickle: bytes, interval; CutReply: bytes, below 0 the first
    // packet).
    enum class Fault { DropBefore, DropAfter, StallAfter, HoldFor, Trickle, CutReply, LoseReply };
    enum class At { Statement, Execute };
    void inject(Fault fault, const QString &pattern, At at = At::Statement, int skip = 0, int a = 0, int b = 0);
    // Answers the statement with the server error code/text instead of
    // forwarding it (a deadlock or a certification failure at COMMIT).
    void answerError(const QString &pattern, int code, const QString &text);
    void clearRules();

    // From now on, new connections see a MySQL 8.0 server (version), as far
    // as a client can tell by asking:
    //  - the greeting carries the version ("8.0.36") and the MySQL capability
    //    flag, without MariaDB's extended capabilities;
    //  - version() and @@version in a statement's text read as that version
    //    (the column is then named after the literal, e.g. "8.0.36");
    //  - a statement naming @@max_statement_time or any @@wsrep_* variable,
    //    or setting one (SET [SESSION|GLOBAL] ... max_statement_time=...), is
    //    answered with error 1193, SQLSTATE HY000, "Unknown system variable
    //    '<name>'" (the first such name in the text) and never reaches the
    //    server;
    //  - max_execution_time in a SET is taken and ignored (it becomes a user
    //    variable), as MySQL takes it;
    //  - SHOW ... STATUS/VARIABLES asking for 'wsrep...' names finds none;
    //  - transaction_isolation, MySQL's name, is passed on as tx_isolation.
    // Other MariaDB-only syntax is passed through unchanged. A version such
    // as "10.0.38-MariaDB" stands for a MariaDB older than 10.1, which knew
    // neither (greeted as "5.5.5-10.0.38-MariaDB", as MariaDB 10 greets).
    void imitateMySql(const QString &version = QStringLiteral("8.0.36"));

    // The server's offer of TLS is taken out of its greeting on every new
    // connection, as a man in the middle downgrading it would, so that a
    // client that only prefers TLS goes on in plain text and the rules can
    // read its statements. true passes the greeting as the server sent it.
    void setTlsOffer(bool passed);

    void dropAll(); // close every open connection now

    QStringList statements() const; // every statement seen, in order
    int connections() const;        // connections accepted so far

private:
    struct State;
    std::unique_ptr<State> d;
};
