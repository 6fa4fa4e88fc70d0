/*
 * Runs the night command. It checks the options and layouts, makes sure the dated output folder
 * can be written, opens one session and generates the slips. It then reads the vehicles and the
 * dropping points no vehicle carries, and has NightRun produce every print. NightRun reads each
 * print's records on the calling thread, starts drawing its PDF on a thread pool, and holds a
 * bounded deque whose front print is written to disk, and sent to the queue, strictly in order.
 * The counters it keeps while finishing decide the summary lines and the exit code.
 */
#include "cli/NightCommand.h"

#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "cli/GenerateCommand.h"
#include "db/DbError.h"
#include "reports/PrintQueue.h"
#include "reports/PrintRoutines.h"
#include "reports/ReportFonts.h"
#include "reports/ReportLayout.h"
#include "reports/ReportRenderer.h"
#include "reports/UncarriedBundles.h"
#include "session/DbFailure.h"
#include "session/Formats.h"
#include "session/mdlOrvanta.h"
#include "slip/SlipEngine.h"
#include "slip/SlipWindowQueries.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <deque>
#include <future>
#include <memory>

namespace {
const char *const kWhat =
    "The night's work of one unit and product, on one session: generates the slips (as generate does),\n"
    "then writes each vehicle's prints of --layouts into DIR/yyyy-mm-dd/ as PDF files, vehicle by\n"
    "vehicle in the order of the vehicle lookup, its slips before its trip sheet, the dispatch manifest\n"
    "of all vehicles last; with --printer each goes to that CUPS queue too, one copy, drawn on its paper,\n"
    "in that order, as the loading bay takes them. Prints are drawn on every core of the machine while\n"
    "the queue receives them in order. Every dropping point whose bundles no vehicle carries (no vehicle,\n"
    "a vehicle that does not exist or is not the unit's for the product, a dropping point that does not\n"
    "exist) is named with its agents, bundles and copies. A print system that does not answer within\n"
    "[Printing] WaitSeconds is not asked again that night: the remaining prints are PDF files only.\n"
    "--layouts takes any of malayalam, english, blank, trip, manifest (default \"malayalam english trip\").\n"
    "The slip date is tomorrow (today for FSH) unless --date gives it.";
const char *const kExitStatus =
    "Exit status: 0 every print written (and sent); 1 an input refused, no agent, or nothing to print;\n"
    "2 a login, database, file or printer failure (each print not written or not sent is named; the\n"
    "others are still written and sent); 3 done, but bundles that no vehicle carries (each such dropping\n"
    "point is named).";

// The names --layouts accepts; the order here is only the order shown in help and errors, not the
// print order.
const QStringList kLayouts = {QStringLiteral("malayalam"), QStringLiteral("english"), QStringLiteral("blank"),
                              QStringLiteral("trip"), QStringLiteral("manifest")};

// The pages of one print, drawn away from the thread that reads and sends.
struct Drawn
{
    // When ok is false, error says why and pdf is not used.
    bool ok = false;
    QByteArray pdf;
    QString error;
};

// One print of the night: what it is for, what its statement found, and its
// pages once drawn.
struct NightPrint
{
    QString what; // "Vehicle 'V1' (Kottayam Van)", "The manifest"
    QString layout;
    PrintOutcome outcome;
    // Set only when outcome.status is Ready; finish() calls get() only in that case, and only
    // once.
    std::future<Drawn> drawn;
};

// The prints of one night on one session. runNight sets folder, printer, input, destination and
// lost before run(), and summary() reads the counters that run() left behind.
class NightRun
{
public:
    NightRun(CliSession &session, QTextStream &out, QTextStream &err)
        : m_session(session)
        , m_out(out)
        , m_err(err)
    {
        // One drawing thread per core.
        m_pool.setMaxThreadCount(QThread::idealThreadCount());
    }

    // The dated folder, already made and probed by prepareFolder.
    QString folder;
    // Empty when no printer is used; otherwise the trimmed --printer value.
    QString printer;
    SlipPrintInput input;
    // Null when no printer was named, when find gave none, or once the queue stopped answering;
    // send() then hands back lost instead.
    std::unique_ptr<PrintQueue::Destination> destination;
    QueueJob lost; // why nothing more goes to the queue, once something went wrong

    // The prints in the loading bay's order: read one after another on the
    // session's connection, drawn on every core, written and sent in order.
    void run(const QList<QPair<QString, QString>> &vehicles, const QStringList &vehicleLayouts, bool manifest)
    {
        // Only so many prints wait drawn, so the memory stays small.
        const size_t ahead = size_t(std::max(2, QThread::idealThreadCount() + 1));
        // With 8 cores, ahead is 9: pushing the tenth print finishes the first, so at most nine
        // prints' futures and PDFs are held at once.
        std::deque<NightPrint> pending;
        const auto queue = [&](NightPrint p) {
            pending.push_back(std::move(p));
            while (pending.size() > ahead) {
                // finish() blocks on the front print's drawing, so writes and sends keep the read
                // order while later prints are still drawing.
                finish(pending.front());
                pending.pop_front();
            }
        };
        for (const auto &[code, name] : vehicles) {
            for (const QString &layout : vehicleLayouts) {
                // Each vehicle and layout gets a copy of the shared input with the vehicle filled
                // in; blank uses the same routine as malayalam, with blank set.
                SlipPrintInput in = input;
                in.vehicleCode = code;
                in.vehicleName = name;
                in.blank = layout == QLatin1String("blank");
                queue(read(QStringLiteral("Vehicle '%1' (%2)").arg(code, name), layout, in));
            }
        }
        if (manifest)
            queue(read(QStringLiteral("The manifest"), QStringLiteral("manifest"), input));
        for (; !pending.empty(); pending.pop_front())
            finish(pending.front());
        // Waits for the pool's runnables to return before the run ends.
        m_pool.waitForDone();
    }

    // The lines that close the night, and its exit code.
    int summary(const UncarriedBundles &uncarried)
    {
        m_out << QStringLiteral("%1 written to %2 (%3 without slips, %4 failed).")
                     .arg(Formats::counted(m_written, QStringLiteral("PDF file")), QDir::toNativeSeparators(folder),
                          Formats::counted(m_empty, QStringLiteral("print")))
                     .arg(m_failed)
              << Qt::endl;
        if (!printer.isEmpty()) {
            // The name shown is the queue in use, else the queue named when it was lost, else "the
            // default printer" when --printer named the default, else the name as given.
            const QString where = destination          ? destination->name()
                                  : !lost.queue.isEmpty() ? lost.queue
                                  : PrintQueue::namesDefault(printer) ? QStringLiteral("the default printer")
                                                                      : printer;
            // Five sent out of seven to send gives "5 of 7 prints"; when all went, just the count.
            const QString sent = m_sent == m_toSend ? Formats::counted(m_sent, QStringLiteral("print"))
                                                    : QStringLiteral("%1 of %2").arg(m_sent).arg(
                                                          Formats::counted(m_toSend, QStringLiteral("print")));
            QString line = QStringLiteral("%1 sent to %2.").arg(sent, where);
            // m_stopped and its reason come from the last job the queue accepted, so the note
            // describes the queue as it was at the last send.
            if (m_stopped && m_sent > 0)
                line += QStringLiteral(" Printer %1 is stopped%2: the jobs wait until it is started again.")
                            .arg(where, m_stoppedReason.isEmpty() ? QString()
                                                                  : QStringLiteral(" (%1)").arg(m_stoppedReason));
            m_out << line << Qt::endl;
        }
        // The exit status is chosen by priority: any failed or unsent print gives 2; otherwise
        // bundles no vehicle carries give 3; otherwise, when not one PDF was written, 1.
        int status = ExitCompleted;
        if (m_failed > 0) {
            m_err << QStringLiteral("%1 of the prints failed.").arg(m_failed) << Qt::endl;
            status = ExitFailed;
        }
        if (m_toSend > m_sent) {
            m_err << QStringLiteral("%1 not sent to the printer.")
                         .arg(Formats::counted(m_toSend - m_sent, QStringLiteral("print")))
                  << Qt::endl;
            status = ExitFailed;
        }
        if (!uncarried.isEmpty()) {
            m_err << uncarried.summary() << " They have no slips." << Qt::endl;
            if (status == ExitCompleted)
                status = ExitUncarried;
        }
        if (status == ExitCompleted && m_written == 0) {
            m_err << "No vehicle has slips to print." << Qt::endl;
            status = ExitRefused;
        }
        return status;
    }

private:
    NightPrint read(const QString &what, const QString &layout, const SlipPrintInput &in)
    {
        // Reading runs here, on the calling thread and the session's one connection; only the
        // drawing is handed to the pool.
        NightPrint p{what, layout, {}, {}};
        DbConnection &db = m_session.db();
        if (layout == QLatin1String("english"))
            p.outcome = printEnglishSlipsClicked(db, in);
        else if (layout == QLatin1String("trip"))
            p.outcome = printTripSheetClicked(db, in);
        else if (layout == QLatin1String("manifest"))
            p.outcome = printManifestClicked(db, in);
        else
            p.outcome = printSlipsClicked(db, in);
        // Only a ready outcome gets a drawing; any other status leaves drawn empty, and finish()
        // reports it without waiting.
        if (p.outcome.status == PrintStatus::Ready)
            p.drawn = draw(p.outcome.report);
        return p;
    }

    std::future<Drawn> draw(std::shared_ptr<const ReportLayout> report)
    {
        // The paper is read here on the calling thread, the destination's when there is one and
        // otherwise a default QPageSize, so the task captures only values and the shared report.
        const QPageSize paper = destination ? destination->paper() : QPageSize();
        // The packaged_task is held in a shared_ptr because the callable given to the pool must be
        // copyable, and a packaged_task can only be moved.
        auto task = std::make_shared<std::packaged_task<Drawn()>>([report, paper] {
            Drawn d;
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            // The PDF goes to a memory buffer; the file is written later by finish(), in order.
            d.ok = ReportRenderer::writePdf(*report, buffer, &d.error, {}, paper);
            d.pdf = buffer.data();
            return d;
        });
        std::future<Drawn> drawn = task->get_future();
        m_pool.start([task] { (*task)(); });
        return drawn;
    }

    // Reports one print in read order. Empty and failed outcomes are counted at once; a ready one
    // waits for its drawing, writes the file, then sends it when a printer is set. The line goes
    // to err when either step failed, to out otherwise.
    void finish(NightPrint &p)
    {
        switch (p.outcome.status) {
        case PrintStatus::NoRecords:
        case PrintStatus::NoVehicle:
            ++m_empty;
            m_out << p.what << QStringLiteral(": nothing to print in the %1 layout.").arg(p.layout) << Qt::endl;
            return;
        case PrintStatus::Failed:
            ++m_failed;
            m_session.reportFailure(m_err,
                                    QStringLiteral("%1: the %2 print failed: %3").arg(p.what, p.layout, p.outcome.message),
                                    p.outcome.detail);
            return;
        case PrintStatus::Ready:
            break;
        }
        const ReportLayout &report = *p.outcome.report;
        // Blocks until the pool has drawn this print.
        const Drawn drawn = p.drawn.get();
        if (!drawn.ok) {
            ++m_failed;
            m_err << QStringLiteral("%1 could not be drawn: %2").arg(report.title(), drawn.error) << Qt::endl;
            return;
        }
        const QString file = QDir(folder).filePath(ReportRenderer::pdfFileName(report));
        QString error;
        bool failed = false;
        QString line;
        if (ReportRenderer::exportPdf(drawn.pdf, file, &error)) {
            ++m_written;
            line = QStringLiteral("%1: %2, %3 written to %4.")
                       .arg(report.title(), Formats::counted(report.records().rowCount(), QStringLiteral("row")),
                            Formats::counted(report.pageCount(), QStringLiteral("page")),
                            QDir::toNativeSeparators(file));
        } else {
            ++m_failed;
            failed = true;
            line = error;
        }
        // A print is still sent when its file could not be written, as its PDF bytes are already
        // in memory.
        if (!printer.isEmpty()) {
            const QueueJob job = send(drawn.pdf, report.title());
            line += u' ' + job.sentence();
            failed = failed || !job.queued();
        }
        (failed ? m_err : m_out) << line << Qt::endl;
    }

    // Hands the pages to the queue; once the print system has failed to
    // answer, or the queue could not be used at all, nothing more is tried.
    QueueJob send(const QByteArray &pdf, const QString &title)
    {
        // Counted before the send, so prints that never reach the queue show up in "x of y" and in
        // the not-sent line.
        ++m_toSend;
        if (!destination) {
            // Without a destination, the stored failure is repeated with this print's title and
            // with no job id.
            QueueJob job = lost;
            job.title = title;
            job.jobId = 0;
            job.cancelled = false;
            return job;
        }
        const QueueJob job = destination->send(pdf, title);
        if (job.queued()) {
            ++m_sent;
            m_stopped = job.stopped;
            m_stoppedReason = job.reason;
        } else if (job.outcome == QueueJob::Outcome::NoAnswer || job.outcome == QueueJob::Outcome::Unreachable) {
            lost = job;
            destination.reset();
        }
        return job;
    }

    CliSession &m_session;
    QTextStream &m_out;
    QTextStream &m_err;
    QThreadPool m_pool;
    int m_written = 0;
    int m_empty = 0;
    int m_failed = 0;
    int m_toSend = 0;
    int m_sent = 0;
    bool m_stopped = false;
    QString m_stoppedReason;
};

// The output folder of the slip date, made and tried before anything is
// generated: a run that generates and then cannot write has replaced the
// slips for nothing.
bool prepareFolder(const QString &folder, QTextStream &err)
{
    const QString shown = QDir::toNativeSeparators(folder);
    if (!QDir().mkpath(folder)) {
        err << "Cannot create the folder " << shown << "; nothing generated." << Qt::endl;
        return false;
    }
    // The probe file is removed again when probe goes out of scope, as QTemporaryFile does by
    // default.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".orvanta-night-slips.XXXXXX")));
    if (!probe.open()) {
        err << "Cannot write in the folder " << shown << "; nothing generated." << Qt::endl;
        return false;
    }
    return true;
}

} // namespace

// Everything that can be refused is checked before the session opens; after that, the folder is
// made before generation, and generation comes before any print.
int runNight(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(commandDescription(kWhat, kExitStatus));
    const QCommandLineOption product = addCommonOptions(parser);
    const auto [maxCopies, margin] = bundleOptions();
    const QCommandLineOption output({QStringLiteral("output")},
                                    QStringLiteral("The folder that takes a folder per slip date with the PDF files."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption layouts({QStringLiteral("layouts")},
                                     QStringLiteral("What to print, separated by blanks or commas: %1.")
                                         .arg(kLayouts.join(QStringLiteral(", "))),
                                     QStringLiteral("LIST"));
    const QCommandLineOption date = slipDateOption();
    const QCommandLineOption printer({QStringLiteral("printer")},
                                     QStringLiteral("The print queue that prints each print too, one copy; default "
                                                    "for the default destination."),
                                     QStringLiteral("QUEUE|default"));
    for (const QCommandLineOption &o : {maxCopies, margin, output, layouts, date, printer})
        parser.addOption(o);
    if (const auto done = parseArguments(parser, QStringLiteral("night"),
                                         QStringLiteral("--unit U --product P --max-copies N --margin M --output DIR "
                                                        "[--layouts LIST] [--date yyyy-mm-dd] [--printer QUEUE|default] "
                                                        "--user NAME [--server ADDRESS] [--port PORT]"),
                                         arguments, out, err))
        return *done;
    // An option that is absent or has an empty value is refused by its name, for example "--margin
    // is required."
    for (const QCommandLineOption &o : {product, maxCopies, margin, output}) {
        if (parser.value(o).isEmpty()) {
            err << "--" << o.names().constFirst() << " is required." << Qt::endl;
            return ExitRefused;
        }
    }
    // The order a loading bay takes them: each vehicle's slips, then its
    // trip sheet; the manifest of all vehicles last. A layout named twice
    // prints once.
    QStringList vehicleLayouts;
    bool trip = false, manifest = false;
    // Split on runs of blanks or commas: "trip,malayalam  english" gives trip, malayalam and
    // english, and trip is then moved behind the other two.
    const QString named = parser.isSet(layouts) ? parser.value(layouts) : QStringLiteral("malayalam english trip");
    for (const QString &layout : named.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
        if (!kLayouts.contains(layout)) {
            err << "--layouts: '" << layout << "' is not one of " << kLayouts.join(QStringLiteral(", ")) << "."
                << Qt::endl;
            return ExitRefused;
        }
        if (layout == QLatin1String("trip"))
            trip = true;
        else if (layout == QLatin1String("manifest"))
            manifest = true;
        else if (!vehicleLayouts.contains(layout))
            vehicleLayouts << layout;
    }
    // trip comes last among a vehicle's layouts wherever it was named; manifest is no vehicle
    // layout and is printed once, at the end.
    if (trip)
        vehicleLayouts << QStringLiteral("trip");
    // For example, --layouts "," names nothing and is refused.
    if (vehicleLayouts.isEmpty() && !manifest) {
        err << "--layouts names no layout." << Qt::endl;
        return ExitRefused;
    }
    QDate slipDate;
    // A slipDate still invalid after this is filled in after login, once the product code as
    // stored is known.
    if (!readSlipDate(parser, date, &slipDate, err) || !printerNamed(parser, printer, err))
        return ExitRefused;

    TypedCodes typed;
    typed.productCode = parser.value(product);
    CliSession session;
    // The server is said once, here, whatever follows.
    if (const int refused = session.open(parser, typed, err, false))
        return refused;
    out << "Server: " << session.db().serverInUse() << Qt::endl;
    SetShortDateFormat();
    const QString unit = session.codes().unitCode;
    const QString productCode = session.codes().productCode;
    if (!slipDate.isValid())
        slipDate = defaultSlipDate(productCode, QDate::currentDate());

    NightRun night(session, out, err);
    // The folder under --output is named by the slip date in ISO form, yyyy-mm-dd.
    night.folder = QDir(parser.value(output)).filePath(slipDate.toString(Qt::ISODate));
    if (!prepareFolder(night.folder, err))
        return ExitFailed;

    out << QStringLiteral("Unit %1, product %2, slip date %3: generating the slips.")
               .arg(unit, productCode, slipDate.toString(Qt::ISODate))
        << Qt::endl;
    SlipRunInput run;
    run.unitCode = unit;
    run.productCode = productCode;
    run.userId = session.userId();
    run.userType = session.userType();
    run.maxCopiesText = parser.value(maxCopies);
    run.marginText = parser.value(margin);
    // generateSlips returns 0 only on success, so any other code ends the night before anything is
    // printed.
    if (const int status = generateSlips(session, run, false, out, err)) {
        err << "The slips of unit " << unit << ", product " << productCode << " were not generated; nothing printed."
            << Qt::endl;
        return status;
    }

    QList<QPair<QString, QString>> vehicles;
    QStringList vehicleCodes;
    UncarriedBundles uncarried;
    try {
        // The first two columns of each row are taken as the vehicle's code and name; the codes
        // are collected for readUncarriedBundles.
        QSqlQuery rows = session.db().query(vehicleLookupQuery(unit, productCode));
        while (rows.next()) {
            vehicles.append({rows.value(0).toString(), rows.value(1).toString()});
            vehicleCodes << vehicles.last().first;
        }
        uncarried = readUncarriedBundles(session.db(), unit, productCode, vehicleCodes);
    } catch (const DbError &e) {
        err << "The vehicles and their dropping points could not be read; nothing printed." << Qt::endl
            << failureDetails(e);
        return ExitFailed;
    }
    // No vehicle is only reported here; the night goes on to the manifest and the summary, which
    // gives exit 1 when nothing is written.
    if (vehicles.isEmpty())
        err << "No vehicle for unit " << unit << " and product " << productCode << "." << Qt::endl;
    for (const UncarriedDrop &drop : uncarried.drops)
        err << drop.sentence(unit, productCode) << Qt::endl;

    night.input.unitCode = unit;
    night.input.productCode = productCode;
    night.input.productLabel = productCode;
    night.input.slipDate = slipDate;
    if (parser.isSet(printer)) {
        night.printer = parser.value(printer).trimmed();
        // The queue is asked once for its paper, so every print is drawn on it.
        night.lost.title = QStringLiteral("The night's prints");
        // find gets the wait bound of [Printing] WaitSeconds and may leave its reason in lost,
        // which send() then hands back for each print.
        night.destination = PrintQueue::Destination::find(night.printer, PrintQueue::waitSeconds(), &night.lost);
    }
    // The faces are looked up once, before the drawing threads need them.
    ReportFonts::malayalamFamily();
    ReportFonts::latinFamily();
    // The prints are made in order, and summary() then turns the counters and the uncarried
    // bundles into the exit code.
    night.run(vehicles, vehicleLayouts, manifest);
    return night.summary(uncarried);
}
