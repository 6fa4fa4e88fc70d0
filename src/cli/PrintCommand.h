#pragma once

#include <QStringList>

class QTextStream;

// orvanta-slips print: one of the prints of the slip windows, written as a
// PDF file instead of shown and printed.
int runPrint(const QStringList &arguments, QTextStream &out, QTextStream &err);
