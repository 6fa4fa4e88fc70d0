#pragma once

#include "slip/SlipRecord.h"

#include <QList>
#include <QString>

#include <stdexcept>

class DbConnection;

// A slip row the server refused, with the agent it belongs to (empty when
// the statement failed as a whole and no row on its own).
class SlipWriteError : public std::runtime_error
{
public:
    SlipWriteError(QString agentCode, QString serverText, QString statement, bool connectionLost);
    const QString &agentCode() const { return m_agentCode; }
    const QString &serverText() const { return m_serverText; }
    const QString &statement() const { return m_statement; }
    bool connectionLost() const { return m_connectionLost; }

private:
    QString m_agentCode;
    QString m_serverText;
    QString m_statement;
    bool m_connectionLost;
};

// Writes slip rows in multi-row inserts of up to batchRows rows; with
// batchRows 1 every row is its own statement. The rows and their order are
// the same either way.
class SlipWriter
{
public:
    static constexpr int kDefaultBatchRows = 400;

    explicit SlipWriter(DbConnection &db, int batchRows = kDefaultBatchRows);

    void add(const SlipRecord &record);
    void flush();

    int rowsWritten() const { return m_rowsWritten; }
    int statements() const { return m_statements; }

private:
    void send(const QString &sql, qsizetype from, qsizetype to);

    DbConnection &m_db;
    int m_batchRows;
    QString m_sql;
    QList<SlipRecord> m_pending;
    int m_rowsWritten = 0;
    int m_statements = 0;
};
