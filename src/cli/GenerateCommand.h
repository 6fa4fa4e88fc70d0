#pragma once

#include <QCommandLineOption>
#include <QStringList>

#include <utility>

class CliSession;
class QTextStream;
struct SlipRunInput;

// orvanta-slips generate: the bulk run, or the individual run with --agents.
int runGenerate(const QStringList &arguments, QTextStream &out, QTextStream &err);

// --max-copies N and --margin M, the bundle inputs of a run.
std::pair<QCommandLineOption, QCommandLineOption> bundleOptions();

// Runs the generation on the session's connection: what it waits for and
// tells on the way on err, the result on out. Returns the exit code.
int generateSlips(CliSession &session, const SlipRunInput &input, bool individual, QTextStream &out,
                  QTextStream &err);
