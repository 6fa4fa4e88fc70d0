#include "slip/SlipWriter.h"

#include "db/DbConnection.h"

SlipWriteError::SlipWriteError(QString agentCode, QString serverText, QString statement, bool connectionLost)
    : std::runtime_error(serverText.toStdString()), m_agentCode(std::move(agentCode)),
      m_serverText(std::move(serverText)), m_statement(std::move(statement)), m_connectionLost(connectionLost)
{
}

SlipWriter::SlipWriter(DbConnection &db, int batchRows) : m_db(db), m_batchRows(qMax(1, batchRows)) {}

void SlipWriter::add(const SlipRecord &record)
{
    if (m_pending.isEmpty())
        m_sql = SlipRecord::insertHead();
    else
        m_sql += u',';
    m_sql += record.insertValues();
    m_pending.append(record);
    if (m_pending.size() >= m_batchRows)
        flush();
}

void SlipWriter::flush()
{
    if (m_pending.isEmpty())
        return;
    send(m_sql, 0, m_pending.size());
    m_rowsWritten += int(m_pending.size());
    m_pending.clear();
    m_sql.clear();
}

void SlipWriter::send(const QString &sql, qsizetype from, qsizetype to)
{
    try {
        ++m_statements;
        m_db.execute(sql);
    } catch (const DbError &e) {
        if (to - from == 1 || e.connectionLost())
            throw SlipWriteError(m_pending.at(from).agentCode, e.serverText(), e.statement(), e.connectionLost());
        // The server undoes only the refused statement; sending its rows one
        // at a time names the row at fault. The caller rolls everything back.
        for (qsizetype i = from; i < to; ++i)
            send(m_pending.at(i).insertStatement(), i, i + 1);
        // Every row went in alone: the statement as a whole was at fault.
        throw SlipWriteError({}, e.serverText(), e.statement(), false);
    }
}
