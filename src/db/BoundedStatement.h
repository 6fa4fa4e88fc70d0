#pragma once

#include "db/DbError.h"
#include "db/SocketWatch.h"
#include "db/WaitBounds.h"

#include <QElapsedTimer>
#include <QSqlError>

#include <optional>

// One statement under its bounds: the whole of it, from sending it to its
// last row, within the statement bound (the driver bounds only each read,
// so the connection's socket is shut at the bound), and, when it fails,
// what that means in the program's words.
class BoundedStatement
{
public:
    BoundedStatement(const WaitBounds &bounds, const QList<SocketWatch::Socket> &socket);

    // Runs the call (which fills error when it fails); nothing when it
    // failed or its socket was shut at the bound.
    template<typename Call>
    auto run(Call call) -> decltype(call(std::declval<QSqlError &>()))
    {
        m_clock.start();
        const int watch = SocketWatch::arm(
            std::chrono::steady_clock::now() + std::chrono::seconds(m_bounds.statementSeconds), m_socket);
        auto result = call(m_error);
        m_cut = SocketWatch::disarm(watch);
        if (result && !m_cut)
            return result;
        return {};
    }

    // The failure of the last run, as the server or the driver gave it.
    const QSqlError &error() const { return m_error; }
    // The connection is gone with it: the driver said so, said nothing at
    // all, or the socket was shut at the bound.
    bool connectionGone() const;
    // The statement bound ran out.
    bool ranOut() const;
    // The server's error number, the first where the driver gave several.
    QString code() const;
    // The server's (or, when it said nothing, the driver's) own words.
    QString serverText() const;

    // A failure the server answered, in the program's words: a lock wait or
    // a time-out the server ended, a conflict with another transaction, a
    // cluster node cut off from its primary component, or a plain refusal.
    // Nothing when the connection is gone instead (see connectionGone()).
    std::optional<DbError> answered(const QString &statement, const QString &what, bool onCluster,
                                    const QString &serverName) const;

private:
    const WaitBounds &m_bounds;
    const QList<SocketWatch::Socket> &m_socket;
    QElapsedTimer m_clock;
    QSqlError m_error;
    bool m_cut = false;
};

// The driver's or the server's words that the connection is gone.
bool isConnectionError(const QSqlError &error);

// What the server's own text says, apart from Qt's "Unable to execute
// statement".
QString describe(const QSqlError &error);
