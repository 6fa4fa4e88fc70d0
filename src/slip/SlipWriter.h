#pragma once

#include "slip/SlipRecord.h"

#include <QList>
#include <QString>

#include <memory>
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
// the same either way. The text of a full batch is built on a thread of its
// own while the batch before it goes to the server.
class SlipWriter
{
public:
    static constexpr int kDefaultBatchRows = 1000;
    // The most a statement's text may weigh, counted as three bytes for every
    // UTF-16 unit (no character takes more in UTF-8): far below the 16 MB a
    // server takes by default, and below the 1 MB of old MySQL servers; a
    // batch of long Malayalam names is split to stay under it.
    static constexpr qsizetype kMostStatementBytes = 1000 * 1000;

    explicit SlipWriter(DbConnection &db, int batchRows = kDefaultBatchRows);
    ~SlipWriter();
    SlipWriter(const SlipWriter &) = delete;
    SlipWriter &operator=(const SlipWriter &) = delete;

    void add(const SlipRecord &record);
    void flush();

    int rowsWritten() const { return m_rowsWritten; }
    int statements() const { return m_statements; }

private:
    struct Batch;
    void close();
    void send(Batch &batch);
    void send(const QList<SlipRecord> &records, const QString &sql, qsizetype from, qsizetype to);

    DbConnection &m_db;
    int m_batchRows;
    QList<SlipRecord> m_filling;
    qsizetype m_fillingUnits = 0;
    std::unique_ptr<Batch> m_built; // closed, its text built or being built, not sent yet
    int m_rowsWritten = 0;
    int m_statements = 0;
};
