#pragma once

#include "slip/SlipNumbering.h"

#include <QString>

struct SlipAgentRow;
class SlipWriter;

// The values fixed for a whole run.
struct SlipRunValues
{
    QString unitCode;
    QString productCode;
    double createdBy = 0;       // numeric value of the user id
    double bonusThreshold = 0;  // product_bonus_copy
    double maxCopies = 0;       // as entered
    double margin = 0;
    qint64 mostRows = SlipNumbering::kSixteenBitRows; // the set's serial numbers run at most this far
};

// How many slip rows the agent gets (at least one). Throws RangeError as
// WriteAgentSlips does.
int agentSlipRows(const SlipRunValues &run, const SlipAgentRow &agent, qint16 qualifyingCopies);

// The agent's slips: settles its copies (bonus copy included), splits them
// into bundles and hands one row per bundle to the writer, numbering them
// from slno on. Returns the agent's copies. Throws RangeError for a value
// past the 16-bit limits (copies, bundles) or a number past run.mostRows
// before handing any row of the agent on.
int WriteAgentSlips(const SlipRunValues &run, const SlipAgentRow &agent, qint16 qualifyingCopies, int &slno,
                    SlipWriter &writer);
