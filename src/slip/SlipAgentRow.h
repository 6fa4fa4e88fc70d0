#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

class QSqlQuery;

// What the slips of one agent are made of: one row of the agent statement,
// its texts already in the slip's language.
struct SlipAgentRow
{
    QString agentCode;
    QString agentSerialNo;
    QString name;          // agent_mal_name on a Malayalam slip, else agent_name
    QString location;      // agent_mal_loc, else agent_location
    QString droppingPoint; // drop_mal_drop_point, else drop_name
    QString route;         // edition_name
    QString dropCode;
    bool malayalam = false; // agent_mal_slip 1; 0, null or anything else is English
    double agentCopy = 0;
    double qualifyingCopies = 0; // from the packed read only
};

// Reads the rows of an agent statement as it stands, looking the columns up
// once: the statement-per-row way the runs are compared with.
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

// Texts many agents have alike (a place, a dropping point, a route), made
// once and shared by every agent that has them, so that a large unit's
// agents take less memory. The texts are looked up by the bytes they were
// read from, which must stay in place while the pool is used.
class SharedTexts
{
public:
    QString text(QByteArrayView utf8);

private:
    QHash<QByteArrayView, QString> m_texts;
};

// One row of SlipSql::packedAgents, as a row set's text or in the server's
// UTF-8 as the driver's block read hands it over (location, dropping point,
// route and its code taken from shared, when given). Throws DbError on a
// text that is not such a row.
SlipAgentRow unpackAgentRow(const QString &text);
SlipAgentRow unpackAgentRow(QByteArrayView utf8, SharedTexts *shared = nullptr);
