#include "slip/SlipEngine.h"

#include "session/Formats.h"
#include "session/Numbers.h"
#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "db/DbTextRows.h"
#include "db/SqlText.h"
#include "db/WaitBounds.h"
#include "slip/RunOutcome.h"
#include "slip/SlipAgentRow.h"
#include "slip/SlipNumbering.h"
#include "slip/SlipStatements.h"
#include "slip/SlipWriter.h"
#include "slip/WriteAgentSlips.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QThread>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

namespace {

enum class RunKind { Bulk, Individual };

SlipRunResult refused(const QString &message, SlipInputFocus focus = SlipInputFocus::None)
{
    SlipRunResult r;
    r.status = SlipRunStatus::Refused;
    r.message = message;
    r.focus = focus;
    return r;
}

QString capitalized(const QString &text)
{
    return text.left(1).toUpper() + text.mid(1);
}

qint16 qualifyingValue(double v, const QString &agentCode)
{
    try {
        return toInt16(v);
    } catch (const RangeError &) {
        throw RangeError("the qualifying copies of agent " + agentCode.toStdString() + " ("
                         + sqlNumber(v).toStdString() + ") are outside the 16-bit range -32768 to 32767");
    }
}

// The stamp the slip rows carry, date and time as one comparable text.
QString stampNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return Formats::slipCreatedDate(now.date()) + u' ' + Formats::timeText(now.time());
}

// MariaDB from 10.3 on may read a grouped derived table once for each row
// it is joined to, and has the optimizer switch split_materialized for it.
bool mayReadLateral(const ServerFacts &facts)
{
    if (facts.mysql)
        return false;
    const QStringList version = facts.version.section(u' ', 1, 1).split(u'.');
    const int major = version.value(0).toInt(), minor = version.value(1).toInt();
    return major > 10 || (major == 10 && minor >= 3);
}

// Not saved, and the set as it was: a try that may run again.
constexpr int kTries = 3;

// Where a run stands, for the message when something fails.
struct RunStep
{
    QString what;
    QString agentCode;
};

class SlipRun
{
public:
    SlipRun(DbConnection &db, const SlipRunInput &input, const SlipProgressCallback &progress,
            const SlipRunOptions &options, RunKind kind)
        : m_db(db), m_input(input), m_progress(progress), m_options(options), m_kind(kind)
        , m_outcome(db, input.unitCode, input.productCode)
    {
    }

    SlipRunResult run();

private:
    SlipRunResult runInTransaction();
    bool takeLock();
    int lockWaitSeconds() const
    {
        return m_options.lockWaitSeconds >= 0 ? m_options.lockWaitSeconds : m_db.waitBounds().lockWaitSeconds;
    }
    void endTry();
    void rolledBack(bool connectionLost);
    void endAbandonedSession(SlipRunResult &result);
    void readAgents();
    void readPacked(const QString &sql);
    int countAgents();
    QList<qint16> qualifyingCopies();
    SlipRunResult commit(const SlipRunResult &done);
    SlipRunResult afterFailedCommit(const DbError &error, SlipRunResult completed);
    void markRun();
    bool mayRetryLost() const { return m_db.onCluster() || !m_db.alternateServers().isEmpty(); }
    QString setText() const
    {
        return QStringLiteral("unit ") + m_input.unitCode + QStringLiteral(" and product ") + m_input.productCode;
    }
    QString unchangedText() const { return QStringLiteral("the previous slips of ") + setText() + QStringLiteral(" are unchanged."); }
    // Why the server ended the transaction for another one: on a cluster,
    // another run of the set on another node; on one server, where the run
    // lock keeps runs of a set apart, some other transaction.
    QString conflictText()
    {
        // The mark of the set tells whether another run saved in between; on
        // a cluster anything else is a change elsewhere (a table's, say).
        if (m_outcome.anotherRunSavedSince())
            return QStringLiteral("another run of ") + setText() + QStringLiteral(" saved first");
        return m_db.onCluster() ? QStringLiteral("another change on the cluster conflicted with this run of ")
                                      + setText()
                                : QStringLiteral("another transaction on the slips of ") + setText()
                                      + QStringLiteral(" conflicted with this run");
    }
    // A cluster node that could not go on, in its own words: "the server
    // 127.0.0.1:3440 said "Not connected to Primary Component" while saving
    // the slips".
    QString nodeSaid(const DbError &e) const
    {
        return QStringLiteral("the server %1 said \"%2\" while %3")
            .arg(m_db.serverInUse().section(u' ', 0, 0), e.serverWords(), m_step.what);
    }
    // Where the run is: the step a failure names, and what the connection's
    // statements do meanwhile, named as a clerk knows it while one waits
    // and in a message when one fails (the slips of a unit and product, not
    // the tables they live in).
    void at(const QString &what)
    {
        m_step = {what, {}};
        m_db.setActivity(what.endsWith(setText()) ? what : what + QStringLiteral(" of ") + setText());
    }
    // What became of the connection, after the step that failed.
    static QString lossText(const DbError &e)
    {
        if (e.kind() == DbError::Kind::NodeUnavailable)
            return QStringLiteral(" (the server said: ") + e.serverText() + u')';
        return e.connectionLost() ? QStringLiteral(" (the connection to the server was lost)") : QString();
    }
    SlipRunResult failed(const QString &message, const QString &detail);
    void report(int value, int maximum, const QString &percentage = {}, const QString &waitingFor = {},
                const QString &notice = {})
    {
        if (m_progress) {
            SlipProgress p;
            p.value = value;
            p.maximum = maximum;
            p.percentageText = percentage;
            p.waitingFor = waitingFor;
            p.notice = notice;
            m_progress(p);
        }
    }

    DbConnection &m_db;
    const SlipRunInput &m_input;
    const SlipProgressCallback &m_progress;
    const SlipRunOptions m_options;
    const RunKind m_kind;

    SlipRunValues m_values;
    SlipNumbering m_numbering;
    QString m_copyTypes; // bulk: the quoted qualifying copy codes
    QString m_lockName;
    bool m_locked = false;
    bool m_sessionBounded = false; // the run's session bounds are set and still to be set back
    QList<SlipAgentRow> m_agents;
    int m_deleted = 0; // rows of the previous set
    QString m_firstStamp;
    RunStep m_step;
    int m_copiesWritten = 0;
    // What tells, after a lost COMMIT reply, what became of the run, and
    // the session that wrote it.
    RunOutcome m_outcome;
    RunOutcome::Session m_session;
    // Why this try may be run again from the start; empty: it may not.
    QString m_retryReason;
};

SlipRunResult SlipRun::failed(const QString &message, const QString &detail)
{
    SlipRunResult r;
    r.status = SlipRunStatus::Failed;
    r.message = message;
    r.detail = detail;
    return r;
}

SlipRunResult SlipRun::run()
{
    QElapsedTimer timer;
    timer.start();

    const double maxCopies = numericValue(m_input.maxCopiesText);
    const double margin = numericValue(m_input.marginText);
    if (maxCopies == 0)
        return refused(QStringLiteral("Please Enter the maximum number copies in a bundle.   "),
                       SlipInputFocus::MaxCopies);
    if (margin == 0)
        return refused(QStringLiteral("Please Enter the margin copies.   "), SlipInputFocus::Margin);
    if (m_input.productCode.isEmpty())
        return refused(QStringLiteral("Error in Product Setup.   "));
    // The bundle split divides by the rounded maximum: refuse what rounds to 0
    // (or past 32 bits) before any slip is deleted.
    try {
        if (toInt32(maxCopies) == 0)
            return refused(QStringLiteral("The maximum number of copies in a bundle must be at least 1.   "),
                           SlipInputFocus::MaxCopies);
    } catch (const RangeError &) {
        return refused(QStringLiteral("The maximum number of copies in a bundle is too large.   "),
                       SlipInputFocus::MaxCopies);
    }
    if (m_kind == RunKind::Individual && m_input.agentCodes.isEmpty())
        return refused(QStringLiteral("No agent in the list.   "));

    m_values.unitCode = m_input.unitCode;
    m_values.productCode = m_input.productCode;
    m_values.createdBy = numericValue(m_input.userId);
    m_values.maxCopies = maxCopies;
    m_values.margin = margin;

    try {
        const QString threshold = GetScalar(SlipSql::bonusThreshold(m_input.productCode), m_db);
        if (threshold.isEmpty())
            return refused(QStringLiteral("Product ") + m_input.productCode
                           + QStringLiteral(" is missing from the product master; no slips were generated.   "));
        m_values.bonusThreshold = numericValue(threshold);
        if (m_kind == RunKind::Bulk) {
            QStringList codes;
            QSqlQuery q = m_db.query(SlipSql::qualifyingCopyTypes());
            const int column = q.record().indexOf(QStringLiteral("copy_code"));
            while (q.next())
                codes.append(q.value(column).toString());
            m_copyTypes = SlipSql::quotedList(codes);
        }
    } catch (const DbError &e) {
        return failed(QStringLiteral("Slip generation failed while reading the product's bonus settings; nothing "
                                     "was changed."),
                      e.serverText());
    }

    m_lockName = SlipSql::runLockName(m_input.unitCode, m_input.productCode);
    SlipRunResult result;
    for (int attempt = 1;; ++attempt) {
        m_retryReason.clear();
        m_copiesWritten = 0;
        m_outcome.startTry();
        result = runInTransaction();
        endTry();
        if (m_retryReason.isEmpty())
            break;
        if (attempt == kTries) {
            result.message = QStringLiteral("Slip generation gave up after %1 tries: ").arg(kTries) + m_retryReason
                           + QStringLiteral("; ") + m_outcome.describeSet();
            break;
        }
        // A conflict, or a node that left its cluster: every change of this
        // try is undone. Give the cluster a moment to settle (a lost node is
        // dropped by the others within seconds), then start again on a node
        // that is synced and in the primary component.
        QThread::msleep(1000u << attempt);
        try {
            m_db.reopen();
        } catch (const DbError &e) {
            result = failed(QStringLiteral("Slip generation could not start again: ") + m_retryReason
                                + QStringLiteral(", and no server could be used; ") + unchangedText(),
                            e.note() + u' ' + e.serverText());
            break;
        }
        // "Another run of unit KTM and product DLY saved first; starting
        // again (2 of 3)", with what the server said when the connection went
        // to another ("…; 127.0.0.1:3462 cannot be reached; going on with
        // 127.0.0.1:3463; starting again (2 of 3)").
        QString why = capitalized(m_retryReason);
        QString notices = m_db.takeServerNotices();
        if (notices.endsWith(u'.'))
            notices.chop(1);
        if (!notices.isEmpty())
            why += QStringLiteral("; ") + notices;
        report(0, 0, {}, {}, why + QStringLiteral("; starting again (%1 of %2)").arg(attempt + 1).arg(kTries));
    }
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
}

// Every run of the set writes the set's row of circ_slip_run in its
// transaction. On one server the run lock already makes runs take turns; on
// a cluster, where that lock holds on one node only, this row makes two runs
// of one set conflict so that only one commits. Its token, saved with the
// set or not at all, later tells whether this run's COMMIT was carried out.
void SlipRun::markRun()
{
    m_outcome.writeMark(m_values.createdBy, stampNow());
}

// Runs of one unit and product take turns; runs of other sets never wait
// for each other, since each takes only its own lock.
bool SlipRun::takeLock()
{
    // How far the set can be numbered and the set's mark come with the
    // lock, in the same round trip.
    auto attempt = [this](int seconds) {
        QSqlQuery q;
        const QString slno = SlipSql::slnoColumnType();
        try {
            const QString mark = m_outcome.markColumn();
            q = m_db.query(SlipSql::takeRunLock(m_lockName, seconds,
                                                mark.isEmpty() ? QStringList{slno} : QStringList{slno, mark}));
        } catch (const DbError &e) {
            if (m_outcome.markColumn().isEmpty() || !e.refusesTable())
                throw;
            m_outcome.markUnreadable(e);
            q = m_db.query(SlipSql::takeRunLock(m_lockName, seconds, {slno}));
        }
        if (!q.next() || q.value(0).isNull())
            throw DbError(QStringLiteral("the server refused the lock ") + m_lockName);
        m_numbering = SlipNumbering::fromColumnType(q.value(1).toString());
        m_values.mostRows = m_numbering.mostRows;
        if (q.record().count() > 2)
            m_outcome.foundMark(q.value(2));
        return q.value(0).toInt() == 1;
    };
    m_locked = attempt(0);
    if (m_locked)
        return true;
    report(0, 0, {}, QStringLiteral("another run of ") + setText());
    m_locked = attempt(lockWaitSeconds());
    return m_locked;
}

// The run lock let go of and the session's bounds set back, in one
// statement; a connection that was lost took both along.
void SlipRun::endTry()
{
    const bool due = m_locked || m_sessionBounded;
    m_locked = false;
    m_sessionBounded = false;
    if (due && m_db.isOpen() && !m_db.inTransaction()) {
        try {
            m_db.execute(SlipSql::runEnded(m_lockName));
        } catch (const DbError &) {
        }
    }
}

// The try's transaction undone; a lost connection took the run lock and the
// session's bounds along with it (on a live one endTry() lets go of them).
void SlipRun::rolledBack(bool connectionLost)
{
    m_db.rollback();
    if (connectionLost) {
        m_locked = false;
        m_sessionBounded = false;
    }
}

// A run that gave up on its connection inside the transaction: its session
// may live on at the server (a network cut it never saw), holding the run
// lock and the rows' locks. It is ended from a new connection; where it
// cannot be, the server ends it itself once it has been idle a little over
// the statement bound.
void SlipRun::endAbandonedSession(SlipRunResult &result)
{
    // A connection that broke while the transaction began left no session.
    if (m_session.facts.connectionId <= 0)
        return;
    QString why;
    if (m_outcome.endAbandonedSession(m_session, &why))
        return;
    const QString note = QStringLiteral("The run's session on %1 could not be ended (%2); the server ends it by "
                                        "itself within %3 s.")
                             .arg(m_session.server, why)
                             .arg(SlipSql::runSessionSeconds(m_db.waitBounds().statementSeconds));
    result.detail = result.detail.isEmpty() ? note : result.detail + u'\n' + note;
}

// The agent statement once, in its own order; by default with each agent's
// qualifying copies and in one text column per agent, which the driver
// fetches far faster than a dozen columns, in blocks and in the server's
// UTF-8 where it can.
void SlipRun::readAgents()
{
    const QString &U = m_input.unitCode, &P = m_input.productCode;
    const QString statement = m_kind == RunKind::Bulk
                                ? SlipSql::bulkAgents(U, P, m_input.userType)
                                : SlipSql::individualAgents(U, P, m_input.userType, m_input.agentCodes);
    m_agents.clear();
    if (m_options.queryCopiesPerAgent) {
        QSqlQuery q = m_db.query(statement);
        SlipAgentReader reader(q);
        while (q.next())
            m_agents.append(reader.current());
        return;
    }
    // The bulk run's qualifying copies are summed for every agent in one
    // grouped read; the individual run's few listed agents ask one by one.
    QString qualifying, join;
    if (m_kind == RunKind::Individual) {
        qualifying = SlipSql::individualQualifyingOfAgentRow(P);
    } else if (!m_copyTypes.isEmpty()) {
        qualifying = QStringLiteral("qualifying.copies");
        join = SlipSql::qualifyingByAgent(P, m_copyTypes);
    } else {
        qualifying = QStringLiteral("0"); // no qualifying copy type: no agent reaches the threshold
    }
    // The agent statement groups wide rows: kept in memory rather than
    // spilled to disk, the read takes a fraction of the time. MariaDB may
    // read the grouped qualifying copies again for every agent (a "lateral
    // derived" table), which is what the grouped read is there to avoid.
    // The session's own settings go back to the server's afterwards.
    const int memory = m_options.readMemoryMB;
    const bool oneGroupedRead = !join.isEmpty() && mayReadLateral(m_db.serverFacts());
    bool set = memory > 0 || oneGroupedRead;
    if (set) {
        try {
            m_db.execute(SlipSql::readSettings(memory, oneGroupedRead));
        } catch (const DbError &e) {
            if (e.connectionLost())
                throw;
            set = false; // a server that refuses them reads the slower way
        }
    }
    try {
        readPacked(SlipSql::packedAgents(statement, qualifying, join));
    } catch (const DbError &e) {
        if (set && !e.connectionLost()) {
            try {
                m_db.execute(SlipSql::readSettingsBack(memory, oneGroupedRead));
            } catch (const DbError &) {
            }
        }
        throw;
    }
    if (set)
        m_db.execute(SlipSql::readSettingsBack(memory, oneGroupedRead));
}

void SlipRun::readPacked(const QString &sql)
{
    if (const std::optional<DbTextRows> rows = readTextRows(m_db, sql)) {
        SharedTexts shared;
        m_agents.reserve(rows->size());
        for (qsizetype i = 0; i < rows->size(); ++i)
            m_agents.append(unpackAgentRow(rows->at(i), &shared));
    } else {
        QSqlQuery q = m_db.query(sql);
        while (q.next())
            m_agents.append(unpackAgentRow(q.value(0).toString()));
    }
}

// Where the count statement selects other agents than the agent statement,
// it still decides whether there is anything to do.
int SlipRun::countAgents()
{
    const QString &U = m_input.unitCode, &P = m_input.productCode;
    const bool bulk = m_kind == RunKind::Bulk;
    if (bulk ? SlipSql::bulkCountIsAgents(P, m_input.userType) : SlipSql::individualCountIsAgents(P, m_input.userType))
        return int(m_agents.size());
    QSqlQuery q = m_db.query(SlipSql::countOf(bulk ? SlipSql::bulkCount(U, P, m_input.userType)
                                                   : SlipSql::individualCount(U, P, m_input.userType,
                                                                              m_input.agentCodes)));
    return q.next() ? q.value(0).toInt() : 0;
}

QList<qint16> SlipRun::qualifyingCopies()
{
    const QString &P = m_input.productCode;
    QList<qint16> values;
    values.reserve(m_agents.size());
    for (SlipAgentRow &agent : m_agents) {
        if (m_options.queryCopiesPerAgent) {
            m_step = {QStringLiteral("reading the qualifying copies of agent ") + agent.agentCode, agent.agentCode};
            if (m_kind == RunKind::Bulk && m_copyTypes.isEmpty())
                agent.qualifyingCopies = 0;
            else
                agent.qualifyingCopies = numericValue(GetScalar(
                    m_kind == RunKind::Bulk
                        ? SlipSql::qualifyingCopies(agent.agentSerialNo, P, agent.agentCode, m_copyTypes)
                        : SlipSql::individualQualifyingCopies(agent.agentSerialNo, P, agent.agentCode),
                    m_db));
        }
        m_step = {QStringLiteral("counting the slips of agent ") + agent.agentCode, agent.agentCode};
        values.append(qualifyingValue(agent.qualifyingCopies, agent.agentCode));
    }
    return values;
}

SlipRunResult SlipRun::runInTransaction()
{
    const QString &U = m_input.unitCode, &P = m_input.productCode;
    SlipWriter writer(m_db, SlipWriter::statementBytes(m_db.serverFacts().maxAllowedPacket), m_options.batchRows);
    SlipRunResult done;
    const auto named = qScopeGuard([this] { m_db.setActivity({}); });
    try {
        m_step = {QStringLiteral("starting the transaction"), {}};
        m_session = {}; // none of this try's yet: nothing to end
        try {
            m_db.execute(SlipSql::runSessionBounds(m_db.waitBounds().statementSeconds));
            m_sessionBounded = true;
        } catch (const DbError &e) {
            if (e.connectionLost())
                throw;
        }
        m_db.beginTransaction(SlipSql::readCommitted());
        m_session = {m_db.connectionId(), m_db.serverInUse().section(u' ', 0, 0), m_db.serverFacts()};

        at(QStringLiteral("waiting for another run of ") + setText());
        if (!takeLock()) {
            m_db.rollback();
            return failed(QStringLiteral("Slip generation waited ")
                              + QString::number(lockWaitSeconds())
                              + QStringLiteral(" seconds for another run of ") + setText()
                              + QStringLiteral(" to finish, and gave up; ") + unchangedText(),
                          {});
        }

        // Everything is read before the old set goes: one statement sees one
        // state of the agent tables, and a run that cannot be written is
        // refused with nothing deleted.
        m_step = {QStringLiteral("reading the agents"), {}};
        {
            const DbConnection::ActivityScope named(m_db, QStringLiteral("reading the agents of ") + setText());
            readAgents();
        }
        at(QStringLiteral("counting the agents"));
        const int count = countAgents();
        if (count == 0) {
            at(QStringLiteral("marking the run of ") + setText());
            markRun();
            at(QStringLiteral("removing the previous slips"));
            m_outcome.takeOldFingerprint();
            m_deleted = m_db.execute(SlipSql::clearSet(U, P));
            m_firstStamp = stampNow();
            done.status = SlipRunStatus::NoRecords;
            done.message = QStringLiteral("No Records Found.   ");
            at(QStringLiteral("saving the empty set"));
            return commit(done);
        }

        const QList<qint16> qualifying = qualifyingCopies();
        qint64 rows = 0;
        for (qsizetype i = 0; i < m_agents.size(); ++i) {
            m_step = {QStringLiteral("counting the slips of agent ") + m_agents.at(i).agentCode,
                      m_agents.at(i).agentCode};
            rows += agentSlipRows(m_values, m_agents.at(i), qualifying.at(i));
        }
        if (rows > m_values.mostRows) {
            m_db.rollback();
            return refused(QStringLiteral("The agents of ") + setText() + QStringLiteral(" need ")
                           + QString::number(rows) + QStringLiteral(" slip rows, more than the ")
                           + QString::number(m_values.mostRows) + QStringLiteral(" one set can number (")
                           + m_numbering.limitedBy()
                           + QStringLiteral("); no slips were generated and the previous slips are unchanged. More "
                                            "copies in a bundle need fewer rows.   "),
                           SlipInputFocus::MaxCopies);
        }

        at(QStringLiteral("marking the run of ") + setText());
        markRun();
        // What the set held, for the check after a lost COMMIT reply.
        at(QStringLiteral("removing the previous slips"));
        m_outcome.takeOldFingerprint();
        m_deleted = m_db.execute(SlipSql::clearSet(U, P));

        const int agents = int(m_agents.size());
        report(0, agents);
        at(QStringLiteral("writing the slips"));
        m_firstStamp = stampNow();
        int slno = 1;
        for (int i = 0; i < agents; ++i) {
            const SlipAgentRow &agent = m_agents.at(i);
            m_step = {QStringLiteral("writing the slips of agent ") + agent.agentCode, agent.agentCode};
            m_copiesWritten += WriteAgentSlips(m_values, agent, qualifying.at(i), slno, writer);
            report(i + 1, agents, progressPercentage(i + 1, agents));
        }
        m_step = {QStringLiteral("writing the slips"), {}};
        writer.flush();

        done.status = SlipRunStatus::Completed;
        done.message = QStringLiteral("Slip generation completed !");
        done.caption = QStringLiteral("Message");
        done.agents = agents;
        done.rows = writer.rowsWritten();
        done.copies = m_copiesWritten;
        at(QStringLiteral("saving the slips"));
        return commit(done);
    } catch (const SlipWriteError &e) {
        rolledBack(e.connectionLost());
        if (e.connectionLost() && mayRetryLost())
            m_retryReason = QStringLiteral("the connection to ") + m_session.server
                          + QStringLiteral(" was lost while writing the slips");
        SlipRunResult r = failed((e.agentCode().isEmpty() ? QStringLiteral("Slip generation failed while writing the slips")
                                                          : QStringLiteral("Slip generation failed while writing the slips of agent ")
                                                                + e.agentCode())
                                     + (e.connectionLost() ? QStringLiteral(" (the connection to the server was lost)")
                                                           : QString())
                                     + QStringLiteral("; ") + unchangedText(),
                                 e.serverText());
        if (e.connectionLost())
            endAbandonedSession(r);
        return r;
    } catch (const DbError &e) {
        rolledBack(e.connectionLost());
        if (e.kind() == DbError::Kind::Conflict)
            m_retryReason = conflictText();
        else if (e.kind() == DbError::Kind::NodeUnavailable)
            m_retryReason = nodeSaid(e);
        else if (e.connectionLost() && mayRetryLost())
            m_retryReason = QStringLiteral("the connection to ") + m_db.serverInUse().section(u' ', 0, 0)
                          + QStringLiteral(" was lost while ") + m_step.what;
        SlipRunResult r = failed(QStringLiteral("Slip generation failed while ") + m_step.what + lossText(e)
                                     + QStringLiteral("; ") + unchangedText(),
                                 e.serverText());
        if (e.connectionLost())
            endAbandonedSession(r);
        return r;
    } catch (const RangeError &e) {
        m_db.rollback();
        const QString where = m_step.agentCode.isEmpty()
                                ? QStringLiteral("Slip generation failed: ")
                                : QStringLiteral("Slip generation failed at agent ") + m_step.agentCode
                                      + QStringLiteral(": ");
        return failed(where + QString::fromStdString(e.what()) + QStringLiteral("; ") + unchangedText(),
                      QString::fromStdString(e.what()));
    }
}

SlipRunResult SlipRun::commit(const SlipRunResult &done)
{
    // What this run leaves, as the server counts it, and the session that
    // holds it: a COMMIT whose reply is lost is checked against both.
    m_outcome.takeNewFingerprint(done.status == SlipRunStatus::NoRecords);
    m_outcome.expectRows(done.rows, m_values.createdBy, m_firstStamp);
    SlipRunResult result;
    try {
        m_db.commit();
        result = done;
    } catch (const DbError &e) {
        result = afterFailedCommit(e, done);
    }
    // What the site's table leaves this run unable to do: said of a run
    // that saved.
    if (result.status != SlipRunStatus::Failed)
        if (const QString notice = m_outcome.takeNotice(); !notice.isEmpty())
            report(0, 0, {}, {}, notice);
    return result;
}

// A COMMIT that failed: an answer from the server (not saved), or a lost
// reply, which is checked: the run reports what the server holds.
SlipRunResult SlipRun::afterFailedCommit(const DbError &error, SlipRunResult completed)
{
    rolledBack(error.connectionLost());
    if (error.kind() == DbError::Kind::Conflict) {
        m_retryReason = conflictText();
        return failed(QStringLiteral("Slip generation could not save the slips: ") + m_retryReason + u'.',
                      error.serverText());
    }
    // A node cut off from its cluster refuses the COMMIT itself: nothing
    // of it was saved, and the server said why.
    if (!error.connectionLost() || error.kind() == DbError::Kind::NodeUnavailable) {
        if (error.kind() == DbError::Kind::NodeUnavailable)
            m_retryReason = nodeSaid(error);
        return failed(QStringLiteral("Slip generation failed while saving the slips") + lossText(error)
                          + QStringLiteral("; ") + unchangedText(),
                      error.serverText());
    }
    const QString lost = QStringLiteral(" (the connection to the server was lost)");
    // The check's own connection holds no lock: the old session's went
    // with it.
    const RunOutcome::Verdict v = m_outcome.checkAfterLostReply(m_session);
    switch (v.saved) {
    case RunOutcome::Saved::Yes:
        completed.detail = QStringLiteral("The reply to saving the slips was lost; the server was asked and holds "
                                          "the new slips.");
        return completed;
    case RunOutcome::Saved::YesThenReplaced:
        completed.detail = QStringLiteral("The reply to saving the slips was lost; the server was asked: the new "
                                          "slips were saved, then replaced by ")
                         + v.replacedBy + QStringLiteral(". ") + capitalized(v.setNow);
        return completed;
    case RunOutcome::Saved::No:
        if (mayRetryLost())
            m_retryReason = QStringLiteral("the reply to saving the slips was lost and they were not saved");
        return failed(QStringLiteral("Slip generation failed while saving the slips") + lost + QStringLiteral("; ")
                          + unchangedText(),
                      error.serverText());
    case RunOutcome::Saved::NoAndReplaced:
        return failed(QStringLiteral("Slip generation failed while saving the slips") + lost
                          + QStringLiteral("; the new slips were not saved, and ") + v.setNow,
                      error.serverText());
    case RunOutcome::Saved::CannotTell:
        break;
    }
    const QString lastStamp = stampNow();
    const int rows = completed.rows;
    const QString ours = rows == 0 ? QStringLiteral("the set is empty")
                                   : QStringLiteral("they are ") + QString::number(rows)
                                         + QStringLiteral(" rows numbered 1 to ") + QString::number(rows)
                                         + QStringLiteral(", created by user ") + m_input.userId
                                         + QStringLiteral(" between ") + m_firstStamp + QStringLiteral(" and ")
                                         + lastStamp;
    if (v.asked) {
        // The server answered, but another run has saved the set since: its
        // answer fits both the new slips saved and then replaced, and the
        // new slips not saved.
        return failed(QStringLiteral("Slip generation lost its answer while saving the slips") + lost
                          + QStringLiteral(", and the server cannot tell whether they were saved before ")
                          + v.replacedBy + QStringLiteral(" replaced the set: either the new slips were saved (")
                          + ours + QStringLiteral(") and then replaced, or they were not saved. Now ")
                          + v.setNow,
                      error.serverText());
    }
    return failed(QStringLiteral("Slip generation lost its answer while saving the slips") + lost
                      + QStringLiteral(", and the server could not tell whether they were saved (") + v.why
                      + QStringLiteral("). Check the slips of ") + setText() + QStringLiteral(": saved, ") + ours
                      + QStringLiteral("; otherwise the ") + QString::number(m_deleted)
                      + QStringLiteral(" rows of the previous slips are unchanged."),
                  error.serverText());
}

} // namespace

QString progressPercentage(int value, int maximum)
{
    const float percent = float(value) / float(maximum) * 100.0f;
    return QString::number(static_cast<long long>(percent)) + QStringLiteral(" %");
}

SlipRunResult GenerateSlips(DbConnection &db, const SlipRunInput &input, const SlipProgressCallback &progress)
{
    return GenerateSlips(db, input, progress, SlipRunOptions{});
}

SlipRunResult GenerateIndividualSlips(DbConnection &db, const SlipRunInput &input,
                                      const SlipProgressCallback &progress)
{
    return GenerateIndividualSlips(db, input, progress, SlipRunOptions{});
}

SlipRunResult GenerateSlips(DbConnection &db, const SlipRunInput &input, const SlipProgressCallback &progress,
                            const SlipRunOptions &options)
{
    return SlipRun(db, input, progress, options, RunKind::Bulk).run();
}

SlipRunResult GenerateIndividualSlips(DbConnection &db, const SlipRunInput &input,
                                      const SlipProgressCallback &progress, const SlipRunOptions &options)
{
    return SlipRun(db, input, progress, options, RunKind::Individual).run();
}
