/*
 * Stores the rows of a layout, by field position, in two flat row-major arrays: one of texts and
 * one of doubles. Each field has a slot among the fields of its own kind. A row's value sits at
 * row times that kind's count, plus the slot. Values are checked and converted as they are
 * appended: texts are cut to their field's length, numbers parsed, Int32 rounded and
 * range-checked. Any failure throws ReportError, with a one-based row number.
 */
#include "reports/ReportRecords.h"

#include "reports/ReportError.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextBoundaryFinder>

#include <cmath>
#include <limits>

namespace {

// Characters as the server counts them: a letter outside the basic plane is
// one, not two.
int characters(QStringView s)
{
    // Counts UTF-16 units except low surrogates, so a surrogate pair counts once.
    int n = 0;
    for (const QChar c : s)
        n += c.isLowSurrogate() ? 0 : 1;
    return n;
}

// A text longer than its field, cut between letters (grapheme clusters),
// never inside one, so no letter turns into another; the ellipsis in the
// field's last place shows that the print does not hold the whole text.
QString fitted(QString s, int length)
{
    // s.size() <= length settles most texts cheaply, since the character count never exceeds the
    // size.
    if (length <= 0 || s.size() <= length || characters(s) <= length)
        return s;
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, s);
    qsizetype cut = 0;
    int kept = 0;
    for (qsizetype at = letters.toNextBoundary(); at > 0; at = letters.toNextBoundary()) {
        kept += characters(QStringView(s).sliced(cut, at - cut));
        // Room is left for the ellipsis: with length 5, "Kottayam" keeps "Kott", breaks at the "a"
        // (kept 5), and returns "Kott…", five characters.
        if (kept > length - 1)
            break;
        cut = at;
    }
    s.truncate(cut);
    // Blanks before the cut are dropped, so "Ab cd" at length 4 gives "Ab…" rather than "Ab …".
    while (!s.isEmpty() && s.back().isSpace())
        s.chop(1);
    return s + QChar(0x2026);
}

} // namespace

ReportRecords::ReportRecords(const ReportFieldSet &fields)
    : m_fields(fields)
{
    // Number and Int32 share the numbers array. In fla_slip the five text fields take text slots 0
    // to 4, and the four numbers take number slots 0 to 3.
    for (const ReportField &f : fields.fields())
        m_slot.push_back(f.type == FieldType::Text ? m_textCount++ : m_numberCount++);
}

void ReportRecords::reserve(int rows)
{
    m_texts.reserve(size_t(rows) * size_t(m_textCount));
    m_numbers.reserve(size_t(rows) * size_t(m_numberCount));
}

void ReportRecords::appendAll(QSqlQuery &query)
{
    // The column count is checked before any row is read, so a mismatched statement adds no rows.
    const int columns = query.record().count();
    if (columns != m_fields.count())
        throw ReportError(QStringLiteral("The statement returns %1 columns, but the report %2 takes %3.")
                              .arg(columns)
                              .arg(m_fields.name())
                              .arg(m_fields.count()));
    // A result already on its first row (the caller looked for one) keeps it.
    if (!query.isValid() && !query.next())
        return;
    // Every column of a row is appended before m_rows grows, keeping each row's values together in
    // the flat arrays.
    do {
        for (int i = 0; i < columns; ++i)
            appendValue(i, query.value(i));
        ++m_rows;
    } while (query.next());
}

void ReportRecords::appendRow(const QVariantList &values)
{
    if (values.size() != m_fields.count())
        throw ReportError(QStringLiteral("A row of %1 values cannot fill the %2 fields of %3.")
                              .arg(values.size())
                              .arg(m_fields.count())
                              .arg(m_fields.name()));
    for (int i = 0; i < values.size(); ++i)
        appendValue(i, values.at(i));
    ++m_rows;
}

void ReportRecords::appendValue(int field, const QVariant &value)
{
    const ReportField &f = m_fields.fields().at(field);
    if (f.type == FieldType::Text) {
        // A null text is stored as an empty string, never as null.
        m_texts.push_back(fitted(value.isNull() ? QString() : value.toString(), f.length));
        return;
    }
    double d = 0.0;
    if (!value.isNull()) {
        bool ok = false;
        d = value.toDouble(&ok);
        // Only a non-blank text that fails to parse is an error; a blank or null value becomes 0.
        if (!ok && !value.toString().trimmed().isEmpty())
            throw ReportError(QStringLiteral("The value \"%1\" of row %2 is not a number for the field %3.")
                                  .arg(value.toString())
                                  .arg(m_rows + 1)
                                  .arg(f.name));
        if (!ok)
            d = 0.0;
    }
    if (f.type == FieldType::Int32) {
        // Rounds in the current rounding mode, by default to nearest even: 2.5 becomes 2, 3.5
        // becomes 4.
        d = std::nearbyint(d);
        if (d < std::numeric_limits<qint32>::min() || d > std::numeric_limits<qint32>::max())
            throw ReportError(QStringLiteral("The value %1 of row %2 does not fit the field %3.")
                                  .arg(d, 0, 'g', 15)
                                  .arg(m_rows + 1)
                                  .arg(f.name));
    }
    m_numbers.push_back(d);
}

QString ReportRecords::text(int row, int field) const
{
    const ReportField &f = m_fields.fields().at(field);
    // The slot comes from the constructor's m_slot; the row times the kind's count finds the start
    // of that row's values.
    const size_t slot = size_t(m_slot[size_t(field)]);
    if (f.type == FieldType::Text)
        return m_texts[size_t(row) * size_t(m_textCount) + slot];
    const double d = m_numbers[size_t(row) * size_t(m_numberCount) + slot];
    // A whole number below 9e15 in size is exact in a double and prints without a decimal point:
    // 12.0 gives "12", while 12.5 gives "12.5".
    if (d == std::trunc(d) && std::fabs(d) < 9.0e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

double ReportRecords::number(int row, int field) const
{
    const ReportField &f = m_fields.fields().at(field);
    const size_t slot = size_t(m_slot[size_t(field)]);
    if (f.type != FieldType::Text)
        return m_numbers[size_t(row) * size_t(m_numberCount) + slot];
    return m_texts[size_t(row) * size_t(m_textCount) + slot].toDouble();
}
