/*
 * Turns each print button of the slip windows into a PrintJob and runs it, with no window
 * involved. The *Job functions fill a PrintJob: the statement for the unit, product and vehicle,
 * the layout name, the text objects to set, the caption for messages, and a title. The *Clicked
 * functions refuse some prints without a vehicle, and otherwise hand the job to runPrintJob.
 * runPrintJob reads the rows, builds the layout and returns a PrintOutcome. The caller shows its
 * message, or previews its report when the status is Ready.
 */
#include "reports/PrintRoutines.h"

#include "session/Formats.h"
#include "db/DbConnection.h"
#include "reports/ReportError.h"
#include "reports/ReportLayout.h"
#include "reports/ReportStatements.h"

#include <QSqlQuery>

namespace {

// Every refusal carries status NoVehicle, so the window knows to put the focus on the vehicle box;
// an empty caption leaves the application's title.
PrintOutcome refusal(const QString &text, const QString &caption)
{
    PrintOutcome out;
    out.status = PrintStatus::NoVehicle;
    out.message = text;
    out.caption = caption;
    return out;
}

// The vehicle box counts as empty when it holds nothing but blanks; a tab or
// other white space is part of a code, as in every other box of the program.
bool noVehicle(const QString &code)
{
    // An empty code has no characters and so also counts as no vehicle; "  " is none, while "\t"
    // or " K" is a vehicle.
    for (const QChar c : code)
        if (c != u' ')
            return false;
    return true;
}

// What a print holds: its kind, the product, the vehicle when there is one,
// and the slip date.
QString printTitle(const QString &kind, const QString &product, const QString &vehicle, const QDate &date)
{
    // Product and vehicle are trimmed, so " DLY " and "KTV04 " give "Slips DLY KTV04" followed by
    // the ISO date.
    QStringList parts{kind, product.trimmed()};
    if (!vehicle.trimmed().isEmpty())
        parts << vehicle.trimmed();
    parts << date.toString(Qt::ISODate);
    // Drops any part that came out empty (an empty kind or product, or an invalid date, whose
    // string is empty), so no double blanks appear in the title.
    parts.removeAll(QString());
    return parts.join(u' ');
}

} // namespace

PrintJob malayalamSlipsJob(const SlipPrintInput &in)
{
    // Flash and every other product share the frmRptDaily layout, so both statements must return
    // the nine fla_slip columns in the same order.
    PrintJob job;
    // The flash edition has its own form; every other product, including
    // ones without a form of their own, prints on the daily one.
    job.statement = in.productCode == QLatin1String("FSH")
                        ? ReportStatements::flashSlips(in.unitCode, in.productCode, in.vehicleCode)
                        : ReportStatements::malayalamSlips(in.unitCode, in.productCode, in.vehicleCode);
    job.layout = QStringLiteral("frmRptDaily");
    // Each object named here must be a text object of the layout, or setText throws and the print
    // fails.
    job.texts = {{QStringLiteral("TxtSlipDate"), Formats::slipPrintDate(in.slipDate)},
                 {QStringLiteral("TxtVehicleName"), in.vehicleName},
                 {QStringLiteral("TxtProductCode"), in.productLabel}};
    job.caption = kSlipOptionsCaption;
    job.title = printTitle(QStringLiteral("Slips"), in.productCode, in.vehicleCode, in.slipDate);
    return job;
}

PrintJob blankSlipsJob(const SlipPrintInput &in)
{
    // A vehicle code of blanks takes the single-vehicle statement, unlike printSlipsClicked's
    // check, which treats blanks as no vehicle.
    PrintJob job;
    // A code of blanks only counts as a vehicle here.
    job.statement = in.vehicleCode.isEmpty()
                        ? ReportStatements::blankSlipsAllVehicles(in.unitCode, in.productCode)
                        : ReportStatements::blankSlips(in.unitCode, in.productCode, in.vehicleCode);
    job.layout = QStringLiteral("frmRptBlankDaily");
    job.texts = {{QStringLiteral("TxtSlipDate"), Formats::slipPrintDate(in.slipDate)}};
    job.caption = kSlipOptionsCaption;
    job.title = printTitle(QStringLiteral("Blank slips"), in.productCode, in.vehicleCode, in.slipDate);
    return job;
}

PrintJob englishSlipsJob(const SlipPrintInput &in)
{
    PrintJob job;
    job.statement = ReportStatements::englishSlips(in.unitCode, in.productCode, in.vehicleCode);
    job.layout = QStringLiteral("frmRptDailyEng");
    job.texts = {{QStringLiteral("TxtSlipDate"), Formats::slipPrintDate(in.slipDate)}};
    job.caption = kSlipOptionsCaption;
    job.title = printTitle(QStringLiteral("English slips"), in.productCode, in.vehicleCode, in.slipDate);
    return job;
}

PrintJob tripSheetJob(const SlipPrintInput &in)
{
    PrintJob job;
    job.statement = ReportStatements::tripSheet(in.unitCode, in.productCode, in.vehicleCode);
    job.layout = QStringLiteral("flaroutewise");
    // The trip sheet sets TxtTripDate with the short date format rather than the slip print date.
    job.texts = {{QStringLiteral("TxtTripDate"), Formats::shortDate(in.slipDate)}};
    job.caption = kSlipOptionsCaption;
    job.title = printTitle(QStringLiteral("Trip sheet"), in.productCode, in.vehicleCode, in.slipDate);
    return job;
}

PrintJob individualSlipsJob(const IndividualPrintInput &in)
{
    PrintJob job;
    // Flash has its own form; daily, weekly and the products without one
    // print on the daily form.
    job.statement = in.productCode == QLatin1String("FSH")
                        ? ReportStatements::individualFlashSlips(in.unitCode, in.productCode)
                        : ReportStatements::individualSlips(in.unitCode, in.productCode);
    job.layout = QStringLiteral("frmRptDaily");
    // The vehicle name is set to an empty string, so the shared daily form shows no vehicle for
    // individual slips.
    job.texts = {{QStringLiteral("TxtSlipDate"), Formats::slipPrintDate(in.slipDate)},
                 {QStringLiteral("TxtVehicleName"), QString()},
                 {QStringLiteral("TxtProductCode"), in.productLabel}};
    job.caption = kIndividualSlipCaption;
    job.title = printTitle(QStringLiteral("Individual slips"), in.productCode, QString(), in.slipDate);
    return job;
}

PrintJob manifestJob(const SlipPrintInput &in)
{
    PrintJob job;
    // Only unit and product reach the statement; the typed vehicle is left out, although the title
    // still omits it explicitly.
    job.statement = ReportStatements::manifest(in.unitCode, in.productCode);
    job.layout = QStringLiteral("flamanifest");
    job.texts = {{QStringLiteral("TxtSlipDate"), Formats::shortDate(in.slipDate)},
                 {QStringLiteral("TxtUnit"), in.unitCode},
                 {QStringLiteral("TxtProduct"), in.productLabel}};
    job.caption = kSlipOptionsCaption;
    job.title = printTitle(QStringLiteral("Manifest"), in.productCode, QString(), in.slipDate);
    return job;
}

PrintOutcome runPrintJob(DbConnection &db, const PrintJob &job)
{
    PrintOutcome out;
    // The statement is kept on every outcome, including refusals of rows and failures, so the
    // window can show what was run.
    out.statement = job.statement;
    try {
        QSqlQuery query = db.query(job.statement);
        // next() moves onto the first row; bind keeps that row rather than skipping it, so the
        // first record is not lost.
        if (!query.next()) {
            out.status = PrintStatus::NoRecords;
            out.message = kNoRecordsText;
            out.caption = job.caption;
            return out;
        }
        // The unique_ptr from create converts to the shared_ptr the outcome holds.
        std::shared_ptr<ReportLayout> report = ReportLayout::create(job.layout);
        if (!report)
            throw ReportError(QStringLiteral("The report %1 does not exist.").arg(job.layout));
        report->bind(query);
        // Texts are set in the job's order; an object the layout lacks throws ReportError, which
        // lands below with the report discarded.
        for (const auto &[object, value] : job.texts)
            report->setText(object, value);
        report->setTitle(job.title);
        out.status = PrintStatus::Ready;
        out.report = std::move(report);
    } catch (const DbError &e) {
        out.status = PrintStatus::Failed;
        out.message = QStringLiteral("The rows to print could not be read from the database.");
        out.icon = MsgIcon::Critical;
        out.caption = job.caption;
        out.detail = e.serverText();
    } catch (const ReportError &e) {
        out.status = PrintStatus::Failed;
        out.message = e.text();
        out.icon = MsgIcon::Critical;
        out.caption = job.caption;
    }
    return out;
}

PrintOutcome printSlipsClicked(DbConnection &db, const SlipPrintInput &in)
{
    // Only the daily product insists on a vehicle; any other product prints its slips with an
    // empty or blank vehicle code.
    if (in.productCode == QLatin1String("DLY") && noVehicle(in.vehicleCode))
        return refusal(kSelectVehicleText, QString());
    return runPrintJob(db, in.blank ? blankSlipsJob(in) : malayalamSlipsJob(in));
}

PrintOutcome printEnglishSlipsClicked(DbConnection &db, const SlipPrintInput &in)
{
    // English slips need a vehicle for every product, blanks counting as none.
    if (noVehicle(in.vehicleCode))
        return refusal(kSelectVehicleText, QString());
    return runPrintJob(db, englishSlipsJob(in));
}

PrintOutcome printTripSheetClicked(DbConnection &db, const SlipPrintInput &in)
{
    return runPrintJob(db, tripSheetJob(in));
}

PrintOutcome printIndividualSlipsClicked(DbConnection &db, const IndividualPrintInput &in)
{
    return runPrintJob(db, individualSlipsJob(in));
}

PrintOutcome printManifestClicked(DbConnection &db, const SlipPrintInput &in)
{
    return runPrintJob(db, manifestJob(in));
}
