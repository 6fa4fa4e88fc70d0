#include "db/SessionSetup.h"

#include "db/BoundedStatement.h"
#include "db/OdbcLink.h"
#include "db/SqlText.h"

#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

#include <cstdlib>

namespace {

struct SessionSetting
{
    QString name;
    QString value;
};

// The server's side of the bounds, by the means each server kind has: lock
// waits (metadata and row locks) end with an error after the lock bound,
// and a statement the server works on for too long is stopped just before
// the client would stop waiting, so the message says so and the connection
// stays. The character set is set outright: the reads decode what the
// server sends as UTF-8, whatever the server's or the account's default
// (a server that ignores the client's choice at the handshake, an
// init_connect that names another).
QList<SessionSetting> sessionSettings(const WaitBounds &b, bool mysql)
{
    const QString utf8 = QStringLiteral("utf8mb4");
    QList<SessionSetting> list = {{QStringLiteral("lock_wait_timeout"), sqlNumber(qint64(b.lockWaitSeconds))},
                                  {QStringLiteral("innodb_lock_wait_timeout"), sqlNumber(qint64(b.lockWaitSeconds))}};
    if (mysql)
        list.append({QStringLiteral("max_execution_time"), sqlNumber(qint64(b.statementSeconds) * 1000 - 500)});
    else
        list.append({QStringLiteral("max_statement_time"), sqlNumber(b.statementSeconds - 0.5)});
    list.append({QStringLiteral("character_set_client"), utf8});
    list.append({QStringLiteral("character_set_connection"), utf8});
    list.append({QStringLiteral("character_set_results"), utf8});
    return list;
}

QString setStatement(const QList<SessionSetting> &settings)
{
    QStringList parts;
    for (const SessionSetting &s : settings)
        parts << s.name + u'=' + s.value;
    return QStringLiteral("SET SESSION ") + parts.join(QStringLiteral(", "));
}

// What a setting the server refused leaves out, in words.
QString missingBound(const QString &name, const WaitBounds &b)
{
    if (name == QLatin1String("max_statement_time") || name == QLatin1String("max_execution_time"))
        return QStringLiteral("the server does not stop a long statement itself (%1); the program ends one after "
                              "%2 s by closing its connection")
            .arg(name)
            .arg(b.statementSeconds);
    if (name == QLatin1String("wsrep_sync_wait"))
        return QStringLiteral("reads may miss what other cluster nodes saved a moment ago (%1)").arg(name);
    if (name.startsWith(QLatin1String("character_set")))
        return QStringLiteral("texts are read in the server's own character set (%1)").arg(name);
    return QStringLiteral("lock waits end only at the statement bound of %1 s (%2)").arg(b.statementSeconds).arg(name);
}

const QStringList kStatusNames = {QStringLiteral("wsrep_ready"),
                                  QStringLiteral("wsrep_local_state_comment"),
                                  QStringLiteral("wsrep_cluster_status"),
                                  QStringLiteral("wsrep_gcomm_uuid"),
                                  QStringLiteral("wsrep_cluster_size"),
                                  QStringLiteral("wsrep_cluster_conf_id"),
                                  QStringLiteral("Uptime")};

// What the server says of itself, beside the session's id, and the most
// one statement may weigh: the columns after connection_id() in the reads
// below.
const QString kIdentity = QStringLiteral("@@hostname,@@port,@@datadir,unix_timestamp(),@@max_allowed_packet");

QString statusNameList()
{
    QStringList quoted;
    for (const QString &name : kStatusNames)
        quoted << u'\'' + sqlValue(name) + u'\'';
    return quoted.join(u',');
}

// The session's id and what the server says of itself, from a read's
// first columns.
void takeIdentity(const QSqlQuery &q, ServerFacts *facts)
{
    facts->connectionId = q.value(0).toLongLong();
    facts->instance = q.value(1).toString() + u':' + q.value(2).toString() + u':' + q.value(3).toString();
    facts->startedAt = q.value(4).toLongLong();
    facts->maxAllowedPacket = q.value(5).toLongLong();
}

class SetUp
{
public:
    SetUp(OdbcLink &link, const WaitBounds &bounds, const QList<SocketWatch::Socket> &socket, QSqlError *error)
        : m_link(link), m_bounds(bounds), m_socket(socket), m_error(error)
    {
    }

    // A step of the set-up under the statement bound, as any statement.
    template<typename Call>
    auto step(Call call) -> decltype(call(std::declval<QSqlError &>()))
    {
        BoundedStatement bounded(m_bounds, m_socket);
        auto result = bounded.run(call);
        if (!result) {
            *m_error = bounded.error();
            m_ranOut = m_ranOut || bounded.ranOut();
            m_broke = bounded.connectionGone();
            // Shut at the bound with nothing said: the driver's words for it.
            if (m_error->type() == QSqlError::NoError)
                *m_error = QSqlError(QStringLiteral("Unable to execute statement"), QStringLiteral("Lost connection"),
                                     QSqlError::ConnectionError);
        }
        return result;
    }

    std::optional<qint64> execute(const QString &sql)
    {
        return step([&](QSqlError &error) { return m_link.execute(sql, &error); });
    }
    std::optional<QSqlQuery> query(const QString &sql)
    {
        return step([&](QSqlError &error) { return m_link.query(sql, &error); });
    }

    ServerChoice::Tried failed() const
    {
        using Kind = ServerChoice::Tried::Kind;
        if (m_ranOut)
            return {QStringLiteral("did not answer within %1 s (%2)").arg(m_bounds.statementSeconds).arg(settingUpTheSession()),
                    Kind::RanOut};
        if (m_broke)
            return {QStringLiteral("broke off the connection while %1").arg(settingUpTheSession()), Kind::Failed};
        return {QStringLiteral("refused a statement while %1").arg(settingUpTheSession()), Kind::Failed};
    }

    // One SET of every setting the server takes; one it refuses as unknown
    // is left out, in words.
    bool applySettings(QList<SessionSetting> settings, QStringList *refused)
    {
        static const QRegularExpression unknownVariable(QStringLiteral("Unknown system variable '(\\w+)'"),
                                                        QRegularExpression::CaseInsensitiveOption);
        while (!settings.isEmpty() && !execute(setStatement(settings))) {
            const QString bad = unknownVariable.match(m_error->databaseText()).captured(1).toLower();
            const auto before = settings.size();
            settings.removeIf([&](const SessionSetting &s) { return s.name == bad; });
            if (m_error->nativeErrorCode() != QLatin1String("1193") || settings.size() == before)
                return false;
            *m_error = QSqlError();
            *refused << missingBound(bad, m_bounds);
        }
        return true;
    }

private:
    OdbcLink &m_link;
    const WaitBounds &m_bounds;
    const QList<SocketWatch::Socket> &m_socket;
    QSqlError *m_error;
    bool m_ranOut = false;
    bool m_broke = false;
};

} // namespace

ServerChoice::Tried setUpSession(OdbcLink &link, const WaitBounds &bounds, const QList<SocketWatch::Socket> &socket,
                                 ServerFacts *facts, QSqlError *error)
{
    using Kind = ServerChoice::Tried::Kind;
    SetUp setUp(link, bounds, socket, error);
    // The greeting already said what the server is: MariaDB names itself,
    // MySQL does not.
    facts->version = link.serverVersion();
    facts->mysql = !facts->version.startsWith(QLatin1String("MariaDB"));

    QStringList refused;
    if (!setUp.applySettings(sessionSettings(bounds, facts->mysql), &refused))
        return setUp.failed();

    // What the session is, in one read where the server has its status as a
    // table (MariaDB); MySQL, or a MariaDB too old for Galera, answers two
    // plainer questions.
    QMap<QString, QString> status;
    bool asked = false;
    if (!facts->mysql) {
        if (std::optional<QSqlQuery> q = setUp.query(
                QStringLiteral("select connection_id(),") + kIdentity
                + QStringLiteral(",@@global.wsrep_on,variable_name,variable_value from "
                                 "information_schema.session_status where variable_name in (")
                + statusNameList() + u')')) {
            while (q->next()) {
                takeIdentity(*q, facts);
                facts->cluster = q->value(6).toInt() == 1;
                status.insert(q->value(7).toString().toLower(), q->value(8).toString());
            }
            asked = facts->connectionId > 0;
        } else if (error->nativeErrorCode() != QLatin1String("1193")) {
            return setUp.failed();
        }
    }
    if (!asked) {
        *error = QSqlError();
        std::optional<QSqlQuery> id = setUp.query(QStringLiteral("select connection_id(),") + kIdentity);
        if (!id || !id->next())
            return setUp.failed();
        takeIdentity(*id, facts);
        std::optional<QSqlQuery> q =
            setUp.query(QStringLiteral("show session status where variable_name in (") + statusNameList() + u')');
        if (!q)
            return setUp.failed();
        while (q->next())
            status.insert(q->value(0).toString().toLower(), q->value(1).toString());
    }
    if (facts->cluster) {
        // A node that is not synced, or cut off from the primary component,
        // takes statements it cannot save: the next one is asked instead.
        if (status.value(QStringLiteral("wsrep_cluster_status")) != QLatin1String("Primary"))
            return {QStringLiteral("is cut off from its cluster"), Kind::Refused};
        if (status.value(QStringLiteral("wsrep_ready")) != QLatin1String("ON")
            || status.value(QStringLiteral("wsrep_local_state_comment")) != QLatin1String("Synced"))
            return {QStringLiteral("is not ready (%1)").arg(status.value(QStringLiteral("wsrep_local_state_comment"))),
                    Kind::Refused};
        facts->nodeId = status.value(QStringLiteral("wsrep_gcomm_uuid"));
        facts->clusterSize = status.value(QStringLiteral("wsrep_cluster_size")).toInt();
        facts->clusterConfId = status.value(QStringLiteral("wsrep_cluster_conf_id")).toLongLong();
        // Every read waits until the node has applied what the cluster
        // committed before it, so a read right after a run on another node
        // sees that run.
        if (!setUp.applySettings({{QStringLiteral("wsrep_sync_wait"), QStringLiteral("1")}}, &refused))
            return setUp.failed();
    }
    // Now less the uptime: when this server process started (unknown
    // where the server did not say).
    if (status.contains(QStringLiteral("uptime")))
        facts->startedAt -= status.value(QStringLiteral("uptime")).toLongLong();
    else
        facts->startedAt = 0;
    facts->notInForce = refused.join(QStringLiteral("; "));
    return {};
}

SameServer sameServer(const ServerFacts &then, const ServerFacts &now)
{
    if (then.instance.isEmpty() || now.instance.isEmpty() || then.startedAt <= 0 || now.startedAt <= 0)
        return SameServer::Unknown;
    if (then.instance != now.instance)
        return SameServer::Other;
    // Both starts are read to the second, each a second off at most.
    if (std::abs(now.startedAt - then.startedAt) <= 2)
        return SameServer::Same;
    return now.startedAt > then.startedAt ? SameServer::Restarted : SameServer::Other;
}
