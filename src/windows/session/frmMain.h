#pragma once

#include <QMainWindow>
#include <QPointer>

class ElidedLabel;
class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

// The main window: an MDI frame for the working windows, with the session in
// its caption and status bar. There is one, created by the first product
// selection and kept until the program ends.
class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    // The main window, created (and loaded) on first access.
    static frmMain *instance();
    // The main window when it exists, else nullptr; never creates it.
    static frmMain *existing();
    ~frmMain() override;

    QMdiArea *mdiArea() const { return m_mdiArea; }

    // Adds a form as a child window (deleted when closed; closing the form
    // closes its frame too), registers it as a loaded form and shows it.
    QMdiSubWindow *showChild(QWidget *form);
    // Shows a report preview maximized. The first preview remembers how the
    // other child windows stood; when the last preview closes they get that
    // back (a window opened meanwhile comes back to its normal size). Closing
    // a preview brings back the window that was active when it opened, with
    // the focus on the control that had it.
    QMdiSubWindow *showPreview(QWidget *form);
    // Brings the child window holding the named form forward; false when
    // there is none.
    bool bringForward(const QString &formName);

    // Status bar panels, numbered from 1. Each is as wide as its text (a
    // text too long for a third of a small screen is cut with "…" and shown
    // whole as its tool tip); notes take the room the panels leave.
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString &text);

    // The session now works on another unit or product: notes about the
    // slips of the one before go.
    void sessionChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    explicit frmMain(QWidget *parent = nullptr);

    void MDIForm_Load();
    void mnuGenSlip_Click();
    void mnuGenerateIndSlip_Click();
    void mnuChangeProduct_Click();
    void mnuChangeUnit_Click();
    void mnuChangePassword_Click();
    void mnuQuit_Click();

    void openSlipOptions();
    void openIndividualSlip();

    struct Opener
    {
        QPointer<QMdiSubWindow> sub;
        QPointer<QWidget> control;
    };
    void returnFromPreview(const Opener &opener);
    void closeEmptyFrame(QMdiSubWindow *sub);
    // The other windows as they stood before the first preview; the given
    // one (else the active one) ends up active.
    void restoreChildStates(QMdiSubWindow *activate = nullptr);
    QAction *addItem(QMenu *menu, const QString &name, const QString &caption);

    QMdiArea *m_mdiArea;
    ElidedLabel *m_panels[3];
    ElidedLabel *m_server;
    struct ChildState
    {
        QPointer<QMdiSubWindow> sub;
        Qt::WindowStates state;
        QRect geometry;
    };
    QList<ChildState> m_beforePreviews;
    QList<QObject *> m_previews;
};
