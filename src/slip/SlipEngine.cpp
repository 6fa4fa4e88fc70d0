#include "slip/SlipEngine.h"

#include "session/Numbers.h"
#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "db/SqlText.h"
#include "slip/SlipAgentRow.h"
#include "slip/SlipStatements.h"
#include "slip/SlipWriter.h"
#include "slip/WriteAgentSlips.h"

#include <QElapsedTimer>
#include <QHash>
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

// Agent codes compare as the server compares them: letter case and trailing
// blanks make no difference.
QString copiesKey(const QString &serialNo, const QString &agentCode)
{
    QString code = agentCode;
    while (code.endsWith(u' '))
        code.chop(1);
    return serialNo.trimmed() + u'\x1f' + code.toCaseFolded();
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

// A value as GetScalar and the numeric value of its text read it: null is 0.
double scalarValue(const QVariant &v)
{
    return v.isNull() ? 0.0 : numericValue(v.toString());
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
    void readQualifyingCopies(const QList<SlipAgentRow> &agents);
    qint16 qualifyingCopies(const SlipAgentRow &agent);
    QString unchangedText() const
    {
        return QStringLiteral("the previous slips of unit ") + m_input.unitCode + QStringLiteral(" and product ")
             + m_input.productCode + QStringLiteral(" are unchanged.");
    }
    SlipRunResult failed(const QString &message, const QString &detail);

    DbConnection &m_db;
    const SlipRunInput &m_input;
    const SlipProgressCallback &m_progress;
    const SlipRunOptions m_options;
    const RunKind m_kind;

    SlipRunValues m_values;
    QString m_copyTypes;             // bulk: the quoted qualifying copy codes
    QHash<QString, double> m_copySums; // qualifying copies by agent of the current page
    RunStep m_step;
    int m_agents = 0;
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

    SlipRunResult result = runInTransaction();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
}

SlipRunResult SlipRun::runInTransaction()
{
    const QString &U = m_input.unitCode, &P = m_input.productCode;
    const bool bulk = m_kind == RunKind::Bulk;
    SlipWriter writer(m_db, m_options.batchRows);
    try {
        m_step = {QStringLiteral("starting the transaction"), {}};
        m_db.beginTransaction();

        m_step = {QStringLiteral("removing the previous slips"), {}};
        m_db.execute(SlipSql::clearSet(U, P));

        m_step = {QStringLiteral("counting the agents"), {}};
        int count = 0;
        {
            QSqlQuery q = m_db.query(bulk ? SlipSql::bulkCount(U, P, m_input.userType)
                                          : SlipSql::individualCount(U, P, m_input.userType, m_input.agentCodes));
            while (q.next())
                ++count;
        }
        if (count == 0) {
            m_step = {QStringLiteral("saving the empty set"), {}};
            m_db.commit();
            SlipRunResult r;
            r.status = SlipRunStatus::NoRecords;
            r.message = QStringLiteral("No Records Found.   ");
            return r;
        }
        if (m_progress)
            m_progress({0, count, {}, {}});

        // The agents come a page at a time in the statement's own order; the
        // pages are read inside the run's transaction, so they see one state.
        const QString agents = bulk ? SlipSql::bulkAgents(U, P, m_input.userType)
                                    : SlipSql::individualAgents(U, P, m_input.userType, m_input.agentCodes);
        const int pageRows = m_options.agentPageRows;
        int slno = 1;
        int value = 0;
        for (qint64 offset = 0;; offset += pageRows) {
            m_step = {QStringLiteral("reading the agents"), {}};
            QList<SlipAgentRow> page;
            {
                QSqlQuery q = m_db.query(pageRows > 0 ? SlipSql::page(agents, pageRows, offset) : agents);
                SlipAgentReader reader(q);
                while (q.next())
                    page.append(reader.current());
            }
            if (page.isEmpty())
                break;
            if (!m_options.queryCopiesPerAgent) {
                m_step = {QStringLiteral("reading the qualifying copies"), {}};
                readQualifyingCopies(page);
            }
            for (const SlipAgentRow &agent : std::as_const(page)) {
                m_step = {QStringLiteral("writing the slips of agent ") + agent.agentCode, agent.agentCode};
                const qint16 qualifying = qualifyingCopies(agent);
                m_copiesWritten += WriteAgentSlips(m_values, agent, qualifying, slno, writer);
                ++m_agents;
                if (count > value) {
                    ++value;
                    if (m_progress)
                        m_progress({value, count, progressPercentage(value, count), {}});
                }
            }
            if (pageRows <= 0 || page.size() < pageRows)
                break;
        }
        m_step = {QStringLiteral("writing the slips"), {}};
        writer.flush();
        m_step = {QStringLiteral("saving the slips"), {}};
        m_db.commit();
    } catch (const SlipWriteError &e) {
        m_db.rollback();
        return failed((e.agentCode().isEmpty() ? QStringLiteral("Slip generation failed while writing the slips")
                                               : QStringLiteral("Slip generation failed while writing the slips of agent ")
                                                     + e.agentCode())
                          + (e.connectionLost() ? QStringLiteral(" (the connection to the server was lost)")
                                                : QString())
                          + QStringLiteral("; ") + unchangedText(),
                      e.serverText());
    } catch (const DbError &e) {
        m_db.rollback();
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

    SlipRunResult r;
    r.status = SlipRunStatus::Completed;
    r.message = QStringLiteral("Slip generation completed !");
    r.caption = QStringLiteral("Message");
    r.agents = m_agents;
    r.rows = writer.rowsWritten();
    r.copies = m_copiesWritten;
    return r;
}

void SlipRun::readQualifyingCopies(const QList<SlipAgentRow> &agents)
{
    const QString &U = m_input.unitCode, &P = m_input.productCode;
    m_copySums.clear();
    QStringList serials;
    serials.reserve(agents.size());
    for (const SlipAgentRow &a : agents)
        serials.append(a.agentSerialNo);
    if (m_kind == RunKind::Bulk) {
        // No qualifying copy type: no agent reaches the threshold.
        if (m_copyTypes.isEmpty())
            return;
        QSqlQuery q = m_db.query(SlipSql::allQualifyingCopies(U, P, m_copyTypes, serials));
        while (q.next())
            m_copySums.insert(copiesKey(q.value(0).toString(), q.value(1).toString()), scalarValue(q.value(2)));
    } else {
        QSqlQuery q = m_db.query(SlipSql::allIndividualQualifyingCopies(U, P, m_input.agentCodes, serials));
        while (q.next()) {
            const QString key = copiesKey(q.value(0).toString(), q.value(1).toString());
            if (!m_copySums.contains(key)) // only the first copy row of the type counts
                m_copySums.insert(key, scalarValue(q.value(2)));
        }
    }
}

qint16 SlipRun::qualifyingCopies(const SlipAgentRow &agent)
{
    const QString &P = m_input.productCode;
    if (m_options.queryCopiesPerAgent) {
        if (m_kind == RunKind::Bulk && m_copyTypes.isEmpty())
            return 0;
        const QString sql = m_kind == RunKind::Bulk
                              ? SlipSql::qualifyingCopies(agent.agentSerialNo, P, agent.agentCode, m_copyTypes)
                              : SlipSql::individualQualifyingCopies(agent.agentSerialNo, P, agent.agentCode);
        return qualifyingValue(numericValue(GetScalar(sql, m_db)), agent.agentCode);
    }
    // An agent without qualifying copy rows has none (the sum over no rows).
    return qualifyingValue(m_copySums.value(copiesKey(agent.agentSerialNo, agent.agentCode), 0.0), agent.agentCode);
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
