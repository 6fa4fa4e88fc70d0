/*
 * Runs the program's one main window: a gray MDI area that holds the working forms, a menu bar
 * whose items open the slip forms, the product list, the unit switch and the password dialog, and
 * a status bar with three session panels and a server label. instance() creates the window on
 * first use through a function-local static pointer, and the destructor clears that pointer.
 * showChild puts each form in a frame that deletes itself, and closes the frame through
 * eventFilter and the form's destroyed signal once the form is gone or hidden. showPreview takes a
 * snapshot of the other frames before the first preview. After the last preview closes,
 * restoreChildStates puts those frames back and the focus returns to where printing started.
 */
#include "windows/session/frmMain.h"

#include "windows/preview/PrintTask.h"

#include "session/DbFailure.h"
#include "session/MainCaption.h"
#include "session/Messages.h"
#include "session/Session.h"
#include "windows/session/frmProductList.h"
#include "windows/session/frmSwitch.h"
#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "windows/session/ChangePasswordDialog.h"
#include "windows/AppIcon.h"
#include "windows/ElidedLabel.h"
#include "windows/WindowRoutines.h"
#include "windows/slips/frmIndividualSlip.h"
#include "windows/slips/frmSlipOptions.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A panel is as wide as its text within these bounds: three of the widest
// still leave room for notes on a 1366-pixel screen.
constexpr int kPanelMinimumWidth = 160;
// setPanelText clamps panel widths into 160..360. A panel whose text measures 90 pixels still
// takes 160, and one of 500 takes 360, leaving the rest to ElidedLabel.
constexpr int kPanelMaximumWidth = 360;
// Unlike the panels, the server label has no lower bound, so it is only as wide as its measured
// text, up to 360.
constexpr int kServerMaximumWidth = 360;

// Returns a reference so that instance() and the destructor can both set the one pointer. The
// pointer starts null and sits in an anonymous namespace, so only this file's functions set it.
frmMain *&theMain()
{
    static frmMain *main = nullptr;
    return main;
}

} // namespace

// The first call builds the window, and its constructor also fills the session panels. After the
// window is destroyed the pointer is null again, and the next call builds a fresh window.
frmMain *frmMain::instance()
{
    if (!theMain())
        theMain() = new frmMain;
    return theMain();
}

// Lets the product list's closeEvent ask whether a main window exists without creating one as a
// side effect.
frmMain *frmMain::existing()
{
    return theMain();
}

frmMain::frmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    // Closing deletes the window, and the destructor then clears the static pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    registerForm(this);
    setWindowIcon(appIcon());

    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setObjectName(QStringLiteral("MDIClient"));
    m_mdiArea->setBackground(QColor(128, 128, 128));
    setCentralWidget(m_mdiArea);

    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("Sbar"));
    bar->setSizeGripEnabled(true);
    bar->setContentsMargins(2, 2, 2, 2);
    // The session's panels keep their widths whatever notes come and go.
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new ElidedLabel(bar);
        m_panels[i]->setObjectName(QStringLiteral("Sbar_Panel%1").arg(i + 1));
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_panels[i]->setContentsMargins(4, 1, 4, 1);
        m_panels[i]->setMinimumHeight(m_panels[i]->fontMetrics().height() + 8);
        // A fixed policy keeps the status bar from stretching the panels. setPanelText later sets
        // each width to fit its text.
        m_panels[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        m_panels[i]->setFixedWidth(kPanelMinimumWidth);
        bar->addWidget(m_panels[i]);
    }
    statusNoteLabel(this);

    // Which server the program works on and how the connection travels,
    // where it has a choice of several servers, the encryption was chosen
    // or the session went plain for want of an offer, and once what the
    // user should know about it (a server passed over, a bound it does not
    // take).
    m_server = new ElidedLabel(bar);
    m_server->setObjectName(QStringLiteral("SbarServer"));
    m_server->setContentsMargins(4, 1, 4, 1);
    m_server->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Starts at zero width, so nothing shows until showServer finds a server worth naming.
    m_server->setFixedWidth(0);
    bar->addPermanentWidget(m_server);
    auto *serverWatch = new QTimer(this);
    // Runs on every 2-second tick and once right after construction. Text and width change only
    // when the server text differs, so an unchanged name causes no relayout. Pending server
    // notices are taken from the connection on every run and shown as a status note when there are
    // any.
    const auto showServer = [this] {
        DbConnection &db = DbConnection::main();
        const QString server = db.serverWorthNaming() ? QStringLiteral("Server ") + db.serverInUse() : QString();
        if (server != m_server->text()) {
            m_server->setText(server);
            m_server->setFixedWidth(std::min(m_server->fullWidth(), kServerMaximumWidth));
        }
        if (const QString notices = db.takeServerNotices(); !notices.isEmpty())
            showStatusNote(this, notices);
    };
    connect(serverWatch, &QTimer::timeout, this, showServer);
    serverWatch->start(2000);
    // The zero-delay shot shows the server as soon as the event loop runs, instead of after the
    // first two-second tick.
    QTimer::singleShot(0, this, showServer);

    QMenu *mnuSlip = menuBar()->addMenu(QStringLiteral("Slip"));
    mnuSlip->setObjectName(QStringLiteral("mnuSlip"));
    mnuSlip->menuAction()->setObjectName(QStringLiteral("mnuSlip"));
    connect(addItem(mnuSlip, QStringLiteral("mnuGenSlip"), QStringLiteral("Generate Slip")), &QAction::triggered,
            this, &frmMain::mnuGenSlip_Click);
    connect(addItem(mnuSlip, QStringLiteral("mnuGenerateIndSlip"), QStringLiteral("Generate Individual Slip")),
            &QAction::triggered, this, &frmMain::mnuGenerateIndSlip_Click);

    QMenu *mnuTools = menuBar()->addMenu(QStringLiteral("Tools"));
    mnuTools->setObjectName(QStringLiteral("mnuTools"));
    mnuTools->menuAction()->setObjectName(QStringLiteral("mnuTools"));
    QAction *changeProduct = addItem(mnuTools, QStringLiteral("mnuChangeProduct"), QStringLiteral("Change Product"));
    changeProduct->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(changeProduct, &QAction::triggered, this, &frmMain::mnuChangeProduct_Click);
    QAction *changeUnit = addItem(mnuTools, QStringLiteral("mnuChangeUnit"), QStringLiteral("Change Unit"));
    changeUnit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(changeUnit, &QAction::triggered, this, &frmMain::mnuChangeUnit_Click);
    mnuTools->addSeparator()->setObjectName(QStringLiteral("mnuToolsSep2"));
    connect(addItem(mnuTools, QStringLiteral("mnuChangePassword"), QStringLiteral("Change Password")),
            &QAction::triggered, this, &frmMain::mnuChangePassword_Click);

    QMenu *mnuQuits = menuBar()->addMenu(QStringLiteral("Exit"));
    mnuQuits->setObjectName(QStringLiteral("mnuQuits"));
    mnuQuits->menuAction()->setObjectName(QStringLiteral("mnuQuits"));
    connect(addItem(mnuQuits, QStringLiteral("mnuQuit"), QStringLiteral("Quit")), &QAction::triggered, this,
            &frmMain::mnuQuit_Click);

    // The window takes nine tenths of the available screen and is centred: on 1366×728 available
    // pixels that is 1229×655 after integer division. Without a reported screen it falls back to a
    // fixed 1024×700.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        resize(avail.width() * 9 / 10, avail.height() * 9 / 10);
        move(avail.center() - rect().center());
    } else {
        resize(1024, 700);
    }

    // Runs last, so the status bar panels exist before they are filled.
    MDIForm_Load();
}

// The destructor body runs before the members are destroyed, and the children are deleted later by
// the base destructor. Disconnecting the previews here keeps their destroyed handlers from using
// m_previews after it is gone.
frmMain::~frmMain()
{
    // The previews go down with the window, after its lists are gone.
    for (QObject *preview : std::as_const(m_previews))
        disconnect(preview, nullptr, this, nullptr);
    // Clears the pointer only while it still names this window. After that, instance() builds a
    // new window and existing() reports none.
    if (theMain() == this)
        theMain() = nullptr;
}

// Creates the action with its caption and object name and returns it, so the caller can connect it
// or give it a shortcut.
QAction *frmMain::addItem(QMenu *menu, const QString &name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

// Fills panel 1 with the product name, panel 2 with the scheme combination only when the session
// has a combination code, and panel 3 with the work group text. A database error stops the filling
// at the failed panel and is reported; the caption is set either way.
void frmMain::MDIForm_Load()
{
    const Session &s = session();
    try {
        setPanelText(1, GetProductName(s.ProductCode));
        if (!s.CombinationCode.isEmpty())
            setPanelText(2, GetSchemeCombination(s.CombinationCode));
        setPanelText(3, workGroupText(s, GetUserGroupName(s.UserGroupCode)));
    } catch (const DbError &e) {
        showDbFailure(QStringLiteral("The session details for the status bar could not be read from the database."),
                      e);
    }
    setWindowTitle(shortMainCaption(s));
}

QString frmMain::panelText(int panel) const
{
    // Any number outside 1..3 gives an empty string rather than an index outside the array.
    if (panel < 1 || panel > 3)
        return {};
    return m_panels[panel - 1]->text();
}

void frmMain::setPanelText(int panel, const QString &text)
{
    if (panel < 1 || panel > 3)
        return;
    ElidedLabel *label = m_panels[panel - 1];
    label->setText(text);
    // A text measuring 230 pixels gives a 230-pixel panel, while an empty text gives the 160-pixel
    // minimum.
    label->setFixedWidth(std::clamp(label->fullWidth(), kPanelMinimumWidth, kPanelMaximumWidth));
}

void frmMain::sessionChanged()
{
    dropStaleStatusNote(this);
}

QMdiSubWindow *frmMain::showChild(QWidget *form)
{
    registerForm(form);
    QMdiSubWindow *sub = m_mdiArea->addSubWindow(form);
    // Deleting the frame on close also deletes the form it holds, since the form is its child.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(windowIcon());
    // A form that unloads itself takes its frame with it (see eventFilter).
    form->installEventFilter(this);
    // Queued so the check runs after the deletion has finished. The frame is the context, so if
    // the frame is deleted first the queued call is dropped.
    connect(form, &QObject::destroyed, sub, [this, sub] { closeEmptyFrame(sub); }, Qt::QueuedConnection);
    sub->show();
    form->show();
    m_mdiArea->setActiveSubWindow(sub);
    // The control the form chose for the start, else the form itself.
    QWidget *start = form->focusWidget();
    (start ? start : form)->setFocus();
    return sub;
}

QMdiSubWindow *frmMain::showPreview(QWidget *form)
{
    // The snapshot is taken only while no preview is open and before the new preview is added, so
    // it never includes a preview. A second preview keeps the first snapshot.
    if (m_previews.isEmpty()) {
        m_beforePreviews.clear();
        for (QMdiSubWindow *sub : m_mdiArea->subWindowList())
            m_beforePreviews.append({sub, sub->windowState(), sub->geometry()});
    }
    // The window that printed and the control that asked come back when the
    // preview closes, whichever window the area would activate next.
    Opener opener{m_mdiArea->activeSubWindow(), nullptr};
    if (opener.sub && opener.sub->widget()) {
        QWidget *focus = QApplication::focusWidget();
        // The application's focus widget counts only when it lies inside the active form.
        // Otherwise the form's last focused child is used, which may be null.
        opener.control = focus && opener.sub->widget()->isAncestorOf(focus) ? focus : opener.sub->widget()->focusWidget();
    }
    QMdiSubWindow *sub = showChild(form);
    // m_previews holds the preview frames still open. Its being empty is what lets
    // restoreChildStates act.
    m_previews.append(sub);
    connect(sub, &QObject::destroyed, this, [this, opener](QObject *gone) {
        m_previews.removeAll(gone);
        // After the area has activated (and maximized) the next window.
        QMetaObject::invokeMethod(this, [this, opener] { returnFromPreview(opener); }, Qt::QueuedConnection);
    });
    sub->showMaximized();
    return sub;
}

void frmMain::returnFromPreview(const Opener &opener)
{
    // The opener counts only if its frame still exists, is visible and still holds a form. The
    // QPointer turns null once the frame is deleted.
    const bool back = opener.sub && opener.sub->isVisible() && opener.sub->widget();
    // Only the last preview to close restores the other frames. While other previews remain, this
    // call only moves the focus back.
    if (m_previews.isEmpty())
        restoreChildStates(back ? opener.sub.data() : nullptr);
    if (!back)
        return;
    m_mdiArea->setActiveSubWindow(opener.sub);
    // A control that was deleted, disabled or hidden in the meantime gives way to the form itself.
    QWidget *control = opener.control && opener.control->isEnabled() && opener.control->isVisible()
                         ? opener.control.data()
                         : opener.sub->widget();
    control->setFocus(Qt::OtherFocusReason);
}

void frmMain::restoreChildStates(QMdiSubWindow *activate)
{
    if (!m_previews.isEmpty())
        return;
    QMdiSubWindow *active = activate ? activate : m_mdiArea->activeSubWindow();
    for (QMdiSubWindow *sub : m_mdiArea->subWindowList()) {
        const auto saved = std::find_if(m_beforePreviews.cbegin(), m_beforePreviews.cend(),
                                        [sub](const ChildState &c) { return c.sub == sub; });
        // Frames missing from the snapshot, that is, frames opened while a preview was up, get the
        // normal state and keep their current geometry.
        const Qt::WindowStates state = saved != m_beforePreviews.cend() ? saved->state : Qt::WindowNoState;
        // Minimized is tested before maximized because one state can carry both flags.
        if (state & Qt::WindowMinimized) {
            sub->showMinimized();
        } else if (state & Qt::WindowMaximized) {
            sub->showMaximized();
        } else {
            sub->showNormal();
            if (saved != m_beforePreviews.cend())
                sub->setGeometry(saved->geometry);
        }
    }
    // The snapshot is dropped, so the next first preview takes a new one.
    m_beforePreviews.clear();
    if (active)
        m_mdiArea->setActiveSubWindow(active);
}

void frmMain::closeEmptyFrame(QMdiSubWindow *sub)
{
    if (!sub->isVisible())
        return;
    QWidget *form = sub->widget();
    // The frame closes when it no longer holds a form or the form is hidden, such as a form that
    // accepted its close. A form that ignored its close is still shown and keeps its frame.
    if (!form || form->isHidden())
        sub->close();
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close) {
        auto *form = qobject_cast<QWidget *>(watched);
        auto *sub = form ? qobject_cast<QMdiSubWindow *>(form->parentWidget()) : nullptr;
        // Whether the form accepts its close is known only afterwards.
        if (sub)
            QMetaObject::invokeMethod(sub, [this, sub] { closeEmptyFrame(sub); }, Qt::QueuedConnection);
    }
    // The event is never consumed here, so the form still receives its close and decides on it.
    return QMainWindow::eventFilter(watched, event);
}

bool frmMain::bringForward(const QString &formName)
{
    for (QMdiSubWindow *sub : m_mdiArea->subWindowList()) {
        QWidget *form = sub->widget();
        // Names are compared without regard to case, and the first matching frame in the area's
        // list wins.
        if (form && form->objectName().compare(formName, Qt::CaseInsensitive) == 0) {
            // A minimized frame is restored to normal size first, so the activated form can be
            // seen.
            if (sub->isMinimized())
                sub->showNormal();
            m_mdiArea->setActiveSubWindow(sub);
            QWidget *start = form->focusWidget();
            (start ? start : form)->setFocus();
            return true;
        }
    }
    return false;
}

void frmMain::mnuGenSlip_Click()
{
    openSlipOptions();
}

void frmMain::mnuGenerateIndSlip_Click()
{
    openIndividualSlip();
}

void frmMain::openSlipOptions()
{
    // When a form named frmSlipOptions is already loaded, it is brought forward instead of a
    // second one being opened.
    if (IsFormLoaded(QStringLiteral("frmSlipOptions"))) {
        bringForward(QStringLiteral("frmSlipOptions"));
        return;
    }
    showChild(new frmSlipOptions);
}

void frmMain::openIndividualSlip()
{
    // bringForward both finds and raises an open frmIndividualSlip, so a true result means no new
    // form is created.
    if (bringForward(QStringLiteral("frmIndividualSlip")))
        return;
    showChild(new frmIndividualSlip);
}

void frmMain::mnuChangeProduct_Click()
{
    frmProductList::showList();
}

void frmMain::mnuChangeUnit_Click()
{
    // The unit switch opens only while at most one form is counted as loaded. Otherwise the user
    // is told to close the others first.
    if (loadedFormCount() > 1) {
        showMessage(QStringLiteral("Close All forms and try again!!!!"), MsgIcon::Information);
        return;
    }
    showChild(new frmSwitch);
}

void frmMain::mnuChangePassword_Click()
{
    auto *dialog = new ChangePasswordDialog(this);
    // open() shows the dialog window-modal and returns at once, so the menu handler does not
    // block.
    dialog->open();
}

void frmMain::mnuQuit_Click()
{
    // The normal way out: every window is asked to close, then the program ends.
    QApplication::closeAllWindows();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // Each child is asked to close. A current child left afterwards means one refused, so the main
    // window also stays open and the quit is cancelled.
    m_mdiArea->closeAllSubWindows();
    if (m_mdiArea->currentSubWindow()) {
        event->ignore();
        return;
    }
    // A print being prepared ends first (each of its waits has a bound) and
    // says where it went, so no print ends without a word.
    if (PrintTask *print = PrintTask::running()) {
        // A nested event loop keeps events flowing until the print's finished signal, so the close
        // waits without freezing the interface.
        QEventLoop loop;
        connect(print, &PrintTask::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Accepts the close, and WA_DeleteOnClose then deletes the window.
    QMainWindow::closeEvent(event);
}
