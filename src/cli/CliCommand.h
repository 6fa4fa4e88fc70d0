#pragma once

#include <QCommandLineOption>
#include <QDate>
#include <QStringList>

#include <optional>

class QCommandLineParser;
class QTextStream;

// Exit codes of every command.
enum CliExit : int {
    ExitCompleted = 0,
    ExitRefused = 1, // nothing to do, or an input was refused
    ExitFailed = 2,  // login or database failure
    ExitUncarried = 3 // done, but bundles no vehicle carries (the night run)
};

// One command of orvanta-slips: its name, a one-line summary for the command
// list, and the function that runs it with the arguments after its name.
// A command that draws (fonts, pages, PDF) or prints runs in the drawing
// program, which links Qt's GUI stack and the print system; the plain
// program, which loads neither, has no run function for it and hands the
// whole command line over (main.cpp).
struct CliCommand
{
    const char *name;
    const char *summary;
    int (*run)(const QStringList &arguments, QTextStream &out, QTextStream &err);
    bool draws = false;
};

// A command's --help text: what it does, where the server and the password
// come from (the same for every command), and its exit status.
QString commandDescription(const char *what, const char *exitStatus);

// The options every command has, in this order: --help, the session's
// (--user, --unit, --server, --port) and --product, which is returned.
QCommandLineOption addCommonOptions(QCommandLineParser &parser);

// --date yyyy-mm-dd, the slip date printed on the slips.
QCommandLineOption slipDateOption();
// The date --date gives; an invalid date when it is not given. False, with
// the refusal on err, when it is no date.
bool readSlipDate(const QCommandLineParser &parser, const QCommandLineOption &date, QDate *slipDate, QTextStream &err);
// False, with the refusal on err, when --printer is given empty or blank:
// it would print on whatever the default destination is.
bool printerNamed(const QCommandLineParser &parser, const QCommandLineOption &printer, QTextStream &err);

// Parses a command's arguments. --help prints the usage line and the options;
// an unknown option or a stray argument is explained. Returns the exit code
// when the command ends here, nothing when it goes on.
std::optional<int> parseArguments(QCommandLineParser &parser, const QString &command, const QString &usage,
                                  const QStringList &arguments, QTextStream &out, QTextStream &err);
