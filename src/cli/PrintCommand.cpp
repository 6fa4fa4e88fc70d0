/*
 * Runs one print of the slip windows from the command line: it checks the options, opens a
 * session, calls the print routine chosen by --layout and sends the resulting report to a PDF, a
 * print queue, or both. All option checks that need no database run before the session opens, so a
 * bad command line is refused without a login. Without --printer the report goes straight to
 * writePdf. With --printer the queue is looked up first, the pages are drawn once into a memory
 * buffer on that queue's paper, and the same bytes are written as the PDF and sent as the job.
 * writePdf handles the three --pdf forms: standard output, a folder, or a named file.
 */
#include "cli/PrintCommand.h"

#include "session/Formats.h"
#include "session/mdlOrvanta.h"
#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "reports/PrintQueue.h"
#include "reports/PrintRoutines.h"
#include "reports/ReportLayout.h"
#include "reports/ReportRenderer.h"
#include "slip/SlipWindowQueries.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <unistd.h>

namespace {
// Joined with kExitStatus by commandDescription for --help. The layout names listed here must
// match kLayouts and the dispatch in runPrint.
const char *const kWhat =
    "Prints the slips or the trip sheet of a unit and product into a PDF file or on a printer, from the\n"
    "slips the last generation wrote, exactly as the slip windows print them:\n"
    "  malayalam   Malayalam slips of a vehicle (--vehicle required for DLY)\n"
    "  blank       blank slips of a vehicle, or of every vehicle without --vehicle (not for DLY)\n"
    "  english     English slips of a vehicle (--vehicle required)\n"
    "  trip        route-wise trip sheet of a vehicle (--vehicle required)\n"
    "  individual  the slips of the last individual run\n"
    "  manifest    every vehicle's load with totals, the dispatch manifest (no vehicle needed)\n"
    "The slip date defaults to tomorrow (today for FSH), as in the slip windows.\n"
    "--pdf FILE writes exactly FILE; --pdf DIR/ (an existing folder, or a path ending in /) writes into\n"
    "that folder under what the file holds, e.g. \"Slips DLY KTV04 2026-12-13.pdf\", and prints the path.\n"
    "The file is replaced only when the new one is complete, keeping its owner, group and mode.\n"
    "--pdf - writes the PDF to standard output (and the line about it to standard error).\n"
    "--printer QUEUE (or default, for the default destination) draws the pages on the paper of that queue of\n"
    "CUPS, sends them as one copy and prints the job number; with --pdf as well, the file written is the\n"
    "job printed.\n"
    "The print system has [Printing] WaitSeconds (default 30) to answer each request.";
const char *const kExitStatus =
    "Exit status: 0 PDF written and job queued; 1 no records found or an input refused; 2 login, database,\n"
    "file or printer failure (a queue that is missing or refuses the job among them).";

// The only accepted values of --layout; any other value ends with ExitRefused before login. The
// order only affects the help and usage text, which join these with '|'.
const QStringList kLayouts = {QStringLiteral("malayalam"), QStringLiteral("blank"), QStringLiteral("english"),
                              QStringLiteral("trip"), QStringLiteral("individual"), QStringLiteral("manifest")};

// Writes the report as --pdf says: a file, a folder to put it in, or "-"
// for standard output; from the pages already drawn when there are any.
int writePdf(const ReportLayout &report, const std::optional<QByteArray> &drawn, QString file, QTextStream &out,
             QTextStream &err)
{
    // Reports the title, row count and page count. The caller picks the stream, so the line goes
    // to err when the PDF itself is on standard output.
    const auto written = [&](QTextStream &to, const QString &where) {
        to << QStringLiteral("%1: %2, %3 written to %4")
                  .arg(report.title(), Formats::counted(report.records().rowCount(), QStringLiteral("row")),
                       Formats::counted(report.pageCount(), QStringLiteral("page")), where)
           << Qt::endl;
    };
    QString error;
    if (file == QLatin1String("-")) {
        // Flushes text already buffered in out first, so none of it lands in the middle of the PDF
        // bytes written straight to the same descriptor.
        out.flush();
        QFile standardOutput;
        // The descriptor is opened with DontCloseHandle, so stdout stays open when standardOutput
        // goes away. Pages already drawn must be written in full and flushed. Otherwise the
        // renderer draws straight into the device and fills error if it fails.
        const bool done = standardOutput.open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
                          && (drawn ? standardOutput.write(*drawn) == drawn->size() && standardOutput.flush()
                                    : ReportRenderer::writePdf(report, standardOutput, &error));
        if (!done) {
            // error stays empty when the failure came from the device itself (open, short write or
            // flush), so the device's own message is shown instead.
            err << "The PDF could not be written to standard output: "
                << (error.isEmpty() ? standardOutput.errorString() : error) << Qt::endl;
            return ExitFailed;
        }
        written(err, QStringLiteral("standard output"));
        return ExitCompleted;
    }
    // A folder takes the file under the name of what it holds.
    if (file.endsWith(u'/') || QFileInfo(file).isDir()) {
        // mkpath also succeeds when the folder already exists. A path ending in '/' that does not
        // exist yet is created, together with its parents.
        if (!QDir().mkpath(file)) {
            err << "The folder " << QDir::toNativeSeparators(file) << " could not be created." << Qt::endl;
            return ExitFailed;
        }
        // The file name is built from the report by pdfFileName, so each vehicle or layout gets
        // its own file in the folder.
        file = QDir(file).filePath(ReportRenderer::pdfFileName(report));
    }
    // Drawn bytes are exported as they are, so the file holds exactly the job sent to the queue.
    // Both overloads put their reason in error.
    if (!(drawn ? ReportRenderer::exportPdf(*drawn, file, &error) : ReportRenderer::exportPdf(report, file, &error))) {
        err << error << Qt::endl;
        return ExitFailed;
    }
    written(out, QDir::toNativeSeparators(file));
    return ExitCompleted;
}
} // namespace

int runPrint(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(commandDescription(kWhat, kExitStatus));
    // addCommonOptions returns only the product option. The unit, user and server options it adds
    // are read later by session.open from the same parser.
    const QCommandLineOption product = addCommonOptions(parser);
    const QCommandLineOption layout({QStringLiteral("layout")}, QStringLiteral("What to print: %1.").arg(kLayouts.join(u'|')),
                                    QStringLiteral("KIND"));
    const QCommandLineOption vehicle({QStringLiteral("vehicle")},
                                     QStringLiteral("Vehicle code (a code of blanks only is used as given)."),
                                     QStringLiteral("CODE"));
    const QCommandLineOption date = slipDateOption();
    const QCommandLineOption pdf({QStringLiteral("pdf")},
                                 QStringLiteral("The PDF file to write, a folder to write it into, or - for "
                                                "standard output."),
                                 QStringLiteral("FILE|DIR/|-"));
    const QCommandLineOption printer({QStringLiteral("printer")},
                                     QStringLiteral("The print queue to print one copy on; default for the default "
                                                    "destination."),
                                     QStringLiteral("QUEUE|default"));
    parser.addOption(layout);
    parser.addOption(vehicle);
    parser.addOption(date);
    parser.addOption(pdf);
    parser.addOption(printer);

    // A value means the command ends here, for example after --help or a parse error, and the
    // value is the exit status.
    if (const auto done = parseArguments(parser, QStringLiteral("print"),
                                         QStringLiteral("--unit U --product P --layout ") + kLayouts.join(u'|')
                                             + QStringLiteral(" [--vehicle CODE] [--date yyyy-mm-dd] --pdf FILE|DIR/|- "
                                                              "and/or --printer QUEUE|default "
                                                              "--user NAME ")
                                             + CliSession::serverOptionsUsage(),
                                         arguments, out, err))
        return *done;
    const QString kind = parser.value(layout);
    if (!kLayouts.contains(kind)) {
        err << "--layout must be one of " << kLayouts.join(u',') << "." << Qt::endl;
        return ExitRefused;
    }
    if (parser.value(product).isEmpty()) {
        err << "--product is required." << Qt::endl;
        return ExitRefused;
    }
    // At least one destination is required; both may be given together.
    if (parser.value(pdf).isEmpty() && !parser.isSet(printer)) {
        err << "--pdf or --printer is required: where the print goes." << Qt::endl;
        return ExitRefused;
    }
    QDate slipDate;
    // Both helpers write their own message to err, so only the exit status is chosen here.
    if (!printerNamed(parser, printer, err) || !readSlipDate(parser, date, &slipDate, err))
        return ExitRefused;
    // The window prints a trip sheet for an empty vehicle box and finds
    // nothing; here a missing --vehicle is a mistake worth naming.
    if (kind == QLatin1String("trip") && !parser.isSet(vehicle)) {
        err << "The trip sheet is printed for one vehicle: give --vehicle CODE." << Qt::endl;
        return ExitRefused;
    }

    TypedCodes typed;
    typed.productCode = parser.value(product);
    typed.vehicleCode = parser.value(vehicle);
    CliSession session;
    if (const int refused = session.open(parser, typed, err))
        return refused;
    SetShortDateFormat();

    // Fields are taken from session.codes() rather than the typed strings, because the session
    // opens from those strings and the print uses its codes.
    SlipPrintInput in;
    in.unitCode = session.codes().unitCode;
    in.productCode = session.codes().productCode;
    in.vehicleCode = session.codes().vehicleCode;
    // The name the vehicle lookup would have put beside the code.
    in.vehicleName = session.vehicleName();
    in.blank = kind == QLatin1String("blank");
    // With no --date, slipDate is invalid and defaultSlipDate picks the date from the product: per
    // the help text, tomorrow, or today for FSH.
    in.slipDate = slipDate.isValid() ? slipDate : defaultSlipDate(in.productCode, QDate::currentDate());
    in.productLabel = in.productCode;

    PrintOutcome outcome;
    // "malayalam" and "blank" both fall through to printSlipsClicked, which tells them apart by
    // in.blank. "individual" gets no vehicle at all.
    if (kind == QLatin1String("english"))
        outcome = printEnglishSlipsClicked(session.db(), in);
    else if (kind == QLatin1String("trip"))
        outcome = printTripSheetClicked(session.db(), in);
    else if (kind == QLatin1String("manifest"))
        outcome = printManifestClicked(session.db(), in);
    else if (kind == QLatin1String("individual"))
        outcome = printIndividualSlipsClicked(session.db(), {in.unitCode, in.productCode, in.slipDate, in.productLabel});
    else
        outcome = printSlipsClicked(session.db(), in);

    // When printEnded returns a status the command stops with it. Otherwise outcome.report is
    // dereferenced next, so printEnded must end every outcome that carries no report.
    if (const std::optional<int> ended = session.printEnded(outcome, err))
        return *ended;
    const ReportLayout &report = *outcome.report;
    if (!parser.isSet(printer))
        return writePdf(report, std::nullopt, parser.value(pdf), out, err);

    // The queue first, for its paper: the pages are drawn once, on it, so
    // the file written is the job printed.
    QueueJob job;
    job.title = report.title();
    // find receives &job, so when it returns null and nothing is sent, the result depends on
    // job.queued() as find left it. The pages are then drawn on a default QPageSize.
    const std::unique_ptr<PrintQueue::Destination> destination =
        PrintQueue::Destination::find(parser.value(printer), PrintQueue::waitSeconds(), &job);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    // Drawn into memory once, so the file and the job come from the same bytes.
    if (!ReportRenderer::writePdf(report, buffer, &error, {}, destination ? destination->paper() : QPageSize())) {
        err << report.title() << " could not be drawn: " << error << Qt::endl;
        return ExitFailed;
    }
    int status = ExitCompleted;
    // The PDF is written before the job is sent, so the file exists even if the queue refuses. Its
    // status is kept unless the job is not queued, which turns the result into ExitFailed.
    if (parser.isSet(pdf))
        status = writePdf(report, buffer.data(), parser.value(pdf), out, err);
    if (destination)
        job = destination->send(buffer.data(), report.title());
    // Standard output may be the PDF itself.
    QTextStream &to = !job.queued() || parser.value(pdf) == QLatin1String("-") ? err : out;
    to << job.sentence() << Qt::endl;
    return job.queued() ? status : ExitFailed;
}
