#pragma once

#include <QStringList>

class QTextStream;

// Exit codes of every command.
enum CliExit : int {
    ExitCompleted = 0,
    ExitRefused = 1, // nothing to do, or an input was refused
    ExitFailed = 2   // login or database failure
};

// One command of orvanta-slips: its name, a one-line summary for the command
// list, and the function that runs it with the arguments after its name.
struct CliCommand
{
    const char *name;
    const char *summary;
    int (*run)(const QStringList &arguments, QTextStream &out, QTextStream &err);
};
