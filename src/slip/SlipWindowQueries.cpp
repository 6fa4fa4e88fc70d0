#include "slip/SlipWindowQueries.h"

#include "session/Formats.h"
#include "db/SqlText.h"

namespace {
// The pattern characters of LIKE lose their meaning before the value is
// quoted, so the typed text is found as it stands.
QString likeText(const QString &text)
{
    QString t = text;
    t.replace(u'\\', QStringLiteral("\\\\"));
    t.replace(u'%', QStringLiteral("\\%"));
    t.replace(u'_', QStringLiteral("\\_"));
    return sqlValue(t);
}
} // namespace

QString vehicleLookupQuery(const QString &unitCode, const QString &productCode)
{
    const QString vehicleProduct =
        productCode == QLatin1String("FSH") ? QStringLiteral("FSH") : QStringLiteral("DLY");
    return QStringLiteral("Select vehicle_code,vehicle_name from circ_vehiclemaster where vehicle_product_code='")
         + vehicleProduct + QStringLiteral("' and unit_code='") + sqlValue(unitCode)
         + QStringLiteral("' Order by vehicle_name");
}

QString agentLookupQuery(const QString &unitCode, const QString &productCode, const QString &typed)
{
    QString query = QStringLiteral("Select circ_agdetails.agent_code,agent_name,circ_agdetails.agent_serialno,"
                                   "agent_location from circ_agmaster inner join circ_agdetails on "
                                   "circ_agdetails.agent_serialno=circ_agmaster.agent_slno and "
                                   "circ_agdetails.agent_product_code='")
                  + sqlValue(productCode) + QStringLiteral("'  and circ_agdetails.unit_code='") + sqlValue(unitCode)
                  + QStringLiteral("' and agent_disabled=0");
    if (!typed.isEmpty()) {
        const QString pattern = likeText(typed);
        query += QStringLiteral(" and (circ_agdetails.agent_code like '%") + pattern
               + QStringLiteral("%' or agent_name like '%") + pattern + QStringLiteral("%')");
    }
    return query + QStringLiteral(" Order by circ_agdetails.agent_code");
}

QString amendmentFetchQuery(const QString &unitCode, const QString &productCode, const QDate &date,
                            const QTime &time)
{
    const QString day = sqlValue(Formats::sqlDate(date));
    const QString from = sqlValue(Formats::timeText(time));
    // Date and time are one moment: comparing them apart would drop an agent
    // amended this morning when the fetch starts yesterday evening.
    return QStringLiteral("Select distinct(amendment_agent_code),agent_name,agent_location from amendment Inner "
                          "Join circ_agmaster on amendment_agent_serialno=agent_slno and  circ_agmaster.unit_code='")
         + sqlValue(unitCode) + QStringLiteral("' where (amendment_date>'") + day
         + QStringLiteral("' or (amendment_date='") + day + QStringLiteral("' and amendment.created_time>='") + from
         + QStringLiteral("')) and amendment.unit_code='") + sqlValue(unitCode)
         + QStringLiteral("' and amendment_product_code='") + sqlValue(productCode) + u'\'';
}

QDate defaultSlipDate(const QString &productCode, const QDate &today)
{
    return productCode == QLatin1String("FSH") ? today : today.addDays(1);
}
