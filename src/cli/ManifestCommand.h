#pragma once

#include <QStringList>

class QTextStream;

// orvanta-slips manifest: every vehicle's load of a unit and product as CSV,
// for the dispatch supervisor's spreadsheet.
int runManifest(const QStringList &arguments, QTextStream &out, QTextStream &err);
