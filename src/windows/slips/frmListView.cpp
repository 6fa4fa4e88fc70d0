/*
 * Shows a modal list of rows read by a query and hands the chosen row back through the shared
 * lookupResult. ShowForm reads all rows first and opens the dialog only when there are some, sized
 * from twip widths; the grid keeps column 0 hidden and data in columns 1 to 10. Grid rows here
 * count from 1 for table row 0. Typing in the search box moves to the first name beginning with
 * the text and keeps that row in SearchRow; Enter or Escape in the box returns SearchRow, while
 * Enter or a double-click in the grid returns the current row.
 */
#include "windows/slips/frmListView.h"

#include "session/DbFailure.h"
#include "session/Session.h"
#include "db/DbConnection.h"
#include "windows/WindowRoutines.h"
#include "windows/slips/KeyAscii.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace {
// Integer division: 8000 twips give 533 pixels.
constexpr int kTwipsPerPixel = 15;
// Hidden column 0 plus ten data columns.
constexpr int kColumns = 11;
// The header counts as one, so the table starts with 99 rows.
constexpr int kInitialGridRows = 100; // header included
constexpr int kGrowRows = 10;
constexpr int kClientHeightTwips = 5010;
constexpr int kSearchHeightTwips = 285;

// Truncates: 5010 twips give 334 pixels.
int pixels(qint32 twips)
{
    return twips / kTwipsPerPixel;
}

// One hook for every list, set by setShownHook and called once a list is on screen.
std::function<void(frmListView &)> &shownHook()
{
    static std::function<void(frmListView &)> hook;
    return hook;
}
} // namespace

void frmListView::setShownHook(std::function<void(frmListView &)> hook)
{
    shownHook() = std::move(hook);
}

frmListView::frmListView(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmListView"));
    registerForm(this);
    setModal(true);

    TxtSearch = new QLineEdit(this);
    TxtSearch->setObjectName(QStringLiteral("TxtSearch"));
    TxtSearch->setToolTip(QStringLiteral("Type the beginning of a name; Enter takes the row found, Down goes to the list"));
    LbSearch = new QLabel(QStringLiteral("Find name"), this);
    LbSearch->setObjectName(QStringLiteral("LbSearch"));
    LbSearch->setBuddy(TxtSearch);
    LbSearch->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // One less than kInitialGridRows, since the header row is not a table row.
    GrHelp = new QTableWidget(kInitialGridRows - 1, kColumns, this);
    GrHelp->setObjectName(QStringLiteral("GrHelp"));
    GrHelp->setFont(QFont(QStringLiteral("Tahoma")));
    GrHelp->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GrHelp->setSelectionBehavior(QAbstractItemView::SelectRows);
    GrHelp->setSelectionMode(QAbstractItemView::SingleSelection);
    GrHelp->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    GrHelp->setTabKeyNavigation(false);
    GrHelp->verticalHeader()->hide();
    GrHelp->verticalHeader()->setDefaultSectionSize(GrHelp->fontMetrics().height() + 6);
    GrHelp->horizontalHeader()->setHighlightSections(false);
    GrHelp->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    GrHelp->setWordWrap(false);
    GrHelp->setColumnHidden(0, true);

    // The search box comes first, so it has the focus when the list opens.
    setTabOrder(TxtSearch, GrHelp);

    connect(TxtSearch, &QLineEdit::textChanged, this, &frmListView::TxtSearch_Change);
    connect(GrHelp, &QTableWidget::cellDoubleClicked, this, [this] { acceptCurrentRow(); });
    TxtSearch->installEventFilter(this);
    GrHelp->installEventFilter(this);

    Form_Load();
}

void frmListView::Form_Load()
{
    // With SearchRow at 1, Escape or Enter before any search returns the first row.
    SearchRow = 1;
}

frmListView::Outcome frmListView::ShowForm(const QString &helpQry, qint16 displayFields, const QString &helpText,
                                           qint32 formWidth, const LookupColumns &columns, QWidget *parent)
{
    QList<QStringList> rows;
    try {
        QSqlQuery q = DbConnection::main().query(helpQry);
        // At most 10 fields, one per visible data column; a negative count reads none.
        const int fields = std::clamp<int>(displayFields, 0, kColumns - 1);
        while (q.next()) {
            QStringList row;
            for (int k = 0; k < fields; ++k) {
                const QVariant v = q.value(k);
                // A NULL field becomes an empty string.
                row << (v.isNull() ? QString() : v.toString());
            }
            rows << row;
        }
    } catch (const DbError &e) {
        // The window that asked for the list shows its failure.
        showDbFailure(QStringLiteral("The list could not be read from the server."), e,
                      parent ? parent->windowTitle() : QString());
        // The failure dialog carries the asking window's title; that window gets Failed and need
        // say nothing more.
        return Outcome::Failed;
    }
    // No rows opens no dialog; the caller decides what to say.
    if (rows.isEmpty())
        return Outcome::Empty;

    frmListView form(parent);
    form.setWindowTitle(helpText);
    const int width = pixels(formWidth);
    const int height = pixels(kClientHeightTwips);
    // The search line is at least 285 twips (19 pixels) high, taller if the box's size hint asks.
    const int searchHeight = std::max(pixels(kSearchHeightTwips), form.TxtSearch->sizeHint().height());
    // The grid is 80 twips narrower than the dialog: 8000 twips give 528 pixels in a 533-pixel
    // dialog.
    const int gridWidth = pixels(formWidth - 80);
    form.setFixedSize(width, height);
    form.GrHelp->setGeometry(0, 0, gridWidth, height - searchHeight);
    // The search box under the grid, its label in front of it.
    const int labelWidth = form.LbSearch->sizeHint().width() + 8;
    form.LbSearch->setGeometry(0, height - searchHeight, labelWidth - 4, searchHeight);
    form.TxtSearch->setGeometry(labelWidth, height - searchHeight, gridWidth - labelWidth, searchHeight);

    QTableWidget *grid = form.GrHelp;
    grid->setColumnWidth(0, 0);
    for (int k = 1; k < kColumns; ++k) {
        // Grid column k takes columns[k - 1]; the name column gives 450 twips to the scroll bar,
        // so 4000 becomes 3550, or 236 pixels.
        qint32 w = columns[size_t(k - 1)].width;
        if (k == 2 && w >= 1)
            w -= 450; // room for the list's scroll bar
        // A width of zero or less hides the column; its header is still set.
        grid->setColumnHidden(k, w <= 0);
        if (w > 0)
            grid->setColumnWidth(k, pixels(w));
        grid->setHorizontalHeaderItem(k, new QTableWidgetItem(columns[size_t(k - 1)].header));
    }
    grid->setHorizontalHeaderItem(0, new QTableWidgetItem(QString()));
    // A header wider than its column gets its room from the name column, so
    // no caption is cut and the columns still fit the list.
    QHeaderView *header = grid->horizontalHeader();
    // A column whose caption does not fit is widened by the shortfall and the name column narrowed
    // by as much, never below its own caption's width.
    for (int k = 1; k < kColumns; ++k) {
        if (grid->isColumnHidden(k) || k == 2)
            continue;
        const int missing = header->sectionSizeHint(k) - grid->columnWidth(k);
        if (missing <= 0)
            continue;
        grid->setColumnWidth(k, grid->columnWidth(k) + missing);
        if (!grid->isColumnHidden(2))
            grid->setColumnWidth(2, std::max(header->sectionSizeHint(2), grid->columnWidth(2) - missing));
    }

    int counter = 0;
    for (const QStringList &row : rows) {
        ++counter;
        // counter reaching rowCount grows the table first: with 99 rows, the 99th row grows it to
        // 109 before going to table row 98.
        if (counter >= form.gridRowCount() - 1)
            grid->setRowCount(grid->rowCount() + kGrowRows);
        for (int k = 1; k <= row.size(); ++k) {
            auto *item = new QTableWidgetItem(row.at(k - 1));
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            grid->setItem(counter - 1, k, item);
        }
    }
    // The grid starts on the first data row, highlighted as the row Enter or
    // Escape returns, without reporting a change.
    {
        // Blocked so the starting selection reports nothing; currentCellChanged is connected only
        // afterwards.
        const QSignalBlocker block(grid);
        grid->setCurrentCell(0, 1, QItemSelectionModel::NoUpdate);
        grid->selectionModel()->select(grid->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // From here each change of current cell copies that row into lookupResult.
    connect(grid, &QTableWidget::currentCellChanged, &form, &frmListView::GrHelp_RowColChange);

    // It opens on the selected first row, in view: a list scrolled to its
    // end would show other rows while Enter returns a hidden one.
    form.show();
    form.TxtSearch->setFocus();
    if (shownHook()) {
        // A zero timer runs the hook inside exec's event loop once the dialog shows; it is checked
        // again since it may be cleared before the timer fires.
        QTimer::singleShot(0, &form, [&form] {
            if (shownHook())
                shownHook()(form);
        });
    }
    // exec blocks until the dialog is accepted; the chosen row is already in lookupResult, so
    // Shown carries no row.
    form.exec();
    return Outcome::Shown;
}

int frmListView::gridRowCount() const
{
    // Counts the header: 99 table rows give 100.
    return GrHelp->rowCount() + 1;
}

QString frmListView::cellText(int gridRow, int column) const
{
    if (gridRow < 1)
        return {};
    const QTableWidgetItem *item = GrHelp->item(gridRow - 1, column);
    return item ? item->text() : QString();
}

void frmListView::setCurrentGridRow(int gridRow)
{
    // Keeps the current column, but never the hidden column 0.
    const int column = std::max(1, GrHelp->currentColumn());
    GrHelp->setCurrentCell(gridRow - 1, column);
    GrHelp->selectRow(gridRow - 1);
}

void frmListView::setTopGridRow(int gridRow)
{
    // With ScrollPerItem the scroll value is a row index, so value g - 1 puts grid row g at the
    // top.
    GrHelp->verticalScrollBar()->setValue(gridRow - 1);
}

void frmListView::fillLookupFrom(int gridRow)
{
    // Grid columns 1 to 4 become code, name, value 3 and value 4.
    LookupResult &r = lookupResult();
    r.LookupCode = cellText(gridRow, 1);
    r.LookupName = cellText(gridRow, 2);
    r.LookupValue3 = cellText(gridRow, 3);
    r.LookupValue4 = cellText(gridRow, 4);
}

void frmListView::TxtSearch_Change()
{
    const QString text = TxtSearch->text();
    const qsizetype n = text.size();
    // An empty search goes back to the first row at the top and clears the returned code and name.
    if (n == 0) {
        setTopGridRow(1);
        setCurrentGridRow(1);
        lookupResult().LookupCode.clear();
        lookupResult().LookupName.clear();
        return;
    }
    // Case-insensitive prefix test on the name column: "sm" finds "SMITH".
    const QString wanted = text.toUpper();
    for (SearchRow = 1; SearchRow <= gridRowCount() - 1; ++SearchRow) {
        // An empty code marks the end of the data.
        if (cellText(SearchRow, 1).isEmpty())
            break;
        if (cellText(SearchRow, 2).left(n).toUpper() == wanted) {
            // The found row goes to the top and becomes current; that change also fills
            // lookupResult through GrHelp_RowColChange.
            setTopGridRow(SearchRow);
            setCurrentGridRow(SearchRow);
            fillLookupFrom(SearchRow);
            return;
        }
    }
    // No hit: the row Enter or Escape returns now is the one the search
    // stopped on, so that one is highlighted; the current row stays.
    if (SearchRow - 1 < GrHelp->rowCount())
        GrHelp->selectionModel()->select(GrHelp->model()->index(SearchRow - 1, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        GrHelp->clearSelection();
}

void frmListView::GrHelp_RowColChange()
{
    fillLookupFrom(GrHelp->currentRow() + 1);
}

void frmListView::acceptSearchRow()
{
    fillLookupFrom(SearchRow);
    accept();
}

void frmListView::acceptCurrentRow()
{
    fillLookupFrom(GrHelp->currentRow() + 1);
    accept();
}

bool frmListView::eventFilter(QObject *watched, QEvent *event)
{
    // Selecting on focus lets typing replace the last search.
    if (event->type() == QEvent::FocusIn && watched == TxtSearch) {
        SelectAllText(TxtSearch);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Escape accepts the search row wherever the focus is: it is no cancel.
    if (key->key() == Qt::Key_Escape) {
        acceptSearchRow();
        return true;
    }
    if (watched == TxtSearch) {
        // Down leaves the search box for the grid, where arrows move the current row.
        if (key->key() == Qt::Key_Down) {
            GrHelp->setFocus();
            return true;
        }
        if (keyAscii(key) == 13) {
            acceptSearchRow();
            return true;
        }
    } else if (watched == GrHelp && keyAscii(key) == 13) {
        acceptCurrentRow();
        return true;
    }
    return false;
}

void frmListView::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject on Escape; here a key reaching the dialog itself returns the search row
    // as the filter does.
    if (event->key() == Qt::Key_Escape) {
        acceptSearchRow();
        return;
    }
    QDialog::keyPressEvent(event);
}
