#pragma once

#include <QStringList>

class QTextStream;

// orvanta-slips server: connects as the program would and says which server
// it is and how the connection travels, without logging a user in; for an
// administrator checking a workstation's set-up, and the night run's
// journal.
int runServer(const QStringList &arguments, QTextStream &out, QTextStream &err);
