/*
 * Turns values into statement text: sqlValue() escapes quotes, backslashes and NUL characters for
 * use inside caller-supplied quotes, sqlValueList() quotes and comma-joins several, and
 * sqlNumber() writes numbers.
 */
#include "db/SqlText.h"

#include <QLocale>
#include <cmath>

QString sqlValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        if (c == u'\'')
            out += QStringLiteral("''");
        else if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == QChar(0))
            out += QStringLiteral("\\0");
        else
            out += c;
    }
    return out;
}

QString sqlValueList(const QStringList &values)
{
    QStringList quoted;
    quoted.reserve(values.size());
    for (const QString &v : values)
        quoted.append(u'\'' + sqlValue(v) + u'\'');
    return quoted.join(u',');
}

QString sqlNumber(double value)
{
    // Whole values under 9e15 in magnitude go through qint64, so 1e15 is written as
    // 1000000000000000 rather than in exponent form.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString sqlNumber(qint64 value)
{
    return QString::number(value);
}
