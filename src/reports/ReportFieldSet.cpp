/*
 * Describes the fields each layout takes its rows by, and looks fields up by name. A
 * ReportFieldSet pairs a name with an ordered list of fields, each with a type and, for text, a
 * length in characters. flaSlip and flaRoutewise each build their set once, on first call, and
 * return the same object on every later call. ReportRecords reads these sets to place and trim
 * values.
 */
#include "reports/ReportFieldSet.h"

ReportFieldSet::ReportFieldSet(QString name, QList<ReportField> fields)
    : m_name(std::move(name))
    , m_fields(std::move(fields))
{
}

// The match ignores case, so "AG_CODE" finds ag_code at 0. With duplicate names the first wins,
// and a name not present gives -1.
int ReportFieldSet::indexOf(const QString &fieldName) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const ReportFieldSet &ReportFieldSet::flaSlip()
{
    // The order here is the SlipField positions: ag_code at 0 up to ag_max_bn at 8. A column moved
    // in the statement must move here too. The numeric fields carry length 0, which fitted treats
    // as no limit.
    static const ReportFieldSet set(QStringLiteral("fla_slip"),
                                    {
                                        {QStringLiteral("ag_code"), FieldType::Text, 10},
                                        {QStringLiteral("ag_name"), FieldType::Text, 100},
                                        {QStringLiteral("ag_loc"), FieldType::Text, 100},
                                        {QStringLiteral("ag_dr_pt"), FieldType::Text, 100},
                                        {QStringLiteral("ag_route"), FieldType::Text, 100},
                                        {QStringLiteral("ag_cur_cp"), FieldType::Number, 0},
                                        {QStringLiteral("ag_max_cp"), FieldType::Number, 0},
                                        {QStringLiteral("ag_cur_bn"), FieldType::Number, 0},
                                        {QStringLiteral("ag_max_bn"), FieldType::Number, 0},
                                    });
    return set;
}

const ReportFieldSet &ReportFieldSet::flaRoutewise()
{
    // The twelve entries follow RouteField, from agentcode at 0 to drop_priority at 11.
    // agent_max_bundles is Int32, so its values are rounded and must fit 32 bits.
    static const ReportFieldSet set(QStringLiteral("fla_routewise"),
                                    {
                                        {QStringLiteral("agentcode"), FieldType::Text, 15},
                                        // The name and place the statement joins: two of
                                        // circ_slip's 150-character columns and ", ". At
                                        // 100 the place was cut before the sheet laid it
                                        // out, however much room its lines had.
                                        {QStringLiteral("agentname"), FieldType::Text, 302},
                                        {QStringLiteral("agentloc"), FieldType::Text, 100},
                                        {QStringLiteral("agent_max_bundles"), FieldType::Int32, 0},
                                        {QStringLiteral("agent_drop_code"), FieldType::Text, 15},
                                        {QStringLiteral("agent_mal_name"), FieldType::Text, 150},
                                        {QStringLiteral("drop_name"), FieldType::Text, 100},
                                        {QStringLiteral("drop_veh"), FieldType::Text, 15},
                                        {QStringLiteral("drop_route"), FieldType::Text, 15},
                                        {QStringLiteral("vehicle_name"), FieldType::Text, 100},
                                        {QStringLiteral("edition_name"), FieldType::Text, 100},
                                        {QStringLiteral("drop_priority"), FieldType::Text, 20},
                                    });
    return set;
}
