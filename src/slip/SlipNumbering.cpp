/*
 * Works out how far one set's serial numbers may run from the column type the catalogue reports.
 * fromColumnType parses the text into a kind, an optional length and scale, and a tail that may
 * say unsigned. It maps the kind to a row ceiling that is capped at the largest int. limitedBy
 * then words the recorded type for the refusal message.
 */
#include "slip/SlipNumbering.h"

#include <QRegularExpression>

#include <limits>

namespace {
// The program counts rows in an int, so no column type raises the ceiling past 2147483647.
constexpr qint64 kProgramRows = std::numeric_limits<int>::max();

// The largest whole number of so many decimal digits, as far as the
// program counts.
qint64 digitsHold(qint64 digits)
{
    qint64 most = 0;
    // The loop stops once the cap is reached, so a long digit count cannot overflow. 4 digits give
    // 9999; 10 digits reach 9999999999, which is cut to 2147483647; 0 digits give 0.
    for (qint64 i = 0; i < digits && most < kProgramRows; ++i)
        most = most * 10 + 9;
    return qMin(most, kProgramRows);
}
} // namespace

SlipNumbering SlipNumbering::fromColumnType(const QString &columnType)
{
    static const QRegularExpression typePattern(QStringLiteral("^([a-z]+)\\s*(?:\\((\\d+)(?:,\\s*(\\d+))?\\))?(.*)$"));
    const QString type = columnType.trimmed().toLower();
    const QRegularExpressionMatch m = typePattern.match(type);
    SlipNumbering numbering;
    // A type the pattern cannot read keeps 32767 and an empty columnType, which limitedBy reports
    // as unread.
    if (!m.hasMatch())
        return numbering;
    const QString kind = m.captured(1);
    const bool isUnsigned = m.captured(4).contains(QLatin1String("unsigned"));
    const auto integer = [&](qint64 signedMost, qint64 unsignedMost) {
        numbering.mostRows = isUnsigned ? unsignedMost : signedMost;
        numbering.columnType = isUnsigned ? kind + QStringLiteral(" unsigned") : kind;
    };
    // Unknown kinds keep 32767 but name the whole lowercased type. Integer kinds replace it with
    // the bare kind, dropping the display width, so "int(11) unsigned" becomes "int unsigned".
    numbering.columnType = type;
    if (kind == QLatin1String("tinyint"))
        integer(127, 255);
    else if (kind == QLatin1String("smallint"))
        integer(kSixteenBitRows, kSixteenBitRows);
    else if (kind == QLatin1String("mediumint"))
        integer(8388607, 16777215);
    else if (kind == QLatin1String("int") || kind == QLatin1String("integer") || kind == QLatin1String("bigint"))
        integer(kProgramRows, kProgramRows);
    else if (kind == QLatin1String("decimal") || kind == QLatin1String("numeric") || kind == QLatin1String("dec")
             || kind == QLatin1String("fixed"))
        numbering.mostRows = digitsHold((m.captured(2).isEmpty() ? 10 : m.captured(2).toLongLong())
                                        - m.captured(3).toLongLong());
    else if (kind == QLatin1String("float"))
        numbering.mostRows = 1 << 24; // every whole number up to it is exact
    else if (kind == QLatin1String("double") || kind == QLatin1String("real"))
        numbering.mostRows = kProgramRows;
    else if (kind == QLatin1String("char") || kind == QLatin1String("varchar"))
        numbering.mostRows = digitsHold(m.captured(2).toLongLong());
    else if (kind.endsWith(QLatin1String("text")))
        numbering.mostRows = kProgramRows;
    return numbering;
}

QString SlipNumbering::limitedBy() const
{
    if (columnType.isEmpty())
        return QStringLiteral("the type of the column circ_slip.slno could not be read");
    // The article follows the type's first letter: "an int", "a smallint".
    const bool vowel = QStringLiteral("aeiou").contains(columnType.front());
    return (vowel ? QStringLiteral("the column circ_slip.slno is an ") : QStringLiteral("the column circ_slip.slno is a "))
         + columnType;
}
