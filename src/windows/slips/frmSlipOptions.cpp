/*
 * Builds the slip options window on SlipWindow's common controls, adding a vehicle box with its
 * name, a slip date, a blank-slip flag and four print buttons. The vehicle code is set only by the
 * pick list or emptied by Delete, and any change to it empties the name box. Generate starts a
 * bulk run, while each print reads the window's current state through printInput and hands its
 * report call to runPrint. The constructor needs its order: the common controls first, because
 * buildLayout places TxMaxCopies, TxMargin, PBar and CmGenerateSlip, and Form_Load last, once the
 * date box exists.
 */
#include "windows/slips/frmSlipOptions.h"

#include "session/Session.h"
#include "slip/SlipWindowQueries.h"
#include "db/DbConnection.h"
#include "windows/preview/ReportPrinting.h"
#include "windows/WindowRoutines.h"
#include "windows/slips/frmListView.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

frmSlipOptions::frmSlipOptions(QWidget *parent)
    : SlipWindow(QStringLiteral("frmSlipOptions"), QStringLiteral("Slip Options"), parent)
{
    createCommonControls();
    TxVehicleCode = new QLineEdit(this);
    TxVehicleCode->setObjectName(QStringLiteral("TxVehicleCode"));
    showReadOnly(TxVehicleCode);
    TxVehicleCode->setToolTip(QStringLiteral("F1 picks a vehicle; Delete empties the box"));
    TxVehicleName = new QLineEdit(this);
    TxVehicleName->setObjectName(QStringLiteral("TxVehicleName"));
    showReadOnly(TxVehicleName);
    TxVehicleName->setFocusPolicy(Qt::NoFocus);
    DTAmendments = createDateEdit(QStringLiteral("DTAmendments"), QDate::currentDate());
    ChkBlank = new QCheckBox(QStringLiteral("Blank Slip"), this);
    ChkBlank->setObjectName(QStringLiteral("ChkBlank"));
    CmPrint = new QPushButton(QStringLiteral("Print Slip [Malayalam]"), this);
    CmPrint->setObjectName(QStringLiteral("CmPrint"));
    CmEnglishSlip = new QPushButton(QStringLiteral("Print Slip [English]"), this);
    CmEnglishSlip->setObjectName(QStringLiteral("CmEnglishSlip"));
    CmTripSheet = new QPushButton(QStringLiteral("Trip Sheet"), this);
    CmTripSheet->setObjectName(QStringLiteral("CmTripSheet"));
    CmManifest = new QPushButton(QStringLiteral("Manifest"), this);
    CmManifest->setObjectName(QStringLiteral("CmManifest"));
    CmManifest->setToolTip(QStringLiteral("Every vehicle's load of the unit and product, with totals"));

    buildLayout();

    TxVehicleCode->installEventFilter(this);
    // Any change to the code, including Delete's clear, drops the name, so a name never stays next
    // to a code it was not picked with.
    connect(TxVehicleCode, &QLineEdit::textChanged, TxVehicleName, &QLineEdit::clear);
    connect(CmGenerateSlip, &QPushButton::clicked, this, &frmSlipOptions::CmGenerateSlip_Click);
    connect(CmPrint, &QPushButton::clicked, this, &frmSlipOptions::CmPrint_Click);
    connect(CmEnglishSlip, &QPushButton::clicked, this, &frmSlipOptions::CmEnglishSlip_Click);
    connect(CmTripSheet, &QPushButton::clicked, this, &frmSlipOptions::CmTripSheet_Click);
    connect(CmManifest, &QPushButton::clicked, this, &frmSlipOptions::CmManifest_Click);
    finishSetup();
    Form_Load();
}

void frmSlipOptions::buildLayout()
{

    auto *Frame1 = panel("Frame1");
    auto *inputs = new QGridLayout(Frame1);
    inputs->setHorizontalSpacing(10);
    sizeNumberBoxes();
    // Wide enough for seven W's plus 12 pixels of frame; the name box gets at least 22 W's.
    TxVehicleCode->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("WWWWWWW")) + 12);
    TxVehicleName->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('W')) * 22);
    inputs->addWidget(buddyLabel("Label1", QStringLiteral("Max Copies"), TxMaxCopies), 0, 0);
    inputs->addWidget(TxMaxCopies, 0, 1);
    inputs->addWidget(buddyLabel("Label2", QStringLiteral("Margin"), TxMargin), 1, 0);
    inputs->addWidget(TxMargin, 1, 1);
    inputs->addWidget(buddyLabel("Label38", QStringLiteral("Vehicle"), TxVehicleCode), 2, 0);
    auto *vehicle = new QHBoxLayout;
    vehicle->setSpacing(2);
    vehicle->addWidget(TxVehicleCode);
    vehicle->addWidget(lookupButton("CmVehicleLookup", QStringLiteral("Pick a vehicle from the list (F1)"),
                                    TxVehicleCode));
    inputs->addLayout(vehicle, 2, 1);
    inputs->addWidget(TxVehicleName, 2, 2, 1, 2);
    inputs->addWidget(buddyLabel("Label3", QStringLiteral("Date"), DTAmendments), 3, 0);
    inputs->addWidget(DTAmendments, 3, 1, 1, 2, Qt::AlignLeft);
    inputs->addWidget(ChkBlank, 3, 3, Qt::AlignRight);
    auto *progress = new QHBoxLayout;
    progress->addWidget(PBar, 1);
    progress->addWidget(LbPercentage);
    inputs->addLayout(progress, 4, 0, 1, 4);
    inputs->setColumnStretch(3, 1);

    auto *Frame2 = panel("Frame2");
    auto *buttons = new QHBoxLayout(Frame2);
    for (QPushButton *b : {CmGenerateSlip, CmPrint, CmEnglishSlip, CmTripSheet, CmClose})
        buttons->addWidget(b);
    // Apart from the five, so none of them moves.
    buttons->addSpacing(16);
    buttons->addWidget(CmManifest);

    QBoxLayout *heading = headingRow("Label4", QStringLiteral("Generate Slip"));

    auto *column = new QVBoxLayout;
    column->addLayout(heading);
    column->addWidget(Frame1);
    column->addWidget(Frame2);
    centreContent(column, true);

    // CmManifest comes after CmClose here as well, matching its place apart from the other five
    // buttons.
    chainTabOrder({TxMaxCopies, TxMargin, TxVehicleCode, DTAmendments, ChkBlank, CmGenerateSlip, CmPrint, CmEnglishSlip,
                   CmTripSheet, CmClose, CmManifest});
    TxMaxCopies->setFocus();
}

void frmSlipOptions::Form_Load()
{
    // The slip date starts from defaultSlipDate for the session's product and today's date, not
    // simply from today.
    DTAmendments->setDate(defaultSlipDate(session().ProductCode, QDate::currentDate()));
}

// Generate and Close are left out; only these four are handed to SlipWindow as the print buttons.
QList<QPushButton *> frmSlipOptions::printButtons() const
{
    return {CmPrint, CmEnglishSlip, CmTripSheet, CmManifest};
}

// After Margin, focus moves to the vehicle box, the same order the tab chain uses.
QWidget *frmSlipOptions::nextAfterMargin() const
{
    return TxVehicleCode;
}

// On the vehicle box, focus selects all its text and key presses go to TxVehicleCode_KeyDown,
// which consumes them when it returns true. Any other event on the box is passed on unfiltered and
// never reaches SlipWindow's filter.
bool frmSlipOptions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TxVehicleCode) {
        if (event->type() == QEvent::FocusIn)
            SelectAllText(TxVehicleCode);
        else if (event->type() == QEvent::KeyPress)
            return TxVehicleCode_KeyDown(static_cast<QKeyEvent *>(event));
        return false;
    }
    return SlipWindow::eventFilter(watched, event);
}

bool frmSlipOptions::TxVehicleCode_KeyDown(QKeyEvent *event)
{
    // F1 opens the pick list, Delete empties the box and Enter moves focus to Generate without
    // starting it. Every other key returns false, so the box handles it normally.
    switch (event->key()) {
    case Qt::Key_F1: vehicleLookup(); return true;
    case Qt::Key_Delete: TxVehicleCode->clear(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: CmGenerateSlip->setFocus(); return true;
    default: return false;
    }
}

void frmSlipOptions::vehicleLookup()
{
    // Column 0 has width 0, so the route code is hidden but still filled and returned. Two display
    // fields fill grid columns 1 and 2, and the 7000-twip route column and form are about 467
    // pixels (7000 / 15).
    const QString query = vehicleLookupQuery(session().UnitCode, session().ProductCode);
    LookupColumns columns;
    columns[0] = {0, QStringLiteral("Route Code")};
    columns[1] = {7000, QStringLiteral("Route")};
    const frmListView::Outcome outcome = frmListView::ShowForm(query, 2, QStringLiteral("Route"), 7000, columns, this);
    if (outcome == frmListView::Outcome::Failed)
        return;
    // Empty shows a note and then carries on, so the boxes are set from the Lookup result, which
    // ShowForm left unchanged.
    if (outcome == frmListView::Outcome::Empty)
        showSetNote(this, QStringLiteral("No vehicle of unit %1 for %2.").arg(session().UnitCode, session().ProductCode),
                    session().UnitCode, session().ProductCode);
    LookupResult &r = lookupResult();
    // The code is set before the name because setting it fires textChanged, which clears the name
    // box.
    TxVehicleCode->setText(r.LookupCode);
    showStart(TxVehicleName, r.LookupName);
    // The result is emptied after reading, so a later pick cannot see this vehicle.
    r.LookupCode.clear();
    r.LookupName.clear();
}

void frmSlipOptions::CmGenerateSlip_Click()
{
    startGeneration(SlipRunner::Kind::Bulk, {});
}

SlipPrintInput frmSlipOptions::printInput() const
{
    // Unit and product come from the session, and everything else is read from the window at click
    // time, including the product label shown in LbProductCode.
    SlipPrintInput in;
    in.unitCode = session().UnitCode;
    in.productCode = session().ProductCode;
    in.vehicleCode = TxVehicleCode->text();
    in.vehicleName = TxVehicleName->text();
    in.blank = ChkBlank->isChecked();
    in.slipDate = DTAmendments->date();
    in.productLabel = LbProductCode->text();
    return in;
}

void frmSlipOptions::CmPrint_Click()
{
    const SlipPrintInput in = printInput();
    // The two slip prints also pass the vehicle box to runPrint; the trip sheet and manifest do
    // not.
    runPrint([&in] { return printSlipsClicked(DbConnection::main(), in); }, TxVehicleCode);
}

void frmSlipOptions::CmEnglishSlip_Click()
{
    const SlipPrintInput in = printInput();
    runPrint([&in] { return printEnglishSlipsClicked(DbConnection::main(), in); }, TxVehicleCode);
}

void frmSlipOptions::CmTripSheet_Click()
{
    const SlipPrintInput in = printInput();
    runPrint([&in] { return printTripSheetClicked(DbConnection::main(), in); });
}

void frmSlipOptions::CmManifest_Click()
{
    const SlipPrintInput in = printInput();
    runPrint([&in] { return printManifestClicked(DbConnection::main(), in); });
}
