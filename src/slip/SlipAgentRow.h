#pragma once

#include <QString>
#include <QVariant>

class QSqlQuery;

// The fields of one row of an agent statement that the slips are made of.
struct SlipAgentRow
{
    QString agentCode;
    QString agentSerialNo;
    QString agentName;
    QString agentLocation;
    QString dropName;
    QString dropMalDropPoint;
    QString agentMalName;
    QString agentMalLoc;
    QVariant agentMalSlip;
    QString agentDropCode;
    QString editionName;
    double agentCopy = 0;

    // agent_mal_slip 1 is a Malayalam slip; 0, null or anything else English.
    bool malayalam() const;
};

// Reads agent rows from an open agent statement, looking the columns up once.
class SlipAgentReader
{
public:
    explicit SlipAgentReader(QSqlQuery &query);
    SlipAgentRow current() const;

private:
    QSqlQuery &m_query;
    int m_code, m_serial, m_name, m_location, m_dropName, m_dropMal, m_malName, m_malLoc, m_malSlip, m_dropCode,
        m_edition, m_copy;
};
