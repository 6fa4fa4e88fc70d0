/*
 * Talks to the ODBC driver with its own calls. OdbcLink owns one environment and one connection
 * handle. Each query() or execute() uses a statement handle from OdbcStatement that is freed when
 * it goes out of scope. query() prepares and executes, describes each column, maps its SQL type to
 * a Qt value type, reads every value with SQLGetData and hands the rows over through makeRowSet;
 * execute() runs a statement directly and returns the rows it affected. Each failure becomes a
 * QSqlError through odbcDiagnostics, whose type keeps a lost connection apart from a refused
 * statement.
 */
#include "db/OdbcLink.h"

#include "db/DbRowSet.h"
#include "db/OdbcText.h"

#include <QDateTime>
#include <QSqlField>
#include <QSqlRecord>

#include <sql.h>
#include <sqlext.h>

#include <vector>

namespace {

// Learned once per column in query() and used for every row: type chooses how readValue fetches,
// and meta is the QVariant type produced.
struct Column
{
    QString name;
    SQLSMALLINT type = SQL_UNKNOWN_TYPE;
    bool isUnsigned = false;
    QMetaType meta;
};

// The value types callers have always had from this driver: integers as
// int (BIGINT as long long), decimals and floats as double, texts as
// QString, dates and times as Qt's own.
QMetaType metaTypeOf(SQLSMALLINT type, bool isUnsigned)
{
    switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
        return QMetaType::fromType<int>();
    case SQL_INTEGER:
        // An unsigned INTEGER reaches 4294967295, past int, so it widens to long long.
        return isUnsigned ? QMetaType::fromType<qlonglong>() : QMetaType::fromType<int>();
    case SQL_BIGINT:
        return QMetaType::fromType<qlonglong>();
    case SQL_BIT:
        return QMetaType::fromType<bool>();
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return QMetaType::fromType<double>();
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return QMetaType::fromType<QDate>();
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return QMetaType::fromType<QTime>();
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return QMetaType::fromType<QDateTime>();
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QMetaType::fromType<QByteArray>();
    // Every other SQL type, character types among them, reads as text.
    default:
        return QMetaType::fromType<QString>();
    }
}

// Reads a text or binary value in pieces until the driver has given all of
// it. Nothing (a null) when the value is NULL.
template<typename Unit>
bool readPieces(SQLHSTMT s, SQLUSMALLINT column, SQLSMALLINT cType, std::vector<Unit> &out, bool *isNull)
{
    out.clear();
    *isNull = false;
    Unit buffer[2048];
    // A text piece ends in a terminator the driver writes, which costs one unit of room; binary
    // pieces have none.
    const SQLLEN terminator = cType == SQL_C_BINARY ? 0 : 1;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN r = SQLGetData(s, column, cType, buffer, sizeof buffer, &indicator);
        // SQL_NO_DATA on a later call: the pieces already read were all of it.
        if (r == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(r))
            return false;
        if (indicator == SQL_NULL_DATA) {
            *isNull = true;
            return true;
        }
        // A 5000-unit text in two-byte units gives 2047 units with SQL_SUCCESS_WITH_INFO twice,
        // then SQL_SUCCESS with an indicator of 1812 bytes, which is 906 units.
        const SQLLEN room = SQLLEN(std::size(buffer)) - terminator;
        // SQL_SUCCESS_WITH_INFO: the piece filled the buffer and more follows.
        const SQLLEN units = indicator == SQL_NO_TOTAL || r == SQL_SUCCESS_WITH_INFO
                               ? room
                               : std::min<SQLLEN>(room, indicator / SQLLEN(sizeof(Unit)));
        out.insert(out.end(), buffer, buffer + units);
        // Only SQL_SUCCESS ends the value; SQL_SUCCESS_WITH_INFO asks for the next piece.
        if (r == SQL_SUCCESS)
            return true;
    }
}

bool readValue(SQLHSTMT s, SQLUSMALLINT index, const Column &column, QVariant *value)
{
    SQLLEN indicator = 0;
    // One SQLGetData into a fixed-size target; indicator then tells whether the value was NULL.
    const auto fixed = [&](SQLSMALLINT cType, void *target, SQLLEN size) {
        return SQL_SUCCEEDED(SQLGetData(s, index, cType, target, size, &indicator));
    };
    switch (column.meta.id()) {
    case QMetaType::Int:
    case QMetaType::LongLong: {
        // Every integer column reads as a 64-bit signed value, then narrows to int for the
        // int-typed columns.
        SQLBIGINT v = 0;
        if (!fixed(SQL_C_SBIGINT, &v, sizeof v))
            return false;
        // A NULL becomes a null QVariant of the column's own type, so callers still see the type.
        if (indicator == SQL_NULL_DATA)
            *value = QVariant(column.meta);
        else if (column.meta.id() == QMetaType::Int)
            *value = int(v);
        else
            *value = qlonglong(v);
        return true;
    }
    case QMetaType::Bool: {
        unsigned char v = 0;
        if (!fixed(SQL_C_BIT, &v, sizeof v))
            return false;
        *value = indicator == SQL_NULL_DATA ? QVariant(column.meta) : QVariant(v != 0);
        return true;
    }
    case QMetaType::Double: {
        if (column.type == SQL_DECIMAL || column.type == SQL_NUMERIC) {
            // Exact on the server; read as its digits, then as a double.
            std::vector<SQLWCHAR> text;
            bool isNull = false;
            if (!readPieces(s, index, SQL_C_WCHAR, text, &isNull))
                return false;
            *value = isNull ? QVariant(column.meta)
                            : QVariant(fromWide(text.data(), qsizetype(text.size())).toDouble());
            return true;
        }
        double v = 0;
        if (!fixed(SQL_C_DOUBLE, &v, sizeof v))
            return false;
        *value = indicator == SQL_NULL_DATA ? QVariant(column.meta) : QVariant(v);
        return true;
    }
    case QMetaType::QDate: {
        SQL_DATE_STRUCT d{};
        if (!fixed(SQL_C_TYPE_DATE, &d, sizeof d))
            return false;
        *value = indicator == SQL_NULL_DATA ? QVariant(column.meta) : QVariant(QDate(d.year, d.month, d.day));
        return true;
    }
    case QMetaType::QTime: {
        SQL_TIME_STRUCT t{};
        // The time struct has no fraction, so only whole seconds are kept.
        if (!fixed(SQL_C_TYPE_TIME, &t, sizeof t))
            return false;
        *value = indicator == SQL_NULL_DATA ? QVariant(column.meta) : QVariant(QTime(t.hour, t.minute, t.second));
        return true;
    }
    case QMetaType::QDateTime: {
        SQL_TIMESTAMP_STRUCT t{};
        // The timestamp's fraction counts billionths of a second: 123456789 becomes 123 ms.
        if (!fixed(SQL_C_TYPE_TIMESTAMP, &t, sizeof t))
            return false;
        *value = indicator == SQL_NULL_DATA
                   ? QVariant(column.meta)
                   : QVariant(QDateTime(QDate(t.year, t.month, t.day),
                                        QTime(t.hour, t.minute, t.second, int(t.fraction / 1000000))));
        return true;
    }
    case QMetaType::QByteArray: {
        std::vector<char> bytes;
        bool isNull = false;
        if (!readPieces(s, index, SQL_C_BINARY, bytes, &isNull))
            return false;
        *value = isNull ? QVariant(column.meta) : QVariant(QByteArray(bytes.data(), qsizetype(bytes.size())));
        return true;
    }
    default: {
        std::vector<SQLWCHAR> text;
        bool isNull = false;
        if (!readPieces(s, index, SQL_C_WCHAR, text, &isNull))
            return false;
        *value = isNull ? QVariant(column.meta) : QVariant(fromWide(text.data(), qsizetype(text.size())));
        return true;
    }
    }
}

} // namespace

// Joins the messages of every diagnostic record with spaces; the first record alone gives the
// native code and the error type.
QSqlError odbcDiagnostics(short handleType, void *handle, const QString &what)
{
    QString text, code;
    // A driver that has lost its connection often has nothing to say at all.
    QSqlError::ErrorType type = QSqlError::ConnectionError;
    // A null handle gives no records: a ConnectionError with empty text.
    for (SQLSMALLINT record = 1; handle; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLWCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN r = SQLGetDiagRecW(handleType, handle, record, state, &native, message,
                                           SQL_MAX_MESSAGE_LENGTH - 1, &length);
        if (!SQL_SUCCEEDED(r))
            break;
        const QString sqlState = fromWide(state, -1);
        if (record == 1) {
            code = QString::number(native);
            // SQLSTATE class 08 is a connection exception: "08S01" gives ConnectionError, "42S02"
            // StatementError.
            type = sqlState.startsWith(QLatin1String("08")) ? QSqlError::ConnectionError : QSqlError::StatementError;
        }
        if (!text.isEmpty())
            text += u' ';
        // length counts the full message even when it was cut to the buffer, so it is capped.
        text += fromWide(message, qMin<qsizetype>(length, SQL_MAX_MESSAGE_LENGTH - 1));
    }
    return QSqlError(what, text, type, code);
}

OdbcStatement::OdbcStatement(void *odbcConnection)
{
    // A null handle, from a missing connection or a failed allocation, is what callers test
    // through handle().
    if (!odbcConnection || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, odbcConnection, &m_handle)))
        m_handle = nullptr;
}

OdbcStatement::~OdbcStatement()
{
    if (m_handle)
        SQLFreeHandle(SQL_HANDLE_STMT, m_handle);
}

OdbcLink::~OdbcLink()
{
    disconnect();
}

bool OdbcLink::connect(const QString &text, int loginSeconds, QSqlError *error)
{
    // Any earlier connection and environment go first, so each connect starts from new handles.
    disconnect();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env))) {
        // Nulled so nothing later frees what the failed allocation left.
        m_env = nullptr;
        *error = QSqlError(QStringLiteral("Unable to connect"), QStringLiteral("The ODBC driver manager is not usable."),
                           QSqlError::ConnectionError);
        return false;
    }
    // ODBC 3 behaviour must be declared on the environment before a connection handle can be
    // allocated from it.
    SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc))) {
        *error = odbcDiagnostics(SQL_HANDLE_ENV, m_env, QStringLiteral("Unable to connect"));
        m_dbc = nullptr;
        // m_dbc is null here, so disconnect() frees only the environment.
        disconnect();
        return false;
    }
    // Set before connecting, the login timeout bounds the connect itself.
    SQLSetConnectAttrW(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(loginSeconds)), 0);
    // Wide calls: the driver works in UTF-16 with the application and in
    // utf8mb4 with the server.
    const SQLRETURN r = SQLDriverConnectW(m_dbc, nullptr, const_cast<SQLWCHAR *>(wide(text)), SQLSMALLINT(text.size()),
                                          nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // A failed connect is retyped as ConnectionError whatever its SQLSTATE, since odbcDiagnostics
    // could have called it a StatementError.
    if (!SQL_SUCCEEDED(r)) {
        *error = odbcDiagnostics(SQL_HANDLE_DBC, m_dbc, QStringLiteral("Unable to connect"));
        // Refused or unreachable, the driver says so; keep that apart from
        // a statement's failure.
        *error = QSqlError(error->driverText(), error->databaseText(), QSqlError::ConnectionError,
                           error->nativeErrorCode());
        // Freed without SQLDisconnect, since nothing connected; nulled so disconnect() then frees
        // only the environment.
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        m_dbc = nullptr;
        disconnect();
        return false;
    }
    return true;
}

void OdbcLink::disconnect()
{
    if (m_dbc) {
        // The connection is ended and freed before its environment, the order ODBC handles need.
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        m_dbc = nullptr;
    }
    if (m_env) {
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        m_env = nullptr;
    }
}

QString OdbcLink::serverVersion() const
{
    if (!m_dbc)
        return {};
    const auto info = [this](SQLUSMALLINT what) {
        SQLWCHAR buffer[256] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetInfoW(m_dbc, what, buffer, sizeof buffer, &length)))
            return QString();
        return fromWide(buffer, -1);
    };
    // The version comes as "10.11.000006": each part as a number.
    QStringList parts;
    // A part that is not a number becomes 0; a failed query of the version gives "0".
    for (const QString &part : info(SQL_DBMS_VER).split(u'.'))
        parts << QString::number(part.toLongLong());
    return info(SQL_DBMS_NAME) + u' ' + parts.join(u'.');
}

// Reads the whole result, every row of it, before returning, so nothing stays tied to the
// statement handle freed at the end.
std::optional<QSqlQuery> OdbcLink::query(const QString &sql, QSqlError *error)
{
    OdbcStatement statement(m_dbc);
    const SQLHSTMT s = statement.handle();
    if (!s) {
        *error = odbcDiagnostics(SQL_HANDLE_DBC, m_dbc, QStringLiteral("Unable to allocate a statement"));
        return std::nullopt;
    }
    // Lengths are in UTF-16 units, as the wide calls count them.
    if (!SQL_SUCCEEDED(SQLPrepareW(s, const_cast<SQLWCHAR *>(wide(sql)), SQLINTEGER(sql.size())))
        || !SQL_SUCCEEDED(SQLExecute(s))) {
        *error = odbcDiagnostics(SQL_HANDLE_STMT, s, QStringLiteral("Unable to execute statement"));
        return std::nullopt;
    }
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(s, &count))) {
        *error = odbcDiagnostics(SQL_HANDLE_STMT, s, QStringLiteral("Unable to read the result"));
        return std::nullopt;
    }
    QSqlRecord record;
    // A negative count from the driver leaves no columns.
    std::vector<Column> columns(std::size_t(std::max<SQLSMALLINT>(count, 0)));
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0, nullable = 0;
        Column &c = columns[std::size_t(i)];
        if (!SQL_SUCCEEDED(SQLDescribeColW(s, SQLUSMALLINT(i + 1), name, SQLSMALLINT(std::size(name)), &nameLength,
                                           &c.type, &size, &digits, &nullable))) {
            *error = odbcDiagnostics(SQL_HANDLE_STMT, s, QStringLiteral("Unable to read the result"));
            return std::nullopt;
        }
        SQLLEN isUnsigned = SQL_FALSE;
        // Its result is not checked: a failure leaves isUnsigned false and the column read as
        // signed.
        SQLColAttributeW(s, SQLUSMALLINT(i + 1), SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        c.isUnsigned = isUnsigned == SQL_TRUE;
        // nameLength counts the full name even when it was cut to the buffer, so at most 255 units
        // are taken.
        c.name = fromWide(name, qMin<qsizetype>(nameLength, qsizetype(std::size(name)) - 1));
        c.meta = metaTypeOf(c.type, c.isUnsigned);
        record.append(QSqlField(c.name, c.meta));
    }
    QList<QVariant> values;
    // A statement without result columns fetches nothing and reports its row count instead.
    if (count > 0) {
        for (;;) {
            const SQLRETURN r = SQLFetch(s);
            if (r == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(r)) {
                *error = odbcDiagnostics(SQL_HANDLE_STMT, s, QStringLiteral("Unable to fetch a row"));
                return std::nullopt;
            }
            // Columns are read left to right in each row, the order SQLGetData requires unless a
            // driver allows any.
            for (SQLSMALLINT i = 0; i < count; ++i) {
                QVariant v;
                if (!readValue(s, SQLUSMALLINT(i + 1), columns[std::size_t(i)], &v)) {
                    *error = odbcDiagnostics(SQL_HANDLE_STMT, s, QStringLiteral("Unable to fetch a row"));
                    return std::nullopt;
                }
                values.append(std::move(v));
            }
        }
    }
    SQLLEN affected = -1;
    // For a result with columns, affected stays -1, so numRowsAffected() answers -1.
    if (count == 0)
        SQLRowCount(s, &affected);
    return makeRowSet(std::move(record), std::move(values), int(affected));
}

std::optional<qint64> OdbcLink::execute(const QString &sql, QSqlError *error)
{
    OdbcStatement statement(m_dbc);
    const SQLHSTMT s = statement.handle();
    if (!s) {
        *error = odbcDiagnostics(SQL_HANDLE_DBC, m_dbc, QStringLiteral("Unable to allocate a statement"));
        return std::nullopt;
    }
    // Run at once without a separate prepare, unlike query().
    const SQLRETURN r = SQLExecDirectW(s, const_cast<SQLWCHAR *>(wide(sql)), SQLINTEGER(sql.size()));
    // A statement that changes nothing (a DELETE of no row) is SQL_NO_DATA.
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) {
        *error = odbcDiagnostics(SQL_HANDLE_STMT, s, QStringLiteral("Unable to execute statement"));
        return std::nullopt;
    }
    SQLLEN affected = 0;
    // A count the driver cannot give is taken as 0 rows.
    if (!SQL_SUCCEEDED(SQLRowCount(s, &affected)))
        affected = 0;
    return qint64(affected);
}
