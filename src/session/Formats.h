#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The system's date and time texts, in one place.
namespace Formats {

inline const QString kShortDateFormat = QStringLiteral("dd-MMM-yyyy");

// "yyyy/mm/dd": the slip table's creation date.
QString slipCreatedDate(const QDate &d);
// "HH:mm:ss", 24-hour clock.
QString timeText(const QTime &t);
// "yyyy-mm-dd": dates compared in statements.
QString sqlDate(const QDate &d);
// "dd-mm-yy": the date printed on slips.
QString slipPrintDate(const QDate &d);
// The program's short date format ("dd-MMM-yyyy" after start-up), English
// month names: the trip sheet's date and the date pickers.
QString shortDate(const QDate &d);
QString shortDateFormat();
void setShortDateFormat(const QString &format);

// A count with its noun, singular for one: "1 agent", "3 agents",
// "1 copy", "2 copies" (`many` defaults to `one` with an s).
QString counted(qint64 n, const QString &one, const QString &many = QString());

} // namespace Formats
