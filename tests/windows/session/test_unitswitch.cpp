/*
 * Opens the Change Unit form through the main window's menu action and checks several things: its
 * unit grid, its place in the MDI area, each way of choosing a row, the confirmation message, and
 * the session, workstation unit and caption left after a switch. init puts back the same clerk
 * session at KTM before every test, and cleanup closes every form. Each test therefore starts from
 * one known unit with no windows open. ScriptedMessages records every message box shown, so tests
 * check texts, icons and buttons instead of a user answering.
 */
#include "support/ScriptedMessages.h"
#include "support/TestDb.h"
#include "SessionTestKit.h"

#include "session/LoginCheck.h"
#include "windows/session/frmSwitch.h"
#include "db/DbConnection.h"
#include "windows/WindowRoutines.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace SessionTestKit;

class TestUnitSwitch : public QObject
{
    Q_OBJECT
private:
    // Cleared in init and again in openSwitch, so a test sees only the messages of the steps it
    // takes after opening the form.
    ScriptedMessages messages;

    // Change Unit from the main window, as the user opens it.
    frmSwitch *openSwitch()
    {
        // The main window is shown and exposed before the menu action fires, since the form opens
        // inside its MDI area; a failed wait only warns, and the test goes on to fail on its own
        // checks.
        frmMain *main = frmMain::instance();
        main->show();
        if (!QTest::qWaitForWindowExposed(main))
            qWarning("main window not shown");
        // Drops anything shown before, so the database-error test can count exactly the one
        // message that opening the form raised.
        messages.clear();
        main->findChild<QAction *>("mnuChangeUnit")->trigger();
        settle();
        // Found by object name after the opening settles; null when no form opened, which
        // gridOfAFewUnits checks first.
        return main->findChild<frmSwitch *>("frmSwitch");
    }
    // Looked up by object name on every call; column 0 holds unit codes, column 1 names, and
    // column 2 is hidden.
    static QTableWidget *grid(frmSwitch *w) { return w->findChild<QTableWidget *>("GrUnit"); }
    // Reads one column top to bottom, giving an empty string for a cell with no item, so the
    // filler rows of a short list compare as empty strings.
    static QStringList column(frmSwitch *w, int col)
    {
        QStringList out;
        for (int r = 0; r < grid(w)->rowCount(); ++r)
            out << (grid(w)->item(r, col) ? grid(w)->item(r, col)->text() : QString());
        return out;
    }
    static void doubleClickRow(frmSwitch *w, int row)
    {
        QTableWidget *g = grid(w);
        // Aims at the centre of the name cell, column 1, since column 0 is hidden and has no area
        // to click; the single click makes the row current before the double click.
        const QPoint at = g->visualRect(g->model()->index(row, 1)).center();
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
        settle();
    }
    // The main window caption expected after a switch for an ordinary user: a fixed prefix, the
    // unit name, 47 spaces, then the current user in brackets.
    static QString shortCaption(const QString &unit, const QString &user)
    {
        return "Tavrin Orvanta (Pvt.) LTD     " + unit + QString(47, ' ') + "[Current User : " + user + " ]";
    }

private slots:
    void initTestCase()
    {
        // Loads the base and session scripts once for the whole run; tests then change the session
        // only in memory and through the workstation unit.
        QVERIFY(TestDb::prepare({"base.sql", "session.sql"}));
        // Each test closes every form in cleanup, so closing the last window must not end the
        // application before later tests run.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        messages.clear();
        // User clerk, id 2, ordinary type, at KTM Kottayam; resetting it here keeps a switch in
        // one test from carrying into the next.
        setSession("clerk", "2", false, "KTM", "Kottayam");
        // Product and combination are set so the switching test can see that a switch keeps them.
        session().ProductCode = "DLY";
        session().CombinationCode = "CMB01";
        setWorkstationUnit("KTM");
    }

    void cleanup() { closeAllForms(); }

    // With only two units, KTM and EKM, the grid still has nine rows, seven of them empty; only
    // the name column shows, 2450 / 15 = 163 pixels wide.
    void gridOfAFewUnits()
    {
        frmSwitch *w = openSwitch();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QString("Change Unit"));
        QTableWidget *g = grid(w);
        QCOMPARE(g->columnCount(), 3);
        QCOMPARE(g->rowCount(), 9);
        QVERIFY(g->isColumnHidden(0));
        QVERIFY(!g->isColumnHidden(1));
        QVERIFY(g->isColumnHidden(2));
        QCOMPARE(g->columnWidth(1), 2450 / 15);
        QCOMPARE(column(w, 0), (QStringList{"KTM", "EKM", "", "", "", "", "", "", ""}));
        QCOMPARE(column(w, 1), (QStringList{"Kottayam", "Kochi", "", "", "", "", "", "", ""}));
        QCOMPARE(w->findChild<QPushButton *>("CmSwitch")->text(), QString("Switch"));
    }

    // A user with the true type flag at U11 sees eleven units, so the grid grows past its nine
    // fixed rows; they run U11 down to U01, so the last name belongs to U01.
    void gridGrowsPastNineRows()
    {
        setSession("roamer", "20", true, "U11", "Kasaragod");
        frmSwitch *w = openSwitch();
        QCOMPARE(grid(w)->rowCount(), 11);
        QCOMPARE(column(w, 0),
                 (QStringList{"U11", "U10", "U09", "U08", "U07", "U06", "U05", "U04", "U03", "U02", "U01"}));
        QCOMPARE(column(w, 1).last(), QString("Alappuzha"));
    }

    void placedInTheMiddleOfTheMainWindow()
    {
        frmSwitch *w = openSwitch();
        auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
        QVERIFY(sub);
        const QSize area = frmMain::existing()->mdiArea()->viewport()->size();
        // The sub-window is centred in the area's viewport; one pixel is allowed either way for
        // halving an odd difference.
        QVERIFY(qAbs(sub->x() - (area.width() - sub->width()) / 2) <= 1);
        QVERIFY(qAbs(sub->y() - (area.height() - sub->height()) / 2) <= 1);
    }

    // Row 1 is EKM Kochi; the last case picks row 0, the unit already current, to show that
    // switching to it still asks and reapplies it.
    void switching_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row");
        QTest::newRow("Switch button") << "button" << 1;
        QTest::newRow("double-click") << "double-click" << 1;
        QTest::newRow("Enter") << "enter" << 1;
        QTest::newRow("to the current unit") << "button" << 0;
    }
    void switching()
    {
        QFETCH(QString, how);
        QFETCH(int, row);
        frmMain *main = frmMain::instance();
        // Set before the switch so the test can see that panel 2 keeps its text afterwards.
        main->setPanelText(2, "Daily + Weekly");
        frmSwitch *w = openSwitch();
        if (how == "double-click") {
            doubleClickRow(w, row);
        } else {
            // Enter and the button both act on the current cell, so it is set first.
            grid(w)->setCurrentCell(row, 1);
            if (how == "enter")
                QTest::keyClick(grid(w), Qt::Key_Return);
            else
                w->findChild<QPushButton *>("CmSwitch")->click();
        }
        settle();
        // One information box with OK and Cancel, answered so that the switch goes ahead; the
        // session, workstation unit and caption then name the chosen unit.
        QCOMPARE(messages.texts(), QStringList{"Do you want to change the unit... "});
        QCOMPARE(messages.last().icon, MsgIcon::Information);
        QCOMPARE(messages.last().buttons, MsgButtons::OkCancel);
        const QString code = row == 1 ? "EKM" : "KTM";
        const QString name = row == 1 ? "Kochi" : "Kottayam";
        QCOMPARE(session().UnitCode, code);
        QCOMPARE(session().UnitName, name);
        QCOMPARE(workstationUnit(), code);
        QCOMPARE(main->windowTitle(), shortCaption(name, "clerk"));
        QCOMPARE(session().ProductCode, QString("DLY"));
        QCOMPARE(session().CombinationCode, QString("CMB01"));
        QCOMPARE(main->panelText(2), QString("Daily + Weekly"));
        // After the switch every MDI child is closed, the Change Unit form included.
        QVERIFY(main->mdiArea()->subWindowList().isEmpty());
        QVERIFY(!IsFormLoaded("frmSwitch"));
    }

    void markedUserCaptionAfterSwitch()
    {
        setSession("roamer", "20", true, "U11", "Kasaragod");
        frmSwitch *w = openSwitch();
        // Row 10 is the last of the eleven rows, U01 Alappuzha; for this user the caption wraps
        // the user part in asterisks.
        grid(w)->setCurrentCell(10, 1);
        w->findChild<QPushButton *>("CmSwitch")->click();
        QCOMPARE(frmMain::existing()->windowTitle(),
                 "Tavrin Orvanta (Pvt.) LTD     Alappuzha" + QString(47, ' ') + "*[Current User : roamer ]*");
        QCOMPARE(session().UnitCode, QString("U01"));
    }

    void cancelKeepsWindowAndSession()
    {
        frmSwitch *w = openSwitch();
        const QString caption = frmMain::existing()->windowTitle();
        grid(w)->setCurrentCell(1, 1);
        // Cancel on the confirmation leaves session, workstation unit and caption as they were and
        // keeps the form open for another choice.
        messages.answerNext(MsgAnswer::Cancel);
        w->findChild<QPushButton *>("CmSwitch")->click();
        settle();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(session().UnitCode, QString("KTM"));
        QCOMPARE(workstationUnit(), QString("KTM"));
        QCOMPARE(frmMain::existing()->windowTitle(), caption);
        QVERIFY(w->isVisible());
    }

    void emptyRowDoesNothing()
    {
        frmSwitch *w = openSwitch();
        // Row 5 is an empty filler row: it becomes current, but double-click, Enter and the button
        // all do nothing, with no message and the form still open.
        doubleClickRow(w, 5);
        QCOMPARE(grid(w)->currentRow(), 5);
        QTest::keyClick(grid(w), Qt::Key_Return);
        w->findChild<QPushButton *>("CmSwitch")->click();
        settle();
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(session().UnitCode, QString("KTM"));
        QVERIFY(w->isVisible());
    }

    void escapeClosesWithoutSwitching()
    {
        frmSwitch *w = openSwitch();
        grid(w)->setCurrentCell(1, 1);
        // Escape closes the form without asking, even with another unit selected.
        QTest::keyClick(grid(w), Qt::Key_Escape);
        settle();
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(session().UnitCode, QString("KTM"));
        QVERIFY(frmMain::existing()->mdiArea()->subWindowList().isEmpty());
    }

    void databaseErrorLeavesAnEmptyUsableGrid()
    {
        frmMain::instance()->show();
        DbConnection::main().close();
        frmSwitch *w = openSwitch();
        // Reopened right after the form loads, so the remaining checks and later tests have a
        // working connection again.
        TestDb::connectMain();
        QCOMPARE(messages.shown.size(), 1);
        // What became of the connection first, then what could not be done.
        QVERIFY(messages.last().text.section('\n', 1, 1).startsWith("The units could not be read"));
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        // The failed read still leaves the nine empty rows.
        QCOMPARE(column(w, 0), QStringList(9, QString()));
        messages.clear();
        // On the empty grid the button raises nothing, and Escape still closes the form.
        w->findChild<QPushButton *>("CmSwitch")->click();
        QVERIFY(messages.shown.isEmpty());
        QTest::keyClick(grid(w), Qt::Key_Escape);
        settle();
        QVERIFY(!IsFormLoaded("frmSwitch"));
    }
};

QTEST_MAIN(TestUnitSwitch)
#include "test_unitswitch.moc"
