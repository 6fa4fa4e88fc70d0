#pragma once

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <optional>

// One connection to the server through the ODBC driver manager's own calls,
// so that every call that goes over the wire is one the program chose.
// QtSql's ODBC driver asks the driver for its type information when it
// connects, a query of the driver's own that goes out through the one path
// of MariaDB Connector/ODBC 3.1.15 (prepare and execute sent together) that
// crashes when its reply breaks off after the first packet; this link sends
// nothing but what the program asks for.
//
// A query that returns rows is prepared, then executed (a broken reply is a
// clean "Lost connection" on that path), and read to its end; a statement
// without rows goes as plain text in one round trip. Errors come back as
// QSqlError: the server's (or the driver's) text, the first native error
// code, and ConnectionError for SQLSTATE class 08 or a driver that has no
// statement to give.
class OdbcLink
{
public:
    OdbcLink() = default;
    ~OdbcLink();
    OdbcLink(const OdbcLink &) = delete;
    OdbcLink &operator=(const OdbcLink &) = delete;

    // Connects with the full driver connection text (it carries the
    // password: never shown). False with *error when it cannot.
    bool connect(const QString &text, int loginSeconds, QSqlError *error);
    void disconnect();

    // The driver's connection handle (SQLHDBC), for a read that binds
    // blocks of rows itself; null when not connected.
    void *handle() const { return m_dbc; }

    // What the server said of itself in its greeting, as the driver keeps
    // it: "MariaDB 10.11.6", "MySQL 8.0.36". Asks the server nothing.
    QString serverVersion() const;

    // A statement that returns rows, read to the end; the result needs no
    // connection any more.
    std::optional<QSqlQuery> query(const QString &sql, QSqlError *error);
    // A statement without rows; the rows it affected.
    std::optional<qint64> execute(const QString &sql, QSqlError *error);

private:
    void *m_env = nullptr;
    void *m_dbc = nullptr;
};

// A statement handle of a connection, freed however its use ends; freeing a
// prepared one closes it on the server (a packet that waits for no answer).
// handle() is null when none could be had.
class OdbcStatement
{
public:
    explicit OdbcStatement(void *odbcConnection);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement &) = delete;
    OdbcStatement &operator=(const OdbcStatement &) = delete;
    void *handle() const { return m_handle; }

private:
    void *m_handle = nullptr;
};

// The driver's diagnostics of a handle (SQL_HANDLE_STMT or SQL_HANDLE_DBC)
// as one QSqlError; what names what was being done.
QSqlError odbcDiagnostics(short handleType, void *handle, const QString &what);
