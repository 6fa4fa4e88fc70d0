#pragma once

#include "db/DbConnection.h"
#include "session/Startup.h"
#include "session/StoredCodes.h"

#include <QCommandLineParser>
#include <QString>

#include <optional>

class QTextStream;
struct PrintOutcome;

// What every command that works on the database shares: the options --user,
// --unit, --server and --port, the connection from the program's settings
// (its address and its wait bounds), the version gate of start-up, the
// login's rules (name and password as the login checks them, login allowed,
// the unit open to the user) and the typed codes taken as the server stores
// them. The password comes from the ORVANTA_PASSWORD environment variable or
// is asked on the terminal.
class CliSession
{
public:
    CliSession();

    static void addOptions(QCommandLineParser &parser);
    // Only where the server is and how to reach it: --server, --port and
    // the encryption options.
    static void addServerOptions(QCommandLineParser &parser);
    // Those options as the usage line shows them.
    static QString serverOptionsUsage();

    // Checks the server options and settings, connects and passes the
    // version gate; says which server on err when there was a choice or the
    // encryption was chosen (unless the caller says it itself). On failure
    // prints its message to err and returns the exit code; ExitCompleted
    // when connected.
    int connect(const QCommandLineParser &parser, QTextStream &err, bool sayServer = true);

    // Checks the inputs, connects, passes the version gate, logs in and
    // resolves the codes, with the unit of --unit among them. On failure prints its
    // message to err and returns the exit code: ExitRefused for an input
    // refused, ExitFailed for a login or database failure. ExitCompleted
    // when the session is open. sayServer as for connect().
    int open(const QCommandLineParser &parser, const TypedCodes &typed, QTextStream &err, bool sayServer = true);

    DbConnection &db() { return m_db; }
    const QString &userName() const { return m_userName; }
    const QString &userId() const { return m_userId; }
    bool userType() const { return m_userType; }
    const QString &unitName() const { return m_unitName; }
    // The codes as stored; the unit's is the session's unit.
    const TypedCodes &codes() const { return m_stored.codes; }
    const QString &vehicleName() const { return m_stored.vehicleName; }

    // A failure's sentence on err, then what the program found and the
    // server's own text (labelled "Server:") when the detail came from this
    // session's connection; any other detail as it is.
    void reportFailure(QTextStream &err, const QString &sentence, const QString &detail) const;

    // A print that ends before its report: its message on err (standard
    // output may be the report itself) and the exit code; nothing when the
    // report is ready.
    std::optional<int> printEnded(const PrintOutcome &outcome, QTextStream &err) const;

    // The servers: the settings store's, each replaced by --server (one
    // address or a list) / --port when given. Nothing (and the refusal in
    // refusal) when an option or a setting is no server address or port.
    static std::optional<ServerSettings> servers(const QCommandLineParser &parser, QString *refusal);

private:
    int connect(const ServerSettings &target, QTextStream &err, bool sayServer = true);
    DbConnection m_db;
    QString m_userName;
    QString m_userId;
    bool m_userType = false;
    QString m_unitName;
    StoredCodes m_stored;
};
