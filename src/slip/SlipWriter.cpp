#include "slip/SlipWriter.h"

#include "db/DbConnection.h"

#include <future>

SlipWriteError::SlipWriteError(QString agentCode, QString serverText, QString statement, bool connectionLost)
    : std::runtime_error(serverText.toStdString()), m_agentCode(std::move(agentCode)),
      m_serverText(std::move(serverText)), m_statement(std::move(statement)), m_connectionLost(connectionLost)
{
}

namespace {
// At most what a row's values take as text: its texts with what the quoting
// doubles, and room for six numbers of up to 24 characters and the
// punctuation.
qsizetype mostUnits(const SlipRecord &r)
{
    qsizetype units = 200;
    for (const QString *text : {&r.unitCode, &r.productCode, &r.agentCode, &r.agentName, &r.agentLoc,
                                &r.agentDroppingPoint, &r.agentRoute, &r.createdDate, &r.createdTime,
                                &r.agentDropCode})
        units += text->size() + text->count(u'\'') + text->count(u'\\') + text->count(QChar(0));
    return units;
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

SlipWriter::SlipWriter(DbConnection &db, int batchRows)
    : m_db(db), m_batchRows(qMax(1, batchRows))
{
}

// A text still being built is waited for (the future's own end).
SlipWriter::~SlipWriter() = default;

void SlipWriter::add(const SlipRecord &record)
{
    const qsizetype units = mostUnits(record);
    if (!m_filling.isEmpty()
        && (SlipRecord::insertHead().size() + m_fillingUnits + 1 + units) * 3 > kMostStatementBytes)
        close();
    m_filling.append(record);
    m_fillingUnits += units + 1;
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
    m_fillingUnits = 0;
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
