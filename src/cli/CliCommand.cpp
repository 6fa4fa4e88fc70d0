/*
 * Argument handling shared by the orvanta-slips commands: a command can build its parser with
 * addCommonOptions plus options of its own, such as slipDateOption, and call parseArguments, going
 * on only when that returns nothing. Afterwards readSlipDate and printerNamed check the values of
 * --date and --printer, writing any refusal to the error stream. commandDescription assembles the
 * help text around a fixed paragraph about server and password.
 */
#include "cli/CliCommand.h"

#include "cli/CliSession.h"

#include <QCommandLineParser>
#include <QTextStream>

QString commandDescription(const char *what, const char *exitStatus)
{
    // The command's own text is read as Latin-1, then followed by the shared paragraph and the
    // exit-status text.
    return QString::fromLatin1(what)
         + QStringLiteral("\n\nThe server is the one in the program's settings (--server/--port override it). "
                          "The password is read\nfrom ORVANTA_PASSWORD, or asked on the terminal without echo.\n\n")
         + QString::fromLatin1(exitStatus);
}

QCommandLineOption addCommonOptions(QCommandLineParser &parser)
{
    // Lets a single dash work like two, so -help is read as --help.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")));
    CliSession::addOptions(parser);
    const QCommandLineOption product({QStringLiteral("product")}, QStringLiteral("Product code, e.g. DLY."),
                                     QStringLiteral("CODE"));
    parser.addOption(product);
    // Returned so the caller can query the same option object with parser.value.
    return product;
}

QCommandLineOption slipDateOption()
{
    return QCommandLineOption({QStringLiteral("date")}, QStringLiteral("Slip date printed on the slips."),
                              QStringLiteral("yyyy-mm-dd"));
}

// Cleared first, so an absent --date leaves an invalid date and returns true; the yyyy-MM-dd
// format refuses a month or day written without its leading zero.
bool readSlipDate(const QCommandLineParser &parser, const QCommandLineOption &date, QDate *slipDate, QTextStream &err)
{
    *slipDate = QDate();
    if (!parser.isSet(date))
        return true;
    *slipDate = QDate::fromString(parser.value(date), QStringLiteral("yyyy-MM-dd"));
    if (slipDate->isValid())
        return true;
    err << "--date must be a date written yyyy-mm-dd." << Qt::endl;
    return false;
}

bool printerNamed(const QCommandLineParser &parser, const QCommandLineOption &printer, QTextStream &err)
{
    // True when --printer is absent or has text beyond blanks; a value of only spaces is refused.
    if (!parser.isSet(printer) || !parser.value(printer).trimmed().isEmpty())
        return true;
    err << "--printer needs a queue name, or default for the default destination." << Qt::endl;
    return false;
}

std::optional<int> parseArguments(QCommandLineParser &parser, const QString &command, const QString &usage,
                                  const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const QString program = QStringLiteral("orvanta-slips ") + command;
    // The program name goes first because QCommandLineParser::parse treats the first element as
    // the program, not as an argument.
    if (!parser.parse(QStringList{program} + arguments)) {
        err << parser.errorText() << Qt::endl << "Run '" << program << " --help' for the options." << Qt::endl;
        return ExitRefused;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // Qt's help text opens with its own usage line; section drops it so the command's usage
        // line stands in its place.
        out << "Usage: " << program << ' ' << usage << Qt::endl << parser.helpText().section(u'\n', 1);
        out.flush();
        return ExitCompleted;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "Unexpected argument: " << parser.positionalArguments().first() << Qt::endl;
        return ExitRefused;
    }
    // No exit code: the arguments were accepted and the command should go on.
    return std::nullopt;
}
