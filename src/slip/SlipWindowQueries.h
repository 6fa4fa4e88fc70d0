#pragma once

#include <QDate>
#include <QString>
#include <QTime>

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
