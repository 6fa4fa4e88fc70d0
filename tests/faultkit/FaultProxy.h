#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// A loopback TCP proxy in front of the private test server, on a thread of
// its own, for tests that inject what a real network and server do: stall,
// never answer, drop a connection before or after a given statement. It
// reads the MySQL protocol only as far as it needs to: the text of each
// statement a client sends (COM_QUERY, or COM_STMT_PREPARE, which the ODBC
// driver uses for queries), so that rules can fire on it.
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
    void clearRules();

    void dropAll(); // close every open connection now

    QStringList statements() const; // every statement seen, in order
    int connections() const;        // connections accepted so far

private:
    struct State;
    std::unique_ptr<State> d;
};
