#pragma once

#include <QStringList>

class QTextStream;

// orvanta-slips generate: the bulk run, or the individual run with --agents.
int runGenerate(const QStringList &arguments, QTextStream &out, QTextStream &err);
