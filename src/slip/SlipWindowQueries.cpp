/*
 * Builds the SQL texts of the slip windows' vehicle, agent and amendment lookups, picks the
 * default slip date, and reads what circ_slip holds for a unit and product. The builders only
 * return text. readSlipSetHolding runs its own query on the given connection. Each value goes
 * through sqlValue() and sits between quotes the builders write. Typed search text goes through
 * likeText first.
 */
#include "slip/SlipWindowQueries.h"

#include "session/Formats.h"
#include "db/DbConnection.h"
#include "db/SqlText.h"

#include <QSqlQuery>

namespace {
// The pattern characters of LIKE lose their meaning before the value is
// quoted, so the typed text is found as it stands.
QString likeText(const QString &text)
{
    // Backslashes are escaped first, so the ones added for % and _ are not doubled again: 50%_a\b
    // becomes 50\%\_a\\b.
    QString t = text;
    t.replace(u'\\', QStringLiteral("\\\\"));
    t.replace(u'%', QStringLiteral("\\%"));
    t.replace(u'_', QStringLiteral("\\_"));
    return sqlValue(t);
}
} // namespace

QString vehicleLookupQuery(const QString &unitCode, const QString &productCode)
{
    // Only exactly "FSH" reads the FSH vehicles. Any other code, empty included, reads the DLY
    // ones. Both are fixed literals, so they skip sqlValue().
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
    // Empty text adds no condition, and every enabled agent of the unit and product is listed.
    // Otherwise the % on both sides matches the text anywhere in the code or the name.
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
    // With day D and time 18:00, a row of D+1 at 07:00 passes the first test and a row of D at
    // 19:00 passes the second. A row of D at 17:00 passes neither.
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

SlipSetHolding readSlipSetHolding(DbConnection &db, const QString &unitCode, const QString &productCode)
{
    // One row whatever the set holds; the stamps sort as written
    // ("yyyy/mm/dd HH:mm:ss"), so the greatest is the last row's.
    QSqlQuery q = db.query(QStringLiteral("select count(*),count(distinct agent_code),max(created_by),"
                                          "max(concat(created_date,' ',created_time)) from circ_slip "
                                          "where unit_code='")
                           + sqlValue(unitCode) + QStringLiteral("' and product_code='") + sqlValue(productCode)
                           + u'\'');
    SlipSetHolding held;
    // With no row, or a zero count, the result keeps its defaults: zero counts, an empty
    // writtenBy, and an invalid date and time.
    if (!q.next() || q.value(0).toLongLong() == 0)
        return held;
    // The columns are read by position: rows, distinct agents, greatest created_by, greatest
    // stamp.
    held.bundles = q.value(0).toLongLong();
    held.agents = q.value(1).toLongLong();
    held.writtenBy = q.value(2).toString();
    // The stamp is the max() of one concatenation, so its date and time come from the same row. A
    // stamp without its space gives an invalid time. One not in yyyy/MM/dd gives an invalid date.
    const QString stamp = q.value(3).toString();
    held.date = QDate::fromString(stamp.section(u' ', 0, 0), QStringLiteral("yyyy/MM/dd"));
    held.time = QTime::fromString(stamp.section(u' ', 1, 1), QStringLiteral("HH:mm:ss"));
    return held;
}
