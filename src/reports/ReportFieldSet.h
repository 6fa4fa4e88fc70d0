#pragma once

#include <QList>
#include <QString>

// The fields a layout declares for the rows it prints. Rows are bound by
// position: the n-th column of a result feeds the n-th field, whatever the
// column is called, so the type and length here decide how a value is kept.
enum class FieldType { Text, Number, Int32 };

struct ReportField
{
    QString name;
    FieldType type = FieldType::Text;
    int length = 0; // characters, text fields only
};

class ReportFieldSet
{
public:
    ReportFieldSet(QString name, QList<ReportField> fields);

    const QString &name() const { return m_name; }
    const QList<ReportField> &fields() const { return m_fields; }
    int count() const { return int(m_fields.size()); }
    int indexOf(const QString &fieldName) const;

    // The nine fields of the three slip layouts.
    static const ReportFieldSet &flaSlip();
    // The twelve fields of the trip sheet.
    static const ReportFieldSet &flaRoutewise();

private:
    QString m_name;
    QList<ReportField> m_fields;
};

// Positions in fla_slip.
namespace SlipField {
enum : int { AgCode, AgName, AgLoc, AgDrPt, AgRoute, AgCurCp, AgMaxCp, AgCurBn, AgMaxBn };
}

// Positions in fla_routewise.
namespace RouteField {
enum : int {
    AgentCode,
    AgentName,
    AgentLoc,
    AgentMaxBundles,
    AgentDropCode,
    AgentMalName,
    DropName,
    DropVeh,
    DropRoute,
    VehicleName,
    EditionName,
    DropPriority
};
}
