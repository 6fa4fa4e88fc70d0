/*
 * Turns a print routine's outcome into what the user sees. runPrint calls the routine under the
 * busy pointer, turns a thrown std::exception into a Failed outcome with its text, restores the
 * pointer and passes the outcome to presentPrint. presentPrint shows a message for each failing
 * status, or opens a preview window and starts its print when the outcome is Ready.
 */
#include "windows/preview/ReportPrinting.h"

#include "db/DbConnection.h"
#include "session/DbFailure.h"
#include "windows/preview/ReportViewer.h"
#include "windows/preview/frmFlashSlip.h"
#include "windows/WindowRoutines.h"
#include "reports/ReportLayout.h"

#include <QGuiApplication>
#include <QWidget>

frmFlashSlip *runPrint(const std::function<PrintOutcome()> &routine, QWidget *vehicleBox)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    PrintOutcome outcome;
    try {
        outcome = routine();
    } catch (const std::exception &e) {
        outcome.status = PrintStatus::Failed;
        outcome.message = QStringLiteral("The report could not be prepared: %1").arg(QString::fromLocal8Bit(e.what()));
        outcome.icon = MsgIcon::Critical;
    }
    QGuiApplication::restoreOverrideCursor();
    return presentPrint(outcome, vehicleBox);
}

frmFlashSlip *presentPrint(const PrintOutcome &outcome, QWidget *vehicleBox)
{
    switch (outcome.status) {
    case PrintStatus::NoVehicle:
        showMessage(outcome.message, outcome.icon, outcome.caption);
        // Only the missing-vehicle case puts the focus back in the vehicle box, and only when the
        // caller passed one.
        if (vehicleBox)
            vehicleBox->setFocus();
        return nullptr;
    case PrintStatus::NoRecords:
        showMessage(outcome.message, outcome.icon, outcome.caption);
        return nullptr;
    case PrintStatus::Failed: {
        // The windows print on the program's connection: its last error
        // tells what the program found beside the server's text.
        showMessage(failureText(outcome.message, outcome.detail, DbConnection::main().lastFailure()), MsgIcon::Critical,
                    outcome.caption);
        return nullptr;
    }
    case PrintStatus::Ready:
        break;
    }
    frmFlashSlip *preview = frmFlashSlip::showReport(outcome.report);
    // printReport is false when a print is already being prepared; the preview stays open, the
    // note names the report to print later, and the preview is returned either way.
    if (!preview->CRViewer1()->printReport())
        showStatusNote(preview, QStringLiteral("Another print is being prepared: print %1 with the preview's Print "
                                               "once it is done.")
                                    .arg(outcome.report->title()));
    return preview;
}
