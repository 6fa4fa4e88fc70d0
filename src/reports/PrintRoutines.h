#pragma once

#include "session/Messages.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class DbConnection;
class ReportLayout;

// The prints of the slip options window and the individual slip window,
// without the windows: each takes the values its button reads and returns
// what to show. The windows show the message or open the preview and print.

// What frmSlipOptions reads at the moment of a click.
struct SlipPrintInput
{
    QString unitCode;
    QString productCode;
    QString vehicleCode;  // TxVehicleCode, as typed
    QString vehicleName;  // TxVehicleName
    bool blank = false;   // ChkBlank ticked
    QDate slipDate;       // DTAmendments
    QString productLabel; // caption of LbProductCode
};

// What frmIndividualSlip reads.
struct IndividualPrintInput
{
    QString unitCode;
    QString productCode;
    QDate slipDate;
    QString productLabel;
};

// One print before it runs: the statement, the layout it fills, the texts in
// the order they are set, the caption of "No records found", and the title
// that says what the print holds ("Slips DLY KTV04 2026-12-13").
struct PrintJob
{
    QString statement;
    QString layout;
    QList<QPair<QString, QString>> texts;
    QString caption;
    QString title;
};

enum class PrintStatus {
    Ready,     // report holds the rows and texts: preview it and print one copy
    NoVehicle, // "Please Select the Vehicle.   ": focus the vehicle box
    NoRecords, // "No records found"
    Failed     // the statement or the report failed: message and detail
};

struct PrintOutcome
{
    PrintStatus status = PrintStatus::Failed;
    QString message; // exact text to show, empty when Ready
    MsgIcon icon = MsgIcon::Information;
    QString caption; // empty: the application's title
    QString detail;  // the server's text, for a failure
    QString statement;
    std::shared_ptr<ReportLayout> report;
};

inline const QString kSlipOptionsCaption = QStringLiteral("Slip Options");
inline const QString kIndividualSlipCaption = QStringLiteral("Generate Individual Slip");
inline const QString kNoRecordsText = QStringLiteral("No records found");
inline const QString kSelectVehicleText = QStringLiteral("Please Select the Vehicle.   ");

// The jobs of the prints. A product without a statement of its own prints on
// the daily form rather than printing nothing.
PrintJob malayalamSlipsJob(const SlipPrintInput &in);
PrintJob blankSlipsJob(const SlipPrintInput &in);
PrintJob englishSlipsJob(const SlipPrintInput &in);
PrintJob tripSheetJob(const SlipPrintInput &in);
PrintJob individualSlipsJob(const IndividualPrintInput &in);
// Every vehicle's load for the unit and product: the vehicle is not read.
PrintJob manifestJob(const SlipPrintInput &in);

// The report print sequence up to the preview: runs the statement, stops at
// "No records found", otherwise fills a fresh layout and sets its texts.
PrintOutcome runPrintJob(DbConnection &db, const PrintJob &job);

// The buttons. "Print Slip [Malayalam]" checks the vehicle for DLY and
// chooses blank or Malayalam slips; "Print Slip [English]" checks the vehicle
// for every product; "Trip Sheet" and the individual "Print Slip" check
// nothing.
PrintOutcome printSlipsClicked(DbConnection &db, const SlipPrintInput &in);
PrintOutcome printEnglishSlipsClicked(DbConnection &db, const SlipPrintInput &in);
PrintOutcome printTripSheetClicked(DbConnection &db, const SlipPrintInput &in);
PrintOutcome printIndividualSlipsClicked(DbConnection &db, const IndividualPrintInput &in);
// "Manifest" checks nothing either.
PrintOutcome printManifestClicked(DbConnection &db, const SlipPrintInput &in);
