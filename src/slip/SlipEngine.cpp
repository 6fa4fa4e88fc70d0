#include "slip/SlipEngine.h"

#include "session/Formats.h"
#include "session/Numbers.h"
#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "db/DbTextRows.h"
#include "db/SqlText.h"
#include "db/WaitBounds.h"
#include "slip/SlipAgentRow.h"
#include "slip/SlipStatements.h"
#include "slip/SlipWriter.h"
#include "slip/WriteAgentSlips.h"

#include <QDateTime>
#include <QRandomGenerator>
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

// A set as the server counts it: rows and a checksum of their columns.
struct SetPrint
{
    qint64 rows = -1;
    QString sum;
    QString token; // the last run that saved the set, where circ_slip_run is kept
    bool sameAs(const SetPrint &o) const { return rows == o.rows && sum == o.sum && token == o.token; }
};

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
    void releaseLock();
    void readAgents();
    int countAgents();
    QList<qint16> qualifyingCopies();
    SlipRunResult commit(const SlipRunResult &done);
    SlipRunResult afterFailedCommit(const DbError &error, SlipRunResult completed);
    void markRun();
    SetPrint fingerprint();
    // The set about to be removed: read as the first part of removing it,
    // and named so while it waits for a lock on the slips.
    SetPrint oldSetPrint()
    {
        const DbConnection::ActivityScope named(m_db, QStringLiteral("removing rows from circ_slip"));
        return fingerprint();
    }
    std::optional<SetPrint> checkAfterLostReply(QString *why);
    QString describeSet();
    bool mayRetryLost() const { return m_db.onCluster() || !m_db.alternateServers().isEmpty(); }
    QString setText() const
    {
        return QStringLiteral("unit ") + m_input.unitCode + QStringLiteral(" and product ") + m_input.productCode;
    }
    QString unchangedText() const { return QStringLiteral("the previous slips of ") + setText() + QStringLiteral(" are unchanged."); }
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
    QString m_copyTypes; // bulk: the quoted qualifying copy codes
    QString m_lockName;
    bool m_locked = false;
    QList<SlipAgentRow> m_agents;
    int m_deleted = 0; // rows of the previous set
    QString m_firstStamp;
    RunStep m_step;
    int m_copiesWritten = 0;
    // The set before and after this run, as the server counts them, and the
    // session that wrote it: what a lost COMMIT reply is checked against.
    SetPrint m_oldPrint;
    SetPrint m_newPrint;
    qint64 m_sessionId = 0;
    QString m_sessionServer;
    // Why this try may be run again from the start; empty: it may not.
    QString m_retryReason;
    // This try's mark in circ_slip_run, saved with the set or not at all;
    // empty where the site keeps no such table.
    QString m_runToken;
    QString m_oldToken; // the mark this run replaces: the last run that saved the set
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
        result = runInTransaction();
        releaseLock();
        if (m_retryReason.isEmpty())
            break;
        if (attempt == kTries) {
            result.message = QStringLiteral("Slip generation gave up after %1 tries: ").arg(kTries) + m_retryReason
                           + QStringLiteral("; ") + describeSet();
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
        // again (2 of 3)", or the server left for the next one.
        QString why = m_db.takeServerNotices();
        if (why.endsWith(u'.'))
            why.chop(1);
        if (why.isEmpty())
            why = m_retryReason.left(1).toUpper() + m_retryReason.mid(1);
        report(0, 0, {}, {}, why + QStringLiteral("; starting again (%1 of %2)").arg(attempt + 1).arg(kTries));
    }
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
}

// Every run of the set writes the set's row of circ_slip_run in its
// transaction. On one server the run lock already makes runs take turns; on
// a cluster, where that lock holds on one node only, this row makes two runs
// of one set conflict so that only one commits. Its token, saved with the
// set or not at all, later tells whether this run's COMMIT was carried out,
// and the token it replaces whether any run saved the set since.
void SlipRun::markRun()
{
    const auto missing = [](const DbError &e) {
        return e.code() == QLatin1String("1146") || e.code() == QLatin1String("1142")
            || e.code() == QLatin1String("1143");
    };
    const QString token = QString::number(QRandomGenerator::system()->generate64(), 16);
    m_runToken.clear();
    m_oldToken.clear();
    bool readable = true;
    try {
        QSqlQuery q = m_db.query(SlipSql::runToken(m_input.unitCode, m_input.productCode));
        if (q.next())
            m_oldToken = q.value(0).toString();
    } catch (const DbError &e) {
        if (!missing(e))
            throw;
        readable = false;
    }
    try {
        m_db.execute(
            SlipSql::markRun(m_input.unitCode, m_input.productCode, m_values.createdBy, stampNow(), token));
        if (readable)
            m_runToken = token;
    } catch (const DbError &e) {
        if (!missing(e) || m_db.onCluster())
            throw;
        // A site without the table (or the grant) on a single server: the
        // run lock is enough there, and the rows themselves are checked.
    }
}

// Where the set's mark is kept, its token says it all (one row by its key);
// elsewhere the rows are counted and summed.
SetPrint SlipRun::fingerprint()
{
    SetPrint print;
    if (!m_runToken.isEmpty()) {
        QSqlQuery q = m_db.query(SlipSql::runToken(m_input.unitCode, m_input.productCode));
        print.token = q.next() ? q.value(0).toString() : QString();
        return print;
    }
    QSqlQuery q = m_db.query(SlipSql::setFingerprint(m_input.unitCode, m_input.productCode));
    if (q.next()) {
        print.rows = q.value(0).toLongLong();
        print.sum = q.value(1).toString();
    }
    return print;
}

// "the slips of unit KTM and product DLY hold 3279 rows saved by user 7 at
// 2026/12/12 21:30:05": what the set holds now, on a fresh look.
QString SlipRun::describeSet()
{
    const QString what = QStringLiteral("the slips of ") + setText();
    try {
        QSqlQuery q = m_db.query(SlipSql::setMaker(m_input.unitCode, m_input.productCode));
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

// Runs of one unit and product take turns; runs of other sets never wait
// for each other, since each takes only its own lock.
bool SlipRun::takeLock()
{
    auto attempt = [this](int seconds) {
        QSqlQuery q = m_db.query(SlipSql::takeRunLock(m_lockName, seconds));
        if (!q.next() || q.value(0).isNull())
            throw DbError(QStringLiteral("the server refused the lock ") + m_lockName);
        return q.value(0).toInt() == 1;
    };
    m_locked = attempt(0);
    if (m_locked)
        return true;
    report(0, 0, {}, QStringLiteral("another run of ") + setText());
    m_locked = attempt(lockWaitSeconds());
    return m_locked;
}

void SlipRun::releaseLock()
{
    if (!m_locked)
        return;
    m_locked = false;
    if (m_db.isOpen() && !m_db.inTransaction()) {
        try {
            m_db.execute(SlipSql::releaseRunLock(m_lockName));
        } catch (const DbError &) {
        }
    }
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
    QString qualifying;
    if (m_kind == RunKind::Individual)
        qualifying = SlipSql::individualQualifyingOfAgentRow(P);
    else if (!m_copyTypes.isEmpty())
        qualifying = SlipSql::qualifyingOfAgentRow(P, m_copyTypes);
    else
        qualifying = QStringLiteral("0"); // no qualifying copy type: no agent reaches the threshold
    // The agent statement groups wide rows: kept in memory rather than
    // spilled to disk, the read takes a fraction of the time. The session's
    // own limit goes back to the server's afterwards.
    int memory = m_options.readMemoryMB;
    if (memory > 0) {
        try {
            m_db.execute(SlipSql::tempTableMemory(memory));
        } catch (const DbError &e) {
            if (e.connectionLost())
                throw;
            memory = 0; // a server that refuses it reads the slower way
        }
    }
    try {
        const QString packed = SlipSql::packedAgents(statement, qualifying);
        if (const std::optional<DbTextRows> rows = readTextRows(m_db, packed)) {
            m_agents.reserve(rows->size());
            for (qsizetype i = 0; i < rows->size(); ++i)
                m_agents.append(unpackAgentRow(rows->at(i)));
        } else {
            QSqlQuery q = m_db.query(packed);
            while (q.next())
                m_agents.append(unpackAgentRow(q.value(0).toString()));
        }
    } catch (const DbError &e) {
        if (memory > 0 && !e.connectionLost()) {
            try {
                m_db.execute(SlipSql::tempTableMemory(0));
            } catch (const DbError &) {
            }
        }
        throw;
    }
    if (memory > 0)
        m_db.execute(SlipSql::tempTableMemory(0));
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
    SlipWriter writer(m_db, m_options.batchRows);
    SlipRunResult done;
    try {
        m_step = {QStringLiteral("starting the transaction"), {}};
        m_db.beginTransaction(SlipSql::readCommitted());

        m_step = {QStringLiteral("waiting for another run of ") + setText(), {}};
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
        m_step = {QStringLiteral("counting the agents"), {}};
        const int count = countAgents();
        if (count == 0) {
            m_step = {QStringLiteral("marking the run of ") + setText(), {}};
            markRun();
            m_step = {QStringLiteral("removing the previous slips"), {}};
            m_oldPrint = m_runToken.isEmpty() ? oldSetPrint() : SetPrint{-1, {}, m_oldToken};
            m_deleted = m_db.execute(SlipSql::clearSet(U, P));
            m_firstStamp = stampNow();
            done.status = SlipRunStatus::NoRecords;
            done.message = QStringLiteral("No Records Found.   ");
            m_step = {QStringLiteral("saving the empty set"), {}};
            return commit(done);
        }

        const QList<qint16> qualifying = qualifyingCopies();
        qint64 rows = 0;
        for (qsizetype i = 0; i < m_agents.size(); ++i) {
            m_step = {QStringLiteral("counting the slips of agent ") + m_agents.at(i).agentCode,
                      m_agents.at(i).agentCode};
            rows += agentSlipRows(m_values, m_agents.at(i), qualifying.at(i));
        }
        if (rows > 32767) {
            m_db.rollback();
            return refused(QStringLiteral("The agents of ") + setText() + QStringLiteral(" need ")
                           + QString::number(rows)
                           + QStringLiteral(" slip rows, more than the 32767 one set can number; no slips were "
                                            "generated and the previous slips are unchanged. More copies in a "
                                            "bundle need fewer rows.   "),
                           SlipInputFocus::MaxCopies);
        }

        m_step = {QStringLiteral("marking the run of ") + setText(), {}};
        markRun();
        // What the set held, for the check after a lost COMMIT reply.
        m_step = {QStringLiteral("removing the previous slips"), {}};
        m_oldPrint = m_runToken.isEmpty() ? oldSetPrint() : SetPrint{-1, {}, m_oldToken};
        m_deleted = m_db.execute(SlipSql::clearSet(U, P));

        const int agents = int(m_agents.size());
        report(0, agents);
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
        m_step = {QStringLiteral("saving the slips"), {}};
        return commit(done);
    } catch (const SlipWriteError &e) {
        m_db.rollback();
        m_locked = m_locked && !e.connectionLost(); // a lost connection took its lock along
        if (e.connectionLost() && mayRetryLost())
            m_retryReason = QStringLiteral("the connection to ") + m_db.serverInUse().section(u' ', 0, 0)
                          + QStringLiteral(" was lost while writing the slips");
        return failed((e.agentCode().isEmpty() ? QStringLiteral("Slip generation failed while writing the slips")
                                               : QStringLiteral("Slip generation failed while writing the slips of agent ")
                                                     + e.agentCode())
                          + (e.connectionLost() ? QStringLiteral(" (the connection to the server was lost)")
                                                : QString())
                          + QStringLiteral("; ") + unchangedText(),
                      e.serverText());
    } catch (const DbError &e) {
        m_db.rollback();
        m_locked = m_locked && !e.connectionLost();
        if (e.kind() == DbError::Kind::Conflict)
            m_retryReason = QStringLiteral("another run of ") + setText() + QStringLiteral(" saved first");
        else if (e.kind() == DbError::Kind::NodeUnavailable || (e.connectionLost() && mayRetryLost()))
            m_retryReason = QStringLiteral("the connection to ") + m_db.serverInUse().section(u' ', 0, 0)
                          + QStringLiteral(" was lost while ") + m_step.what;
        return failed(QStringLiteral("Slip generation failed while ") + m_step.what
                          + (e.connectionLost() ? QStringLiteral(" (the connection to the server was lost)")
                                                : QString())
                          + QStringLiteral("; ") + unchangedText(),
                      e.serverText());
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
    if (!m_runToken.isEmpty())
        m_newPrint = {-1, {}, m_runToken};
    else if (done.status == SlipRunStatus::NoRecords)
        m_newPrint = {0, QStringLiteral("0"), {}};
    else
        m_newPrint = fingerprint();
    m_sessionId = m_db.connectionId();
    m_sessionServer = m_db.serverInUse().section(u' ', 0, 0);
    try {
        m_db.commit();
    } catch (const DbError &e) {
        return afterFailedCommit(e, done);
    }
    return done;
}

// After a COMMIT whose reply did not come: ends the run's old session (so it
// can no longer commit late), then reads the set. The whole check has the
// connect bound as its budget. Nothing when it could not be done; *why says
// what stood in the way.
std::optional<SetPrint> SlipRun::checkAfterLostReply(QString *why)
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
    const auto tighten = [&] {
        WaitBounds b = saved;
        b.connectSeconds = std::max(1, left());
        b.statementSeconds = std::clamp(left(), 1, saved.statementSeconds);
        b.lockWaitSeconds = std::min(saved.lockWaitSeconds, b.statementSeconds);
        m_db.setWaitBounds(b);
    };
    try {
        tighten();
        m_db.reopen(); // the run's own server first, where its session is
        const bool sameServer = m_db.serverInUse().section(u' ', 0, 0) == m_sessionServer;
        if (sameServer && m_sessionId > 0) {
            try {
                m_db.execute(SlipSql::killSession(m_sessionId));
            } catch (const DbError &e) {
                if (e.code() != QLatin1String("1094")) // already gone
                    throw;
            }
            // A session being killed finishes what it does first: wait
            // until it is gone, so its COMMIT has happened or never will.
            for (;;) {
                tighten();
                QSqlQuery q = m_db.query(SlipSql::sessionAlive(m_sessionId));
                if (!q.next() || q.value(0).toInt() == 0)
                    break;
                if (left() < 1) {
                    *why = QStringLiteral("its session on ") + m_sessionServer
                         + QStringLiteral(" did not end in time");
                    return std::nullopt;
                }
                QThread::msleep(100);
            }
        } else if (m_db.onCluster()) {
            // The run's node cannot be reached: only once the cluster has
            // dropped it can nothing more of its session be saved.
            for (;;) {
                tighten();
                QSqlQuery q = m_db.query(QStringLiteral("show global status like 'wsrep_incoming_addresses'"));
                const QString members = q.next() ? q.value(1).toString() : QString();
                if (!members.split(u',').contains(m_sessionServer))
                    break;
                if (left() < 1) {
                    *why = m_sessionServer + QStringLiteral(" was still a member of its cluster");
                    return std::nullopt;
                }
                QThread::msleep(250);
            }
        }
        tighten();
        return fingerprint(); // on a cluster node, a read that waits for what the cluster saved
    } catch (const DbError &e) {
        *why = e.note().isEmpty() ? e.serverText() : e.note();
        return std::nullopt;
    }
}

// A COMMIT that failed: an answer from the server (not saved), or a lost
// reply, which is checked: the run reports what the server holds.
SlipRunResult SlipRun::afterFailedCommit(const DbError &error, SlipRunResult completed)
{
    m_db.rollback();
    m_locked = false; // on a lost connection the server let go of it; on a live one it is released below
    if (error.kind() == DbError::Kind::Conflict) {
        m_retryReason = QStringLiteral("another run of ") + setText() + QStringLiteral(" saved first");
        return failed(QStringLiteral("Slip generation could not save the slips: ") + m_retryReason + u'.',
                      error.serverText());
    }
    if (!error.connectionLost()) {
        if (error.kind() == DbError::Kind::NodeUnavailable)
            m_retryReason = error.note();
        return failed(QStringLiteral("Slip generation failed while saving the slips; ") + unchangedText(),
                      error.serverText());
    }
    const QString lost = QStringLiteral(" (the connection to the server was lost)");
    QString why;
    const std::optional<SetPrint> now = checkAfterLostReply(&why);
    // Saved: the run's own mark went in with it (where the site keeps the
    // table), and the rows are the ones it wrote.
    const bool ours = now && now->sameAs(m_newPrint);
    if (ours) {
        completed.detail = QStringLiteral("The reply to saving the slips was lost; the server was asked and holds "
                                          "the new slips.");
        try {
            m_db.execute(SlipSql::releaseRunLock(m_lockName));
        } catch (const DbError &) {
        }
        return completed;
    }
    if (now) {
        if (mayRetryLost())
            m_retryReason = QStringLiteral("the reply to saving the slips was lost and they were not saved");
        return failed(QStringLiteral("Slip generation failed while saving the slips") + lost + QStringLiteral("; ")
                          + (now->sameAs(m_oldPrint) ? unchangedText()
                                                : QStringLiteral("the new slips were not saved, and ")
                                                      + describeSet()),
                      error.serverText());
    }
    const QString lastStamp = stampNow();
    const int rows = completed.rows;
    const QString saved = rows == 0 ? QStringLiteral("saved, the set is empty")
                                    : QStringLiteral("saved, they are ") + QString::number(rows)
                                          + QStringLiteral(" rows numbered 1 to ") + QString::number(rows)
                                          + QStringLiteral(", created by user ") + m_input.userId
                                          + QStringLiteral(" between ") + m_firstStamp + QStringLiteral(" and ")
                                          + lastStamp;
    return failed(QStringLiteral("Slip generation lost its answer while saving the slips") + lost
                      + QStringLiteral(", and the server could not tell whether they were saved (") + why
                      + QStringLiteral("). Check the slips of ") + setText() + QStringLiteral(": ") + saved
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
