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

// Writes slip rows in multi-row inserts, each as large as the server takes
// one statement (its max_allowed_packet, with a margin) and at most
// batchRows rows; with batchRows 1 every row is its own statement. The rows
// and their order are the same either way. The text of a full batch is built
// on a thread of its own while the batch before it goes to the server.
class SlipWriter
{
public:
    // No limit but the statement's size.
    static constexpr int kDefaultBatchRows = 0;
    // What a statement weighs when the server's limit is not known: the
    // 1 MB of old MySQL servers.
    static constexpr qint64 kUnknownPacketBytes = 1000 * 1000;
    // The most a statement may weigh in any case: the program holds about
    // six times its size while one is sent and the next built (two texts
    // in UTF-16, the driver's copy in UTF-8 and its network buffer), and
    // larger statements were measured to save no time (100,000 agents: 4,
    // 8 and 16 MB alike, peak memory 96, 129 and 187 MB).
    static constexpr qint64 kMostStatementBytes = 4 * 1024 * 1024;

    // The most an insert's text may weigh in UTF-8 on a server that takes
    // statements of maxAllowedPacket bytes (0: not known): a sixteenth and
    // 4 KB below it, for the packet's own bytes and anything counted short.
    static qint64 statementBytes(qint64 maxAllowedPacket);

    SlipWriter(DbConnection &db, qint64 mostBytes, int batchRows = kDefaultBatchRows);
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
    qint64 m_mostBytes;
    int m_batchRows;
    QList<SlipRecord> m_filling;
    qint64 m_fillingBytes = 0;
    std::unique_ptr<Batch> m_built; // closed, its text built or being built, not sent yet
    int m_rowsWritten = 0;
    int m_statements = 0;
};
