/*
 * Turns one slip row into SQL text: a fixed column list for the head, and this row's values in the
 * same order, escaped through sqlValue and sqlNumber.
 */
#include "slip/SlipRecord.h"

#include "db/SqlText.h"

QString SlipRecord::insertHead()
{
    return QStringLiteral(
        "Insert into circ_slip (unit_code,product_code,agent_code,agent_name,agent_loc,agent_dropping_point,"
        "agent_route,agent_current_copies,agent_max_copies,agent_current_bundles,agent_max_bundles,created_by,"
        "created_date,created_time,slno,agent_drop_code,agent_mal_slip)values");
}

QString SlipRecord::insertValues() const
{
    // A one-bundle agent is written as bundle '1' of '1'. Otherwise the row's bundle and the
    // agent's bundle count are written, e.g. ,'2','3', for the second of three.
    const QString bundlePart = maxBundles <= 1 ? QStringLiteral(",'1','1',")
                                               : QStringLiteral(",'") + sqlNumber(qint64(currentBundle))
                                                     + QStringLiteral("','") + sqlNumber(qint64(maxBundles))
                                                     + QStringLiteral("',");
    // Copies, max copies, created_by and slno go in unquoted as numbers; the language flag ends
    // the row as 1 or 0.
    return QStringLiteral("('") + sqlValue(unitCode) + QStringLiteral("','") + sqlValue(productCode)
         + QStringLiteral("','") + sqlValue(agentCode) + QStringLiteral("','") + sqlValue(agentName)
         + QStringLiteral("','") + sqlValue(agentLoc) + QStringLiteral("','") + sqlValue(agentDroppingPoint)
         + QStringLiteral("','") + sqlValue(agentRoute) + QStringLiteral("',") + sqlNumber(currentCopies)
         + QStringLiteral(",") + sqlNumber(qint64(maxCopies)) + bundlePart + sqlNumber(createdBy)
         + QStringLiteral(",'") + sqlValue(createdDate) + QStringLiteral("','") + sqlValue(createdTime)
         + QStringLiteral("',") + sqlNumber(qint64(slno)) + QStringLiteral(",'") + sqlValue(agentDropCode)
         + (malayalam ? QStringLiteral("',1)") : QStringLiteral("',0)"));
}
