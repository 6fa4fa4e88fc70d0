/*
 * The window where the user sets max copies, margin, vehicle, date and the blank option. From it
 * the user starts a bulk generation or prints Malayalam slips, English slips or a trip sheet. The
 * constructor makes the shared controls and this window's own, lays them out, wires the buttons
 * and the vehicle field's keys, and then sets the default date. Each print button gathers the
 * current field values into a SlipPrintInput and gives runPrint a print call on the main
 * connection. The vehicle code and name are filled only by the F1 lookup.
 */
#include "ui/frmSlipOptions.h"

#include "app/Session.h"
#include "app/SlipWindowQueries.h"
#include "db/DbConnection.h"
#include "gui/ReportPrinting.h"
#include "gui/WindowRoutines.h"
#include "ui/frmListView.h"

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
#include <QVBoxLayout>

frmSlipOptions::frmSlipOptions(QWidget *parent)
    : SlipWindow(QStringLiteral("frmSlipOptions"), QStringLiteral("Slip Options"), parent)
{
    // buildLayout places controls not created in this constructor (TxMaxCopies, TxMargin, PBar,
    // CmGenerateSlip, CmClose and the product labels), so the shared controls must exist first.
    createCommonControls();
    TxVehicleCode = new QLineEdit(this);
    TxVehicleCode->setObjectName(QStringLiteral("TxVehicleCode"));
    // The field is read-only: F1 fills it from the route lookup and Delete clears it.
    TxVehicleCode->setReadOnly(true);
    TxVehicleName = new QLineEdit(this);
    TxVehicleName->setObjectName(QStringLiteral("TxVehicleName"));
    TxVehicleName->setReadOnly(true);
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

    buildLayout();

    TxVehicleCode->installEventFilter(this);
    // Any change to the code, clearing included, empties the name, so a name never stays beside a
    // different code.
    connect(TxVehicleCode, &QLineEdit::textChanged, TxVehicleName, &QLineEdit::clear);
    connect(CmGenerateSlip, &QPushButton::clicked, this, &frmSlipOptions::CmGenerateSlip_Click);
    connect(CmPrint, &QPushButton::clicked, this, &frmSlipOptions::CmPrint_Click);
    connect(CmEnglishSlip, &QPushButton::clicked, this, &frmSlipOptions::CmEnglishSlip_Click);
    connect(CmTripSheet, &QPushButton::clicked, this, &frmSlipOptions::CmTripSheet_Click);
    finishSetup();
    Form_Load();
}

void frmSlipOptions::buildLayout()
{
    auto *Label4 = new QLabel(QStringLiteral("Generate Slip"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    QFont titleFont = Label4->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    Label4->setFont(titleFont);

    auto label = [this](const char *name, const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setBuddy(buddy);
        return l;
    };

    auto *Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::StyledPanel);
    auto *inputs = new QGridLayout(Frame1);
    inputs->setHorizontalSpacing(10);
    // Widths come from the font: seven digits plus 12 px for the number fields, seven W's for the
    // code, and at least 22 W's for the name. They scale with the user's font.
    const int numberWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12;
    TxMaxCopies->setFixedWidth(numberWidth);
    TxMargin->setFixedWidth(numberWidth);
    TxVehicleCode->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("WWWWWWW")) + 12);
    TxVehicleName->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('W')) * 22);
    inputs->addWidget(label("Label1", QStringLiteral("Max Copies"), TxMaxCopies), 0, 0);
    inputs->addWidget(TxMaxCopies, 0, 1);
    inputs->addWidget(label("Label2", QStringLiteral("Margin"), TxMargin), 1, 0);
    inputs->addWidget(TxMargin, 1, 1);
    inputs->addWidget(label("Label38", QStringLiteral("Vehicle"), TxVehicleCode), 2, 0);
    inputs->addWidget(TxVehicleCode, 2, 1);
    inputs->addWidget(TxVehicleName, 2, 2, 1, 2);
    inputs->addWidget(label("Label3", QStringLiteral("Date"), DTAmendments), 3, 0);
    inputs->addWidget(DTAmendments, 3, 1, 1, 2, Qt::AlignLeft);
    inputs->addWidget(ChkBlank, 3, 3, Qt::AlignRight);
    auto *progress = new QHBoxLayout;
    progress->addWidget(PBar, 1);
    progress->addWidget(LbPercentage);
    inputs->addLayout(progress, 4, 0, 1, 4);
    inputs->setColumnStretch(3, 1);

    auto *Frame2 = new QFrame(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setFrameShape(QFrame::StyledPanel);
    auto *buttons = new QHBoxLayout(Frame2);
    for (QPushButton *b : {CmGenerateSlip, CmPrint, CmEnglishSlip, CmTripSheet, CmClose})
        buttons->addWidget(b);

    auto *heading = new QHBoxLayout;
    heading->addWidget(Label4);
    heading->addStretch(1);
    heading->addWidget(LbProductCode);
    heading->addSpacing(8);
    heading->addWidget(LbProductName);

    auto *root = new QVBoxLayout(this);
    root->addLayout(heading);
    root->addWidget(Frame1);
    root->addWidget(Frame2);
    // The window takes its layout's size and cannot be resized.
    root->setSizeConstraint(QLayout::SetFixedSize);

    // The tab chain runs top to bottom, then across the buttons. TxVehicleName is left out because
    // it takes no focus.
    setTabOrder(TxMaxCopies, TxMargin);
    setTabOrder(TxMargin, TxVehicleCode);
    setTabOrder(TxVehicleCode, DTAmendments);
    setTabOrder(DTAmendments, ChkBlank);
    setTabOrder(ChkBlank, CmGenerateSlip);
    setTabOrder(CmGenerateSlip, CmPrint);
    setTabOrder(CmPrint, CmEnglishSlip);
    setTabOrder(CmEnglishSlip, CmTripSheet);
    setTabOrder(CmTripSheet, CmClose);
    TxMaxCopies->setFocus();
}

void frmSlipOptions::Form_Load()
{
    // The flash edition goes out the same day; every other product the next.
    const QDate today = QDate::currentDate();
    // This is the same choice as defaultSlipDate(): only exactly "FSH" gets today's date.
    DTAmendments->setDate(session().ProductCode == QLatin1String("FSH") ? today : today.addDays(1));
}

QWidget *frmSlipOptions::nextAfterMargin() const
{
    return TxVehicleCode;
}

bool frmSlipOptions::eventFilter(QObject *watched, QEvent *event)
{
    // The vehicle field's events never reach the base filter. Returning false lets focus-in, and
    // keys not handled, go on to the field itself. On focus-in its text is selected first.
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
    // Return and Enter move the focus to Generate. Any other key returns false and goes to the
    // field, where read-only ignores typing.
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
    const QString query = vehicleLookupQuery(session().UnitCode, session().ProductCode);
    LookupColumns columns;
    columns[0] = {0, QStringLiteral("Route Code")};
    columns[1] = {7000, QStringLiteral("Route")};
    // On Failed the fields keep their values. Any other outcome copies the shared lookup result.
    if (frmListView::ShowForm(query, 2, QStringLiteral("Route"), 7000, columns, this) == frmListView::Outcome::Failed)
        return;
    LookupResult &r = lookupResult();
    // The code is set before the name, because setting the code clears the name through the
    // textChanged connection.
    TxVehicleCode->setText(r.LookupCode);
    TxVehicleName->setText(r.LookupName);
    // The shared result is cleared after reading, so a later lookup does not find these values.
    r.LookupCode.clear();
    r.LookupName.clear();
}

void frmSlipOptions::CmGenerateSlip_Click()
{
    // Generate always starts a bulk run, with no agent list.
    startGeneration(SlipRunner::Kind::Bulk, {});
}

SlipPrintInput frmSlipOptions::printInput() const
{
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
    // The lambda holds a reference to in, which lives only until this method returns. runPrint
    // must call it before then.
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
