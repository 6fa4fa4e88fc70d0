/*
 * Builds the individual slip window: a fetch date and time that fill the agent sheet FbSlip from
 * the amendments, a code box that adds agents one at a time, and a label telling what the unit and
 * product's slips hold now. The sheet is addressed as a spreadsheet: sheet row r is table row r -
 * 2 and sheet column c is table column c - 1, so the first empty code cell below row 1 ends the
 * list. The constructor needs createCommonControls before buildLayout places the shared controls,
 * and finishSetup only after its own controls and connections exist. The listed codes go to
 * SlipWindow's generation run, and the slip-set label is refreshed on load, on each activation
 * through sessionShown, and before a run starts.
 */
#include "windows/slips/frmIndividualSlip.h"

#include "session/DbFailure.h"
#include "session/Formats.h"
#include "session/Session.h"
#include "slip/SlipWindowQueries.h"
#include "db/DbConnection.h"
#include "windows/preview/ReportPrinting.h"
#include "windows/WindowRoutines.h"
#include "windows/slips/BusyCursor.h"
#include "windows/slips/KeyAscii.h"
#include "windows/slips/frmListView.h"

#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
// 200 table rows give sheet rows 2 to 201; the sheet returns to this count on every clear.
constexpr int kSheetRows = 200; // agent rows the sheet starts with
// Table rows added when firstFreeRow finds no empty code cell.
constexpr int kSheetGrowth = 100;

// Arial 8 pt, bold for the header; the same font sets the row height and every written cell.
QFont sheetFont(bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(8);
    f.setBold(bold);
    return f;
}

} // namespace

frmIndividualSlip::frmIndividualSlip(QWidget *parent)
    : SlipWindow(QStringLiteral("frmIndividualSlip"), QStringLiteral("Generate Individual Slip"), parent)
{
    // The shared controls must exist before buildLayout sizes and places them beside this window's
    // own.
    createCommonControls();
    auto lineEdit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    DTFetchDate = createDateEdit(QStringLiteral("DTFetchDate"), QDate::currentDate());
    DtFetchTime = new QTimeEdit(QTime(0, 0, 0), this);
    DtFetchTime->setObjectName(QStringLiteral("DtFetchTime"));
    DtFetchTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // The time box takes the date box's width so the two read as a pair on the fetch line.
    DtFetchTime->setFixedWidth(DTFetchDate->maximumWidth());
    DTAmendments = createDateEdit(QStringLiteral("DTAmendments"), QDate::currentDate());
    TxAgentCode = lineEdit("TxAgentCode");
    TxAgentCode->setToolTip(QStringLiteral("Agent code, or part of a code or name; F1 lists the agents, Enter adds"));
    LbSerialNo = new QLabel(this);
    LbSerialNo->setObjectName(QStringLiteral("LbSerialNo"));
    TxAgentName = lineEdit("TxAgentName");
    TxLocation = lineEdit("TxLocation");
    FbSlip = new QTableWidget(this);
    FbSlip->setObjectName(QStringLiteral("FbSlip"));
    CmNew = new QPushButton(QStringLiteral("New"), this);
    CmNew->setObjectName(QStringLiteral("CmNew"));
    CmFetch = new QPushButton(QStringLiteral("Fetch Amendments"), this);
    CmFetch->setObjectName(QStringLiteral("CmFetch"));
    // Assigned to the inherited CmPrint, which printButtons returns by default, so it is inactive
    // while a print is prepared.
    CmPrint = new QPushButton(QStringLiteral("Print Slip"), this);
    CmPrint->setObjectName(QStringLiteral("CmPrint"));
    LbSlipSet = new QLabel(this);
    LbSlipSet->setObjectName(QStringLiteral("LbSlipSet"));
    LbSlipSet->setWordWrap(true);
    LbSlipSet->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Layout needs every control created above, including the shared ones.
    buildLayout();

    // Routes the code box's F1, Enter and focus-in to this window's eventFilter.
    TxAgentCode->installEventFilter(this);
    // Any edit of the code blanks the name, location and serial, so a listed row never pairs a new
    // code with an old agent's details.
    connect(TxAgentCode, &QLineEdit::textChanged, this, &frmIndividualSlip::TxAgentCode_Change);
    connect(CmFetch, &QPushButton::clicked, this, &frmIndividualSlip::CmFetch_Click);
    connect(CmNew, &QPushButton::clicked, this, &frmIndividualSlip::CmNew_Click);
    connect(CmGenerateSlip, &QPushButton::clicked, this, &frmIndividualSlip::CmGenerateSlip_Click);
    connect(CmPrint, &QPushButton::clicked, this, &frmIndividualSlip::CmPrint_Click);
    // finishSetup runs once the window's own controls exist, as SlipWindow requires; Form_Load
    // then sets the dates and the slip-set label.
    finishSetup();
    Form_Load();
}

void frmIndividualSlip::buildLayout()
{
    const QFontMetrics fm = fontMetrics();
    sizeNumberBoxes();
    // Widths follow the font: the code box fits eight W characters plus 12 pixels, the serial six
    // digits, name and location sixteen W each.
    TxAgentCode->setFixedWidth(fm.horizontalAdvance(QStringLiteral("WWWWWWWW")) + 12);
    LbSerialNo->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("000000")));
    TxAgentName->setMinimumWidth(fm.horizontalAdvance(QLatin1Char('W')) * 16);
    TxLocation->setMinimumWidth(fm.horizontalAdvance(QLatin1Char('W')) * 16);

    auto *Frame1 = panel("Frame1");
    auto *grid = new QGridLayout(Frame1);
    grid->setHorizontalSpacing(10);
    // Three grid lines: fetch date, time and button; slip date, Max Copies and Margin; agent code
    // with lookup button and serial, name and location.
    grid->addWidget(buddyLabel("Label8", QStringLiteral("Date"), DTFetchDate), 0, 0);
    grid->addWidget(DTFetchDate, 0, 1);
    grid->addWidget(buddyLabel("Label7", QStringLiteral("Time"), DtFetchTime), 0, 2);
    grid->addWidget(DtFetchTime, 0, 3);
    grid->addWidget(CmFetch, 0, 4, 1, 2, Qt::AlignLeft);
    grid->addWidget(buddyLabel("Label4", QStringLiteral("Slip Date"), DTAmendments), 1, 0);
    grid->addWidget(DTAmendments, 1, 1);
    grid->addWidget(buddyLabel("Label1", QStringLiteral("Max Copies"), TxMaxCopies), 1, 2);
    grid->addWidget(TxMaxCopies, 1, 3);
    grid->addWidget(buddyLabel("Label2", QStringLiteral("Margin"), TxMargin), 1, 4);
    grid->addWidget(TxMargin, 1, 5, Qt::AlignLeft);
    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(2);
    codeRow->addWidget(TxAgentCode);
    codeRow->addWidget(lookupButton("CmAgentLookup",
                                    QStringLiteral("Pick an agent from the list (F1); the code box narrows it"),
                                    TxAgentCode));
    codeRow->addSpacing(8);
    codeRow->addWidget(LbSerialNo, 1);
    grid->addWidget(buddyLabel("Label6", QStringLiteral("Agent Code"), TxAgentCode), 2, 0);
    grid->addLayout(codeRow, 2, 1);
    grid->addWidget(buddyLabel("Label11", QStringLiteral("Name"), TxAgentName), 2, 2);
    grid->addWidget(TxAgentName, 2, 3);
    grid->addWidget(buddyLabel("Label5", QStringLiteral("Location"), TxLocation), 2, 4);
    grid->addWidget(TxLocation, 2, 5);
    // Only column 5 stretches, so the location box takes the spare width.
    grid->setColumnStretch(5, 1);

    // The sheet must be set up before the column below adds it.
    SetupSlipGrid();

    auto *progress = new QHBoxLayout;
    progress->addWidget(PBar, 1);
    progress->addWidget(LbPercentage);

    auto *Frame2 = panel("Frame2");
    auto *frame2Rows = new QVBoxLayout(Frame2);
    frame2Rows->addWidget(LbSlipSet);
    auto *buttons = new QHBoxLayout;
    frame2Rows->addLayout(buttons);
    buttons->addWidget(CmNew);
    buttons->addStretch(1);
    // Generate, Print and Close sit right of the stretch; New stays alone at the left.
    for (QPushButton *b : {CmGenerateSlip, CmPrint, CmClose})
        buttons->addWidget(b);

    QBoxLayout *heading = headingRow("Label3", QStringLiteral("Generate Individual Slip"));

    auto *column = new QVBoxLayout;
    column->addLayout(heading);
    column->addWidget(Frame1);
    column->addWidget(FbSlip, 1);
    column->addLayout(progress);
    column->addWidget(Frame2);
    // Not fixed in size: the column fills the height up to 1000 pixels wide, and the sheet
    // (stretch 1) takes the extra height.
    centreContent(column, false, 1000);

    // Tab order runs from the fetch line down through the sheet to the buttons.
    chainTabOrder({DTFetchDate, DtFetchTime, CmFetch, DTAmendments, TxMaxCopies, TxMargin, TxAgentCode, TxAgentName,
                   TxLocation, FbSlip, CmNew, CmGenerateSlip, CmPrint, CmClose});
    DTFetchDate->setFocus();
    resize(780, 620);
}

void frmIndividualSlip::Form_Load()
{
    // Both dates are set to today on each load, whatever they showed before.
    DTAmendments->setDate(QDate::currentDate());
    DTFetchDate->setDate(QDate::currentDate());
    showSlipSet();
}

void frmIndividualSlip::sessionShown(bool)
{
    // After a run, and whenever the window comes to the front: another
    // workstation may have run meanwhile.
    showSlipSet();
}

void frmIndividualSlip::showSlipSet()
{
    const QString unit = session().UnitCode;
    const QString product = session().ProductCode;
    // Singular only for exactly one: 1 gives "1 bundle", 0 or 3 give "0 bundles" or "3 bundles".
    auto count = [](qint64 n, const char *one, const char *many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    try {
        const SlipSetHolding held = readSlipSetHolding(DbConnection::main(), unit, product);
        // No bundles means nothing is written yet; the agent count and writer are then left out.
        if (held.bundles == 0) {
            LbSlipSet->setText(QStringLiteral("No slips of unit %1 and product %2 are written yet.").arg(unit, product));
            return;
        }
        // A set written today shows only its time, e.g. "at 14:05"; one from another day puts its
        // short date first, giving "on <date> at 14:05".
        QString when = QStringLiteral("at ") + held.time.toString(QStringLiteral("HH:mm"));
        if (held.date != QDate::currentDate())
            when = QStringLiteral("on ") + Formats::shortDate(held.date) + u' ' + when;
        LbSlipSet->setText(QStringLiteral("The slips of unit %1 and product %2 hold %3 of %4, written by user %5 %6; "
                                          "generating replaces them.")
                               .arg(unit, product, count(held.bundles, "bundle", "bundles"),
                                    count(held.agents, "agent", "agents"), held.writtenBy, when));
    } catch (const DbError &e) {
        // Said in the label: the window has only just opened or run.
        const QString set = QStringLiteral("the slips of unit %1 and product %2").arg(unit, product);
        // serverUnreachable splits a lost connection from any other read failure; either way the
        // label says the holding is unknown and no dialog opens.
        LbSlipSet->setText(serverUnreachable(e)
                               ? QStringLiteral("The server could not be reached: what %1 hold is not known.").arg(set)
                               : QStringLiteral("What %1 hold could not be read.").arg(set));
    }
}

void frmIndividualSlip::SetupSlipGrid()
{
    FbSlip->setColumnCount(3);
    FbSlip->setRowCount(kSheetRows);
    FbSlip->setHorizontalHeaderLabels(
        {QStringLiteral("Code"), QStringLiteral("Agent Name"), QStringLiteral("Location")});
    QHeaderView *header = FbSlip->horizontalHeader();
    header->setFont(sheetFont(true));
    header->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: rgb(192, 192, 192); "
                                         "border: 1px solid black; padding: 2px; font-family: Arial; "
                                         "font-size: 8pt; font-weight: bold; }"));
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    // Relative widths 3000 : 5000 : 8000; the location takes what is left.
    FbSlip->setColumnWidth(0, 120);
    FbSlip->setColumnWidth(1, 200);
    header->setStretchLastSection(true);
    // Row numbers would count the agents from 1 while the sheet counts them
    // from 2 (its header is row 1); the list needs none.
    FbSlip->verticalHeader()->hide();
    // Row height is the 8 pt text height plus 8 pixels.
    FbSlip->verticalHeader()->setDefaultSectionSize(QFontMetrics(sheetFont(false)).height() + 8);
    FbSlip->setFont(sheetFont(false));
    FbSlip->setWordWrap(false);
}

int frmIndividualSlip::sheetLastRow() const
{
    // Sheet rows start at 2 for table row 0, so 200 table rows make the last sheet row 201.
    return FbSlip->rowCount() + 1;
}

QString frmIndividualSlip::sheetText(int row, int column) const
{
    // Row 1 answers with the column's header caption; other rows read table row row - 2, and a
    // cell never written gives an empty string.
    if (row == 1) {
        const QTableWidgetItem *h = FbSlip->horizontalHeaderItem(column - 1);
        return h ? h->text() : QString();
    }
    const QTableWidgetItem *item = FbSlip->item(row - 2, column - 1);
    return item ? item->text() : QString();
}

QStringList frmIndividualSlip::agentCodes() const
{
    QStringList codes;
    // Stops at the first empty code, so codes below a gap are not sent to the run; with every row
    // filled it reads through sheetLastRow.
    for (int row = 2; row <= sheetLastRow(); ++row) {
        const QString code = sheetText(row, 1);
        if (code.isEmpty())
            break;
        codes << code;
    }
    return codes;
}

void frmIndividualSlip::clearAgentRows()
{
    // clearContents empties the cells and keeps the header labels; resetting the count drops rows
    // the sheet grew by.
    FbSlip->clearContents();
    FbSlip->setRowCount(kSheetRows);
}

int frmIndividualSlip::firstFreeRow()
{
    // Scans from row 2 for the first empty code cell; with three agents listed it returns 5.
    for (int row = 2; row <= sheetLastRow(); ++row) {
        if (sheetText(row, 1).isEmpty())
            return row;
    }
    // A full sheet grows rather than losing the agent.
    const int row = sheetLastRow() + 1;
    FbSlip->setRowCount(FbSlip->rowCount() + kSheetGrowth);
    return row;
}

void frmIndividualSlip::writeAgentRow(int row, const QString &code, const QString &name, const QString &location)
{
    const QString texts[] = {code, name, location};
    for (int column = 0; column < 3; ++column) {
        auto *item = new QTableWidgetItem(texts[column]);
        item->setFont(sheetFont(false));
        // setItem replaces whatever item stood in that cell, so writing over a row leaves no old
        // text.
        FbSlip->setItem(row - 2, column, item);
    }
    // Columns 1 to 3 of the written row are the sheet's selection.
    FbSlip->clearSelection();
    // Selection covers table columns 0 to 2 of the written row, i.e. sheet columns 1 to 3.
    FbSlip->setRangeSelected(QTableWidgetSelectionRange(row - 2, 0, row - 2, 2), true);
}

QWidget *frmIndividualSlip::nextAfterMargin() const
{
    // Enter in Margin leads to the code box, so the next step is typing an agent.
    return TxAgentCode;
}

bool frmIndividualSlip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TxAgentCode) {
        // Selecting on focus lets a new code overwrite the previous one.
        if (event->type() == QEvent::FocusIn)
            SelectAllText(TxAgentCode);
        else if (event->type() == QEvent::KeyPress)
            return TxAgentCode_KeyDown(static_cast<QKeyEvent *>(event));
        // Other events of the code box pass on unhandled; events of other watched widgets go to
        // SlipWindow's filter.
        return false;
    }
    return SlipWindow::eventFilter(watched, event);
}

void frmIndividualSlip::TxAgentCode_Change()
{
    // Any edit of the code forgets the chosen agent's details.
    TxAgentName->clear();
    TxLocation->clear();
    LbSerialNo->clear();
}

bool frmIndividualSlip::TxAgentCode_KeyDown(QKeyEvent *event)
{
    // F1 opens the lookup and Enter (key code 13, carriage return) adds the agent; both are
    // consumed so the box never sees them.
    if (event->key() == Qt::Key_F1) {
        agentLookup();
        return true;
    }
    if (keyAscii(event) == 13) {
        addAgent();
        return true;
    }
    return false;
}

void frmIndividualSlip::agentLookup()
{
    // The box's text narrows the list to matching codes or names of the session's unit and
    // product.
    const QString query = agentLookupQuery(session().UnitCode, session().ProductCode, TxAgentCode->text());
    LookupColumns columns;
    // Widths are in twips, which frmListView divides by 15; the zero width hides the serial column
    // while its value still comes back as LookupValue3.
    columns[0] = {1000, QStringLiteral("Agent Code")};
    columns[1] = {4000, QStringLiteral("Agent Name")};
    columns[2] = {0, QStringLiteral("Agent Serialno")};
    columns[3] = {3000, QStringLiteral("Location")};
    // Four fields per row are read: code, name, serial, location, in that order.
    const frmListView::Outcome outcome = frmListView::ShowForm(query, 4, QStringLiteral("Agents"), 8000, columns, this);
    // ShowForm has already shown the failure dialog, so the boxes stay untouched.
    if (outcome == frmListView::Outcome::Failed)
        return;
    if (outcome == frmListView::Outcome::Empty)
        showSetNote(this,
                    TxAgentCode->text().isEmpty()
                        ? QStringLiteral("No enabled agent of unit %1 for %2.").arg(session().UnitCode, session().ProductCode)
                        : QStringLiteral("No agent whose code or name contains \"%1\".").arg(TxAgentCode->text()),
                    session().UnitCode, session().ProductCode);
    LookupResult &r = lookupResult();
    // The code goes in first: its textChanged clears name, serial and location, which the next
    // lines then fill; the other order would leave them blank.
    TxAgentCode->setText(r.LookupCode);
    showStart(TxAgentName, r.LookupName);
    LbSerialNo->setText(r.LookupValue3);
    showStart(TxLocation, r.LookupValue4);
    // Cleared so a later lookup starts from empty values.
    r.clear();
}

void frmIndividualSlip::addAgent()
{
    // A row without a code would end the list and hide the rows below it.
    if (TxAgentCode->text().trimmed().isEmpty())
        return;
    const int row = firstFreeRow();
    writeAgentRow(row, TxAgentCode->text(), TxAgentName->text(), TxLocation->text());
    // The added agent is in sight, wherever the sheet was scrolled.
    FbSlip->scrollToItem(FbSlip->item(row - 2, 0));
    // Clearing the code also blanks name, location and serial through TxAgentCode_Change, ready
    // for the next agent.
    TxAgentCode->clear();
}

void frmIndividualSlip::CmFetch_Click()
{
    // The restore before the failure dialog keeps the busy cursor off the message.
    BusyCursor busy;
    // A fetch replaces the list rather than appending to it.
    clearAgentRows();
    const QString query = amendmentFetchQuery(session().UnitCode, session().ProductCode, DTFetchDate->date(),
                                              DtFetchTime->time());
    try {
        QSqlQuery q = DbConnection::main().query(query);
        while (q.next()) {
            // Each fetched agent takes the first free row; rows written before a failure stay
            // listed.
            writeAgentRow(firstFreeRow(), q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        }
    } catch (const DbError &e) {
        busy.restore();
        showDbFailure(QStringLiteral("The amendments could not be read from the server."), e, windowTitle());
    }
}

void frmIndividualSlip::CmNew_Click()
{
    // New empties the sheet, the two number boxes and the progress; the dates and agent boxes keep
    // their values.
    clearAgentRows();
    TxMargin->clear();
    TxMaxCopies->clear();
    resetProgress();
}

void frmIndividualSlip::CmGenerateSlip_Click()
{
    // What the run replaces, as it stands now.
    if (!runner().isBusy())
        showSlipSet();
    // The run gets the codes from row 2 down to the first empty code cell.
    startGeneration(SlipRunner::Kind::Individual, agentCodes());
}

void frmIndividualSlip::CmPrint_Click()
{
    // The print reads the session's unit and product, the slip date, and the code shown in
    // LbProductCode.
    const IndividualPrintInput in{session().UnitCode, session().ProductCode, DTAmendments->date(),
                                  LbProductCode->text()};
    runPrint([&in] { return printIndividualSlipsClicked(DbConnection::main(), in); });
}
