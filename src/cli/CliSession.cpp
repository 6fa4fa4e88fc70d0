#include "cli/CliSession.h"

#include "session/LoginCheck.h"
#include "session/Settings.h"
#include "session/Startup.h"
#include "cli/CliTerminal.h"

#include <QTextStream>

namespace {
const QCommandLineOption kUser({QStringLiteral("user")}, QStringLiteral("Log in as NAME."), QStringLiteral("NAME"));
const QCommandLineOption kUnit({QStringLiteral("unit")}, QStringLiteral("Work in unit CODE (a unit open to the user)."),
                               QStringLiteral("CODE"));
const QCommandLineOption kServer({QStringLiteral("server")},
                                 QStringLiteral("Server address (default: the program's settings)."),
                                 QStringLiteral("ADDRESS"));
const QCommandLineOption kPort({QStringLiteral("port")}, QStringLiteral("Server port (default: the program's settings, "
                                                                        "else 3306)."),
                               QStringLiteral("PORT"));
} // namespace

CliSession::CliSession() : m_db(QStringLiteral("orvanta-cli")) {}

void CliSession::addOptions(QCommandLineParser &parser)
{
    parser.addOption(kUser);
    parser.addOption(kUnit);
    parser.addOption(kServer);
    parser.addOption(kPort);
}

QString CliSession::connectionString(const QCommandLineParser &parser)
{
    if (!parser.isSet(kServer) && !parser.isSet(kPort))
        return configuredConnectionString();
    const QString server = parser.isSet(kServer) ? parser.value(kServer)
                                                 : Settings::read(QStringLiteral("ServerIp"), QStringLiteral("ServerIP"));
    const QString port = parser.isSet(kPort) ? parser.value(kPort)
                                             : Settings::read(QStringLiteral("ServerIp"), QStringLiteral("ServerPort"));
    return DbConnection::connectionString(server, port);
}

bool CliSession::open(const QCommandLineParser &parser, QTextStream &err)
{
    m_userName = parser.value(kUser);
    m_unitCode = parser.value(kUnit);
    if (m_userName.isEmpty() || m_unitCode.isEmpty()) {
        err << "Both --user and --unit are needed." << Qt::endl;
        return false;
    }

    QString password;
    if (qEnvironmentVariableIsSet("ORVANTA_PASSWORD")) {
        password = qEnvironmentVariable("ORVANTA_PASSWORD");
    } else if (!CliTerminal::askPassword(QStringLiteral("Password for %1: ").arg(m_userName), password)) {
        err << "No password: set ORVANTA_PASSWORD or run on a terminal." << Qt::endl;
        return false;
    }

    try {
        m_db.open(connectionString(parser));
    } catch (const DbError &e) {
        err << "Connecting to the server failed.. Please Try again.. " << Qt::endl << e.serverText() << Qt::endl;
        return false;
    }

    try {
        const std::optional<LoginRecord> login = readLogin(m_db, m_userName);
        if (!login) {
            err << "Login Denied For This User.   " << Qt::endl;
            return false;
        }
        if (!passwordMatches(password, login->storedPassword)) {
            err << "Invalid Password.   " << Qt::endl;
            return false;
        }
        if (!login->loginAllowed) {
            err << "Login Denied!.... Please Contact System Administrator.   " << Qt::endl;
            return false;
        }
        const auto unit = std::find_if(login->units.cbegin(), login->units.cend(),
                                       [&](const LoginUnit &u) { return u.code == m_unitCode; });
        if (unit == login->units.cend()) {
            err << "Unit " << m_unitCode << " is not open to user " << m_userName << "." << Qt::endl;
            return false;
        }
        m_unitName = unit->name;
        m_userId = login->userId;
        m_userType = login->userType;
    } catch (const DbError &e) {
        err << "Reading the login failed: " << e.serverText() << Qt::endl;
        return false;
    }
    return true;
}
