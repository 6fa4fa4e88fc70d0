#include "slip/RunOutcome.h"

#include "db/DbConnection.h"
#include "db/SqlText.h"
#include "slip/SlipStatements.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>

namespace {

// A history entry: "token|user|stamp".
QString entryToken(const QString &entry)
{
    return entry.section(u'|', 0, 0);
}

// A failure of the check as a part of its sentence: "the server cannot be
// reached (Connection refused)".
QString checkWords(const DbError &e)
{
    QString words = e.note().isEmpty() ? e.serverWords() : e.note();
    if (words.endsWith(u'.'))
        words.chop(1);
    if (!words.isEmpty())
        words[0] = words.at(0).toLower();
    return words;
}

QString runOf(const QString &user, const QString &stamp)
{
    return QStringLiteral("user %1's run at %2").arg(user, stamp);
}

} // namespace

// One budget for every step after a connection was given up: each step
// (connecting, ending the old session, reading the set) is bounded by what
// is left of it, and the messages of its failures are the check's own, not
// a later action's.
class RunOutcome::Budget
{
public:
    Budget(DbConnection &db, int seconds)
        : m_db(db), m_saved(db.waitBounds()), m_says(db.saysNextActionTries()), m_failure(db.lastFailure())
        , m_ms(qint64(seconds) * 1000)
    {
        m_clock.start();
        m_db.setSaysNextActionTries(false);
    }
    // The run's failure stays the connection's last: the check's own
    // failures are told in its verdict.
    ~Budget()
    {
        m_db.setWaitBounds(m_saved);
        m_db.setSaysNextActionTries(m_says);
        m_db.setLastFailure(m_failure);
    }
    Budget(const Budget &) = delete;
    Budget &operator=(const Budget &) = delete;

    // The bounds of the next step, from what is left: false when under a
    // second is.
    bool tighten()
    {
        const int left = int((m_ms - m_clock.elapsed()) / 1000);
        if (left < 1)
            return false;
        WaitBounds b = m_saved;
        b.connectSeconds = left;
        b.statementSeconds = std::min(left, m_saved.statementSeconds);
        b.lockWaitSeconds = std::min(m_saved.lockWaitSeconds, b.statementSeconds);
        m_db.setWaitBounds(b);
        return true;
    }
    // A pause before trying again, within the budget.
    void pause() const
    {
        QThread::msleep(ulong(std::clamp<qint64>(m_ms - m_clock.elapsed() - 1000, 0, 250)));
    }

private:
    DbConnection &m_db;
    const WaitBounds m_saved;
    const bool m_says;
    const std::optional<DbError> m_failure;
    const qint64 m_ms;
    QElapsedTimer m_clock;
};

RunOutcome::RunOutcome(DbConnection &db, QString unitCode, QString productCode)
    : m_db(db), m_unitCode(std::move(unitCode)), m_productCode(std::move(productCode))
{
}

void RunOutcome::startTry()
{
    m_runToken.clear();
    m_oldToken.clear();
    m_oldTokenRead = false;
    m_oldFingerprint = {};
    m_newFingerprint = {};
    m_markKept = true;
    m_historyKept = true;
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
        if (!e.refusesTable() || m_db.onCluster())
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

RunOutcome::SetFingerprint RunOutcome::fingerprint()
{
    SetFingerprint print;
    QSqlQuery q = m_db.query(SlipSql::setFingerprint(m_unitCode, m_productCode));
    if (q.next()) {
        print.rows = q.value(0).toLongLong();
        print.sum = q.value(1).toString();
    }
    return print;
}

void RunOutcome::takeOldFingerprint()
{
    // The set about to be removed: read as the first part of removing it
    // (and named so by the run while it waits for a lock on the slips).
    if (m_runToken.isEmpty())
        m_oldFingerprint = fingerprint();
}

void RunOutcome::expectRows(qint64 rows, double userId, const QString &firstStamp)
{
    m_rows = rows;
    m_userId = sqlNumber(userId);
    m_firstStamp = firstStamp;
}

void RunOutcome::takeNewFingerprint(bool emptySet)
{
    if (m_runToken.isEmpty())
        m_newFingerprint = emptySet ? SetFingerprint{0, QStringLiteral("0")} : fingerprint();
}

bool RunOutcome::anotherRunSavedSince()
{
    if (!m_markKept || !m_oldTokenRead)
        return false;
    try {
        const MarkNow now = readMark();
        return now.token != m_oldToken;
    } catch (const DbError &) {
        return false;
    }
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
    now.found = true;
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

RunOutcome::Verdict RunOutcome::judgeFingerprint(const SetFingerprint &now) const
{
    if (now == m_newFingerprint)
        return {Saved::Yes, {}, {}, true};
    if (now == m_oldFingerprint)
        return {Saved::No, {}, {}, true};
    return {Saved::CannotTell, QStringLiteral("another run"), QStringLiteral("another run has saved the set since"),
            true};
}

// The set read once its old session is gone.
RunOutcome::Verdict RunOutcome::judge()
{
    const DbConnection::ActivityScope named(m_db, QStringLiteral("reading what the slips of ") + setText()
                                                      + QStringLiteral(" hold now"));
    if (m_runToken.isEmpty())
        return judgeFingerprint(fingerprint());
    const MarkNow now = readMark();
    // A set without a mark before this run, and none now: this run's mark,
    // written in its transaction, was never saved; the rows agree unless
    // they are as many as this run wrote, by its user, none older than it.
    if (!now.found && m_oldTokenRead && m_oldToken.isEmpty()) {
        QSqlQuery q = m_db.query(SlipSql::setMaker(m_unitCode, m_productCode));
        const bool rowsLikeOurs = q.next() && q.value(0).toLongLong() == m_rows
                               && (m_rows == 0
                                   || (q.value(1).toString() == m_userId && q.value(2).toString() >= m_firstStamp));
        if (!rowsLikeOurs)
            return {Saved::No, {}, {}, true};
        return {Saved::CannotTell, {},
                QStringLiteral("the set had no mark before this run and has none now, while its rows look like this "
                               "run's"),
                false};
    }
    return judgeMark(now);
}

bool RunOutcome::killAndWait(const Session &session, Budget &budget, QString *why)
{
    const DbConnection::ActivityScope named(m_db, QStringLiteral("ending the run's abandoned session on ")
                                                      + session.server);
    try {
        m_db.execute(SlipSql::killSession(session.facts.connectionId));
    } catch (const DbError &e) {
        if (e.code() != QLatin1String("1094")) // already gone
            throw;
    }
    // A session being killed finishes what it does first: wait until it is
    // gone, so its COMMIT has happened or never will.
    for (;;) {
        QSqlQuery q = m_db.query(SlipSql::sessionAlive(session.facts.connectionId));
        if (!q.next() || q.value(0).toInt() == 0)
            return true;
        budget.pause();
        if (!budget.tighten()) {
            *why = QStringLiteral("its session on ") + session.server + QStringLiteral(" did not end in time");
            return false;
        }
    }
}

bool RunOutcome::waitUntilNodeDropped(const Session &session, Budget &budget, QString *why)
{
    const ServerFacts &node = session.facts;
    const DbConnection::ActivityScope named(m_db, QStringLiteral("waiting for the cluster to drop ")
                                                      + session.server);
    // The membership as this node knows it now: a read that waited for
    // the cluster to catch up would wait on the very node that is gone.
    m_db.execute(SlipSql::causalReads(false));
    const auto causal = qScopeGuard([this] {
        try {
            m_db.execute(SlipSql::causalReads(true));
        } catch (const DbError &) {
        }
    });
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
                if (!e.refusesTable())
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
        budget.pause();
        if (!budget.tighten()) {
            *why = session.server + QStringLiteral(" was still a member of its cluster");
            return false;
        }
    }
}

// Connects, the session's own server first, and ends the session there;
// on another node of its cluster waits until the cluster has dropped its
// node. Tries again after a failure while the budget lasts.
bool RunOutcome::endSession(const Session &session, Budget &budget, QString *why)
{
    if (session.facts.connectionId <= 0) {
        *why = QStringLiteral("the run's session was not known");
        return false;
    }
    QString lastWhy;
    for (;;) {
        if (!budget.tighten()) {
            *why = lastWhy.isEmpty() ? QStringLiteral("the server did not answer in time") : lastWhy;
            return false;
        }
        try {
            m_db.reopen(session.server);
            const ServerFacts now = m_db.serverFacts();
            const QString reached = m_db.serverInUse().section(u' ', 0, 0);
            switch (sameServer(session.facts, now)) {
            case SameServer::Same: return killAndWait(session, budget, why);
            case SameServer::Restarted: return true; // its sessions went with the process
            case SameServer::Other:
            case SameServer::Unknown:
                if (session.facts.cluster && now.cluster)
                    return waitUntilNodeDropped(session, budget, why);
                lastWhy = QStringLiteral("the run's session was on %1, which could not be reached, and %2 is another "
                                         "server")
                              .arg(session.server, reached);
                if (reached == session.server)
                    lastWhy = QStringLiteral("%1 does not say it is the server the run's session was on")
                                  .arg(reached);
                break;
            }
        } catch (const DbError &e) {
            lastWhy = checkWords(e);
        }
        budget.pause();
    }
}

bool RunOutcome::endAbandonedSession(const Session &session, QString *why)
{
    Budget budget(m_db, m_db.waitBounds().connectSeconds);
    return endSession(session, budget, why);
}

RunOutcome::Verdict RunOutcome::checkAfterLostReply(const Session &session)
{
    Budget budget(m_db, m_db.waitBounds().connectSeconds);
    Verdict v;
    if (!endSession(session, budget, &v.why))
        return v;
    // The set, on whichever server answers now (a cluster node's read waits
    // for what the cluster saved); a failure is tried again while the
    // budget lasts.
    for (;;) {
        if (!budget.tighten())
            return v;
        try {
            v = judge();
            if (v.saved == Saved::YesThenReplaced || v.saved == Saved::NoAndReplaced
                || (v.saved == Saved::CannotTell && v.asked))
                v.setNow = describeSet();
            return v;
        } catch (const DbError &e) {
            v.why = checkWords(e);
            if (!e.connectionLost())
                return v;
        }
        budget.pause();
    }
}
