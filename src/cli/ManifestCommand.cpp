/*
 * Runs the manifest command. It checks that --product and --csv are given before connecting, opens
 * the session and asks the manifest print routine for its report. Only a report that is ready goes
 * on to be written as CSV. The CSV goes to standard output for "-", else to the named file, which
 * is followed by a summary line on out.
 */
#include "cli/ManifestCommand.h"

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "reports/ManifestCsv.h"
#include "reports/PrintRoutines.h"
#include "reports/ReportLayout.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QTextStream>

namespace {
const char *const kWhat =
    "Writes the dispatch manifest of a unit and product as CSV, from the slips the last generation wrote:\n"
    "one line per vehicle and dropping point, in vehicle code order, then drop priority and drop code,\n"
    "under the header line\n"
    "  vehicle_code,vehicle_name,drop_code,dropping_point,route,agents,bundles,copies\n"
    "UTF-8, lines ending in LF, quoted where needed; no total lines. dropping_point is the English name,\n"
    "else the Malayalam one; route is the route's code; agents counts the distinct agent codes of the\n"
    "dropping point's bundles, bundles its bundle rows, copies the copies in them. Bundles whose dropping\n"
    "point or vehicle no longer exists come last, with empty vehicle fields, so that the lines add up to\n"
    "the whole set. --csv - writes to standard output; a file is replaced only when the new one is\n"
    "complete, and nothing is written when the command fails.";
const char *const kExitStatus =
    "Exit status: 0 CSV written; 1 no records found or an input refused; 2 login, database or file failure.";
} // namespace

int runManifest(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(commandDescription(kWhat, kExitStatus));
    const QCommandLineOption product = addCommonOptions(parser);
    const QCommandLineOption csv({QStringLiteral("csv")}, QStringLiteral("The CSV file to write, - for standard output."),
                                 QStringLiteral("FILE"));
    parser.addOption(csv);
    if (const auto done = parseArguments(parser, QStringLiteral("manifest"),
                                         QStringLiteral("--unit U --product P --csv FILE|- --user NAME ")
                                             + CliSession::serverOptionsUsage(),
                                         arguments, out, err))
        return *done;
    // Both checks come before the session opens, so a missing option costs no connection or login.
    if (parser.value(product).isEmpty()) {
        err << "--product is required." << Qt::endl;
        return ExitRefused;
    }
    if (parser.value(csv).isEmpty()) {
        err << "--csv is required: where the manifest goes." << Qt::endl;
        return ExitRefused;
    }

    TypedCodes typed;
    typed.productCode = parser.value(product);
    CliSession session;
    if (const int refused = session.open(parser, typed, err))
        return refused;

    SlipPrintInput in;
    in.unitCode = session.codes().unitCode;
    in.productCode = session.codes().productCode;
    // The report's label is the product code itself.
    in.productLabel = in.productCode;
    // The slip date given to the print routine is today's.
    in.slipDate = QDate::currentDate();
    const PrintOutcome outcome = printManifestClicked(session.db(), in);
    // When the print ended without a report, printEnded has written its message to err and gives
    // the exit code; otherwise outcome.report is set and can be read.
    if (const std::optional<int> ended = session.printEnded(outcome, err))
        return *ended;
    const ReportRecords &rows = outcome.report->records();
    const QString file = parser.value(csv);
    if (file == QLatin1String("-")) {
        // Every row is read before the first byte goes out.
        out << QString::fromUtf8(ManifestCsv::text(rows));
        out.flush();
        // A failed write to standard output, such as a closed pipe, shows only in the stream
        // status after the flush.
        if (out.status() != QTextStream::Ok) {
            err << "The CSV could not be written to standard output." << Qt::endl;
            return ExitFailed;
        }
        return ExitCompleted;
    }
    QString error;
    // On failure ManifestCsv::write fills error with the message that is shown.
    if (!ManifestCsv::write(rows, file, &error)) {
        err << error << Qt::endl;
        return ExitFailed;
    }
    out << QStringLiteral("Manifest %1 %2: %3 lines written to %4")
               .arg(in.unitCode, in.productCode)
               .arg(rows.rowCount())
               .arg(QDir::toNativeSeparators(file))
        << Qt::endl;
    return ExitCompleted;
}
