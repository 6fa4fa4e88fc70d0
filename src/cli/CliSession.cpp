/*
 * Logs a command-line run in against the database. servers() lays the --server, --port and TLS
 * options over the program's settings; connect() opens the connection and passes the start-up
 * version check; open() needs --user and --unit, obtains the password, connects, checks the login
 * record and resolves the unit and codes. The session keeps the connection, the user name, the
 * resolved codes, the unit name and the user's id and type for the command that runs next.
 * Failures are written to the error stream and returned as CliExit codes: refused input as
 * ExitRefused, login and database trouble as ExitFailed.
 */
#include "cli/CliSession.h"

#include "cli/CliCommand.h"
#include "cli/CliTerminal.h"
#include "db/ServerAddress.h"
#include "reports/PrintRoutines.h"
#include "session/DbFailure.h"
#include "session/LoginCheck.h"
#include "session/Settings.h"
#include "session/Startup.h"

#include <QScopeGuard>
#include <QTextStream>

#include <cstdlib>
#include <cstring>
#include <string.h>

namespace {
// Defined once at namespace scope, so the options the parser registers are the same objects
// servers() and open() query.
const QCommandLineOption kUser({QStringLiteral("user")}, QStringLiteral("Log in as NAME."), QStringLiteral("NAME"));
const QCommandLineOption kUnit({QStringLiteral("unit")}, QStringLiteral("Work in unit CODE (a unit open to the user)."),
                               QStringLiteral("CODE"));
const QCommandLineOption kServer({QStringLiteral("server")},
                                 QStringLiteral("Server address: a host name or an IP address, or a list "
                                                "HOST[:PORT],HOST[:PORT]... tried in order (default: the "
                                                "program's settings)."),
                                 QStringLiteral("ADDRESS"));
const QCommandLineOption kPort({QStringLiteral("port")}, QStringLiteral("Server port, 1 to 65535 (default: the "
                                                                        "program's settings, else 3306)."),
                               QStringLiteral("PORT"));
const QCommandLineOption kTls({QStringLiteral("tls")},
                              QStringLiteral("Encryption: off, preferred, required, verify-ca or verify-identity "
                                             "(default: the program's settings, else preferred)."),
                              QStringLiteral("MODE"));
const QCommandLineOption kTlsCa({QStringLiteral("tls-ca")},
                                QStringLiteral("The authority the server's certificate must be signed by (PEM) "
                                               "(default: the program's settings, else the system's)."),
                                QStringLiteral("FILE"));
const QCommandLineOption kTlsCert({QStringLiteral("tls-cert")},
                                  QStringLiteral("A client certificate to show the server (PEM)."), QStringLiteral("FILE"));
const QCommandLineOption kTlsKey({QStringLiteral("tls-key")}, QStringLiteral("The client certificate's key (PEM)."),
                                 QStringLiteral("FILE"));
const QCommandLineOption kTlsPin({QStringLiteral("tls-pin")},
                                 QStringLiteral("Accept only a server certificate with this SHA-256 fingerprint "
                                                "(sha256:HEX as openssl x509 -fingerprint -sha256 prints it; "
                                                "repeat it, or separate with commas, for more than one)."),
                                 QStringLiteral("FINGERPRINT"));
} // namespace

CliSession::CliSession() : m_db(QStringLiteral("orvanta-cli")) {}

void CliSession::addOptions(QCommandLineParser &parser)
{
    parser.addOption(kUser);
    parser.addOption(kUnit);
    addServerOptions(parser);
}

// Kept apart from addOptions so a parser can take the server options without --user and --unit.
void CliSession::addServerOptions(QCommandLineParser &parser)
{
    parser.addOption(kServer);
    parser.addOption(kPort);
    parser.addOption(kTls);
    parser.addOption(kTlsCa);
    parser.addOption(kTlsCert);
    parser.addOption(kTlsKey);
    parser.addOption(kTlsPin);
}

// Must list the options addServerOptions registers, in the same order.
QString CliSession::serverOptionsUsage()
{
    return QStringLiteral("[--server ADDRESS] [--port PORT] [--tls MODE] [--tls-ca FILE] [--tls-cert FILE] "
                          "[--tls-key FILE] [--tls-pin FINGERPRINT]");
}

std::optional<ServerSettings> CliSession::servers(const QCommandLineParser &parser, QString *refusal)
{
    // A refusal in the settings ends the call before any option is looked at.
    ServerSettings configured = configuredServers(false);
    if (!configured.refusal.isEmpty()) {
        *refusal = configured.refusal;
        return std::nullopt;
    }
    // An option not given passes an empty string, which applyTlsOptions receives for that field.
    const auto given = [&](const QCommandLineOption &o) { return parser.isSet(o) ? parser.value(o) : QString(); };
    *refusal = applyTlsOptions(&configured,
                               {given(kTls), given(kTlsCa), given(kTlsCert), given(kTlsKey), parser.values(kTlsPin)});
    if (!refusal->isEmpty())
        return std::nullopt;
    // Neither given: the settings' connection text and alternates are kept as they are.
    if (!parser.isSet(kServer) && !parser.isSet(kPort))
        return configured;
    QString server = configured.serverIp;
    QString port = configured.port;
    if (parser.isSet(kServer)) {
        // A list replaces the settings' servers: the first takes the place
        // of ServerIP (and so chooses the account), the rest are tried
        // after it.
        QList<ServerEndpoint> list;
        QString bad;
        // An empty list is refused too; the message depends on whether the value held a comma.
        if (!parseServerList(parser.value(kServer), &list, &bad) || list.isEmpty()) {
            *refusal = parser.value(kServer).contains(u',')
                         ? QStringLiteral("--server must be a comma-separated list of host names or IP addresses, "
                                          "each with an optional :PORT.")
                         : QStringLiteral("--server must be a host name or an IP address.");
            return std::nullopt;
        }
        // --server db1:3307,db2 gives host db1, port 3307 and alternates [db2]; --port, applied
        // after, overrides the first server's port, so adding --port 3310 makes it 3310.
        server = list.first().host;
        if (!list.first().port.isEmpty())
            port = list.first().port;
        configured.alternates = list.mid(1);
    }
    if (parser.isSet(kPort)) {
        const int number = portNumber(parser.value(kPort));
        // portNumber yielding 0 is taken as a refusal here, covering anything outside 1 to 65535.
        if (number == 0) {
            *refusal = QStringLiteral("--port must be a port number from 1 to 65535.");
            return std::nullopt;
        }
        port = QString::number(number);
    }
    // Rebuilt from the first host and port only; the alternates keep the ports they were given.
    configured.connectionText = DbConnection::connectionString(server, port);
    return configured;
}

std::optional<int> CliSession::printEnded(const PrintOutcome &outcome, QTextStream &err) const
{
    // Nothing found or no vehicle gives the message alone as ExitRefused; a failure adds the
    // details as ExitFailed; Ready returns nothing, so printing goes on.
    switch (outcome.status) {
    case PrintStatus::NoRecords:
    case PrintStatus::NoVehicle:
        err << outcome.message << Qt::endl;
        return ExitRefused;
    case PrintStatus::Failed:
        reportFailure(err, outcome.message, outcome.detail);
        return ExitFailed;
    case PrintStatus::Ready:
        break;
    }
    return std::nullopt;
}

void CliSession::reportFailure(QTextStream &err, const QString &sentence, const QString &detail) const
{
    // The details combine the given detail with the connection's last failure; flushed so the text
    // appears at once.
    err << sentence << Qt::endl << failureDetails(detail, m_db.lastFailure());
    err.flush();
}

// Resolves the servers from the options first; a refusal there never reaches the database.
int CliSession::connect(const QCommandLineParser &parser, QTextStream &err, bool sayServer)
{
    QString refusal;
    const std::optional<ServerSettings> target = servers(parser, &refusal);
    if (!target) {
        err << refusal << Qt::endl;
        return ExitRefused;
    }
    return connect(*target, err, sayServer);
}

int CliSession::connect(const ServerSettings &target, QTextStream &err, bool sayServer)
{
    try {
        // Wait bounds, retry wording and TLS are set before open, which uses them.
        m_db.setWaitBounds(configuredWaitBounds());
        m_db.setSaysNextActionTries(false);
        m_db.setTls(target.tls);
        m_db.open(target.connectionText, target.alternates);
        // Which server answered, when there was a choice, and how the
        // connection travels, when the encryption was chosen or the session
        // went plain for want of an offer; and any server passed over or
        // bound that server does not take: once, apart from the output.
        if (sayServer && m_db.serverWorthNaming())
            err << "Server: " << m_db.serverInUse() << Qt::endl;
        // Taken rather than read, so each notice is printed once.
        if (const QString notices = m_db.takeServerNotices(); !notices.isEmpty())
            err << notices << Qt::endl;
        // The gate of start-up: the same check, the same words.
        const VersionCheck version = checkVersion(m_db);
        if (version.result != StartupResult::Started) {
            err << version.message << Qt::endl;
            return ExitFailed;
        }
    } catch (const DbError &e) {
        err << "Connecting to the server failed.. Please Try again.. " << Qt::endl << failureDetails(e);
        return ExitFailed;
    }
    return ExitCompleted;
}

// The typed codes are copied and get the unit from --unit; the caller's copy is left alone.
int CliSession::open(const QCommandLineParser &parser, const TypedCodes &codes, QTextStream &err, bool sayServer)
{
    TypedCodes typed = codes;
    typed.unitCode = parser.value(kUnit);
    m_userName = parser.value(kUser);
    // Checked before the servers and the password, so a missing name never prompts.
    if (m_userName.isEmpty() || typed.unitCode.isEmpty()) {
        err << "Both --user and --unit are needed." << Qt::endl;
        return ExitRefused;
    }
    // The settings and options are checked before the password is asked.
    QString refusal;
    const std::optional<ServerSettings> target = servers(parser, &refusal);
    if (!target) {
        err << refusal << Qt::endl;
        return ExitRefused;
    }

    QString password;
    // Wipes the password on every way out of open, returns and exceptions alike.
    const auto forgetPassword = qScopeGuard([&] { wipePassword(password); });
    if (char *given = std::getenv("ORVANTA_PASSWORD")) {
        // Taken once; the environment's copy is overwritten and removed.
        password = QString::fromLocal8Bit(given);
        explicit_bzero(given, std::strlen(given));
        qunsetenv("ORVANTA_PASSWORD");
    } else if (!CliTerminal::askPassword(QStringLiteral("Password for %1: ").arg(m_userName), password)) {
        err << "No password: set ORVANTA_PASSWORD or run on a terminal." << Qt::endl;
        return ExitFailed;
    }

    // Any nonzero exit code from connect is passed straight back.
    if (const int failed = connect(*target, err, sayServer))
        return failed;

    // What failed, named as the clerk knows it: the login, then the codes.
    QString step = QStringLiteral("Reading the login failed.");
    try {
        std::optional<LoginRecord> login = readLogin(m_db, m_userName);
        if (!login) {
            err << "Login Denied For This User.   " << Qt::endl;
            return ExitFailed;
        }
        const bool matches = passwordMatches(password, login->storedPassword);
        // Both copies are wiped right after the comparison, whatever its result.
        wipePassword(password);
        wipePassword(login->storedPassword);
        if (!matches) {
            err << "Invalid Password.   " << Qt::endl;
            return ExitFailed;
        }
        // Checked after the password, so a blocked user with a wrong password is told the password
        // is wrong.
        if (!login->loginAllowed) {
            err << "Login Denied!.... Please Contact System Administrator.   " << Qt::endl;
            return ExitFailed;
        }
        step = QStringLiteral("Checking the unit, product and agent codes failed.");
        // The unit is matched on the resolved code, and access to it is checked before the
        // resolution's own refusal, so a unit not open to the user is reported first.
        m_stored = resolveStoredCodes(m_db, typed);
        const auto unit = std::find_if(login->units.cbegin(), login->units.cend(),
                                       [&](const LoginUnit &u) { return u.code == m_stored.codes.unitCode; });
        if (unit == login->units.cend()) {
            err << "Unit " << typed.unitCode << " is not open to user " << m_userName << "." << Qt::endl;
            return ExitRefused;
        }
        if (!m_stored.refusal.isEmpty()) {
            err << m_stored.refusal << Qt::endl;
            return ExitRefused;
        }
        // Unit name, user id and user type are set only once every check has passed.
        m_unitName = unit->name;
        m_userId = login->userId;
        m_userType = login->userType;
    } catch (const DbError &e) {
        err << step << Qt::endl << failureDetails(e);
        return ExitFailed;
    }
    return ExitCompleted;
}
