/*
 * Connects to a server the way the program does, with no user login, and prints the server in use.
 * On an encrypted connection it also prints the certificate's SHA-256 fingerprint, in the form a
 * TLS pin takes. Parsing and connection failures return their status straight away, with their
 * message already written to err.
 */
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
    "or \"not encrypted\", and on an encrypted connection the fingerprint of the server's certificate, e.g.\n"
    "  Certificate: sha256:3F:A2:...:9C\n"
    "as TlsPin and --tls-pin take it. No user logs in and no password is asked.";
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
    // A single-dash word such as -help is read as the long option help, not as a cluster of
    // one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")));
    CliSession::addServerOptions(parser);
    if (const auto done = parseArguments(parser, QStringLiteral("server"),
                                         CliSession::serverOptionsUsage(),
                                         arguments, out, err))
        return *done;
    CliSession session;
    // A nonzero return is the exit status, and its reason is already on err.
    if (const int failed = session.connect(parser, err, false))
        return failed;
    out << "Server: " << session.db().serverInUse() << Qt::endl;
    // For a pin (TlsPin) of a server whose certificate no authority signed.
    if (const QString seen = session.db().serverFacts().certificateSha256; !seen.isEmpty())
        out << "Certificate: sha256:" << tlsFingerprintText(seen) << Qt::endl;
    return ExitCompleted;
}
