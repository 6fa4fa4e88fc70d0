#pragma once

#include "db/ServerChoice.h"
#include "db/SocketWatch.h"
#include "db/WaitBounds.h"

#include <QSqlError>
#include <QString>

class OdbcLink;

// What a server is, as the session's set-up found it.
struct ServerFacts
{
    QString version; // "MariaDB 10.11.6", "MySQL 8.0.36"
    bool mysql = false;
    qint64 connectionId = 0;
    // A node of a Galera cluster: its own id in the cluster's membership
    // (wsrep_gcomm_uuid), and the membership as it saw it.
    bool cluster = false;
    QString nodeId;
    int clusterSize = 0;
    qint64 clusterConfId = 0;
    // This end's protocol ("TLSv1.3"), as this end made it; empty when
    // the connection is plain text.
    QString tls;
    QString certificateSha256; // the server certificate's fingerprint, 64 hex digits; empty when plain
    qint64 maxAllowedPacket = 0; // the most one statement may weigh in bytes; 0 when not known
    QString notInForce; // the bounds this server refused, in words
    // The server process, by what it says of itself (not by the address it
    // was reached at: two addresses may lead to one server): its host
    // name, port and data folder, and when it started, in seconds since
    // 1970 (to a second, read as now less its uptime).
    QString instance;
    qint64 startedAt = 0;
};

// Whether two sessions' facts are of one server: the same process, the
// same server started again since (every session of the earlier process
// is gone), another server, or no telling (facts missing).
enum class SameServer { Same, Restarted, Other, Unknown };
SameServer sameServer(const ServerFacts &then, const ServerFacts &now);

// Sets up a session on a new connection, in as few round trips as the
// server allows: the session's bounds and its character set in one SET
// (the server kind is known from its greeting, so each bound goes by the
// means that server has, and a setting it still refuses is left out and
// named in facts->notInForce), then one read of what the session is. On a
// cluster node that is not synced, or not in the primary component, it
// stops there; a node that is ready gets reads that wait for what the
// cluster saved before them.
//
// Every statement is bounded by the statement bound, the socket shut at the
// bound (socket: the connection's own, when known). Returns an empty reason
// when the session is ready, else why this server cannot be used and what
// kind of failure that is; *error holds the driver's error.
ServerChoice::Tried setUpSession(OdbcLink &link, const WaitBounds &bounds, const QList<SocketWatch::Socket> &socket,
                                 ServerFacts *facts, QSqlError *error);

// The words for a session set-up that failed.
inline const QString &settingUpTheSession()
{
    static const QString text = QStringLiteral("setting up the session");
    return text;
}
