#pragma once

#include "reports/ReportFieldSet.h"

#include <QString>
#include <QVariant>

#include <vector>

class QSqlQuery;

// The rows of one print, held compactly and bound to a field set by
// position. A text longer than its field is cut between letters and ends in
// "…" within the field's length; a missing text is empty and a missing
// number is 0.
class ReportRecords
{
public:
    explicit ReportRecords(const ReportFieldSet &fields);

    const ReportFieldSet &fieldSet() const { return m_fields; }

    // Reads the rest of a forward-only result, from the current row when it
    // is on one. Its column count must equal
    // the field count; throws ReportError otherwise.
    void appendAll(QSqlQuery &query);
    // One row, values in field order; throws ReportError on a wrong count or
    // a value that does not fit its field.
    void appendRow(const QVariantList &values);
    void reserve(int rows);

    int rowCount() const { return m_rows; }
    bool isEmpty() const { return m_rows == 0; }

    QString text(int row, int field) const;
    double number(int row, int field) const;

private:
    void appendValue(int field, const QVariant &value);

    const ReportFieldSet &m_fields;
    std::vector<int> m_slot; // per field: index into its row's texts or numbers
    int m_textCount = 0;
    int m_numberCount = 0;
    std::vector<QString> m_texts;
    std::vector<double> m_numbers;
    int m_rows = 0;
};
