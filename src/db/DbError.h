#pragma once

#include <QString>
#include <stdexcept>

// A statement the server refused, or a connection that failed or ran out of
// time. Carries the statement, the server's own text and, apart from it, the
// program's own words about what happened (what it waited for, what became
// of the connection), so a message can tell the two apart.
class DbError : public std::runtime_error
{
public:
    enum class Kind {
        Statement,      // the server refused the statement
        ConnectFailed,  // no connection could be made
        Insecure,       // no connection could be made: a server could not meet the encryption asked for
        ConnectionLost, // the connection broke; the next action connects again
        TimedOut,       // the statement ran past its bound
        LockWait,       // another session held a lock for longer than the lock bound
        Conflict,       // the server ended the transaction for a conflicting one (deadlock, cluster certification)
        NodeUnavailable // a cluster node cut off from its primary component refused the statement
    };

    DbError(QString serverText, QString statement = {}, bool connectionLost = false);
    DbError(Kind kind, QString note, QString serverText, QString statement, bool connectionLost);

    Kind kind() const { return m_kind; }
    // The server's or the driver's own text; empty when the program found
    // the fault itself.
    const QString &serverText() const { return m_serverText; }
    // The same without the driver's tags ("[ma-3.1.15][10.11.6-MariaDB]"),
    // for a sentence of the program's own.
    QString serverWords() const;
    // The program's own words, empty for a plain refusal.
    const QString &note() const { return m_note; }
    const QString &statement() const { return m_statement; }
    // The server's error number, empty when the program found the fault.
    const QString &code() const { return m_code; }
    void setCode(const QString &code) { m_code = code; }
    // The connection is gone (and with it any open transaction).
    bool connectionLost() const { return m_connectionLost; }
    // The statement may not use its table: missing (1146), or no grant on
    // it or its columns (1142, 1143).
    bool refusesTable() const;

private:
    Kind m_kind;
    QString m_note;
    QString m_serverText;
    QString m_statement;
    QString m_code;
    bool m_connectionLost;
};
