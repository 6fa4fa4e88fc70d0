#pragma once

#include <QList>
#include <QtGlobal>

// One bundle of an agent's copies.
struct Bundle
{
    double currentCopies = 0; // copies in this bundle; the last may carry a fraction of the maximum
    int number = 1;           // 1 .. count
    int count = 1;            // the agent's number of bundles
};

// The agent's copies: agent_copy rounded half to even, plus one bonus copy
// when the threshold is above 0 and the qualifying copies reach it.
// Throws RangeError past the 16-bit range.
qint16 agentCopies(double agentCopy, qint16 qualifyingCopies, double bonusThreshold);

// The number of bundles n before the single-row rule: the floored quotient
// with the maximum as entered, plus one when the remainder (on the rounded
// 32-bit operands, sign of copies) is strictly above the margin.
// Throws RangeError when n leaves the 16-bit range or maxCopies rounds to 0.
qint16 bundleCount(qint16 copies, double maxCopies, double margin);

// The bundles of one agent: n <= 1 gives one bundle of all copies; otherwise
// n - 1 bundles of the maximum as entered and a last one with the rest.
QList<Bundle> splitBundles(qint16 copies, double maxCopies, double margin);
