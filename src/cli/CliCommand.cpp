#include "cli/CliCommand.h"

#include "cli/CliSession.h"

#include <QCommandLineParser>
#include <QTextStream>

QString commandDescription(const char *what, const char *exitStatus)
{
    return QString::fromLatin1(what)
         + QStringLiteral("\n\nThe server is the one in the program's settings (--server/--port override it). "
                          "The password is read\nfrom ORVANTA_PASSWORD, or asked on the terminal without echo.\n\n")
         + QString::fromLatin1(exitStatus);
}

QCommandLineOption addCommonOptions(QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")));
    CliSession::addOptions(parser);
    const QCommandLineOption product({QStringLiteral("product")}, QStringLiteral("Product code, e.g. DLY."),
                                     QStringLiteral("CODE"));
    parser.addOption(product);
    return product;
}

std::optional<int> parseArguments(QCommandLineParser &parser, const QString &command, const QString &usage,
                                  const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const QString program = QStringLiteral("orvanta-slips ") + command;
    if (!parser.parse(QStringList{program} + arguments)) {
        err << parser.errorText() << Qt::endl << "Run '" << program << " --help' for the options." << Qt::endl;
        return ExitRefused;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out << "Usage: " << program << ' ' << usage << Qt::endl << parser.helpText().section(u'\n', 1);
        out.flush();
        return ExitCompleted;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "Unexpected argument: " << parser.positionalArguments().first() << Qt::endl;
        return ExitRefused;
    }
    return std::nullopt;
}
