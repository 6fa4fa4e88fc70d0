#pragma once

#include "db/DbConnection.h"

#include <QCommandLineParser>
#include <QString>

class QTextStream;

// What every command that works on the database shares: the options --user,
// --unit, --server and --port, the connection from the program's settings,
// and the login's rules (name and password as the login checks them, login
// allowed, the unit open to the user). The password comes from the
// ORVANTA_PASSWORD environment variable or is asked on the terminal.
class CliSession
{
public:
    CliSession();

    static void addOptions(QCommandLineParser &parser);

    // Connects and logs in. On failure prints its message to err and returns
    // false; the command then exits with ExitFailed.
    bool open(const QCommandLineParser &parser, QTextStream &err);

    DbConnection &db() { return m_db; }
    const QString &userName() const { return m_userName; }
    const QString &userId() const { return m_userId; }
    bool userType() const { return m_userType; }
    const QString &unitCode() const { return m_unitCode; }
    const QString &unitName() const { return m_unitName; }

    // The connection text: the settings store's server and port, each
    // replaced by --server / --port when given.
    static QString connectionString(const QCommandLineParser &parser);

private:
    DbConnection m_db;
    QString m_userName;
    QString m_userId;
    bool m_userType = false;
    QString m_unitCode;
    QString m_unitName;
};
