/*
 * Drives the main session window through Qt Test: each test opens the shared frmMain, works it
 * through its menu actions or key sequences, and then checks its MDI children, its status bar
 * panels, the messages it showed and rows in the test database. initTestCase loads the SQL
 * fixtures once. Before every test, init clears the recorded messages and resets the session to an
 * unmarked clerk on unit KTM with product DLY; after every test, cleanup calls closeAllForms. The
 * helpers open the window and wait until it is exposed, trigger a named action and let events
 * settle, and list the MDI children by object name.
 */
#include "support/ScriptedMessages.h"
#include "support/TestDb.h"
#include "SessionTestKit.h"

#include "session/MainCaption.h"
#include "db/DbConnection.h"
#include "windows/QtMessageSink.h"
#include "windows/WindowRoutines.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace SessionTestKit;

class TestMainWindow : public QObject
{
    Q_OBJECT
private:
    // Records what the code under test shows: tests read shown, texts() and last(), and clear it
    // before the step they check. It is the sink that messageBoxHoldsItsCaption puts back after
    // installing a real one.
    ScriptedMessages messages;

    // instance() returns the window that exists or makes one. A window that does not show only
    // logs a warning, so the test goes on and its own checks report the failure.
    static frmMain *openMain()
    {
        frmMain *main = frmMain::instance();
        main->show();
        if (!QTest::qWaitForWindowExposed(main))
            qWarning("main window not shown");
        return main;
    }
    // A failed QVERIFY2 here returns from this helper only; the failure is still recorded against
    // the running test. settle() then runs pending events, so windows opened or closed by the
    // action are in place before the caller checks them.
    static void trigger(frmMain *main, const char *action)
    {
        QAction *a = main->findChild<QAction *>(action);
        QVERIFY2(a, action);
        a->trigger();
        settle();
    }
    static QStringList childNames(frmMain *main)
    {
        QStringList names;
        // subWindowList() gives frames in creation order, so comparisons depend on which form
        // opened first. A frame whose widget has gone is listed as "<empty>", so a leftover frame
        // shows up as an extra entry.
        for (QMdiSubWindow *sub : main->mdiArea()->subWindowList())
            names << (sub->widget() ? sub->widget()->objectName() : QString("<empty>"));
        return names;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TestDb::prepare({"base.sql", "session.sql"}));
        // Without this, closing the last form in a test would quit the application and stop the
        // remaining tests.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        messages.clear();
        // User id 2 is the userdetails row that the password tests rewrite. The false is the
        // UserType that the caption rows switch.
        setSession("clerk", "2", false, "KTM", "Kottayam");
        session().ProductCode = "DLY";
    }

    void cleanup() { closeAllForms(); }

    // The two rows differ only in UserType. A marked user gets asterisks around the user part of
    // both captions and around the group name.
    void captions_data()
    {
        QTest::addColumn<bool>("userType");
        QTest::addColumn<QString>("shortCaption");
        QTest::addColumn<QString>("fullCaption");
        QTest::addColumn<QString>("workGroup");
        QTest::newRow("plain user")
            << false
            << "Tavrin Orvanta (Pvt.) LTD     Kottayam                                               [Current User : clerk ]"
            << "Tavrin Orvanta (Pvt.) LTD     Kottayam            [User : clerk ]     [V1.4]     [Daily]"
            << "Work Group : Circulation";
        QTest::newRow("marked user")
            << true
            << "Tavrin Orvanta (Pvt.) LTD     Kottayam                                               *[Current User : clerk ]*"
            << "Tavrin Orvanta (Pvt.) LTD     Kottayam            *[User : clerk ]*     [V1.4]     [Daily]"
            << "Work Group : *Circulation*";
    }
    // The caption functions are checked on their own first, then the loaded window is checked
    // against the same strings. The short caption is the title, panel 1 holds the product name,
    // panel 2 stays empty because init sets no combination code, and panel 3 holds the work group
    // text.
    void captions()
    {
        QFETCH(bool, userType);
        QFETCH(QString, shortCaption);
        QFETCH(QString, fullCaption);
        QFETCH(QString, workGroup);
        session().UserType = userType;
        QCOMPARE(shortMainCaption(session()), shortCaption);
        QCOMPARE(fullMainCaption(session(), "V1.4", "Daily"), fullCaption);
        QCOMPARE(workGroupText(session(), "Circulation"), workGroup);

        // What the window shows when it loads.
        frmMain *main = openMain();
        QCOMPARE(main->windowTitle(), shortCaption);
        QCOMPARE(main->panelText(1), QString("Daily"));
        QCOMPARE(main->panelText(2), QString());
        QCOMPARE(main->panelText(3), workGroup);
        QCOMPARE(main->statusBar()->objectName(), QString("Sbar"));
        QCOMPARE(main->statusBar()->findChild<QLabel *>("Sbar_Panel3")->text(), workGroup);
        // A normal load shows no message at all.
        QVERIFY(messages.shown.isEmpty());
    }

    void loadShowsCombinationWhenSet()
    {
        session().CombinationCode = "CMB01";
        QCOMPARE(openMain()->panelText(2), QString("Daily + Weekly"));
    }

    // An unknown group still lets the window load: exactly one error message is shown, and panel 3
    // keeps its prefix with an empty name.
    void loadWithUnknownGroupLeavesPanelEmpty()
    {
        session().UserGroupCode = "G99";
        frmMain *main = openMain();
        QCOMPARE(messages.texts(), QStringList{"Error in User Group Setup!!!.   \nContact System Administrator.   "});
        QCOMPARE(main->panelText(3), QString("Work Group : "));
    }

    // Each bar entry is written as objectName=text. The comparisons therefore fix both the order
    // and the names that trigger() looks up.
    void menus()
    {
        frmMain *main = openMain();
        QStringList bar;
        for (QAction *a : main->menuBar()->actions())
            bar << a->objectName() + "=" + a->text();
        QCOMPARE(bar, (QStringList{"mnuSlip=Slip", "mnuTools=Tools", "mnuQuits=Exit"}));
        // Each item is written as name=text=shortcut, with "-" as the text of a separator. Items
        // with no shortcut end in "=".
        auto items = [main](const char *menu) {
            QStringList out;
            for (QAction *a : main->findChild<QMenu *>(menu)->actions())
                out << a->objectName() + "=" + (a->isSeparator() ? QString("-") : a->text()) + "="
                           + a->shortcut().toString();
            return out;
        };
        QCOMPARE(items("mnuSlip"), (QStringList{"mnuGenSlip=Generate Slip=", "mnuGenerateIndSlip=Generate Individual Slip="}));
        QCOMPARE(items("mnuTools"), (QStringList{"mnuChangeProduct=Change Product=Ctrl+P",
                                                 "mnuChangeUnit=Change Unit=Ctrl+N", "mnuToolsSep2=-=",
                                                 "mnuChangePassword=Change Password="}));
        QCOMPARE(items("mnuQuits"), QStringList{"mnuQuit=Quit="});
    }

    // Shortcuts reach the window's actions only while it is active, so the test waits for
    // activation before sending keys. Ctrl+N opens the unit window as the only MDI child. Ctrl+P
    // opens the product list, which is checked through openList() rather than among the MDI
    // children.
    void keyboardShortcuts()
    {
        frmMain *main = openMain();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        QTest::keySequence(main, QKeySequence("Ctrl+N"));
        settle();
        QCOMPARE(childNames(main), QStringList{"frmSwitch"});
        QTest::keySequence(main, QKeySequence("Ctrl+P"));
        settle();
        QVERIFY(frmProductList::openList());
    }

    // Triggering a slip action again brings its existing form forward and does not add a second
    // one, and the form last asked for becomes the active child. After five triggers there are
    // still only two children.
    void generateSlipOpensOneWindow()
    {
        frmMain *main = openMain();
        trigger(main, "mnuGenSlip");
        // The name is given here in upper case and still finds frmSlipOptions, which is loaded
        // under mixed case.
        QVERIFY(IsFormLoaded("FRMSLIPOPTIONS"));
        trigger(main, "mnuGenerateIndSlip");
        QCOMPARE(main->mdiArea()->activeSubWindow()->widget()->objectName(), QString("frmIndividualSlip"));
        trigger(main, "mnuGenSlip");
        trigger(main, "mnuGenerateIndSlip");
        trigger(main, "mnuGenSlip");
        QCOMPARE(childNames(main), (QStringList{"frmSlipOptions", "frmIndividualSlip"}));
        QCOMPARE(main->mdiArea()->activeSubWindow()->widget()->objectName(), QString("frmSlipOptions"));
        // The loaded-form count stays at 3 after the repeated triggers, so none of them loaded
        // another form.
        QCOMPARE(loadedFormCount(), 3);
    }

    // The child widget is closed directly, not through its frame. Its frame must still go, or
    // childNames would report "<empty>" and the form would count as loaded.
    void childThatUnloadsItselfTakesItsFrame()
    {
        frmMain *main = openMain();
        trigger(main, "mnuGenSlip");
        main->mdiArea()->subWindowList().first()->widget()->close();
        settle();
        QCOMPARE(childNames(main), QStringList{});
        QVERIFY(!IsFormLoaded("frmSlipOptions"));
        trigger(main, "mnuGenSlip");
        QCOMPARE(childNames(main), QStringList{"frmSlipOptions"});
    }

    // Change Unit is refused with an Information message while any other window is open, and the
    // windows already open stay as they were.
    void changeUnitRefusedWhileAnotherWindowIsOpen()
    {
        frmMain *main = openMain();
        trigger(main, "mnuGenSlip");
        trigger(main, "mnuChangeUnit");
        QCOMPARE(messages.texts(), QStringList{"Close All forms and try again!!!!"});
        QCOMPARE(messages.last().icon, MsgIcon::Information);
        QCOMPARE(childNames(main), QStringList{"frmSlipOptions"});

        // The product list counts as an open window too.
        main->mdiArea()->closeAllSubWindows();
        settle();
        trigger(main, "mnuChangeProduct");
        messages.clear();
        trigger(main, "mnuChangeUnit");
        QCOMPARE(messages.texts(), QStringList{"Close All forms and try again!!!!"});
        frmProductList::openList()->close();
        settle();

        messages.clear();
        // With nothing else open, Change Unit opens frmSwitch and shows no message.
        trigger(main, "mnuChangeUnit");
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(childNames(main), QStringList{"frmSwitch"});
        // A second Change Unit finds the unit window open.
        trigger(main, "mnuChangeUnit");
        QCOMPARE(messages.texts(), QStringList{"Close All forms and try again!!!!"});
        QCOMPARE(childNames(main), QStringList{"frmSwitch"});
    }

    // Unlike Change Unit, Change Product is not blocked by open slip windows.
    void changeProductAllowedWithSlipWindowsOpen()
    {
        frmMain *main = openMain();
        trigger(main, "mnuGenSlip");
        trigger(main, "mnuChangeProduct");
        QVERIFY(frmProductList::openList());
        QVERIFY(messages.shown.isEmpty());
        // Asked again, the open list is brought forward, not a second one made.
        frmProductList *first = frmProductList::openList();
        trigger(main, "mnuChangeProduct");
        QCOMPARE(frmProductList::openList(), first);
        int lists = 0;
        // Top-level widgets are counted by object name, which proves the second request did not
        // make a hidden second list.
        for (QWidget *w : QApplication::topLevelWidgets())
            lists += w->objectName() == "frmProductList";
        QCOMPARE(lists, 1);
    }

    // Taken together, the rows show how input is compared. The current password must match exactly
    // including case ("Clerk" fails), but blanks around it are dropped. The new password is
    // trimmed before it is stored and before it is compared with its repetition, so " fresh "
    // against "fresh" matches. An all-blank new password counts as empty. The quote in "n3w'pass"
    // checks that the value is stored unchanged.
    void changePassword_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored");
        QTest::newRow("changed") << "clerk" << "n3w'pass" << "n3w'pass" << "Your password has been changed."
                                 << "n3w'pass";
        QTest::newRow("current with blanks around, as the login takes it")
            << " clerk " << "fresh" << "fresh" << "Your password has been changed." << "fresh";
        QTest::newRow("blanks around the new one are dropped")
            << "clerk" << " fresh " << "fresh" << "Your password has been changed." << "fresh";
        QTest::newRow("wrong current") << "Clerk" << "fresh" << "fresh" << "The current password is not correct."
                                       << "clerk";
        QTest::newRow("empty new") << "clerk" << "" << "" << "Please enter a new password." << "clerk";
        QTest::newRow("blank new") << "clerk" << "   " << "   " << "Please enter a new password." << "clerk";
        QTest::newRow("mismatch") << "clerk" << "fresh" << "fresh2"
                                  << "The new password and its repetition do not match." << "clerk";
    }
    void changePassword()
    {
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, repeat);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        // User 2's password is reset to clerk both before and after each row, so every row starts
        // from the same stored value whatever the previous one did.
        TestDb::exec("update orvanta.userdetails set user_password='clerk' where user_id=2");
        frmMain *main = openMain();
        trigger(main, "mnuChangePassword");
        QDialog *dialog = main->findChild<QDialog *>("changePasswordDialog");
        QVERIFY(dialog && dialog->isVisible());
        dialog->findChild<QLineEdit *>("currentPassword")->setText(current);
        dialog->findChild<QLineEdit *>("newPassword")->setText(fresh);
        dialog->findChild<QLineEdit *>("repeatPassword")->setText(repeat);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        settle();
        QCOMPARE(messages.texts(), QStringList{message});
        QCOMPARE(TestDb::scalar("select user_password from orvanta.userdetails where user_id=2").toString(), stored);
        // Nobody else's password moves.
        QCOMPARE(TestDb::scalar("select count(*) from orvanta.userdetails where user_id<>2 and "
                                "user_password<>user_name and user_id not in (6, 20, 21)")
                     .toInt(),
                 0);
        QCOMPARE(TestDb::scalar("select user_password from orvanta.userdetails where user_id=1").toString(),
                 QString("admin"));
        // The dialog closes only after a successful change. After any error it stays open so the
        // entries can be corrected.
        const bool changed = message.startsWith("Your password");
        QCOMPARE(main->findChild<QDialog *>("changePasswordDialog") == nullptr, changed);
        TestDb::exec("update orvanta.userdetails set user_password='clerk' where user_id=2");
    }

    // The main connection is closed just before OK, so saving the password fails. It is
    // reconnected right after the click so the test can read the database again.
    void changePasswordDatabaseError()
    {
        frmMain *main = openMain();
        trigger(main, "mnuChangePassword");
        QDialog *dialog = main->findChild<QDialog *>("changePasswordDialog");
        dialog->findChild<QLineEdit *>("currentPassword")->setText("clerk");
        dialog->findChild<QLineEdit *>("newPassword")->setText("fresh");
        dialog->findChild<QLineEdit *>("repeatPassword")->setText("fresh");
        DbConnection::main().close();
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        TestDb::connectMain();
        QCOMPARE(messages.shown.size(), 1);
        // What became of the connection first, then what could not be done.
        QVERIFY2(messages.last().text.section('\n', 1, 1).startsWith("The password could not be changed"),
                 qPrintable(messages.last().text));
        // After the failure the dialog stays open and the stored password is still clerk.
        QVERIFY(dialog->isVisible());
        QCOMPARE(TestDb::scalar("select user_password from orvanta.userdetails where user_id=2").toString(),
                 QString("clerk"));
    }

    // The session's panels keep their widths whatever notes come and go, and
    // show their texts whole; a note takes the room they leave, cut with "…"
    // and shown whole as its tool tip when it does not fit.
    void statusBarRoom_data()
    {
        // The long servers' note is cut at a width of 1366 and fits at 1920; the run's note fits
        // at 1366.
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("cut");
        const QString run = "Slips written for unit KTM and product DLY: 1818 agents, 3279 bundles, 119675 copies.";
        const QString servers = "127.0.0.1:3462 cannot be reached; going on with 127.0.0.1:3463. On 127.0.0.1:3463 "
                                "(MariaDB 10.11.6) lock waits end only at the statement bound of 120 s.";
        QTest::newRow("1366, a run's note") << 1366 << run << false;
        QTest::newRow("1366, the servers' note") << 1366 << servers << true;
        QTest::newRow("1920, the servers' note") << 1920 << servers << false;
    }
    void statusBarRoom()
    {
        QFETCH(int, width);
        QFETCH(QString, note);
        QFETCH(bool, cut);
        frmMain *main = openMain();
        // Panel 2 gets a longer text so that the panels leave less room for the note.
        main->resize(width, 700);
        main->setPanelText(2, "Daily + Weekly Supplement");
        settle();
        QList<QLabel *> panels;
        QList<int> widths;
        // The panel widths are taken before any note is shown, as the baseline for every later
        // check.
        for (const char *name : {"Sbar_Panel1", "Sbar_Panel2", "Sbar_Panel3"}) {
            panels << main->statusBar()->findChild<QLabel *>(name);
            widths << panels.last()->width();
        }
        // A panel's text is whole when its pixel advance fits in the label's contents rectangle.
        const auto wholePanels = [&panels] {
            for (QLabel *p : panels)
                if (p->fontMetrics().horizontalAdvance(p->text()) > p->contentsRect().width())
                    return false;
            return true;
        };
        QVERIFY(wholePanels());

        showStatusNote(main, note);
        settle();
        auto *label = main->statusBar()->findChild<QLabel *>("StatusNote");
        QVERIFY(label && label->isVisible());
        for (qsizetype i = 0; i < panels.size(); ++i)
            QCOMPARE(panels[i]->width(), widths[i]);
        QVERIFY(wholePanels());
        // The panels must run left to right without overlapping, the note must sit to the right of
        // the last panel, and the note must end inside the status bar.
        for (qsizetype i = 1; i < panels.size(); ++i)
            QVERIFY(panels[i]->geometry().left() > panels[i - 1]->geometry().right());
        QVERIFY(label->geometry().left() > panels.last()->geometry().right());
        QVERIFY(label->geometry().right() <= main->statusBar()->width());
        // The note counts as cut exactly when its text is wider than the label's room. The tool
        // tip carries the whole note only in that case.
        QCOMPARE(label->fontMetrics().horizontalAdvance(note) > label->contentsRect().width(), cut);
        QCOMPARE(label->toolTip(), cut ? note : QString());
        // statusNote returns the whole note even when the label shows it shortened.
        QCOMPARE(statusNote(main), note);

        // An empty note clears the label, and the panels must still keep their original widths.
        showStatusNote(main, QString());
        settle();
        for (qsizetype i = 0; i < panels.size(); ++i)
            QCOMPARE(panels[i]->width(), widths[i]);
    }

    // With a list of servers, the status bar says which one the program is
    // on; a server passed over is said once, as a note.
    void statusBarNamesTheServer()
    {
        // The main connection is reopened with an address where nothing listens as the first
        // server and the test server as the fallback.
        DbConnection &db = DbConnection::main();
        const QString text = db.connectionText();
        const QString down = QStringLiteral("127.0.0.1:1"); // nothing listens there
        db.open(DbConnection::connectionString("127.0.0.1", "1"),
                {ServerEndpoint{"127.0.0.1", QString::number(TestDb::port())}});
        // The scope guard reopens the original connection when the test ends, whether it passes or
        // fails.
        const auto back = qScopeGuard([&] { db.open(text); });
        frmMain *main = openMain();
        auto *server = main->findChild<QLabel *>("SbarServer");
        QVERIFY(server);
        // QTRY polls for up to 5 s because the server label and the note may be filled only after
        // openMain returns. The first two words must be "Server" followed by the fallback's host
        // and port.
        QTRY_COMPARE_WITH_TIMEOUT(server->text().section(u' ', 0, 1),
                                  "Server 127.0.0.1:" + QString::number(TestDb::port()), 5000);
        QVERIFY(server->text().contains("(MariaDB "));
        QTRY_VERIFY_WITH_TIMEOUT(statusNote(main).contains(down + " cannot be reached; going on with 127.0.0.1:"),
                                 5000);
        // Once the note has been shown, no notice of the skipped server remains to take, so it is
        // reported only once.
        QCOMPARE(db.takeServerNotices(), QString()); // said once
    }

    // A message box is wide enough for its caption as a window manager sets
    // it: in a bolder title font, beside the title bar's icon and buttons.
    void messageBoxHoldsItsCaption_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("program's title") << "" << "No records found";
        QTest::newRow("Slip Options") << "Slip Options" << "No records found";
        QTest::newRow("long caption, short text") << "Generate Individual Slip" << "OK.";
        QTest::newRow("login window") << "Tavrin Orvanta  (P) Ltd" << "Invalid Password.   ";
    }
    void messageBoxHoldsItsCaption()
    {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        // A real QtMessageSink is installed so that an actual QMessageBox appears, and the guard
        // puts the recording sink back afterwards.
        QtMessageSink sink;
        setMessageSink(&sink);
        const auto restore = qScopeGuard([this] { setMessageSink(&messages); });
        int width = 0;
        QString shownCaption;
        // The zero-delay timer fires inside the modal box's own event loop. It reads the box's
        // width and title and then closes it with Ok so that showMessage returns. If no modal box
        // is open it does nothing, width stays 0 and the checks fail.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            width = box->width();
            shownCaption = box->windowTitle();
            box->done(QMessageBox::Ok);
        });
        showMessage(text, MsgIcon::Information, caption);
        // An empty caption falls back to applicationTitle().
        QCOMPARE(shownCaption, caption.isEmpty() ? applicationTitle() : caption);
        QFont title = QApplication::font();
        title.setBold(true);
        // The title's letters, an icon and three buttons of a title bar.
        const int needed = QFontMetrics(title).horizontalAdvance(shownCaption) + 4 * 20;
        QVERIFY2(width >= needed, qPrintable(QString("%1 < %2").arg(width).arg(needed)));
    }

    void quitClosesEveryWindow()
    {
        frmMain *main = openMain();
        trigger(main, "mnuGenSlip");
        trigger(main, "mnuChangeProduct");
        // The QPointer becomes null once the main window is deleted, which shows that Quit
        // destroyed it rather than just hiding it.
        QPointer<frmMain> watched(main);
        trigger(main, "mnuQuit");
        settle();
        QVERIFY(watched.isNull());
        QVERIFY(!frmMain::existing());
        QVERIFY(!frmProductList::openList());
        // After Quit the main window, the product list and every other loaded form are gone.
        QCOMPARE(loadedFormCount(), 0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
