#pragma once

#include "db/DbError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// One ODBC connection to the circulation server. The program opens one at
// start-up (DbConnection::main()) and keeps it for the whole run; a worker
// thread may open its own with the same connection text.
//
// query() and execute() throw DbError when the server refuses a statement.
// A connection the server dropped is reopened once, outside a transaction;
// inside one the error is reported, since the transaction is gone with it.
class DbConnection
{
public:
    explicit DbConnection(QString name);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    static DbConnection &main();

    // The two forms of the system's connection text: the local form only for
    // the exact address "127.0.0.1", the remote form for every other value,
    // the empty one included. A non-empty port replaces the standard 3306.
    static QString connectionString(const QString &serverIp, const QString &port = {});

    void setTimeoutSeconds(int seconds) { m_timeoutSeconds = seconds; }
    void open(const QString &connectionString);
    void close();
    bool isOpen() const;
    const QString &connectionText() const { return m_connectionText; }
    QSqlDatabase database() const;

    // Runs a query and returns it positioned before its first row,
    // forward-only.
    QSqlQuery query(const QString &sql);
    // Runs a statement that returns no rows; returns the rows it affected.
    int execute(const QString &sql);

    void beginTransaction();
    void commit();
    void rollback(); // never throws: used on the way out of a failure
    bool inTransaction() const { return m_inTransaction; }

    static bool isConnectionError(const QSqlError &error);

private:
    QSqlQuery run(const QString &sql);
    void reopen();

    QString m_name;
    QString m_connectionText;
    int m_timeoutSeconds = 120;
    bool m_inTransaction = false;
};
