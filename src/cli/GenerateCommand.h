#pragma once

#include <QStringList>

class CliSession;
class QTextStream;
struct SlipRunInput;

// orvanta-slips generate: the bulk run, or the individual run with --agents.
int runGenerate(const QStringList &arguments, QTextStream &out, QTextStream &err);

// Runs the generation on the session's connection: what it waits for and
// tells on the way on err, the result on out. Returns the exit code.
int generateSlips(CliSession &session, const SlipRunInput &input, bool individual, QTextStream &out,
                  QTextStream &err);
