/*
 * Turns a failed statement's QSqlError into a DbError with a kind, a message and the server's
 * code. It also decides when the failure counts as a lost connection instead. kServerWaits maps
 * the server's own timeout codes to messages filled with the matching WaitBounds limit. answered
 * checks these codes first, then the connection, then deadlock and cluster codes.
 */
#include "db/BoundedStatement.h"

namespace {

// The waits the server ends itself, by its error code, with their words.
struct ServerWait
{
    const char *code;
    DbError::Kind kind;
    const char *note;
    // Pointer to the WaitBounds field whose seconds fill %1 in note.
    int WaitBounds::*bound;
};
const ServerWait kServerWaits[] = {
    {"1205", DbError::Kind::LockWait, "Gave up after %1 s waiting for a lock held by another session (%2).",
     &WaitBounds::lockWaitSeconds},
    // MariaDB's max_statement_time, and MySQL's max_execution_time.
    {"1969", DbError::Kind::TimedOut, "The server did not finish within %1 s (%2).", &WaitBounds::statementSeconds},
    {"3024", DbError::Kind::TimedOut, "The server did not finish within %1 s (%2).", &WaitBounds::statementSeconds},
};

} // namespace

// Prefers the server's text and falls back to the driver's when the server gave none.
QString describe(const QSqlError &e)
{
    const QString server = e.databaseText().trimmed();
    return server.isEmpty() ? e.driverText().trimmed() : server;
}

// Matches with contains, so a code inside a longer native code string still counts. Known phrases
// in the message text are checked as a last resort.
bool isConnectionError(const QSqlError &error)
{
    if (error.type() == QSqlError::ConnectionError)
        return true;
    const QString code = error.nativeErrorCode();
    // 2026: the encrypted channel broke, which ends the connection as surely.
    static const QStringList lostCodes = {QStringLiteral("2006"), QStringLiteral("2013"), QStringLiteral("2002"),
                                          QStringLiteral("2003"), QStringLiteral("2026"), QStringLiteral("2055"),
                                          QStringLiteral("08S01")};
    for (const QString &c : lostCodes)
        if (code.contains(c))
            return true;
    const QString text = error.databaseText() + error.driverText();
    return text.contains(QLatin1String("gone away"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("Lost connection"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("Communication link failure"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("Broken pipe"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("Connection not open"), Qt::CaseInsensitive);
}

BoundedStatement::BoundedStatement(const WaitBounds &bounds, const QList<SocketWatch::Socket> &socket)
    : m_bounds(bounds), m_socket(socket)
{
}

// A statement that failed while its error still reads NoError is treated as a lost connection.
bool BoundedStatement::connectionGone() const
{
    // A driver that has lost its connection may report nothing at all.
    return m_cut || isConnectionError(m_error) || m_error.type() == QSqlError::NoError;
}

bool BoundedStatement::ranOut() const
{
    // Allows a 500 ms margin: with statementSeconds at 30, 29 500 ms already counts as ran out.
    return m_cut || m_clock.elapsed() >= m_bounds.statementSeconds * 1000 - 500;
}

QString BoundedStatement::code() const
{
    // Only the first ';'-separated part of the native code is used.
    return m_error.nativeErrorCode().section(u';', 0, 0).trimmed();
}

QString BoundedStatement::serverText() const
{
    return describe(m_error);
}

// Returns nullopt when the failure is a lost connection, leaving that case to the caller. The
// server-wait codes are checked before connectionGone, so a server timeout is always reported as
// such.
std::optional<DbError> BoundedStatement::answered(const QString &statement, const QString &what, bool onCluster,
                                                  const QString &serverName) const
{
    const QString c = code();
    const auto with = [&](DbError e) {
        e.setCode(c);
        return e;
    };
    for (const ServerWait &wait : kServerWaits)
        if (c == QLatin1String(wait.code))
            return with(DbError(wait.kind, QString::fromLatin1(wait.note).arg(m_bounds.*wait.bound).arg(what),
                                serverText(), statement, false));
    if (connectionGone())
        return std::nullopt;
    if (c == QLatin1String("1213"))
        return with(DbError(DbError::Kind::Conflict,
                            QStringLiteral("The server ended the transaction for another one that changed the same "
                                           "rows (%1).")
                                .arg(what),
                            serverText(), statement, false));
    // 1047 and 1180 count as a node cut off from its cluster only when onCluster is set. Otherwise
    // they fall through to a plain statement error.
    if ((c == QLatin1String("1047") || c == QLatin1String("1180")) && onCluster)
        return with(DbError(DbError::Kind::NodeUnavailable,
                            QStringLiteral("The server %1 is cut off from its cluster (not in its primary component) "
                                           "and could not go on (%2).")
                                .arg(serverName, what),
                            serverText(), statement, true));
    // A plain statement error carries no message of its own, only the server's text and code.
    return with(DbError(DbError::Kind::Statement, {}, serverText(), statement, false));
}
