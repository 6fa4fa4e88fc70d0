#pragma once

#include <QString>

// The statements the prints read the slip table with. Every value passes
// sqlValue(); the vehicle code goes in as typed, blanks included.
namespace ReportStatements {

// Malayalam slips of a vehicle (daily, weekly and the other products): left
// outer joins, the edition's code as route.
QString malayalamSlips(const QString &unit, const QString &product, const QString &vehicle); // S1
// Malayalam print of the flash product: inner joins, no language condition.
QString flashSlips(const QString &unit, const QString &product, const QString &vehicle); // S2
// Blank slips of a vehicle (Malayalam agents) and English slips.
QString blankSlips(const QString &unit, const QString &product, const QString &vehicle); // S3, Malayalam ending
QString englishSlips(const QString &unit, const QString &product, const QString &vehicle); // S3, English ending
// Blank slips of all Malayalam agents when no vehicle is given.
QString blankSlipsAllVehicles(const QString &unit, const QString &product); // S4
// One line per Malayalam agent of a vehicle.
QString tripSheet(const QString &unit, const QString &product, const QString &vehicle); // S5
// Individual slips: daily and weekly form, and the flash form.
QString individualSlips(const QString &unit, const QString &product); // S6
QString individualFlashSlips(const QString &unit, const QString &product); // S7
// The dispatch manifest: one row per dropping point of the set, its bundle
// rows counted on the server, with the dropping point and vehicle they
// belong to now (missing ones as NULL), in vehicle code order, vehicle-less
// rows last, then drop priority and drop code. A dropping point is the
// product's own, else the daily one of the same code, as the runs read them.
QString manifest(const QString &unit, const QString &product);

} // namespace ReportStatements
