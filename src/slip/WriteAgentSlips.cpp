#include "slip/WriteAgentSlips.h"

#include "app/Formats.h"
#include "app/Numbers.h"
#include "slip/BundleSplit.h"
#include "slip/SlipAgentRow.h"
#include "slip/SlipWriter.h"

#include <QDateTime>

int WriteAgentSlips(const SlipRunValues &run, const SlipAgentRow &agent, qint16 qualifyingCopies, int &slno,
                    SlipWriter &writer)
{
    const qint16 copies = agentCopies(agent.agentCopy, qualifyingCopies, run.bonusThreshold);
    const QList<Bundle> bundles = splitBundles(copies, run.maxCopies, run.margin);
    if (slno + bundles.size() - 1 > 32767)
        throw RangeError("the run has more than 32767 slip rows, the most one set can number");

    const bool malayalam = agent.malayalam();
    for (const Bundle &b : bundles) {
        SlipRecord r;
        r.unitCode = run.unitCode;
        r.productCode = run.productCode;
        r.agentCode = agent.agentCode;
        r.agentName = malayalam ? agent.agentMalName : agent.agentName;
        r.agentLoc = malayalam ? agent.agentMalLoc : agent.agentLocation;
        r.agentDroppingPoint = malayalam ? agent.dropMalDropPoint : agent.dropName;
        r.agentRoute = agent.editionName;
        r.currentCopies = b.currentCopies;
        r.maxCopies = copies;
        r.currentBundle = b.number;
        r.maxBundles = b.count;
        r.createdBy = run.createdBy;
        const QDateTime now = QDateTime::currentDateTime();
        r.createdDate = Formats::slipCreatedDate(now.date());
        r.createdTime = Formats::timeText(now.time());
        r.slno = slno++;
        r.agentDropCode = agent.agentDropCode;
        r.malayalam = malayalam;
        writer.add(r);
    }
    return copies;
}
