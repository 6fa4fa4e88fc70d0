/*
 * Reads a one-column text result a block of rows per fetch into one bound buffer and copies each
 * row's bytes into DbTextRows. readTextRows gives read() to runOnDriver, which supplies the
 * connection handle. read() answers Read; Refused when the driver or the column will not read this
 * way; or Failed with the driver's diagnostics. Only Failed makes the step return false, so only
 * it becomes an error, while Refused leaves the result empty.
 */
#include "db/DbTextRows.h"

#include "db/DbConnection.h"
#include "db/OdbcLink.h"
#include "db/OdbcText.h"

#include <QSqlError>

#include <sql.h>
#include <sqlext.h>

#include <vector>

namespace {

// What one block may hold: wide enough rows still come a few hundred at a
// time, and the buffer stays small beside the rows themselves.
constexpr qsizetype kBlockBytes = 1 << 20;
constexpr qsizetype kMostRowsPerBlock = 1024;
// A column declared wider than this is refused rather than read in blocks.
constexpr qsizetype kWidestRow = 256 * 1024;

enum class Outcome { Read, Refused, Failed };

Outcome read(SQLHANDLE connection, const QString &sql, DbTextRows &rows, QSqlError &error)
{
    OdbcStatement statement(connection);
    const SQLHSTMT s = statement.handle();
    if (!s) {
        error = odbcDiagnostics(SQL_HANDLE_DBC, connection, QStringLiteral("Unable to read the rows"));
        return Outcome::Failed;
    }
    // Prepared apart from the execute, as every query (see OdbcLink).
    if (!SQL_SUCCEEDED(SQLPrepareW(s, const_cast<SQLWCHAR *>(wide(sql)), SQLINTEGER(sql.size())))
        || !SQL_SUCCEEDED(SQLExecute(s))) {
        error = odbcDiagnostics(SQL_HANDLE_STMT, s, QStringLiteral("Unable to read the rows"));
        return Outcome::Failed;
    }
    SQLSMALLINT columns = 0;
    SQLLEN octets = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(s, &columns)) || columns != 1
        || !SQL_SUCCEEDED(SQLColAttribute(s, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets)) || octets <= 0
        || octets > kWidestRow)
        return Outcome::Refused;

    const qsizetype width = qsizetype(octets) + 1; // and the driver's closing zero
    // Rows per block: a declared 4095 bytes gives width 4096 and 1048576 / 4096 = 256 rows. 100
    // bytes would give 10382, held to 1024. At the widest, 262145 bytes a row, it gives 3.
    SQLULEN block = SQLULEN(qBound<qsizetype>(1, kBlockBytes / width, kMostRowsPerBlock));
    // The driver may settle on another array size; reading it back sizes the buffers to what it
    // will fill.
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0))
        || !SQL_SUCCEEDED(SQLGetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, &block, 0, nullptr)) || block < 1)
        return Outcome::Refused;
    std::vector<char> buffer(std::size_t(block) * std::size_t(width));
    std::vector<SQLLEN> lengths(block);
    std::vector<SQLUSMALLINT> status(block);
    SQLULEN fetched = 0;
    // Bound by column: row i's text starts at i * width in the buffer and its length is
    // lengths[i].
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0))
        || !SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0))
        || !SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0))
        || !SQL_SUCCEEDED(SQLBindCol(s, 1, SQL_C_CHAR, buffer.data(), SQLLEN(width), lengths.data())))
        return Outcome::Refused;

    for (;;) {
        const SQLRETURN r = SQLFetchScroll(s, SQL_FETCH_NEXT, 0);
        if (r == SQL_NO_DATA)
            return Outcome::Read;
        if (!SQL_SUCCEEDED(r)) {
            error = odbcDiagnostics(SQL_HANDLE_STMT, s, QStringLiteral("Unable to read the rows"));
            return Outcome::Failed;
        }
        for (SQLULEN i = 0; i < fetched; ++i) {
            if (status[i] == SQL_ROW_ERROR) {
                error = odbcDiagnostics(SQL_HANDLE_STMT, s, QStringLiteral("Unable to read the rows"));
                return Outcome::Failed;
            }
            const SQLLEN length = lengths[i];
            if (length == SQL_NULL_DATA) {
                rows.append(nullptr, 0);
                continue;
            }
            // A text longer than the column said it could be: the caller
            // reads the plain way rather than lose its end.
            if (length < 0 || length >= width)
                return Outcome::Refused;
            rows.append(buffer.data() + std::size_t(i) * std::size_t(width), qsizetype(length));
        }
    }
}

} // namespace

std::optional<DbTextRows> readTextRows(DbConnection &db, const QString &sql)
{
    std::optional<DbTextRows> result;
    db.runOnDriver(sql, [&](void *connection, QSqlError &error) {
        // Cleared first, so a repeated run of the step keeps nothing of an earlier one.
        result.reset();
        // No handle: done with no result, so the caller reads with query().
        if (!connection)
            return true;
        DbTextRows rows;
        switch (read(connection, sql, rows, error)) {
        case Outcome::Read:
            result = std::move(rows);
            return true;
        case Outcome::Refused:
            return true;
        case Outcome::Failed:
            break;
        }
        // Failed: false with the error set, which runOnDriver reports as query() would.
        return false;
    });
    return result;
}
