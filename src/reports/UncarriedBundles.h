#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class DbConnection;

// The bundles of a unit and product's slips that no vehicle's prints carry:
// those of a dropping point without a vehicle, one whose vehicle does not
// exist or is not among the unit's vehicles for the product, one that does
// not exist, and bundles without a dropping point. They get no slip of any
// vehicle, so whoever prints the set is told of them.
struct UncarriedDrop
{
    enum class Why {
        NoDropCode,   // the bundles name no dropping point
        NoDropPoint,  // the dropping point does not exist
        NoVehicle,    // the dropping point names no vehicle
        NoSuchVehicle, // the vehicle it names does not exist
        OtherVehicle  // the vehicle it names is not one of the unit's for the product
    };
    Why why = Why::NoVehicle;
    QString dropCode;
    QString dropName; // English, else Malayalam
    QString vehicleCode;
    qint64 agents = 0;
    qint64 bundles = 0;
    qint64 copies = 0;

    // "Dropping point D9 (Kumarakom) has no vehicle: 3 agents, 5 bundles,
    // 240 copies."
    QString sentence(const QString &unitCode, const QString &productCode) const;
};

struct UncarriedBundles
{
    QList<UncarriedDrop> drops;

    bool isEmpty() const { return drops.isEmpty(); }
    qint64 agents() const;
    qint64 bundles() const;
    qint64 copies() const;
    // "No vehicle carries 127 bundles (64 agents, 4939 copies) at 3 dropping
    // points: D7, D8, D9." Empty when every bundle has its vehicle.
    QString summary() const;
};

// Reads them from the set as it is now: the dispatch manifest's rows, each
// vehicle's against `vehicleCodes`, the codes of the vehicles whose prints
// carry slips (the unit's for the product, as the vehicle lookup lists
// them). Throws DbError when the server cannot say.
UncarriedBundles readUncarriedBundles(DbConnection &db, const QString &unitCode, const QString &productCode,
                                      const QStringList &vehicleCodes);
// The same, reading the unit's vehicles for the product first.
UncarriedBundles readUncarriedBundles(DbConnection &db, const QString &unitCode, const QString &productCode);
