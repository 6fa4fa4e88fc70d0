#include "slip/SlipAgentRow.h"

#include <QSqlQuery>
#include <QSqlRecord>

bool SlipAgentRow::malayalam() const
{
    if (agentMalSlip.isNull())
        return false;
    bool ok = false;
    const double v = agentMalSlip.toDouble(&ok);
    return ok && v == 1.0;
}

SlipAgentReader::SlipAgentReader(QSqlQuery &query) : m_query(query)
{
    const QSqlRecord r = query.record();
    m_code = r.indexOf(QStringLiteral("agent_code"));
    m_serial = r.indexOf(QStringLiteral("agent_serialno"));
    m_name = r.indexOf(QStringLiteral("agent_name"));
    m_location = r.indexOf(QStringLiteral("agent_location"));
    m_dropName = r.indexOf(QStringLiteral("drop_name"));
    m_dropMal = r.indexOf(QStringLiteral("drop_mal_drop_point"));
    m_malName = r.indexOf(QStringLiteral("agent_mal_name"));
    m_malLoc = r.indexOf(QStringLiteral("agent_mal_loc"));
    m_malSlip = r.indexOf(QStringLiteral("agent_mal_slip"));
    m_dropCode = r.indexOf(QStringLiteral("agent_drop_code"));
    m_edition = r.indexOf(QStringLiteral("edition_name"));
    m_copy = r.indexOf(QStringLiteral("agent_copy"));
}

SlipAgentRow SlipAgentReader::current() const
{
    SlipAgentRow a;
    a.agentCode = m_query.value(m_code).toString();
    a.agentSerialNo = m_query.value(m_serial).toString();
    a.agentName = m_query.value(m_name).toString();
    a.agentLocation = m_query.value(m_location).toString();
    a.dropName = m_query.value(m_dropName).toString();
    a.dropMalDropPoint = m_query.value(m_dropMal).toString();
    a.agentMalName = m_query.value(m_malName).toString();
    a.agentMalLoc = m_query.value(m_malLoc).toString();
    a.agentMalSlip = m_query.value(m_malSlip);
    a.agentDropCode = m_query.value(m_dropCode).toString();
    a.editionName = m_query.value(m_edition).toString();
    a.agentCopy = m_query.value(m_copy).toDouble();
    return a;
}
