/*
 * Formats dates and times with the C locale, so digits and month names do not follow the system's
 * locale; it also pairs counts with nouns. The short date format is one string for the whole
 * process. It starts as the C locale's short format until setShortDateFormat replaces it, and
 * shortDate and shortDateFormat both read it.
 */
#include "session/Formats.h"

#include <QLocale>

namespace Formats {

namespace {
QString &currentShortFormat()
{
    // Created on first use; the reference returned lets setShortDateFormat overwrite it in place.
    static QString f = QLocale::c().dateFormat(QLocale::ShortFormat);
    return f;
}
const QLocale &cLocale()
{
    static const QLocale c = QLocale::c();
    return c;
}
} // namespace

QString slipCreatedDate(const QDate &d)
{
    return cLocale().toString(d, QStringLiteral("yyyy/MM/dd"));
}

QString timeText(const QTime &t)
{
    return cLocale().toString(t, QStringLiteral("HH:mm:ss"));
}

QString sqlDate(const QDate &d)
{
    return cLocale().toString(d, QStringLiteral("yyyy-MM-dd"));
}

QString slipPrintDate(const QDate &d)
{
    return cLocale().toString(d, QStringLiteral("dd-MM-yy"));
}

QString shortDate(const QDate &d)
{
    return cLocale().toString(d, currentShortFormat());
}

QString shortDateFormat()
{
    return currentShortFormat();
}

void setShortDateFormat(const QString &format)
{
    currentShortFormat() = format;
}

QString counted(qint64 n, const QString &one, const QString &many)
{
    if (n == 1)
        return QStringLiteral("1 %1").arg(one);
    // Every count other than 1 takes the plural, zero and negative counts too: 0 gives "0 agents",
    // and with no plural given, "bundle" becomes "bundles".
    return QStringLiteral("%1 %2").arg(n).arg(many.isEmpty() ? one + u's' : many);
}

} // namespace Formats
