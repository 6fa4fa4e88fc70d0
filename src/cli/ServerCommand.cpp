#include "cli/ServerCommand.h"

#include "cli/CliCommand.h"
#include "cli/CliSession.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace {
const char *const kWhat =
    "Connects to the server as the program does (the settings' servers in order, the encryption they ask\n"
    "for, the version gate) and prints one line on standard output: the server in use, its kind and\n"
    "version, and how the connection travels, e.g.\n"
    "  Server: 10.20.0.5:3306 (MariaDB 10.11.6, TLSv1.3)\n"
    "or \"not encrypted\". No user logs in and no password is asked.";
const char *const kExitStatus =
    "Exit status: 0 connected; 1 an option or a setting refused; 2 no server could be used (why is said:\n"
    "it cannot be reached, refused the connection, offers no encryption, has a certificate that does not\n"
    "pass) or the version gate refused.";
} // namespace

int runServer(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kWhat) + QStringLiteral("\n\n")
                                     + QString::fromLatin1(kExitStatus));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")));
    CliSession::addServerOptions(parser);
    if (const auto done = parseArguments(parser, QStringLiteral("server"),
                                         QStringLiteral("[--server ADDRESS] [--port PORT] [--tls MODE] [--tls-ca FILE] "
                                                        "[--tls-cert FILE] [--tls-key FILE]"),
                                         arguments, out, err))
        return *done;
    CliSession session;
    if (const int failed = session.connect(parser, err, false))
        return failed;
    out << "Server: " << session.db().serverInUse() << Qt::endl;
    return ExitCompleted;
}
