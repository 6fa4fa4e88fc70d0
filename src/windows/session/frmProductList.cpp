/*
 * Shows the product selection window; current() remembers the open list so that showList reuses it
 * instead of building another. The list is read from the server on construction, again on F5 or
 * Ctrl+P, and by showList after a failed read; a note stays visible while a read has failed.
 * Double-click and Enter both go through chooseSelected, which asks for confirmation, stores the
 * product code in the session, updates the main window's caption and panels, shows the main window
 * and closes the list. Closing the list while no main window is visible ends the program.
 */
#include "windows/session/frmProductList.h"

#include "session/DbFailure.h"
#include "session/MainCaption.h"
#include "session/Messages.h"
#include "session/Session.h"
#include "session/SessionQueries.h"
#include "session/Settings.h"
#include "windows/session/frmMain.h"
#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "windows/AppIcon.h"
#include "windows/WindowRoutines.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A QPointer turns null by itself when the list is deleted, so a deleted list is never returned.
QPointer<frmProductList> &current()
{
    static QPointer<frmProductList> list;
    return list;
}

} // namespace

frmProductList::frmProductList(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmProductList"));
    setAttribute(Qt::WA_DeleteOnClose);
    registerForm(this);
    setWindowTitle(QStringLiteral("Product List"));
    setWindowIcon(appIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // One icon holds both the 16- and 32-pixel pictures, so each view gets the size it asks for;
    // the rows ask for 16.
    ImageList1 = QIcon(newspaperPicture(16));
    ImageList1.addPixmap(newspaperPicture(32));

    auto *frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));

    auto *picture = new QLabel(frame);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setPixmap(newspaperPicture(40));
    auto *heading = new QLabel(QStringLiteral("PRODUCTS"), frame);
    heading->setObjectName(QStringLiteral("Label1"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    // The heading is 1.4 times the default size, so 9 points becomes 12.6.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    heading->setFont(headingFont);

    LvProducts = new QTreeWidget(frame);
    LvProducts->setObjectName(QStringLiteral("LvProducts"));
    LvProducts->setColumnCount(2);
    LvProducts->setHeaderLabels({QStringLiteral("Product"), QStringLiteral("Code")});
    LvProducts->setRootIsDecorated(false);
    LvProducts->setUniformRowHeights(true);
    LvProducts->setAllColumnsShowFocus(true);
    LvProducts->setSelectionMode(QAbstractItemView::SingleSelection);
    LvProducts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LvProducts->setIconSize(QSize(16, 16));
    LvProducts->header()->setStretchLastSection(false);
    LvProducts->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    LvProducts->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    LvProducts->setMinimumSize(320, 240);
    // The window filters the list's keys, so Escape, Enter and the reload keys are handled before
    // the list acts on them.
    LvProducts->installEventFilter(this);
    connect(LvProducts, &QTreeWidget::itemDoubleClicked, this, [this] { LvProducts_DblClick(); });

    m_unread = new QLabel(QStringLiteral("The list could not be read from the server. F5 or Ctrl+P reads it again."),
                          frame);
    m_unread->setObjectName(QStringLiteral("LbUnread"));
    m_unread->setWordWrap(true);
    m_unread->hide();

    auto *top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(heading);
    top->addStretch();

    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addLayout(top);
    frameLayout->addWidget(LvProducts);
    frameLayout->addWidget(m_unread);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(frame);

    // From here until its closeEvent, current() names this list.
    current() = this;
    Form_Load();

    // Sizing and centring come after the fill, so the window fits the rows that were read.
    adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

frmProductList::~frmProductList() = default;

frmProductList *frmProductList::openList()
{
    return current().data();
}

frmProductList *frmProductList::showList()
{
    frmProductList *list = current().data();
    if (!list)
        list = new frmProductList;
    else if (list->m_readFailed)
        list->FillProductList();
    list->show();
    list->raise();
    list->activateWindow();
    // The focus goes to the list, so Enter, Escape and the reload keys reach the event filter at
    // once.
    list->LvProducts->setFocus();
    return list;
}

void frmProductList::Form_Load()
{
    FillProductList();
}

void frmProductList::FillProductList()
{
    // The flag is reset before reading, so a successful read hides the note left by an earlier
    // failure.
    LvProducts->clear();
    m_readFailed = false;
    try {
        for (const ProductEntry &p : readProductList(DbConnection::main())) {
            auto *item = new QTreeWidgetItem(LvProducts);
            item->setText(0, p.name);
            item->setIcon(0, ImageList1);
            item->setText(1, p.code);
        }
    } catch (const DbError &e) {
        m_readFailed = true;
        showDbFailure(QStringLiteral("The product list could not be read from the database."), e);
    }
    m_unread->setVisible(m_readFailed);
    // When rows were read, the first one becomes current. An empty or failed read leaves no row
    // for Enter or a double-click to choose.
    if (LvProducts->topLevelItemCount() > 0)
        LvProducts->setCurrentItem(LvProducts->topLevelItem(0));
}

bool frmProductList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == LvProducts && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The window sees its keys before the list does.
        if (key->key() == Qt::Key_Escape) {
            // Escape is passed as key code 27 and Enter as 13, the codes that Form_KeyDown and
            // LvProducts_KeyPress test.
            Form_KeyDown(27);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            LvProducts_KeyPress(13);
            return true;
        }
        // F5, or Ctrl+P as in the main window: the list read again.
        if (key->key() == Qt::Key_F5 || key->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_P)) {
            FillProductList();
            return true;
        }
    }
    // Other keys, and events for other watched objects, go on as usual.
    return QWidget::eventFilter(watched, event);
}

void frmProductList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Form_KeyDown(27);
        return;
    }
    // Ctrl+P also refills when the focus is elsewhere in the window, but F5 is handled only while
    // the list has the focus.
    if (event->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_P)) {
        FillProductList();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmProductList::Form_KeyDown(int keyCode)
{
    if (keyCode == 27)
        close();
}

void frmProductList::LvProducts_DblClick()
{
    // Nothing more happens when no row was chosen or the user answered No.
    if (!chooseSelected())
        return;
    try {
        Session &s = session();
        // The list has already closed inside chooseSelected, but WA_DeleteOnClose deletes it only
        // later, so this method still runs on a live object.
        s.CombinationCode = readProductCombinationCode(DbConnection::main(), s.ProductCode);
        frmMain::instance()->setPanelText(2, GetSchemeCombination(s.CombinationCode));
    } catch (const DbError &e) {
        showDbFailure(QStringLiteral("The scheme combination of the product could not be read from the database."),
                      e);
    }
    // Shown even when the combination could not be read, since the product itself is already
    // chosen.
    frmMain::instance()->show();
}

void frmProductList::LvProducts_KeyPress(int keyAscii)
{
    if (keyAscii != 13)
        return;
    if (!chooseSelected())
        return;
    // The Enter path puts the fixed text SALES in panel 2 and reads no combination code, unlike
    // the double-click path.
    frmMain::instance()->setPanelText(2, QStringLiteral("SALES"));
    frmMain::instance()->show();
}

bool frmProductList::chooseSelected()
{
    QTreeWidgetItem *item = LvProducts->currentItem();
    // A current row that is not selected does not count as a choice.
    if (!item || !item->isSelected())
        return false;
    if (showMessage(QStringLiteral("Are you sure you want to select ") + item->text(0), MsgIcon::Question,
                    QStringLiteral("Tavrin Orvanta (P) Ltd. "), MsgButtons::YesNo)
        != MsgAnswer::Yes)
        return false;

    Session &s = session();
    const QString previousProduct = s.ProductCode;
    // Column 1 holds the product code. The previous code is kept so the choice can be undone if
    // the database fails below.
    s.ProductCode = item->text(1);
    try {
        const QString version = Settings::read(QStringLiteral("Version"), QStringLiteral("VersionCode"));
        // On the first choice this creates the main window, and its load reads the product code
        // set just above.
        frmMain *main = frmMain::instance();
        main->setWindowTitle(fullMainCaption(s, version, GetProductName(s.ProductCode)));
        main->setPanelText(1, GetProductName(s.ProductCode));
        main->setPanelText(2, QString());
        main->sessionChanged();
    } catch (const DbError &e) {
        // The session goes back to the earlier product, and the list stays open for another try.
        s.ProductCode = previousProduct;
        showDbFailure(QStringLiteral("The product could not be selected because the database reported an error."),
                      e);
        return false;
    }
    // The main window is on screen before this list goes (see closeEvent).
    frmMain::instance()->show();
    close();
    return true;
}

void frmProductList::closeEvent(QCloseEvent *event)
{
    // The base accepts the close. Clearing current() lets the next showList build a new list.
    QWidget::closeEvent(event);
    if (current() == this)
        current() = nullptr;
    // Closed before any product was ever chosen: no window is left to work in.
    frmMain *main = frmMain::existing();
    // For example, Escape on the first list after login finds no main window, so the program ends.
    // After a choice the main window is visible and the program goes on.
    if (!main || !main->isVisible())
        QCoreApplication::quit();
}
