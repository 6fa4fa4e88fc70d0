#include "slip/SlipWriter.h"

#include "db/DbConnection.h"

#include <future>
#include <limits>

SlipWriteError::SlipWriteError(QString agentCode, QString serverText, QString statement, bool connectionLost)
    : std::runtime_error(serverText.toStdString()), m_agentCode(std::move(agentCode)),
      m_serverText(std::move(serverText)), m_statement(std::move(statement)), m_connectionLost(connectionLost)
{
}

namespace {
// What a text takes in the statement: in UTF-8, the server's character set
// for it, with what the quoting doubles.
qint64 quotedBytes(const QString &text)
{
    qint64 bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate is half of a four-byte character.
        bytes += u < 0x80 ? 1 + (u == u'\'' || u == u'\\' || u == 0) : u < 0x800 || c.isSurrogate() ? 2 : 3;
    }
    return bytes;
}

// At most what a row's values take in the statement: its texts, and room
// for its seven numbers (two of up to 24 characters, the others of at most
// 11) and the punctuation.
qint64 mostBytes(const SlipRecord &r)
{
    qint64 bytes = 130;
    for (const QString *text : {&r.unitCode, &r.productCode, &r.agentCode, &r.agentName, &r.agentLoc,
                                &r.agentDroppingPoint, &r.agentRoute, &r.createdDate, &r.createdTime,
                                &r.agentDropCode})
        bytes += quotedBytes(*text);
    return bytes;
}

QString insertText(const QList<SlipRecord> &records)
{
    QString sql = SlipRecord::insertHead();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            sql += u',';
        sql += records.at(i).insertValues();
    }
    return sql;
}
} // namespace

struct SlipWriter::Batch
{
    QList<SlipRecord> records;
    std::future<QString> text;
};

qint64 SlipWriter::statementBytes(qint64 maxAllowedPacket)
{
    if (maxAllowedPacket <= 0)
        return kUnknownPacketBytes;
    return qMin(kMostStatementBytes, maxAllowedPacket - maxAllowedPacket / 16 - 4096);
}

SlipWriter::SlipWriter(DbConnection &db, qint64 mostBytes, int batchRows)
    : m_db(db), m_mostBytes(mostBytes), m_batchRows(batchRows > 0 ? batchRows : std::numeric_limits<int>::max())
{
}

// A text still being built is waited for (the future's own end).
SlipWriter::~SlipWriter() = default;

void SlipWriter::add(const SlipRecord &record)
{
    const qint64 bytes = mostBytes(record) + 1; // and the comma before it
    if (!m_filling.isEmpty() && m_fillingBytes + bytes > m_mostBytes)
        close();
    if (m_filling.isEmpty())
        m_fillingBytes = SlipRecord::insertHead().size();
    m_filling.append(record);
    m_fillingBytes += bytes;
    if (m_filling.size() >= m_batchRows)
        close();
}

// Ends the batch being filled: its text is built while the batch before
// it goes to the server.
void SlipWriter::close()
{
    auto next = std::make_unique<Batch>();
    next->records = std::move(m_filling);
    m_filling = {};
    m_fillingBytes = 0;
    // A row a statement is not worth a thread.
    next->text = std::async(m_batchRows > 1 ? std::launch::async : std::launch::deferred, insertText,
                            next->records);
    if (m_built)
        send(*m_built);
    m_built = std::move(next);
}

void SlipWriter::flush()
{
    if (!m_filling.isEmpty())
        close();
    if (m_built) {
        std::unique_ptr<Batch> last = std::move(m_built);
        send(*last);
    }
}

void SlipWriter::send(Batch &batch)
{
    const QString sql = batch.text.get();
    send(batch.records, sql, 0, batch.records.size());
    m_rowsWritten += int(batch.records.size());
}

void SlipWriter::send(const QList<SlipRecord> &records, const QString &sql, qsizetype from, qsizetype to)
{
    try {
        ++m_statements;
        m_db.execute(sql);
    } catch (const DbError &e) {
        // The server ended the whole transaction (a conflicting run, a node
        // cut off): nothing to send row by row, and the run may start again.
        if (e.kind() == DbError::Kind::Conflict || e.kind() == DbError::Kind::NodeUnavailable)
            throw;
        if (to - from == 1 || e.connectionLost())
            throw SlipWriteError(records.at(from).agentCode, e.serverText(), e.statement(), e.connectionLost());
        // The server undoes only the refused statement; sending its rows one
        // at a time names the row at fault. The caller rolls everything back.
        for (qsizetype i = from; i < to; ++i)
            send(records, records.at(i).insertStatement(), i, i + 1);
        // Every row went in alone: the statement as a whole was at fault.
        throw SlipWriteError({}, e.serverText(), e.statement(), false);
    }
}
