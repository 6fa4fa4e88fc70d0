/*
 * Turns an agent's copy figure into a 16-bit count, with an optional bonus copy, then splits that
 * count into bundles of a maximum size. agentCopies feeds splitBundles, which takes its bundle
 * count from bundleCount. Each range failure is a RangeError whose sentence names the value.
 */
#include "slip/BundleSplit.h"

#include "session/Numbers.h"
#include "db/SqlText.h"

#include <cmath>
#include <cstdint>

namespace {
// what names the value and ends in its verb: "the agent's copies are".
qint16 checked16(double value, const char *what)
{
    try {
        return toInt16(value);
    } catch (const RangeError &) {
        QString text = QString::fromUtf8(what);
        // The last space of what takes the value: "the agent's copies are" with 40000 becomes "the
        // agent's copies (40000) are outside the 16-bit range…".
        text.replace(text.lastIndexOf(u' '), 1, QStringLiteral(" (") + sqlNumber(value) + QStringLiteral(") "));
        throw RangeError((text + QStringLiteral(" outside the 16-bit range -32768 to 32767")).toStdString());
    }
}
} // namespace

qint16 agentCopies(double agentCopy, qint16 qualifyingCopies, double bonusThreshold)
{
    qint16 copies = checked16(agentCopy, "the agent's copies are");
    // A threshold of 0 or below turns the bonus off; qualifying copies 50 against threshold 50
    // earn it.
    if (bonusThreshold > 0 && qualifyingCopies >= bonusThreshold)
        copies = checked16(double(copies) + 1.0, "the agent's copies with the bonus copy are");
    return copies;
}

qint16 bundleCount(qint16 copies, double maxCopies, double margin)
{
    const double quotient = double(copies) / maxCopies;
    // The whole bundles use maxCopies unrounded, while the remainder below uses the rounded
    // divisor.
    const double full = std::floor(quotient);
    const std::int32_t divisor = toInt32(maxCopies);
    if (divisor == 0)
        throw RangeError("the maximum copies in a bundle round to 0");
    // C++ % truncates, so the remainder takes the sign of copies.
    const std::int32_t remainder = toInt32(copies) % divisor;
    // Strictly above the margin: copies 23, max 10, margin 2 leaves remainder 3, giving 2 + 1 = 3
    // bundles; with margin 3 it stays 2.
    const int extra = margin < remainder ? 1 : 0;
    return checked16(full + extra, "the agent's number of bundles is");
}

QList<Bundle> splitBundles(qint16 copies, double maxCopies, double margin)
{
    const qint16 n = bundleCount(copies, maxCopies, margin);
    // Zero or negative counts also give one bundle holding every copy.
    if (n <= 1)
        return {Bundle{double(copies), 1, 1}};
    QList<Bundle> bundles;
    bundles.reserve(n);
    for (int i = 1; i < n; ++i)
        bundles.append(Bundle{maxCopies, i, n});
    // The last bundle takes the rest, so it may exceed the maximum: copies 23, max 10, margin 5
    // give n = 2 and bundles of 10 and 13.
    bundles.append(Bundle{double(copies) - double(n - 1) * maxCopies, n, n});
    return bundles;
}
