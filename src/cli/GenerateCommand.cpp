/*
 * Parses the generate command's options, opens a session with the typed product and agent codes,
 * and hands the resolved codes to generateSlips. generateSlips takes a session that is already
 * open and a filled SlipRunInput, so another command can run the same generation. It runs the slip
 * engine with a progress callback that writes waits and notices to err and draws the bar. It then
 * turns the engine's result into lines on out or err and an exit code.
 */
#include "cli/GenerateCommand.h"

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/CliTerminal.h"
#include "session/Formats.h"
#include "slip/SlipEngine.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace {
const char *const kWhat =
    "Generates the bundle slips of a unit and product: every qualifying agent, or with --agents only the\n"
    "listed agents. The unit and product's previous slips are replaced in one transaction.";
const char *const kExitStatus =
    "Exit status: 0 slips generated; 1 no agent found or an input refused; 2 login or database failure.";
} // namespace

// Returned as a pair so that every command that generates adds the same two options with the same
// texts.
std::pair<QCommandLineOption, QCommandLineOption> bundleOptions()
{
    return {QCommandLineOption({QStringLiteral("max-copies")}, QStringLiteral("Maximum copies in one bundle."),
                               QStringLiteral("N")),
            QCommandLineOption({QStringLiteral("margin")},
                               QStringLiteral("Margin copies that may ride in the last full bundle."),
                               QStringLiteral("M"))};
}

int runGenerate(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(commandDescription(kWhat, kExitStatus));
    const QCommandLineOption product = addCommonOptions(parser);
    const auto [maxCopies, margin] = bundleOptions();
    const QCommandLineOption agents({QStringLiteral("agents")},
                                    QStringLiteral("Only these agents (comma-separated codes)."),
                                    QStringLiteral("CODE,CODE..."));
    parser.addOption(maxCopies);
    parser.addOption(margin);
    parser.addOption(agents);

    // A value here means the command is already over, with that exit code; nothing means the
    // arguments parsed and the run goes on.
    if (const auto done = parseArguments(parser, QStringLiteral("generate"),
                                         QStringLiteral("--unit U --product P --max-copies N --margin M "
                                                        "[--agents CODE,CODE...] --user NAME ")
                                             + CliSession::serverOptionsUsage(),
                                         arguments, out, err))
        return *done;

    TypedCodes typed;
    typed.productCode = parser.value(product);
    // The choice follows whether --agents is given, not how many codes survive, so --agents with
    // only commas still picks the individual run with an empty code list.
    const bool individual = parser.isSet(agents);
    // Empty pieces and blank codes are dropped and each code is trimmed: " A1, ,B2" gives A1 and
    // B2.
    for (const QString &code : parser.value(agents).split(u',', Qt::SkipEmptyParts))
        if (!code.trimmed().isEmpty())
            typed.agentCodes << code.trimmed();

    CliSession session;
    // open returns 0 only when the session is ready; any other value is already the exit code, and
    // its message has been printed.
    if (const int refused = session.open(parser, typed, err))
        return refused;

    SlipRunInput input;
    // The codes come from the session as the server stores them, not as they were typed.
    input.unitCode = session.codes().unitCode;
    input.productCode = session.codes().productCode;
    input.userId = session.userId();
    input.userType = session.userType();
    input.maxCopiesText = parser.value(maxCopies);
    input.marginText = parser.value(margin);
    input.agentCodes = session.codes().agentCodes;
    return generateSlips(session, input, individual, out, err);
}

int generateSlips(CliSession &session, const SlipRunInput &input, bool individual, QTextStream &out, QTextStream &err)
{
    CliTerminal::ProgressBar bar(CliTerminal::stderrIsTerminal());
    QString waitingFor;
    // Called for each progress report of the engine. The bar is finished before any text line, so
    // that a line never lands in the middle of a half-drawn bar.
    const SlipProgressCallback progress = [&](const SlipProgress &p) {
        // What the run waits for goes on a line of its own, once.
        if (p.waitingFor != waitingFor) {
            waitingFor = p.waitingFor;
            if (!waitingFor.isEmpty()) {
                bar.finish();
                err << lockWaitingText(waitingFor, session.db().waitBounds()) << Qt::endl;
            }
        }
        if (!p.notice.isEmpty()) {
            bar.finish();
            err << p.notice << Qt::endl;
        }
        bar.show(p.value, p.maximum, p.percentageText);
    };
    const SlipRunResult r = individual ? GenerateIndividualSlips(session.db(), input, progress)
                                       : GenerateSlips(session.db(), input, progress);
    // Ends the bar's line before the result is written.
    bar.finish();

    switch (r.status) {
    case SlipRunStatus::Completed:
        out << r.message << Qt::endl;
        // One row of circ_slip is one bundle.
        out << QStringLiteral("Unit %1, product %2: %3, %4, %5, %6 seconds")
                   .arg(input.unitCode, input.productCode, Formats::counted(r.agents, QStringLiteral("agent")),
                        Formats::counted(r.rows, QStringLiteral("bundle")),
                        Formats::counted(qint64(r.copies), QStringLiteral("copy"), QStringLiteral("copies")))
                   .arg(r.seconds, 0, 'f', 2)
            << Qt::endl;
        // Saved, but known only from asking the server after the reply to
        // the COMMIT was lost.
        if (!r.detail.isEmpty())
            err << r.detail << Qt::endl;
        return ExitCompleted;
    // No agent found and a refused input both give exit 1; only Failed falls through to the
    // session's failure report and exit 2.
    case SlipRunStatus::NoRecords:
    case SlipRunStatus::Refused:
        err << r.message << Qt::endl;
        return ExitRefused;
    case SlipRunStatus::Failed:
        break;
    }
    session.reportFailure(err, r.message, r.detail);
    return ExitFailed;
}
