/*
 * Turns one agent's row into slip records. It settles the agent's copies, splits them into
 * bundles, and builds one record per bundle from the run's fixed values, the current local date
 * and time, and the next serial from the caller's counter. Each record goes to the SlipWriter.
 * agentSlipRows counts the same rows from the same copy and bundle calls without writing anything.
 */
#include "slip/WriteAgentSlips.h"

#include "session/Formats.h"
#include "session/Numbers.h"
#include "slip/BundleSplit.h"
#include "slip/SlipAgentRow.h"
#include "slip/SlipWriter.h"

#include <QDateTime>

#include <string>

namespace {
// The date and time texts of this moment. Turning the clock into local
// time looks the time zone up each call, so the texts are made again only
// when the second changes.
struct CreatedStamp
{
    QString date;
    QString time;
};

const CreatedStamp &createdStampNow()
{
    // The cache is per thread, so runs on different threads never share the texts. The -1 forces
    // the first call to build them.
    thread_local qint64 second = -1;
    thread_local CreatedStamp stamp;
    const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (now != second) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(now);
        stamp.date = Formats::slipCreatedDate(local.date());
        stamp.time = Formats::timeText(local.time());
        second = now;
    }
    return stamp;
}
} // namespace

int agentSlipRows(const SlipRunValues &run, const SlipAgentRow &agent, qint16 qualifyingCopies)
{
    const qint16 copies = agentCopies(agent.agentCopy, qualifyingCopies, run.bonusThreshold);
    // There is at least one row, even when bundleCount gives none.
    return qMax(1, int(bundleCount(copies, run.maxCopies, run.margin)));
}

int WriteAgentSlips(const SlipRunValues &run, const SlipAgentRow &agent, qint16 qualifyingCopies, int &slno,
                    SlipWriter &writer)
{
    const qint16 copies = agentCopies(agent.agentCopy, qualifyingCopies, run.bonusThreshold);
    const QList<Bundle> bundles = splitBundles(copies, run.maxCopies, run.margin);
    // The check runs before any row reaches the writer. With slno 98, three bundles and mostRows
    // 99, the rows would be numbered 98, 99 and 100, so it throws.
    if (slno + bundles.size() - 1 > run.mostRows)
        throw RangeError("the run has more than " + std::to_string(run.mostRows)
                         + " slip rows, the most one set can number");

    for (const Bundle &b : bundles) {
        SlipRecord r;
        r.unitCode = run.unitCode;
        r.productCode = run.productCode;
        r.agentCode = agent.agentCode;
        r.agentName = agent.name;
        r.agentLoc = agent.location;
        r.agentDroppingPoint = agent.droppingPoint;
        r.agentRoute = agent.route;
        r.currentCopies = b.currentCopies;
        r.maxCopies = copies;
        r.currentBundle = b.number;
        r.maxBundles = b.count;
        r.createdBy = run.createdBy;
        // The stamp is taken for each bundle, so one agent's rows can differ by a second when the
        // clock turns between them.
        const CreatedStamp &now = createdStampNow();
        r.createdDate = now.date;
        r.createdTime = now.time;
        r.slno = slno++;
        r.agentDropCode = agent.dropCode;
        r.malayalam = agent.malayalam;
        writer.add(r);
    }
    return copies;
}
