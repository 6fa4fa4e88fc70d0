#include "slip/RunOutcome.h"

#include "db/DbConnection.h"
#include "slip/SlipStatements.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

namespace {

// A table the statement may not use: missing (1146), or no grant on it or
// its columns (1142, 1143).
bool isTableRefusal(const DbError &e)
{
    return e.code() == QLatin1String("1146") || e.code() == QLatin1String("1142")
        || e.code() == QLatin1String("1143");
}

// A history entry: "token|user|stamp".
QString entryToken(const QString &entry)
{
    return entry.section(u'|', 0, 0);
}

QString runOf(const QString &user, const QString &stamp)
{
    return QStringLiteral("user %1's run at %2").arg(user, stamp);
}

} // namespace

RunOutcome::RunOutcome(DbConnection &db, QString unitCode, QString productCode)
    : m_db(db), m_unitCode(std::move(unitCode)), m_productCode(std::move(productCode))
{
}

void RunOutcome::startTry()
{
    m_runToken.clear();
    m_oldToken.clear();
    m_oldTokenRead = false;
    m_oldPrint = {};
    m_newPrint = {};
}

QString RunOutcome::setText() const
{
    return QStringLiteral("unit ") + m_unitCode + QStringLiteral(" and product ") + m_productCode;
}

QString RunOutcome::markColumn() const
{
    return m_markKept ? SlipSql::runTokenValue(m_unitCode, m_productCode) : QString();
}

void RunOutcome::foundMark(const QVariant &token)
{
    m_oldToken = token.toString();
    m_oldTokenRead = true;
}

bool RunOutcome::refusesTable(const DbError &error)
{
    return isTableRefusal(error);
}

void RunOutcome::markUnreadable(const DbError &error)
{
    m_markKept = false;
    m_missing = QStringLiteral("the table circ_slip_run cannot be read or written (%1)").arg(error.serverWords());
}

void RunOutcome::writeMark(double userId, const QString &stamp)
{
    m_runToken.clear();
    if (!m_markKept) {
        if (m_db.onCluster())
            throw DbError(QStringLiteral("two runs of one set on two cluster nodes could both be saved without the "
                                         "table circ_slip_run (") + m_missing + u')');
        return;
    }
    const QString token = QString::number(QRandomGenerator::system()->generate64(), 16);
    try {
        if (m_historyKept) {
            try {
                m_db.execute(SlipSql::markRun(m_unitCode, m_productCode, userId, stamp, token, true));
            } catch (const DbError &e) {
                if (e.code() != QLatin1String("1054")) // a table made before the history column
                    throw;
                m_historyKept = false;
                if (m_missing.isEmpty())
                    m_missing = QStringLiteral("the table circ_slip_run has no column run_history, so a run whose "
                                               "reply to saving was lost cannot tell whether its slips were saved "
                                               "when another run has saved since");
            }
        }
        if (!m_historyKept)
            m_db.execute(SlipSql::markRun(m_unitCode, m_productCode, userId, stamp, token, false));
        m_runToken = token;
    } catch (const DbError &e) {
        if (!isTableRefusal(e) || m_db.onCluster())
            throw;
        // On a single server the run lock keeps runs apart: the run goes
        // on, and its rows are counted instead.
        markUnreadable(e);
    }
}

QString RunOutcome::takeNotice()
{
    if (m_missing.isEmpty())
        return {};
    // Said once in the program's life, whichever run meets it first.
    static QMutex lock;
    static QSet<QString> told;
    QMutexLocker locker(&lock);
    const QString notice = QStringLiteral("The slips are saved, but ") + m_missing
                         + (m_markKept ? QStringLiteral(".")
                                       : QStringLiteral(": a run whose reply to saving was lost tells whether its "
                                                        "slips were saved by counting the rows alone."));
    if (told.contains(notice))
        return {};
    told.insert(notice);
    return notice;
}

RunOutcome::SetPrint RunOutcome::fingerprint()
{
    SetPrint print;
    QSqlQuery q = m_db.query(SlipSql::setFingerprint(m_unitCode, m_productCode));
    if (q.next()) {
        print.rows = q.value(0).toLongLong();
        print.sum = q.value(1).toString();
    }
    return print;
}

void RunOutcome::takeOldPrint()
{
    // The set about to be removed: read as the first part of removing it
    // (and named so by the run while it waits for a lock on the slips).
    if (m_runToken.isEmpty())
        m_oldPrint = fingerprint();
}

void RunOutcome::takeNewPrint(bool emptySet)
{
    if (m_runToken.isEmpty())
        m_newPrint = emptySet ? SetPrint{0, QStringLiteral("0")} : fingerprint();
}

QString RunOutcome::describeSet()
{
    const QString what = QStringLiteral("the slips of ") + setText();
    try {
        QSqlQuery q = m_db.query(SlipSql::setMaker(m_unitCode, m_productCode));
        if (!q.next())
            return what + QStringLiteral(" could not be read.");
        const qint64 rows = q.value(0).toLongLong();
        if (rows == 0)
            return what + QStringLiteral(" hold no rows.");
        return what + QStringLiteral(" hold %1 rows saved by user %2 at %3.")
                          .arg(rows)
                          .arg(q.value(1).toString(), q.value(2).toString());
    } catch (const DbError &) {
        return what + QStringLiteral(" could not be read.");
    }
}

RunOutcome::MarkNow RunOutcome::readMark()
{
    MarkNow now;
    QSqlQuery q = m_db.query(SlipSql::runMark(m_unitCode, m_productCode, m_historyKept));
    if (!q.next())
        return now;
    now.token = q.value(0).toString();
    now.historyKept = m_historyKept;
    if (m_historyKept) {
        const QString history = q.value(3).toString();
        // What was cut at the column's end is no whole entry.
        for (const QString &entry : history.split(u';', Qt::SkipEmptyParts))
            if (entry.count(u'|') == 2)
                now.history << entry;
        now.historyCut = history.size() > SlipSql::kRunHistoryLength - 64;
    } else {
        now.history << now.token + u'|' + q.value(1).toString() + u'|' + q.value(2).toString();
    }
    return now;
}

RunOutcome::Verdict RunOutcome::judgeMark(const MarkNow &now) const
{
    if (now.token == m_runToken)
        return {Saved::Yes, {}, {}, true};
    if (now.history.isEmpty())
        return {Saved::CannotTell, {}, QStringLiteral("the set's mark is gone"), false};
    const auto position = [&](const QString &token) {
        for (qsizetype i = 0; i < now.history.size(); ++i)
            if (entryToken(now.history.at(i)) == token)
                return i;
        return qsizetype(-1);
    };
    const auto runAt = [&](qsizetype i) {
        const QStringList parts = now.history.at(i).split(u'|');
        return runOf(parts.value(1), parts.value(2));
    };
    const qsizetype ours = position(m_runToken);
    if (ours > 0) // saved, and the run just after it replaced it
        return {Saved::YesThenReplaced, runAt(ours - 1), {}, true};
    if (now.token == m_oldToken && m_oldTokenRead)
        return {Saved::No, {}, {}, true};
    // Not in the history: where the history still reaches back to the mark
    // this run replaced (or to the set's first run), this run's mark would
    // stand after it had it been saved.
    const bool reachesBack = now.historyKept
                          && ((m_oldTokenRead && !m_oldToken.isEmpty() && position(m_oldToken) >= 0)
                              || (m_oldTokenRead && m_oldToken.isEmpty() && !now.historyCut));
    if (reachesBack)
        return {Saved::NoAndReplaced, runAt(0), {}, true};
    return {Saved::CannotTell, runAt(0), QStringLiteral("another run has saved the set since"), true};
}

RunOutcome::Verdict RunOutcome::judgePrint(const SetPrint &now) const
{
    if (now == m_newPrint)
        return {Saved::Yes, {}, {}, true};
    if (now == m_oldPrint)
        return {Saved::No, {}, {}, true};
    return {Saved::CannotTell, QStringLiteral("another run"), QStringLiteral("another run has saved the set since"),
            true};
}

bool RunOutcome::waitUntilSessionGone(qint64 sessionId, const QString &server, const std::function<int()> &left,
                                      QString *why)
{
    try {
        m_db.execute(SlipSql::killSession(sessionId));
    } catch (const DbError &e) {
        if (e.code() != QLatin1String("1094")) // already gone
            throw;
    }
    // A session being killed finishes what it does first: wait until it is
    // gone, so its COMMIT has happened or never will.
    for (;;) {
        QSqlQuery q = m_db.query(SlipSql::sessionAlive(sessionId));
        if (!q.next() || q.value(0).toInt() == 0)
            return true;
        if (left() < 1) {
            *why = QStringLiteral("its session on ") + server + QStringLiteral(" did not end in time");
            return false;
        }
        QThread::msleep(100);
    }
}

bool RunOutcome::waitUntilNodeDropped(const ServerFacts &node, const QString &server, const std::function<int()> &left,
                                      QString *why)
{
    // The cluster's own table of members names the node by its id; where
    // the account may not read it, the node is gone once the membership has
    // changed since it was seen and is smaller than it was.
    bool byMembers = !node.nodeId.isEmpty();
    for (;;) {
        bool gone = false;
        if (byMembers) {
            try {
                QSqlQuery q = m_db.query(SlipSql::clusterMember(node.nodeId));
                gone = q.next() && q.value(0).toInt() == 0;
            } catch (const DbError &e) {
                if (!isTableRefusal(e))
                    throw;
                byMembers = false;
            }
        }
        if (!byMembers) {
            QSqlQuery q = m_db.query(SlipSql::clusterMembership());
            qint64 size = -1, conf = -1;
            while (q.next()) {
                const QString name = q.value(0).toString().toLower();
                if (name == QLatin1String("wsrep_cluster_size"))
                    size = q.value(1).toLongLong();
                else if (name == QLatin1String("wsrep_cluster_conf_id"))
                    conf = q.value(1).toLongLong();
            }
            gone = size >= 0 && size < node.clusterSize && conf > node.clusterConfId;
        }
        if (gone)
            return true;
        if (left() < 1) {
            *why = server + QStringLiteral(" was still a member of its cluster");
            return false;
        }
        QThread::msleep(250);
    }
}

RunOutcome::Verdict RunOutcome::checkAfterLostReply(qint64 sessionId, const QString &sessionServer,
                                                    const ServerFacts &sessionFacts)
{
    const WaitBounds saved = m_db.waitBounds();
    QElapsedTimer clock;
    clock.start();
    const qint64 budgetMs = qint64(saved.connectSeconds) * 1000;
    const auto left = [&] { return int((budgetMs - clock.elapsed()) / 1000); };
    struct Restore
    {
        DbConnection &db;
        WaitBounds bounds;
        ~Restore() { db.setWaitBounds(bounds); }
    } restore{m_db, saved};
    // Every step within what is left of the budget.
    const auto tighten = [&] {
        WaitBounds b = saved;
        b.connectSeconds = std::max(1, left());
        b.statementSeconds = std::clamp(left(), 1, saved.statementSeconds);
        b.lockWaitSeconds = std::min(saved.lockWaitSeconds, b.statementSeconds);
        m_db.setWaitBounds(b);
        return left();
    };
    const auto stepLeft = [&] { return tighten(); };
    Verdict v;
    try {
        tighten();
        m_db.reopen(); // the run's own server first, where its session is
        const bool sameServer = m_db.serverInUse().section(u' ', 0, 0) == sessionServer;
        if (sameServer && sessionId > 0) {
            if (!waitUntilSessionGone(sessionId, sessionServer, stepLeft, &v.why))
                return v;
        } else if (m_db.onCluster()) {
            // The run's node cannot be reached: only once the cluster has
            // dropped it can nothing more of its session be saved.
            if (!waitUntilNodeDropped(sessionFacts, sessionServer, stepLeft, &v.why))
                return v;
        }
        tighten();
        // On a cluster node, a read that waits for what the cluster saved.
        if (!m_runToken.isEmpty())
            return judgeMark(readMark());
        return judgePrint(fingerprint());
    } catch (const DbError &e) {
        v.why = e.note().isEmpty() ? e.serverText() : e.note();
        return v;
    }
}
