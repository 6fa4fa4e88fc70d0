#include "slip/SlipEngine.h"

#include "session/Formats.h"
#include "session/Numbers.h"
#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "db/SqlText.h"
#include "db/WaitBounds.h"
#include "slip/SlipAgentRow.h"
#include "slip/SlipStatements.h"
#include "slip/SlipWriter.h"
#include "slip/WriteAgentSlips.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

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
    QString setText() const
    {
        return QStringLiteral("unit ") + m_input.unitCode + QStringLiteral(" and product ") + m_input.productCode;
    }
    QString unchangedText() const { return QStringLiteral("the previous slips of ") + setText() + QStringLiteral(" are unchanged."); }
    SlipRunResult failed(const QString &message, const QString &detail);
    void report(int value, int maximum, const QString &percentage = {}, const QString &waitingFor = {})
    {
        if (m_progress) {
            SlipProgress p;
            p.value = value;
            p.maximum = maximum;
            p.percentageText = percentage;
            p.waitingFor = waitingFor;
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
    SlipRunResult result = runInTransaction();
    releaseLock();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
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
// fetches far faster than a dozen columns.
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
        QSqlQuery q = m_db.query(SlipSql::packedAgents(statement, qualifying));
        while (q.next())
            m_agents.append(unpackAgentRow(q.value(0).toString()));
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
        m_db.beginTransaction();
        m_db.execute(SlipSql::readCommitted());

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
        readAgents();
        m_step = {QStringLiteral("counting the agents"), {}};
        const int count = countAgents();
        if (count == 0) {
            m_step = {QStringLiteral("removing the previous slips"), {}};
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

        m_step = {QStringLiteral("removing the previous slips"), {}};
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
    try {
        m_db.commit();
    } catch (const DbError &e) {
        return afterFailedCommit(e, done);
    }
    return done;
}

// A COMMIT whose reply did not come may have been carried out. Ask the
// server (reconnecting if need be) what the set now holds, and report that.
SlipRunResult SlipRun::afterFailedCommit(const DbError &error, SlipRunResult completed)
{
    m_db.rollback();
    m_locked = false; // on a lost connection the server let go of it; on a live one it is released below
    const QString lastStamp = stampNow();
    const int rows = completed.rows;
    const QString lost = error.connectionLost() ? QStringLiteral(" (the connection to the server was lost)") : QString();
    // One connect at most per attempt: a server that cannot be reached now
    // cannot say either, and the user is told what to check.
    bool reconnect = error.connectionLost() || !m_db.isOpen();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (reconnect) {
            try {
                m_db.open(m_db.connectionText());
            } catch (const DbError &) {
                break;
            }
        }
        reconnect = true;
        int count = 0, low = 0, high = 0, ours = 0;
        try {
            QSqlQuery q = m_db.query(SlipSql::setSummary(m_input.unitCode, m_input.productCode, m_values.createdBy,
                                                         m_firstStamp, lastStamp));
            if (!q.next())
                continue;
            count = q.value(0).toInt();
            low = q.value(1).toInt();
            high = q.value(2).toInt();
            ours = q.value(3).toInt();
            m_db.execute(SlipSql::releaseRunLock(m_lockName));
        } catch (const DbError &) {
            continue;
        }
        if (count == rows && (rows == 0 || (low == 1 && high == rows && ours == rows))) {
            completed.detail = QStringLiteral("The reply to saving the slips was lost") + lost
                             + QStringLiteral("; the server holds the new slips.");
            return completed;
        }
        if (count == m_deleted && ours < qMax(rows, 1))
            return failed(QStringLiteral("Slip generation failed while saving the slips") + lost
                              + QStringLiteral("; ") + unchangedText(),
                          error.serverText());
        break;
    }
    const QString saved = rows == 0 ? QStringLiteral("saved, the set is empty")
                                    : QStringLiteral("saved, they are ") + QString::number(rows)
                                          + QStringLiteral(" rows numbered 1 to ") + QString::number(rows)
                                          + QStringLiteral(", created by user ") + m_input.userId
                                          + QStringLiteral(" between ") + m_firstStamp + QStringLiteral(" and ")
                                          + lastStamp;
    return failed(QStringLiteral("Slip generation lost its answer while saving the slips") + lost
                      + QStringLiteral(", and the server could not tell whether they were saved. Check the slips of ")
                      + setText() + QStringLiteral(": ") + saved + QStringLiteral("; otherwise the ")
                      + QString::number(m_deleted) + QStringLiteral(" rows of the previous slips are unchanged."),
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
