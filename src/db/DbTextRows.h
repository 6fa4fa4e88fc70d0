#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

class DbConnection;

// The rows of a one-column text query, as the server sent them (UTF-8), end
// to end in one buffer.
class DbTextRows
{
public:
    qsizetype size() const { return m_ends.size(); }
    QByteArrayView at(qsizetype row) const
    {
        const qsizetype from = row == 0 ? 0 : m_ends.at(row - 1);
        return QByteArrayView(m_bytes).sliced(from, m_ends.at(row) - from);
    }

    void append(const char *data, qsizetype length)
    {
        m_bytes.append(data, length);
        m_ends.append(m_bytes.size());
    }

private:
    QByteArray m_bytes;
    QList<qsizetype> m_ends;
};

// Reads a query of one text column through the ODBC driver's own calls, a
// block of rows per fetch, in the bytes the server sends: the plain read
// turns every text into UTF-16 on the way. Runs on the connection's thread and
// throws DbError as DbConnection::query() does; a null reads as an empty
// text. Gives nothing when the driver will not read that way (no connection
// handle, no row arrays, a column too wide for a block); the caller then
// reads it with query(), value by value.
std::optional<DbTextRows> readTextRows(DbConnection &db, const QString &sql);
