#pragma once

#include <QStringList>

class QTextStream;

// orvanta-slips night: the night's work of one unit and product on one
// session: generate, then every vehicle's prints as PDF files and on a
// queue, in the order the loading bay takes them, and every bundle that no
// vehicle carries named.
int runNight(const QStringList &arguments, QTextStream &out, QTextStream &err);
