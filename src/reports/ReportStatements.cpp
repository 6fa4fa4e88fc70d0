/*
 * Builds the SELECT texts the slip prints run, as plain strings with each unit, product and
 * vehicle value passed through sqlValue() and set between single quotes. Two shared openings hold
 * the nine slip columns and their joins, up to an open quote after edition_master_edition=. Each
 * function adds the unit value, the product and where conditions, and its own language condition
 * and order. The manifest is built differently: it counts the slip rows per dropping point in a
 * subquery, then joins the dropping point, vehicle and edition, choosing the product's row or else
 * the daily one.
 */
#include "reports/ReportStatements.h"

#include "db/SqlText.h"

namespace ReportStatements {

namespace {

// Fifth column is edition_code, matched on edition_name = agent_route. The left outer joins keep a
// slip whose dropping point, vehicle or edition is missing, with NULLs in their place. The caller
// must append the unit value and close the quote.
const QString kSlipColumnsEditionCode = QStringLiteral(
    "SELECT agent_code,agent_name,agent_loc,agent_dropping_point,edition_code,agent_current_copies,"
    "agent_max_copies,agent_current_bundles,agent_max_bundles from circ_slip left outer join circ_droppingpoint on "
    "drop_code=agent_drop_code left outer join circ_vehiclemaster on vehicle_code=drop_vehicle left outer join "
    "circ_edition on edition_name=circ_slip.agent_route and circ_edition.edition_master_edition='");

// Fifth column is agent_route, and the edition is matched on drop_route. The inner joins drop any
// slip without a matching dropping point, vehicle and edition.
const QString kSlipColumnsInnerJoins = QStringLiteral(
    "SELECT agent_code,agent_name,agent_loc,agent_dropping_point,agent_route,agent_current_copies,"
    "agent_max_copies,agent_current_bundles,agent_max_bundles from circ_slip inner join circ_droppingpoint on "
    "drop_code=agent_drop_code inner join circ_vehiclemaster on vehicle_code=drop_vehicle inner join circ_edition "
    "on edition_code=drop_route and circ_edition.edition_master_edition='");

// S2 and S3 share their first ten pieces.
QString innerJoinVehicle(const QString &unit, const QString &product, const QString &vehicle)
{
    // Ends inside an open quote after the vehicle value. Each caller's ending must begin with "'",
    // as in "' order by drop_priority,agent_code".
    return kSlipColumnsInnerJoins + sqlValue(unit) + QStringLiteral("' and  edition_product_code='") +
           sqlValue(product) + QStringLiteral("' where circ_slip.unit_code='") + sqlValue(unit) +
           QStringLiteral("' and product_code='") + sqlValue(product) + QStringLiteral("' and drop_vehicle='") +
           sqlValue(vehicle);
}

} // namespace

QString malayalamSlips(const QString &unit, const QString &product, const QString &vehicle)
{
    // Only Malayalam agents (agent_mal_slip=1), in slno order.
    return kSlipColumnsEditionCode + sqlValue(unit) + QStringLiteral("' and  edition_product_code='") +
           sqlValue(product) + QStringLiteral("' where circ_slip.unit_code='") + sqlValue(unit) +
           QStringLiteral("'  and drop_vehicle='") + sqlValue(vehicle) + QStringLiteral("' and product_code='") +
           sqlValue(product) + QStringLiteral("' and agent_mal_slip=1 order by slno,agent_code");
}

QString flashSlips(const QString &unit, const QString &product, const QString &vehicle)
{
    // With no agent_mal_slip condition, both languages' agents are read, in drop priority order.
    return innerJoinVehicle(unit, product, vehicle) + QStringLiteral("' order by drop_priority,agent_code");
}

QString blankSlips(const QString &unit, const QString &product, const QString &vehicle)
{
    // Differs from englishSlips only in agent_mal_slip=1 against 0.
    return innerJoinVehicle(unit, product, vehicle) +
           QStringLiteral("' and agent_mal_slip=1 order by slno,agent_code");
}

QString englishSlips(const QString &unit, const QString &product, const QString &vehicle)
{
    return innerJoinVehicle(unit, product, vehicle) +
           QStringLiteral("' and agent_mal_slip=0 order by slno,agent_code");
}

QString blankSlipsAllVehicles(const QString &unit, const QString &product)
{
    // Reads circ_slip alone, with no joins, so slips without a dropping point or vehicle are kept.
    return QStringLiteral("SELECT agent_code,agent_name,agent_loc,agent_dropping_point,agent_route,"
                          "agent_current_copies,agent_max_copies,agent_current_bundles,agent_max_bundles from "
                          "circ_slip where unit_code = '") +
           sqlValue(unit) + QStringLiteral("' and product_code = '") + sqlValue(product) +
           QStringLiteral("' and agent_mal_slip=1 order by slno,agent_code");
}

QString tripSheet(const QString &unit, const QString &product, const QString &vehicle)
{
    // distinct applies to the whole selected row, so identical rows that the joins repeat come out
    // once. The agent_name column is name and location joined by ", ".
    return QStringLiteral("Select distinct(agent_code),concat(agent_name ,', ' , agent_loc )as agent_name,agent_loc,"
                          "agent_max_bundles,drop_code,drop_mal_drop_point,drop_name,drop_vehicle,drop_route,"
                          "vehicle_name,edition_name,drop_priority from circ_slip inner join circ_droppingpoint on "
                          "drop_code=agent_drop_code inner join circ_vehiclemaster on vehicle_code=drop_vehicle "
                          "inner join circ_edition on edition_code=drop_route and "
                          "circ_edition.edition_master_edition='") +
           sqlValue(unit) + QStringLiteral("' and  edition_product_code='") + sqlValue(product) +
           QStringLiteral("' where circ_slip.unit_code='") + sqlValue(unit) + QStringLiteral("' and product_code='") +
           sqlValue(product) + QStringLiteral("' and drop_vehicle='") + sqlValue(vehicle) +
           QStringLiteral("' and agent_mal_slip=1 order by drop_priority,agent_code");
}

QString individualSlips(const QString &unit, const QString &product)
{
    // The same statement as malayalamSlips without the drop_vehicle condition, so every vehicle's
    // agents come out.
    return kSlipColumnsEditionCode + sqlValue(unit) + QStringLiteral("' and  edition_product_code='") +
           sqlValue(product) + QStringLiteral("' where circ_slip.unit_code='") + sqlValue(unit) +
           QStringLiteral("'  and product_code='") + sqlValue(product) +
           QStringLiteral("' and agent_mal_slip=1 order by slno,agent_code");
}

QString individualFlashSlips(const QString &unit, const QString &product)
{
    // The flash form for every vehicle: no vehicle or language condition.
    return kSlipColumnsInnerJoins + sqlValue(unit) + QStringLiteral("' and  edition_product_code='") +
           sqlValue(product) + QStringLiteral("' where circ_slip.unit_code='") + sqlValue(unit) +
           QStringLiteral("' and product_code='") + sqlValue(product) +
           QStringLiteral("' order by drop_priority,agent_code");
}

QString manifest(const QString &unit, const QString &product)
{
    // Each value is passed through sqlValue() once and reused in all its places.
    const QString u = sqlValue(unit), p = sqlValue(product);
    // One dropping point row at most per code: the product's own if it has
    // one, else the daily one; every choice below follows that row.
    const auto pick = [](const char *column) {
        // Both %1 take the same column, so pick("drop_name") gives "if(dp.drop_code is
        // null,dd.drop_name,dp.drop_name)". dp is the product's own dropping point and dd the
        // daily ('DLY') one of the same code.
        return QStringLiteral("if(dp.drop_code is null,dd.%1,dp.%1)").arg(QLatin1String(column));
    };
    // The subquery gives one row per agent_drop_code: distinct agents, bundles as slip rows, and
    // copies summed. The two flags tell whether a dropping point and a vehicle were found. The
    // edition name is the product's, else the daily one. "v.vehicle_code is null" sorts false
    // before true, so rows without a vehicle come last.
    return QStringLiteral("select v.vehicle_code,v.vehicle_name,s.agent_drop_code,") + pick("drop_mal_drop_point") +
           u',' + pick("drop_name") + u',' + pick("drop_route") +
           QStringLiteral(",coalesce(e.edition_name,ed.edition_name),") + pick("drop_vehicle") +
           QStringLiteral(",dp.drop_code is not null or dd.drop_code is not null,v.vehicle_code is not null,"
                          "s.agents,s.bundles,s.copies from (select agent_drop_code,count(distinct agent_code) as "
                          "agents,count(*) as bundles,sum(agent_current_copies) as copies from circ_slip where "
                          "unit_code='") +
           u + QStringLiteral("' and product_code='") + p +
           QStringLiteral("' group by agent_drop_code) s left join circ_droppingpoint dp on "
                          "dp.drop_code=s.agent_drop_code and dp.unit_code='") +
           u + QStringLiteral("' and dp.drop_product_code='") + p +
           QStringLiteral("' left join circ_droppingpoint dd on dd.drop_code=s.agent_drop_code and dd.unit_code='") +
           u + QStringLiteral("' and dd.drop_product_code='DLY' left join circ_vehiclemaster v on v.vehicle_code=") +
           pick("drop_vehicle") + QStringLiteral(" left join circ_edition e on e.edition_code=") + pick("drop_route") +
           QStringLiteral(" and e.edition_master_edition='") + u + QStringLiteral("' and e.edition_product_code='") + p +
           QStringLiteral("' left join circ_edition ed on ed.edition_code=") + pick("drop_route") +
           QStringLiteral(" and ed.edition_master_edition='") + u +
           QStringLiteral("' and ed.edition_product_code='DLY' order by v.vehicle_code is null,v.vehicle_code,") +
           pick("drop_priority") + QStringLiteral(",s.agent_drop_code");
}

} // namespace ReportStatements
