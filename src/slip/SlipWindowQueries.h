#pragma once

#include <QDate>
#include <QString>
#include <QTime>

class DbConnection;

// The statements of the slip windows and their lookups. Every value passes
// sqlValue(); typed search text matches as it stands.

// The slip date a slip window starts on: the flash edition goes out the same
// day (exactly "FSH"), every other product the next.
QDate defaultSlipDate(const QString &productCode, const QDate &today);

// The vehicles ("routes") of a unit: the flash edition's own, the daily's for
// every other product. Columns: vehicle_code, vehicle_name.
QString vehicleLookupQuery(const QString &unitCode, const QString &productCode);

// The enabled agents of a unit and product, narrowed to those whose code or
// name contains the typed text when there is one. Columns: agent_code,
// agent_name, agent_serialno, agent_location.
QString agentLookupQuery(const QString &unitCode, const QString &productCode, const QString &typed);

// The agents amended from a moment on: after the given day at any time, or on
// that day at or after the given time. Columns: amendment_agent_code,
// agent_name, agent_location.
QString amendmentFetchQuery(const QString &unitCode, const QString &productCode, const QDate &date,
                            const QTime &time);

// What the slips of a unit and product hold now, from circ_slip's own
// columns: its rows (one a bundle), the agents they are for, and who wrote
// them when (the last row written). Empty when the set has no rows.
struct SlipSetHolding
{
    qint64 bundles = 0;
    qint64 agents = 0;
    QString writtenBy; // created_by
    QDate date;        // of the last row written; invalid when unreadable
    QTime time;
};
// Throws DbError when the server cannot say.
SlipSetHolding readSlipSetHolding(DbConnection &db, const QString &unitCode, const QString &productCode);
