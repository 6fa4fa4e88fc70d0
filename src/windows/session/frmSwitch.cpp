/*
 * Shows the units the user may work in, read from the database into a grid, and moves the session
 * to the one the user picks. Each grid row keeps the unit's code in a hidden first column and its
 * name in the visible second one. Enter in the grid, a double click and the Switch button all lead
 * to CmSwitch_Click. That method asks for confirmation, writes the code and name into the session,
 * sets the workstation's unit, updates the main window if one exists, and closes. Escape closes
 * the window whether the grid or the window has focus. The window deletes itself on close and
 * centres itself the first time it is shown with a parent.
 */
#include "windows/session/frmSwitch.h"

#include "session/DbFailure.h"
#include "session/LoginCheck.h"
#include "session/MainCaption.h"
#include "session/Messages.h"
#include "session/Session.h"
#include "session/SessionQueries.h"
#include "windows/session/frmMain.h"
#include "db/DbConnection.h"
#include "windows/WindowRoutines.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The unit name column: 2450 twips at 15 twips to the pixel.
constexpr int kNameColumnWidth = 2450 / 15;
// The grid always keeps the height of nine rows; more units add rows beyond these, and fewer leave
// the rest empty.
constexpr int kInitialRows = 9;
} // namespace

frmSwitch::frmSwitch(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSwitch"));
    setAttribute(Qt::WA_DeleteOnClose);
    registerForm(this);
    setWindowTitle(QStringLiteral("Change Unit"));

    // Three columns, but only the name column shows; the third is hidden and never filled here.
    GrUnit = new QTableWidget(kInitialRows, 3, this);
    GrUnit->setObjectName(QStringLiteral("GrUnit"));
    GrUnit->horizontalHeader()->hide();
    GrUnit->verticalHeader()->hide();
    GrUnit->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GrUnit->setSelectionBehavior(QAbstractItemView::SelectRows);
    GrUnit->setSelectionMode(QAbstractItemView::SingleSelection);
    GrUnit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Form_Load multiplies this row height by nine to get the grid's fixed height.
    GrUnit->verticalHeader()->setDefaultSectionSize(GrUnit->fontMetrics().height() + 8);
    // The filter lets the window take Escape and Enter before the grid handles them as navigation
    // keys.
    GrUnit->installEventFilter(this);
    connect(GrUnit, &QTableWidget::cellDoubleClicked, this, [this] { GrUnit_DblClick(); });

    CmSwitch = new QPushButton(QStringLiteral("Switch"), this);
    CmSwitch->setObjectName(QStringLiteral("CmSwitch"));
    CmSwitch->setAutoDefault(true);
    CmSwitch->setMinimumWidth(90);
    connect(CmSwitch, &QPushButton::clicked, this, &frmSwitch::CmSwitch_Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CmSwitch);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(GrUnit);
    layout->addLayout(buttons);

    // Runs from the constructor, so the grid is filled and sized before the window is first shown.
    Form_Load();
}

void frmSwitch::Form_Load()
{
    // The code column is hidden, yet its text is what CmSwitch_Click reads as the chosen unit.
    GrUnit->setColumnWidth(0, 0);
    GrUnit->setColumnWidth(1, kNameColumnWidth);
    GrUnit->setColumnWidth(2, 0);
    GrUnit->setColumnHidden(0, true);
    GrUnit->setColumnHidden(2, true);

    try {
        int row = 0;
        for (const LoginUnit &unit : readUserUnits(DbConnection::main(), session().UserId)) {
            // Rows are added one at a time past the ninth, so 12 units end with 12 rows.
            if (row >= GrUnit->rowCount())
                GrUnit->setRowCount(row + 1);
            GrUnit->setItem(row, 0, new QTableWidgetItem(unit.code));
            GrUnit->setItem(row, 1, new QTableWidgetItem(unit.name));
            ++row;
        }
    } catch (const DbError &e) {
        // On failure the rows read so far stay, and the window still opens.
        showDbFailure(QStringLiteral("The units could not be read from the database."), e);
    }
    // Selects the first row even when it is empty; CmSwitch_Click then does nothing for it.
    GrUnit->setCurrentCell(0, 1);

    // Nine rows show at once; a longer list scrolls beside the names.
    const int frameWidth = 2 * GrUnit->frameWidth();
    // For example, with 12 units the row count is 12, which is more than 9. The scroll bar is then
    // always shown, and the width becomes 163 (2450 / 15 with integer division) plus the frame
    // plus the scroll bar's width.
    const bool scrolls = GrUnit->rowCount() > kInitialRows;
    GrUnit->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    GrUnit->setFixedWidth(kNameColumnWidth + frameWidth
                          + (scrolls ? GrUnit->verticalScrollBar()->sizeHint().width() : 0));
    GrUnit->setFixedHeight(kInitialRows * GrUnit->verticalHeader()->defaultSectionSize() + frameWidth);
    GrUnit->setFocus();
}

void frmSwitch::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Placed once, when it first appears inside the main window.
    if (!m_placed && parentWidget()) {
        m_placed = true;
        CenterForm(this);
    }
}

bool frmSwitch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == GrUnit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The window sees its keys before the grid does.
        if (key->key() == Qt::Key_Escape) {
            Form_KeyDown(27);
            // Returning true keeps the grid from acting on the key as well.
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter acts as a double click, which leads to the Switch button's handler.
            GrUnit_KeyPress(13);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmSwitch::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Form_KeyDown(27);
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmSwitch::Form_KeyDown(int keyCode)
{
    if (keyCode == 27)
        close();
}

void frmSwitch::GrUnit_KeyPress(int keyAscii)
{
    if (keyAscii == 13)
        GrUnit_DblClick();
}

void frmSwitch::GrUnit_DblClick()
{
    CmSwitch_Click();
}

void frmSwitch::CmSwitch_Click()
{
    const int row = GrUnit->currentRow();
    // Having no current row, or a filler row with no code item, makes the click do nothing.
    const QTableWidgetItem *code = row >= 0 ? GrUnit->item(row, 0) : nullptr;
    if (!code || code->text().isEmpty())
        return;
    // Any answer other than Ok leaves the session and the workstation untouched.
    if (showMessage(QStringLiteral("Do you want to change the unit... "), MsgIcon::Information, {},
                    MsgButtons::OkCancel)
        != MsgAnswer::Ok)
        return;
    Session &s = session();
    s.UnitCode = code->text();
    const QTableWidgetItem *name = GrUnit->item(row, 1);
    // A row with no name item leaves the session's unit name empty.
    s.UnitName = name ? name->text() : QString();
    // The workstation works for the new unit from now on.
    setWorkstationUnit(s.UnitCode);
    // With no main window, only the session and the workstation change.
    if (frmMain *main = frmMain::existing()) {
        main->setWindowTitle(shortMainCaption(s));
        main->sessionChanged();
    }
    close();
}
