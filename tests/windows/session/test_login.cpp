/*
 * Qt Test suite that drives the login window against a prepared test database and checks what each
 * attempt leaves behind. Each test opens a fresh login window, fills the name and password boxes,
 * clicks or types keys, then inspects the recorded messages, the session, the stored settings,
 * keyboard focus and whether the product list opened. init wipes the messages, the session and the
 * remembered name and unit before every test. cleanup deletes every parentless window and resets
 * user_login_circ for user 1, so no test sees another's windows or rows. Quit behaviour is checked
 * by running the real event loop around an action.
 */
#include "support/ScriptedMessages.h"
#include "support/TestDb.h"
#include "SessionTestKit.h"

#include "session/LoginCheck.h"
#include "session/Settings.h"
#include "windows/session/frmLogin.h"
#include "db/DbConnection.h"
#include "faultkit/SideSession.h"
#include "windows/WaitNotice.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTest>
#include <QTimer>

using namespace SessionTestKit;

class TestLogin : public QObject
{
    Q_OBJECT
private:
    // Records the messages the windows raise, with text, icon, buttons and caption; cleared in
    // init so each test reads only its own.
    ScriptedMessages messages;

    // The window is created without a parent, so nothing owns it until cleanup's closeAllForms
    // deletes it as a parentless top-level widget.
    frmLogin *openLogin()
    {
        auto *login = new frmLogin;
        login->show();
        login->activateWindow();
        // Only warns, because the focus assertions later in a test fail on their own if the window
        // never became active.
        if (!QTest::qWaitForWindowActive(login))
            qWarning("login window not active");
        return login;
    }
    // findChild returns nullptr when no child has that name, so a renamed widget crashes the test
    // at its first use.
    static QLineEdit *box(QWidget *w, const char *name) { return w->findChild<QLineEdit *>(name); }
    static QPushButton *button(QWidget *w, const char *name) { return w->findChild<QPushButton *>(name); }
    // The user name the login stores under Login/User; init sets it to an empty string.
    static QString remembered() { return Settings::read("Login", "User"); }

private slots:
    void initTestCase()
    {
        QVERIFY(TestDb::prepare({"base.sql", "session.sql"}));
        // Keeps Qt from quitting when closeAllForms removes the last window, and means a quit seen
        // in closingTheWindowEndsTheProgram must come from the login itself.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        messages.clear();
        session() = Session{};
        Settings::write("Login", "User", "");
        Settings::write("Unit", "UnitCode", "");
    }

    void cleanup()
    {
        closeAllForms();
        // One loginCases row sets user_login_circ to 0 for user 1; putting it back here keeps
        // later tests from being denied.
        TestDb::exec("update orvanta.userdetails set user_login_circ=1 where user_id=1");
    }

    void loginCases_data()
    {
        // setup is SQL run before the attempt; focus holds an object name, or "unchanged" when
        // focus must stay where it was before the click; icon 0 and an empty message fill the rows
        // that log in, where neither is checked.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("passwordAfter");
        QTest::addColumn<QString>("rememberedAfter");
        QTest::addColumn<bool>("loggedIn");

        // The trailing blanks belong to the expected texts, and QCOMPARE matches them exactly.
        const QString denied = "Login Denied For This User.   ";
        const QString invalid = "Invalid Password.   ";
        const QString notAllowed = "Login Denied!.... Please Contact System Administrator.   ";
        const int crit = int(MsgIcon::Critical), info = int(MsgIcon::Information);

        QTest::newRow("unknown name") << "" << "ghost" << "x" << denied << crit << "TxtUserName" << "x" << "" << false;
        QTest::newRow("no unit open for the program")
            << "" << "nounit" << "nounit" << denied << crit << "TxtUserName" << "nounit" << "" << false;
        // Only user 1 gets the Information icon and an emptied password box; a wrong password for
        // another user gets the Critical icon and keeps the typed text.
        QTest::newRow("wrong password, user 1: box emptied")
            << "" << "admin" << "wrong" << invalid << info << "TxtPassword" << "" << "" << false;
        QTest::newRow("wrong password, other user: text kept")
            << "" << "clerk" << "wrong" << invalid << crit << "TxtPassword" << "wrong" << "" << false;
        // The typed blanks are left in the box, yet the login succeeds and stores the name clerk.
        QTest::newRow("blanks around the typed password")
            << "" << "clerk" << "  clerk  " << "" << 0 << "" << "  clerk  " << "clerk" << true;
        QTest::newRow("empty password, stored one not empty")
            << "" << "clerk" << "" << invalid << crit << "TxtPassword" << "" << "" << false;
        QTest::newRow("empty password, stored one empty") << "" << "blank" << "" << "" << 0 << "" << "" << "blank" << true;
        QTest::newRow("letter case of the password counts")
            << "" << "clerk" << "CLERK" << invalid << crit << "TxtPassword" << "CLERK" << "" << false;
        QTest::newRow("user_login_circ 0, other user: nothing remembered")
            << "" << "retired" << "retired" << notAllowed << crit << "unchanged" << "retired" << "" << false;
        QTest::newRow("user_login_circ 0, user 1: name remembered")
            << "update orvanta.userdetails set user_login_circ=0 where user_id=1" << "admin" << "admin" << notAllowed
            << crit << "unchanged" << "admin" << "admin" << false;
        // The name is matched as a literal value, so the quote trick is reported like any unknown
        // name, while the o'neill row shows a real quote still logs in.
        QTest::newRow("injection attempt denied like an unknown name")
            << "" << "x' or '1'='1" << "x' or '1'='1" << denied << crit << "TxtUserName" << "x' or '1'='1" << ""
            << false;
        QTest::newRow("backslash before the quote")
            << "" << "x\\' or 1=1 -- " << "x" << denied << crit << "TxtUserName" << "x" << "" << false;
        QTest::newRow("name with a real quote") << "" << "o'neill" << "pass" << "" << 0 << "" << "pass" << "o'neill"
                                                << true;
        QTest::newRow("user 1") << "" << "admin" << "admin" << "" << 0 << "" << "admin" << "admin" << true;
    }
    // settle runs after the click so queued calls and deferred deletions have finished before the
    // window, settings and focus are read.
    void loginCases()
    {
        QFETCH(QString, setup);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(int, icon);
        QFETCH(QString, focus);
        QFETCH(QString, passwordAfter);
        QFETCH(QString, rememberedAfter);
        QFETCH(bool, loggedIn);
        if (!setup.isEmpty())
            TestDb::exec(setup);

        frmLogin *login = openLogin();
        box(login, "TxtUserName")->setText(user);
        box(login, "TxtPassword")->setText(password);
        // Taken before the click so the "unchanged" rows can show the failed attempt moved no
        // focus.
        QWidget *focusBefore = QApplication::focusWidget();
        button(login, "CmOk")->click();
        settle();

        QCOMPARE(remembered(), rememberedAfter);
        // A success shows no message, opens a visible product list and stores the name as typed;
        // each failure shows exactly one OK message under the application title and leaves the
        // login open.
        if (loggedIn) {
            QVERIFY(messages.shown.isEmpty());
            QVERIFY(frmProductList::openList());
            QCOMPARE(frmProductList::openList()->isVisible(), true);
            QCOMPARE(session().UserName, user);
            return;
        }
        QCOMPARE(messages.texts(), QStringList{message});
        QCOMPARE(int(messages.last().icon), icon);
        QCOMPARE(messages.last().buttons, MsgButtons::Ok);
        QCOMPARE(messages.last().caption, applicationTitle());
        QVERIFY(login->isVisible());
        QVERIFY(!frmProductList::openList());
        QCOMPARE(box(login, "TxtPassword")->text(), passwordAfter);
        if (focus == "unchanged")
            QCOMPARE(QApplication::focusWidget(), focusBefore);
        else
            QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    }

    // No settle follows the click, so the session is already filled when the click returns; the
    // name stays as typed in capitals while the id and group come from the stored user.
    void sessionFilledFromTheFirstRow()
    {
        frmLogin *login = openLogin();
        box(login, "TxtUserName")->setText("SUPER"); // the server ignores letter case
        box(login, "TxtPassword")->setText("super");
        button(login, "CmOk")->click();
        const Session &s = session();
        QCOMPARE(s.UserName, QString("SUPER")); // as typed
        QCOMPARE(s.UserId, QString("3"));
        QCOMPARE(s.UserGroupCode, QString("G01"));
        QCOMPARE(s.UserType, true);
        QCOMPARE(remembered(), QString("SUPER"));
    }

    // stored is the workstation unit set before the login and storedAfter the value read back
    // afterwards; unitCode and unitName are what the session must hold.
    void sessionUnit_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("unitCode");
        QTest::addColumn<QString>("unitName");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("nothing stored: first unit") << "clerk" << "clerk" << "" << "KTM" << "Kottayam" << "KTM";
        QTest::newRow("stored unit listed for the user") << "clerk" << "clerk" << "EKM" << "EKM" << "Kochi" << "EKM";
        QTest::newRow("stored unit not open for the program")
            << "admin" << "admin" << "TVM" << "KTM" << "Kottayam" << "TVM";
        QTest::newRow("stored unit of another user") << "blank" << "" << "KTM" << "EKM" << "Kochi" << "KTM";
        QTest::newRow("lowest unit_priority first") << "roamer" << "roam" << "" << "U11" << "Kasaragod" << "U11";
        // ZZZ matches no unit, so the session gets U11, the roamer's unit with the lowest
        // unit_priority, but the stored value stays ZZZ; only the empty case is filled in, with
        // KTM.
        QTest::newRow("unknown stored unit") << "roamer" << "roam" << "ZZZ" << "U11" << "Kasaragod" << "ZZZ";
    }
    void sessionUnit()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, stored);
        QFETCH(QString, unitCode);
        QFETCH(QString, unitName);
        QFETCH(QString, storedAfter);
        setWorkstationUnit(stored);
        frmLogin *login = openLogin();
        box(login, "TxtUserName")->setText(user);
        box(login, "TxtPassword")->setText(password);
        button(login, "CmOk")->click();
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(session().UnitCode, unitCode);
        QCOMPARE(session().UnitName, unitName);
        QCOMPARE(workstationUnit(), storedAfter);
    }

    // A remembered name is filled in and focus starts in the password box, whose characters are
    // drawn as '*'.
    void rememberedNameAndStartInPassword()
    {
        Settings::write("Login", "User", "clerk");
        frmLogin *login = openLogin();
        QCOMPARE(box(login, "TxtUserName")->text(), QString("clerk"));
        QCOMPARE(QApplication::focusWidget(), box(login, "TxtPassword"));
        QCOMPARE(login->windowTitle(), QString("Tavrin Orvanta  (P) Ltd"));
        QCOMPARE(box(login, "TxtPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(box(login, "TxtPassword")->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                                box(login, "TxtPassword")),
                 int('*'));
        QCOMPARE(button(login, "CmOk")->text(), QString("&OK"));
        QCOMPARE(button(login, "CmExit")->text(), QString("E&xit"));
    }

    void tabOrderReachesUserNameLast()
    {
        openLogin();
        QStringList order;
        // Four Tabs from the password box go to OK, Exit and the name box, then back to the
        // password box.
        for (int i = 0; i < 4; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, (QStringList{"TxtPassword", "CmOk", "CmExit", "TxtUserName"}));
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("TxtPassword"));
    }

    void focusSelectsTheWholeText()
    {
        Settings::write("Login", "User", "clerk");
        frmLogin *login = openLogin();
        // Backtab from the password box reaches the name box with all of its text selected, so
        // typing admin replaces clerk instead of adding to it.
        QTest::keyClick(box(login, "TxtPassword"), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), box(login, "TxtUserName"));
        QCOMPARE(box(login, "TxtUserName")->selectedText(), QString("clerk"));
        QTest::keyClicks(box(login, "TxtUserName"), "admin");
        QCOMPARE(box(login, "TxtUserName")->text(), QString("admin"));
    }

    void enterMovesOnAndSubmits()
    {
        frmLogin *login = openLogin();
        QLineEdit *name = box(login, "TxtUserName");
        name->setFocus();
        QTest::keyClicks(name, "clerk");
        // Return in the name box only moves focus; in the password box both Enter and Return
        // submit.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), box(login, "TxtPassword"));
        QVERIFY(!frmProductList::openList()); // Enter in the name box does not submit
        QTest::keyClicks(box(login, "TxtPassword"), "wrong");
        QTest::keyClick(box(login, "TxtPassword"), Qt::Key_Enter);
        QCOMPARE(messages.texts(), QStringList{"Invalid Password.   "});
        box(login, "TxtPassword")->setText("clerk");
        QTest::keyClick(box(login, "TxtPassword"), Qt::Key_Return);
        QVERIFY(frmProductList::openList());
        QCOMPARE(remembered(), QString("clerk"));
    }

    void databaseErrorKeepsTheWindowUsable()
    {
        frmLogin *login = openLogin();
        box(login, "TxtUserName")->setText("clerk");
        box(login, "TxtPassword")->setText("clerk");
        // The main connection is closed before the click and reopened right after, so the checks
        // below read only what was recorded during the failed attempt.
        DbConnection::main().close();
        button(login, "CmOk")->click();
        TestDb::connectMain();
        QCOMPARE(messages.shown.size(), 1);
        // What became of the connection first, then what could not be done.
        QVERIFY(messages.last().text.section('\n', 0, 0).contains("not open"));
        QVERIFY(messages.last().text.section('\n', 1, 1).startsWith("The user name could not be checked"));
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        QVERIFY(login->isVisible());
        QVERIFY(!frmProductList::openList());

        // A missing table is reported the same way, with the server's text.
        TestDb::exec("rename table orvanta.unitaccess to orvanta.unitaccess_away");
        messages.clear();
        button(login, "CmOk")->click();
        TestDb::exec("rename table orvanta.unitaccess_away to orvanta.unitaccess");
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(messages.last().text.contains("unitaccess"));

        messages.clear();
        button(login, "CmOk")->click();
        QVERIFY(messages.shown.isEmpty());
        QVERIFY(frmProductList::openList());
    }

    // While the login waits for the server, the notice of what it waits for
    // stands below the buttons, never over them, and goes with the wait.
    void waitNoticeLeavesTheButtonsFree()
    {
        // The bounds are set before the main connection is reopened, and the scope guard resets
        // the bounds and reconnects even when an assertion returns early.
        installWaitNotice();
        WaitBounds bounds;
        bounds.statementSeconds = 6;
        bounds.lockWaitSeconds = 4;
        DbConnection::main().setWaitBounds(bounds);
        DbConnection::main().open(TestDb::localConnectionString());
        const auto restore = qScopeGuard([] {
            DbConnection::main().setWaitBounds(WaitBounds{});
            DbConnection::main().close();
            TestDb::connectMain();
        });
        frmLogin *login = openLogin();
        box(login, "TxtUserName")->setText("clerk");
        box(login, "TxtPassword")->setText("wrong");
        const QSize before = login->size();
        QString notice;
        QStringList covered;
        // Fires while the click is still blocked on the table lock, three seconds in and before
        // the four-second lock-wait bound ends the wait; a widget counts as covered if the notice
        // overlaps it or runs outside the window.
        QTimer::singleShot(3000, [&] {
            notice = waitNoticeText(login);
            auto *line = login->findChild<QLabel *>("DbWaitNotice");
            if (!line || !line->isVisible())
                return;
            const QRect lineRect(line->mapTo(login, QPoint(0, 0)), line->size());
            for (const char *name : {"CmOk", "CmExit", "TxtPassword", "TxtUserName"}) {
                QWidget *w = login->findChild<QWidget *>(name);
                if (QRect(w->mapTo(login, QPoint(0, 0)), w->size()).intersects(lineRect) ||
                    !login->rect().contains(lineRect))
                    covered << name;
            }
        });
        {
            // The lock is held only for the click and is released when the block ends.
            TableLock lock("orvanta.userdetails WRITE");
            button(login, "CmOk")->click();
        }
        QVERIFY2(notice.startsWith("Waiting for the server: "), qPrintable(notice));
        QVERIFY2(covered.isEmpty(), qPrintable(covered.join(", ")));
        QCOMPARE(waitNoticeText(login), QString());
        // QTRY_COMPARE retries because the window may return to its old size some time after the
        // notice goes.
        QTRY_COMPARE(login->size(), before);
        QCOMPARE(messages.shown.size(), 1);
    }

    void exitEndsAtOnce()
    {
        frmLogin *login = openLogin();
        // Ends the loop with 99 after twenty seconds, so an Exit that does nothing fails the
        // comparison instead of hanging the run.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(20000);
        // Queued with a zero delay so the click happens inside the exec below; exec returning 0
        // shows Exit ended the loop with code 0.
        QTimer::singleShot(0, login, [login] { login->findChild<QPushButton *>("CmExit")->click(); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(login->isVisible()); // no window was closed on the way out
    }

    void closingTheWindowEndsTheProgram()
    {
        frmLogin *login = openLogin();
        // A Quit event caught by the spy counts as asking to end; asksProgramToEnd then ends the
        // loop with 42 either way.
        QVERIFY(asksProgramToEnd([login] { login->close(); }));
    }

    void successDoesNotEndTheProgram()
    {
        frmLogin *login = openLogin();
        box(login, "TxtUserName")->setText("clerk");
        box(login, "TxtPassword")->setText("clerk");
        // A successful login must open the product list without any Quit event passing through the
        // loop.
        QVERIFY(!asksProgramToEnd([login] { login->findChild<QPushButton *>("CmOk")->click(); }));
        QVERIFY(frmProductList::openList());
    }
};

QTEST_MAIN(TestLogin)
#include "test_login.moc"
