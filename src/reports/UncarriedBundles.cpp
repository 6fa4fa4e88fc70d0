/*
 * Finds the manifest rows whose bundles no carrying vehicle covers, and words them for whoever
 * prints the set. readUncarriedBundles runs the manifest statement and skips a row only when its
 * vehicle exists and is in the carrying set. For every other row it records the codes and counts,
 * and picks one reason in a fixed order. The three-argument overload first fills that set from the
 * vehicle lookup. UncarriedBundles adds up the counts over its drops: summary gives one line for
 * the whole set, and sentence gives one line per drop.
 */
#include "reports/UncarriedBundles.h"

#include "db/DbConnection.h"
#include "reports/ManifestLayout.h"
#include "reports/ReportStatements.h"
#include "session/Formats.h"
#include "slip/SlipWindowQueries.h"

#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace {
// Always in the order agents, bundles, copies: 3, 5 and 240 give "3 agents, 5 bundles, 240
// copies".
QString counts(qint64 agents, qint64 bundles, qint64 copies)
{
    return QStringLiteral("%1, %2, %3")
        .arg(Formats::counted(agents, QStringLiteral("agent")), Formats::counted(bundles, QStringLiteral("bundle")),
             Formats::counted(copies, QStringLiteral("copy"), QStringLiteral("copies")));
}
} // namespace

QString UncarriedDrop::sentence(const QString &unitCode, const QString &productCode) const
{
    // With no name read, only the code is shown; readUncarriedBundles stores the name already
    // trimmed.
    const QString drop = dropName.isEmpty() ? QStringLiteral("Dropping point %1").arg(dropCode)
                                            : QStringLiteral("Dropping point %1 (%2)").arg(dropCode, dropName);
    // Each reason's phrase is worded so that "holds" can follow it, except NoDropCode, whose
    // phrase is a bare subject and takes a colon below.
    QString what;
    switch (why) {
    case Why::NoDropCode:
        what = QStringLiteral("Bundles without a dropping point");
        break;
    case Why::NoDropPoint:
        what = drop + QStringLiteral(", which does not exist,");
        break;
    case Why::NoVehicle:
        what = drop + QStringLiteral(" has no vehicle and");
        break;
    case Why::NoSuchVehicle:
        // The code is trimmed only for display; the stored vehicleCode keeps the form the query
        // returned.
        what = drop + QStringLiteral(" names vehicle %1, which does not exist, and").arg(vehicleCode.trimmed());
        break;
    case Why::OtherVehicle:
        what = drop + QStringLiteral(" names vehicle %1, which is not one of unit %2's for %3, and")
                          .arg(vehicleCode.trimmed(), unitCode, productCode);
        break;
    }
    // For example: "Bundles without a dropping point: 1 agent, 2 bundles, 30 copies."
    if (why == Why::NoDropCode)
        return QStringLiteral("%1: %2.").arg(what, counts(agents, bundles, copies));
    return QStringLiteral("%1 holds %2.").arg(what, counts(agents, bundles, copies));
}

namespace {
// Adds one count member over every drop through a pointer to member, so the three totals share
// this loop; an empty list gives 0.
qint64 sum(const QList<UncarriedDrop> &drops, qint64 UncarriedDrop::*count)
{
    qint64 n = 0;
    for (const UncarriedDrop &d : drops)
        n += d.*count;
    return n;
}
} // namespace

qint64 UncarriedBundles::agents() const
{
    return sum(drops, &UncarriedDrop::agents);
}

qint64 UncarriedBundles::bundles() const
{
    return sum(drops, &UncarriedDrop::bundles);
}

qint64 UncarriedBundles::copies() const
{
    return sum(drops, &UncarriedDrop::copies);
}

QString UncarriedBundles::summary() const
{
    // Callers can test for the empty string to know that every bundle has a vehicle.
    if (drops.isEmpty())
        return {};
    QStringList codes;
    for (const UncarriedDrop &d : drops)
        codes << (d.dropCode.isEmpty() ? QStringLiteral("no dropping point") : d.dropCode);
    return QStringLiteral("No vehicle carries %1 (%2, %3) at %4: %5.")
        .arg(Formats::counted(bundles(), QStringLiteral("bundle")), Formats::counted(agents(), QStringLiteral("agent")),
             Formats::counted(copies(), QStringLiteral("copy"), QStringLiteral("copies")),
             Formats::counted(drops.size(), QStringLiteral("dropping point")), codes.join(QStringLiteral(", ")));
}

UncarriedBundles readUncarriedBundles(DbConnection &db, const QString &unitCode, const QString &productCode,
                                      const QStringList &vehicleCodes)
{
    // A set, so that each row's check is a lookup; duplicate codes collapse.
    const QSet<QString> carrying(vehicleCodes.cbegin(), vehicleCodes.cend());
    UncarriedBundles found;
    QSqlQuery rows = db.query(ReportStatements::manifest(unitCode, productCode));
    while (rows.next()) {
        const QString vehicle = rows.value(ManifestField::VehicleCode).toString();
        // Both conditions are needed: a vehicle in the set that the manifest marks as not found is
        // still reported.
        if (rows.value(ManifestField::VehicleFound).toInt() != 0 && carrying.contains(vehicle))
            continue;
        UncarriedDrop d;
        d.dropCode = rows.value(ManifestField::DropCode).toString();
        // The second name field is read only when the first is blank after trimming.
        d.dropName = rows.value(ManifestField::DropName).toString().trimmed();
        if (d.dropName.isEmpty())
            d.dropName = rows.value(ManifestField::DropMalName).toString().trimmed();
        d.vehicleCode = rows.value(ManifestField::DropVehicle).toString();
        d.agents = rows.value(ManifestField::Agents).toLongLong();
        d.bundles = rows.value(ManifestField::Bundles).toLongLong();
        // Copies arrive as a floating value and are rounded to the nearest whole number.
        d.copies = qRound64(rows.value(ManifestField::Copies).toDouble());
        // The first reason that holds wins. Reaching the last branch means the vehicle exists but
        // is not in the carrying set: a vehicle "V3" that is found but missing from vehicleCodes
        // gives OtherVehicle.
        if (d.dropCode.isEmpty())
            d.why = UncarriedDrop::Why::NoDropCode;
        else if (rows.value(ManifestField::DropFound).toInt() == 0)
            d.why = UncarriedDrop::Why::NoDropPoint;
        else if (d.vehicleCode.trimmed().isEmpty())
            d.why = UncarriedDrop::Why::NoVehicle;
        else if (rows.value(ManifestField::VehicleFound).toInt() == 0)
            d.why = UncarriedDrop::Why::NoSuchVehicle;
        else
            d.why = UncarriedDrop::Why::OtherVehicle;
        found.drops << d;
    }
    return found;
}

UncarriedBundles readUncarriedBundles(DbConnection &db, const QString &unitCode, const QString &productCode)
{
    QStringList vehicles;
    // The first column of each lookup row is taken as the vehicle code.
    QSqlQuery rows = db.query(vehicleLookupQuery(unitCode, productCode));
    while (rows.next())
        vehicles << rows.value(0).toString();
    return readUncarriedBundles(db, unitCode, productCode, vehicles);
}
