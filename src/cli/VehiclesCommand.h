#pragma once

#include <QStringList>

class QTextStream;

// orvanta-slips vehicles: the vehicles of a unit and product, one a line, so
// that a script can print each vehicle's slips.
int runVehicles(const QStringList &arguments, QTextStream &out, QTextStream &err);
