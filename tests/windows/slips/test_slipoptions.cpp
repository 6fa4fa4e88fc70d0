/*
 * Qt Test suite that drives the slip options window through its controls, each found by object
 * name, and checks what the user would see: defaults per product, the refresh when the window
 * comes back to the front, the key filter on Max Copies, the vehicle lookup, refused inputs, slip
 * runs and closing during a run. The database is prepared once for the whole suite, and init logs
 * in before every test function and data row. Runs go through the window's SlipRunner, so tests
 * wait on its finished signal before checking messages, rows, progress and the status note. Tests
 * that rename, alter or lock a table undo it before any check can return early, so later tests see
 * the schema whole.
 */
#include "support/ScriptedMessages.h"
#include "support/TestDb.h"
#include "windows/slips/UiHarness.h"

#include "windows/session/frmMain.h"
#include "windows/session/frmProductList.h"
#include "windows/WindowRoutines.h"
#include "windows/slips/frmSlipOptions.h"

#include <QAction>
#include <QClipboard>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTreeWidget>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

namespace {
// Searches every descendant of w, not only direct children, for a T with that object name. A
// missing control calls qFatal, which ends the whole test run rather than failing one test, and
// the message names the control that was not found.
template<class T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}
QLineEdit *box(QWidget *w, const char *name)
{
    return child<QLineEdit>(w, name);
}
// Gives an empty string when no widget has focus, so a comparison with an expected box name fails
// cleanly instead of dereferencing a null widget.
QString focusName()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}
// Counts the slip rows of one unit and product. The codes are placed into the SQL text by arg;
// every call in this file passes the literal codes KTM and DLY.
int slipRows(const QString &unit, const QString &product)
{
    return TestDb::scalar(QStringLiteral("select count(*) from circ_slip where unit_code='%1' and product_code='%2'")
                              .arg(unit, product))
        .toInt();
}
} // namespace

class TestSlipOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failing check in initTestCase makes Qt Test skip every test function. The fixture
        // files are loaded in the order listed: base.sql first, then ui_slips.sql.
        QVERIFY(TestDb::prepare({QStringLiteral("base.sql"), QStringLiteral("ui_slips.sql")}));
    }
    // Runs before each test function and before each data row, so a test that changes
    // session().ProductCode or logs in again does not carry that change into the next one.
    void init() { loginAs("KTM", "DLY"); }
    // Clears the shown hook of the list view after each test, so a hook left by one test, such as
    // the one vehicleLookup installs through driveLists, cannot act on list windows opened by the
    // next.
    void cleanup() { frmListView::setShownHook({}); }

    void defaultsPerProduct_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("daysAhead");
        QTest::addColumn<QString>("name");
        // Flash expects today's date in DTAmendments; the other two products expect tomorrow's.
        // For example, if the test runs on the 10th, DLY expects the 11th.
        QTest::newRow("flash: today") << "FSH" << 0 << "Flash";
        QTest::newRow("daily: tomorrow") << "DLY" << 1 << "Daily";
        QTest::newRow("weekly: tomorrow") << "WKLY" << 1 << "Weekly";
    }
    void defaultsPerProduct()
    {
        QFETCH(QString, product);
        QFETCH(int, daysAhead);
        QFETCH(QString, name);
        loginAs("KTM", product);
        MdiHost host;
        ScriptedMessages messages;
        auto *w = host.open<frmSlipOptions>();
        QCOMPARE(w->windowTitle(), QString("Slip Options"));
        QCOMPARE(child<QDateEdit>(w, "DTAmendments")->date(), QDate::currentDate().addDays(daysAhead));
        QCOMPARE(child<QLabel>(w, "LbProductCode")->text(), product);
        QCOMPARE(child<QLabel>(w, "LbProductName")->text(), name);
        // The four entry boxes and the blank check box all start empty on a fresh window; the two
        // print buttons carry fixed captions.
        for (const char *name : {"TxMaxCopies", "TxMargin", "TxVehicleCode", "TxVehicleName"})
            QVERIFY(box(w, name)->text().isEmpty());
        QVERIFY(!child<QCheckBox>(w, "ChkBlank")->isChecked());
        QCOMPARE(child<QPushButton>(w, "CmPrint")->text(), QString("Print Slip [Malayalam]"));
        QCOMPARE(child<QPushButton>(w, "CmEnglishSlip")->text(), QString("Print Slip [English]"));
        // Opening the window for a product that is in the master must raise no message at all.
        QVERIFY(messages.shown.isEmpty());
    }

    // A product change shows when the window next comes to the front.
    void activationRefreshesTheProduct()
    {
        MdiHost host;
        ScriptedMessages messages;
        auto *w = host.open<frmSlipOptions>();
        // A second subwindow lets w lose and then regain the active state, which is what triggers
        // the refresh.
        auto *other = host.open<QWidget>();
        session().ProductCode = QStringLiteral("FSH");
        // Changing the session product alone does not touch the label; only the activation on the
        // next line reads the product again.
        QCOMPARE(child<QLabel>(w, "LbProductCode")->text(), QString("DLY"));
        host.area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
        QCOMPARE(child<QLabel>(w, "LbProductCode")->text(), QString("FSH"));
        QCOMPARE(child<QLabel>(w, "LbProductName")->text(), QString("Flash"));

        // A product missing from the master: its message once, the name empty.
        session().ProductCode = QStringLiteral("NONE");
        // After w has already been refreshed once, the host activates the other window and then w
        // again, so a second activation event reaches it.
        host.activateAgain(w, other);
        // Exactly one message, matched character for character, including the trailing spaces and
        // the embedded line break.
        QCOMPARE(messages.texts(),
                 QStringList{"Error in Product Master!!!.   \nContact System Administrator.   "});
        QVERIFY(child<QLabel>(w, "LbProductName")->text().isEmpty());
    }

    // A product chosen in the product list (a window of its own) shows when
    // the main window comes back with this window still its active child.
    void productChosenElsewhereShowsOnReturn()
    {
        MdiHost host;
        ScriptedMessages messages;
        auto *w = host.open<frmSlipOptions>();
        QCOMPARE(child<QLabel>(w, "LbProductCode")->text(), QString("DLY"));
        // Shows a separate top-level widget, makes it active, closes it and activates the main
        // window again, so w stays the active child throughout. A QVERIFY failure inside the
        // lambda returns only from the lambda, not from the test.
        auto goElsewhereAndBack = [&host] {
            QWidget list;
            list.show();
            list.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&list));
            list.close();
            host.main.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&host.main));
        };

        session().ProductCode = QStringLiteral("FSH");
        goElsewhereAndBack();
        QCOMPARE(child<QLabel>(w, "LbProductCode")->text(), QString("FSH"));
        QCOMPARE(child<QLabel>(w, "LbProductName")->text(), QString("Flash"));

        // A product missing from the master complains once, not at every return.
        session().ProductCode = QStringLiteral("NONE");
        // Two round trips with the missing product NONE; the single message expected below shows
        // the complaint is not repeated at the second return.
        goElsewhereAndBack();
        goElsewhereAndBack();
        QCOMPARE(messages.texts(),
                 QStringList{"Error in Product Master!!!.   \nContact System Administrator.   "});
        // The code label still shows the unknown code, even though its name could not be read.
        QCOMPARE(child<QLabel>(w, "LbProductCode")->text(), QString("NONE"));
    }

    void enterChainAndKeyFilter()
    {
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        QLineEdit *max = box(w, "TxMaxCopies");
        max->setFocus();
        // Traced through the filter: 1 kept, a dropped, 2 kept, + dropped, . kept, 5 kept, capital
        // M dropped, ' dropped, lowercase m kept, backslash dropped, - kept. That gives 12.5m-,
        // and the Ctrl+V on the next line adds nothing.
        QTest::keyClicks(max, "1a2+.5M'm\\-");
        QTest::keyClick(max, Qt::Key_V, Qt::ControlModifier); // types no letter
        QCOMPARE(max->text(), QString("12.5m-"));
        // Backspace removes the trailing -, Home moves to the start and Delete removes the 1,
        // which turns 12.5m- into 2.5m.
        QTest::keyClick(max, Qt::Key_Backspace);
        QTest::keyClick(max, Qt::Key_Home);
        QTest::keyClick(max, Qt::Key_Delete); // editing keys still work
        QCOMPARE(max->text(), QString("2.5m"));
        QTest::keyClick(max, Qt::Key_Tab);
        QCOMPARE(focusName(), QString("TxMargin"));
        max->setFocus();
        // Return in Max Copies moves the focus on just as Tab does, and leaves the text as it is.
        QTest::keyClick(max, Qt::Key_Return);
        QCOMPARE(max->text(), QString("2.5m"));
        QCOMPARE(focusName(), QString("TxMargin"));

        QLineEdit *margin = box(w, "TxMargin");
        QTest::keyClicks(margin, "2x");
        QCOMPARE(margin->text(), QString("2x")); // no filter on the margin
        QTest::keyClick(margin, Qt::Key_Return);
        QCOMPARE(focusName(), QString("TxVehicleCode"));

        // Typed characters never reach the vehicle code box; only the lookup writes it. Return
        // there moves the focus on to the generate button.
        QTest::keyClicks(box(w, "TxVehicleCode"), "V9");
        QVERIFY(box(w, "TxVehicleCode")->text().isEmpty()); // filled only by the lookup
        QTest::keyClick(box(w, "TxVehicleCode"), Qt::Key_Return);
        QCOMPARE(focusName(), QString("CmGenerateSlip"));
    }

    // F1 lists the vehicles of the product's edition; the choice fills both
    // boxes and the Lookup result is emptied again.
    void vehicleLookup_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QStringList>("names");
        // The weekly product lists the same three routes as the daily, in the same order. Flash
        // lists its own single route, and unit TVM has no vehicles at all.
        QTest::newRow("daily") << "KTM" << "DLY" << QStringList{"Changanassery Route", "Pala Route", "Vaikom Route"};
        QTest::newRow("weekly rides with the daily")
            << "KTM" << "WKLY" << QStringList{"Changanassery Route", "Pala Route", "Vaikom Route"};
        QTest::newRow("flash has its own") << "KTM" << "FSH" << QStringList{"Flash Town"};
        QTest::newRow("no vehicles: no list") << "TVM" << "DLY" << QStringList{};
    }
    void vehicleLookup()
    {
        QFETCH(QString, unit);
        QFETCH(QString, product);
        QFETCH(QStringList, names);
        loginAs(unit, product);
        MdiHost host;
        ScriptedMessages messages;
        auto *w = host.open<frmSlipOptions>();
        QLineEdit *code = box(w, "TxVehicleCode");
        QLineEdit *name = box(w, "TxVehicleName");
        // The old values show that the lookup replaces both boxes, and that an empty lookup clears
        // them.
        code->setText("OLD");
        name->setText("Old vehicle");

        ShownList shown;
        // The callback presses Escape in the list's TxtSearch box. The checks below expect the
        // first listed row to end up in both boxes after that.
        driveLists(&shown, [](frmListView &f) {
            QTest::keyClick(f.findChild<QLineEdit *>("TxtSearch"), Qt::Key_Escape);
        });
        code->setFocus();
        QTest::keyClick(code, Qt::Key_F1);
        QStringList listed;
        // Column 1 of each shown row holds the name and column 0 holds the code, as the check on
        // the code box further down relies on.
        for (const QStringList &row : shown.rows)
            listed << row.at(1);
        QCOMPARE(listed, names);
        // With no vehicles, the list window is never shown: zero shows, and both boxes are emptied
        // of the old values.
        QCOMPARE(shown.shows, names.isEmpty() ? 0 : 1);
        if (!names.isEmpty()) {
            QCOMPARE(shown.caption, QString("Route"));
            QCOMPARE(name->text(), names.first());
            QCOMPARE(code->text(), shown.rows.first().at(0));
        } else {
            QVERIFY(code->text().isEmpty());
            QVERIFY(name->text().isEmpty());
        }
        // The shared lookup result is left empty after the choice has been copied into the boxes,
        // whatever the row.
        QCOMPARE(lookupResult().LookupCode, QString());
        QCOMPARE(lookupResult().LookupName, QString());
        QVERIFY(messages.shown.isEmpty());

        // Delete empties code and name together.
        code->setText("V01");
        name->setText("Changanassery Route");
        // Delete in the code box clears the name box as well, even though the name box never had
        // focus.
        QTest::keyClick(code, Qt::Key_Delete);
        QVERIFY(code->text().isEmpty());
        QVERIFY(name->text().isEmpty());
    }

    void failingLookupKeepsTheWindow()
    {
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        box(w, "TxVehicleCode")->setText("V01");
        box(w, "TxVehicleName")->setText("Changanassery Route");
        // Renaming the vehicle table makes the lookup query fail. The rename back comes right
        // after the key press and before any check, so a failing check cannot leave the table
        // missing for the tests that follow.
        TestDb::exec("rename table circulation1213.circ_vehiclemaster to circulation1213.circ_vehiclemaster_gone");
        ScriptedMessages messages;
        QTest::keyClick(box(w, "TxVehicleCode"), Qt::Key_F1);
        TestDb::exec("rename table circulation1213.circ_vehiclemaster_gone to circulation1213.circ_vehiclemaster");
        QCOMPARE(messages.shown.size(), 1);
        // Only the fixed opening of the message is compared; the server's own error text that
        // follows may vary.
        QVERIFY(messages.last().text.startsWith("The list could not be read from the server.\n\n"));
        QCOMPARE(box(w, "TxVehicleCode")->text(), QString("V01"));
        QCOMPARE(box(w, "TxVehicleName")->text(), QString("Changanassery Route"));
        // The failure must leave no override cursor behind and must not close the window.
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(w->isVisible());
    }

    // The engine refuses bad inputs; the window shows its message and moves
    // the focus to the box concerned.
    void refusedInputs_data()
    {
        QTest::addColumn<QString>("maxCopies");
        QTest::addColumn<QString>("margin");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no max") << "" << "2" << "Please Enter the maximum number copies in a bundle.   " << "TxMaxCopies";
        QTest::newRow("margin 0") << "50" << "0" << "Please Enter the margin copies.   " << "TxMargin";
        // A margin that begins with a letter is refused with the same message as a margin of 0.
        QTest::newRow("margin a letter") << "50" << "x2" << "Please Enter the margin copies.   " << "TxMargin";
    }
    void refusedInputs()
    {
        QFETCH(QString, maxCopies);
        QFETCH(QString, margin);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        box(w, "TxMaxCopies")->setText(maxCopies);
        box(w, "TxMargin")->setText(margin);
        ScriptedMessages messages;
        // The run finishes asynchronously, so the test waits on the runner's finished signal; wait
        // returns false if no signal arrives within 30 seconds.
        QSignalSpy done(&w->runner(), &SlipRunner::finished);
        QTest::mouseClick(child<QPushButton>(w, "CmGenerateSlip"), Qt::LeftButton);
        QVERIFY(done.wait(30000));
        // One Information message, and the focus moves to the box the message is about.
        QCOMPARE(messages.texts(), QStringList{message});
        QCOMPARE(messages.last().icon, MsgIcon::Information);
        QCOMPARE(focusName(), focus);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // A run from the window: the completion message, the rows, the progress
    // at its end; a second click while it runs does nothing.
    void bulkRun()
    {
        // Emptying circ_slip first means any row counted later was written by this run.
        TestDb::exec("delete from circ_slip");
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        box(w, "TxMaxCopies")->setText("10");
        box(w, "TxMargin")->setText("2");
        ScriptedMessages messages;
        QSignalSpy done(&w->runner(), &SlipRunner::finished);
        auto *generate = child<QPushButton>(w, "CmGenerateSlip");
        QTest::mouseClick(generate, Qt::LeftButton);
        // Right after the click the runner is already busy and the wait cursor is set. An absent
        // override cursor counts as the arrow, which makes the comparison fail.
        QVERIFY(w->runner().isBusy());
        QCOMPARE(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor,
                 Qt::WaitCursor);
        // A second click while the run is busy must start nothing; the single finished signal
        // counted below proves it.
        QTest::mouseClick(generate, Qt::LeftButton);
        QVERIFY(done.wait(60000));
        QCOMPARE(done.size(), 1);
        QCOMPARE(messages.texts(), QStringList{"Slip generation completed !"});
        QCOMPARE(messages.last().caption, QString("Message"));
        QCOMPARE(messages.last().icon, MsgIcon::Information);
        QVERIFY(slipRows("KTM", "DLY") > 0);
        auto *bar = child<QProgressBar>(w, "PBar");
        QCOMPARE(bar->value(), bar->maximum());
        // At the end of a run the label reads 100 with a space before the percent sign.
        QCOMPARE(child<QLabel>(w, "LbPercentage")->text(), QString("100 %"));
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!w->runner().isBusy());
    }

    // A run the server stops is rolled back and reported; the window stays
    // usable and the next run goes through.
    void failingRunIsReported()
    {
        TestDb::exec("delete from circ_slip");
        // This row stands for earlier output. Dropping agent_mal_slip makes the run fail on the
        // server, and the column is added back right after the wait.
        TestDb::exec("insert into circ_slip (unit_code, product_code, agent_code) values ('KTM', 'DLY', 'OLD')");
        TestDb::exec("alter table circulation1213.circ_slip drop column agent_mal_slip");
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        box(w, "TxMaxCopies")->setText("10");
        box(w, "TxMargin")->setText("2");
        ScriptedMessages messages;
        QSignalSpy done(&w->runner(), &SlipRunner::finished);
        QTest::mouseClick(child<QPushButton>(w, "CmGenerateSlip"), Qt::LeftButton);
        QVERIFY(done.wait(60000));
        TestDb::exec("alter table circulation1213.circ_slip add column agent_mal_slip INT NOT NULL DEFAULT 0");
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        QVERIFY(messages.last().text.contains("agent_mal_slip"));
        // The table still holds only the OLD row, so whatever the failed run wrote or removed has
        // been undone.
        QCOMPARE(TestDb::rows("select agent_code from circ_slip"), QList<QStringList>{{"OLD"}});
        QVERIFY(!QGuiApplication::overrideCursor());

        // The same window, without reopening, completes a second run once the column is back.
        QTest::mouseClick(child<QPushButton>(w, "CmGenerateSlip"), Qt::LeftButton);
        QVERIFY(done.wait(60000));
        QCOMPARE(messages.texts().last(), QString("Slip generation completed !"));
    }

    // After a run the status bar says what was written, and first the
    // bundles that no vehicle carries, by dropping point; the completion
    // message stays the system's.
    void runNoteNamesBundlesNoVehicleCarries_data()
    {
        QTest::addColumn<QString>("vehicle"); // D2's, during the run
        QTest::newRow("every bundle carried") << "V02";
        QTest::newRow("a dropping point without a vehicle") << "";
        QTest::newRow("a vehicle that does not exist") << "V77";
    }
    void runNoteNamesBundlesNoVehicleCarries()
    {
        QFETCH(QString, vehicle);
        TestDb::exec("delete from circ_slip");
        // Sets D2's vehicle for this row: V02, SQL NULL for the empty string, or the missing code
        // V77.
        TestDb::exec(QString("update circ_droppingpoint set drop_vehicle=%1 where drop_code='D2'")
                         .arg(vehicle.isEmpty() ? QString("NULL") : "'" + vehicle + "'"));
        // The guard puts V02 back on every exit from the test, including an early return from a
        // failed check.
        const auto restore =
            qScopeGuard([] { TestDb::exec("update circ_droppingpoint set drop_vehicle='V02' where drop_code='D2'"); });
        frmMain *main = frmMain::instance();
        auto *w = new frmSlipOptions;
        main->showChild(w);
        ScriptedMessages messages;
        QVERIFY(generateIn(w));
        QCOMPARE(messages.texts(), QStringList{"Slip generation completed !"});
        const QStringList all = TestDb::rows("select count(distinct agent_code), count(*), sum(agent_current_copies) "
                                             "from circ_slip").first();
        const QStringList d2 = TestDb::rows("select count(distinct agent_code), count(*), sum(agent_current_copies) "
                                            "from circ_slip where agent_drop_code='D2'").first();
        // The note for the written slips; the totals come from the table the run filled.
        const QString written = QString("Slips written for unit KTM and product DLY: %1 agents, %2 bundles, %3 copies.")
                                    .arg(all[0], all[1], all[2]);
        const QString note = statusNote(w);
        if (vehicle == "V02")
            QCOMPARE(note, written);
        else
            QCOMPARE(note, QString("No vehicle carries %1 bundles (%2 agents, %3 copies) at 1 dropping point: D2. %4")
                               .arg(d2[1], d2[0], d2[2], written));
        delete main;
    }

    // The bar and its label speak of the last run that wrote slips: a run
    // that fails, or another product, shows nothing done.
    void progressAfterAFailureOrAnotherProduct()
    {
        TestDb::exec("delete from circ_slip");
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        auto *other = host.open<QWidget>();
        auto *bar = child<QProgressBar>(w, "PBar");
        auto *label = child<QLabel>(w, "LbPercentage");
        ScriptedMessages messages;
        // Counts the progress as done only when the bar is full and above zero, and pairs that
        // with the label text.
        const auto done = [&] { return std::pair{bar->value() == bar->maximum() && bar->value() > 0, label->text()}; };
        QVERIFY(generateIn(w));
        QCOMPARE(done(), std::pair(true, QString("100 %")));
        TestDb::exec("alter table circulation1213.circ_slip drop column agent_mal_slip");
        // The result is stored before the column is added back, so the schema is restored even if
        // the QVERIFY that follows fails.
        const bool ended = generateIn(w);
        TestDb::exec("alter table circulation1213.circ_slip add column agent_mal_slip INT NOT NULL DEFAULT 0");
        QVERIFY(ended);
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        // A failed run resets the bar to zero, and the label reads 0% with no space.
        QCOMPARE(bar->value(), 0);
        QCOMPARE(label->text(), QString("0%"));

        QVERIFY(generateIn(w));
        QCOMPARE(done(), std::pair(true, QString("100 %")));
        session().ProductCode = "FSH";
        // Activating the window under another product also resets the progress of the previous
        // product's run.
        host.activateAgain(w, other);
        QCOMPARE(child<QLabel>(w, "LbProductCode")->text(), QString("FSH"));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(label->text(), QString("0%"));
    }

    // Closing during a run asks; No keeps the window and the run, Yes waits
    // for the run to end and then closes.
    void closingDuringARun()
    {
        TestDb::exec("delete from circ_slip");
        MdiHost host;
        // QPointer becomes null once the window is deleted, which is how the checks below tell
        // that it closed.
        QPointer<frmSlipOptions> w = host.open<frmSlipOptions>();
        box(w, "TxMaxCopies")->setText("10");
        box(w, "TxMargin")->setText("2");
        ScriptedMessages messages;
        // The answer is queued before the click that asks the question.
        messages.answerNext(MsgAnswer::No);
        QTest::mouseClick(child<QPushButton>(w, "CmGenerateSlip"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(w, "CmClose"), Qt::LeftButton);
        QVERIFY(w);
        QVERIFY(w->runner().isBusy());
        // The close question offers Yes and No with a question icon.
        QCOMPARE(messages.last().buttons, MsgButtons::YesNo);
        QCOMPARE(messages.last().icon, MsgIcon::Question);

        messages.answerNext(MsgAnswer::Yes);
        QTest::mouseClick(child<QPushButton>(w, "CmClose"), Qt::LeftButton);
        // QTRY_VERIFY keeps processing events until the run ends and the window goes, or until its
        // timeout runs out.
        QTRY_VERIFY(!w);
        QCOMPARE(messages.texts().last(), QString("Slip generation completed !"));
        // Three messages in all: the question answered No, the question answered Yes, and the
        // completion.
        QCOMPARE(messages.shown.size(), 3);
        QVERIFY(slipRows("KTM", "DLY") > 0);
        QVERIFY(!SlipRunner::anyBusy());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // When the run ends under the "still running" question, the question goes
    // away by itself, the run's own message follows, and the window closes
    // as asked.
    void runEndWithdrawsTheCloseQuestion()
    {
        TestDb::exec("delete from circ_slip");
        MdiHost host;
        QPointer<frmSlipOptions> w = host.open<frmSlipOptions>();
        box(w, "TxMaxCopies")->setText("10");
        box(w, "TxMargin")->setText("2");
        ScriptedMessages messages;
        // Another session holds the slip table, so the run is still going
        // when the window is closed; it lets go half a second later.
        TestDb::exec("lock tables circulation1213.circ_slip write");
        QTest::mouseClick(child<QPushButton>(w, "CmGenerateSlip"), Qt::LeftButton);
        QVERIFY(w->runner().isBusy());
        // The unlock runs from the event loop while QTRY_VERIFY below waits, so the run is blocked
        // at the moment the close question appears.
        QTimer::singleShot(500, [] { TestDb::exec("unlock tables"); });
        // The next question stays open instead of being answered, so only the end of the run can
        // take it away.
        messages.holdNextQuestion();
        QTest::mouseClick(child<QPushButton>(w, "CmClose"), Qt::LeftButton);
        QTRY_VERIFY(!w);
        QCOMPARE(messages.texts(),
                 (QStringList{"The slip generation is still running. Close the window when it has finished?",
                              "Slip generation completed !"}));
        // The withdrawn list holds only the first text, the question itself.
        QCOMPARE(messages.withdrawn, messages.texts().mid(0, 1));
        QVERIFY(slipRows("KTM", "DLY") > 0);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Ctrl+A, typing over a selection and pasting edit Max Copies; a paste
    // by any route (Shift+Insert, the context menu, the middle click, a
    // drop) goes through the key filter a character at a time and leaves
    // what typing its characters would, the cursor after them. Ctrl+V is
    // filtered as the key it is, to nothing.
    void maxCopiesEditing_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("clipboard");
        // A: Ctrl+A, S: select the first two, H: the cursor after the first, V: Ctrl+V, I: Shift+Insert,
        // C: the context menu's Paste, M: the selection's middle-click paste, D: a drop; other: typed
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        // In the legend, A selects all before the 7 is typed, and S selects the first two
        // characters, so 120 with 9 typed over becomes 90.
        QTest::newRow("Ctrl+A, then type over") << "120" << "" << "A7" << "7";
        QTest::newRow("select and type over") << "120" << "" << "S9" << "90";
        QTest::newRow("paste digits") << "1" << "40" << "I" << "140";
        QTest::newRow("paste over everything") << "120" << "35" << "AI" << "35";
        QTest::newRow("paste with a letter: its digit") << "1" << "4x" << "I" << "14";
        QTest::newRow("letters still refused") << "12" << "" << "ab" << "12";
        QTest::newRow("paste of what the filter lets by") << "" << "1.5m-" << "I" << "1.5m-";
        QTest::newRow("paste between letters: its digits") << "" << "abc123xyz" << "I" << "123";
        QTest::newRow("paste of the signs the filter lets by") << "" << "m-.5" << "I" << "m-.5";
        QTest::newRow("paste of letters only: nothing") << "7" << "abc" << "I" << "7";
        QTest::newRow("paste over a selection") << "120" << "x9" << "SI" << "90";
        // 15 with the cursor after the 1: the paste of a2b inserts only the 2, giving 125 with the
        // cursor after it, and the typed 7 then gives 1275.
        QTest::newRow("paste in the middle, then type") << "15" << "a2b" << "HI7" << "1275";
        QTest::newRow("line break and tab left out") << "" << "12\n3\t4" << "I" << "1234";
        // The clipboard holds 4, a backspace character and 6. With the cursor at the end of 85,
        // this traces as 854, then 85, then 856.
        QTest::newRow("backspace takes the character before") << "85" << "4\b6" << "I" << "856";
        // Ctrl+V is a key the system replaces with nothing: the box ignores it.
        QTest::newRow("Ctrl+V: nothing") << "1" << "40" << "V" << "1";
        QTest::newRow("Ctrl+V over a selection: nothing") << "120" << "35" << "AV" << "120";
        // Each of the four paste routes adds four rows, so every route is checked with the same
        // start and clipboard values.
        for (const auto &[route, name] : {std::pair{"I", "Shift+Insert"}, std::pair{"C", "context menu"},
                                          std::pair{"M", "middle click"}, std::pair{"D", "drop"}}) {
            QTest::addRow("%s: digits", name) << "85" << "4" << route << "854";
            QTest::addRow("%s: 4abc gives its digit", name) << "85" << "4abc" << route << "854";
            // A capital M is dropped, while a lowercase m is kept, as the paste of 1.5m- shows.
            QTest::addRow("%s: a capital M left out", name) << "85" << "4M" << route << "854";
            QTest::addRow("%s: abc123xyz gives its digits", name) << "" << "abc123xyz" << route << "123";
        }
    }
    void maxCopiesEditing()
    {
        QFETCH(QString, start);
        QFETCH(QString, clipboard);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        QLineEdit *max = box(w, "TxMaxCopies");
        // Focus comes before the text, and setText leaves the cursor at the end, which is where
        // the pastes without H land.
        max->setFocus();
        max->setText(start);
        QGuiApplication::clipboard()->setText(clipboard);
        for (const QChar k : keys) {
            if (k == u'A')
                QTest::keyClick(max, Qt::Key_A, Qt::ControlModifier);
            else if (k == u'V')
                QTest::keyClick(max, Qt::Key_V, Qt::ControlModifier);
            else if (k == u'S')
                max->setSelection(0, 2);
            else if (k == u'H')
                max->setCursorPosition(1);
            else if (k == u'I')
                QTest::keyClick(max, Qt::Key_Insert, Qt::ShiftModifier);
            else if (k == u'C') {
                // The menu is deleted when the unique_ptr goes out of scope. The Paste action is
                // found by its text starting with &Paste.
                std::unique_ptr<QMenu> menu(max->createStandardContextMenu());
                QAction *paste = nullptr;
                for (QAction *a : menu->actions())
                    if (a->text().startsWith("&Paste"))
                        paste = a;
                QVERIFY(paste && paste->isEnabled());
                paste->trigger();
            } else if (k == u'M') {
                // The middle-click paste is expected at the end of the text, so the cursor is
                // placed there first.
                max->setCursorPosition(max->text().size());
                if (QGuiApplication::clipboard()->supportsSelection()) {
                    QGuiApplication::clipboard()->setText(clipboard, QClipboard::Selection);
                    QTest::mouseClick(max, Qt::MiddleButton);
                } else {
                    max->insert(clipboard); // what the middle click does where there is a selection
                }
            } else if (k == u'D') {
                QMimeData mime;
                mime.setText(clipboard);
                // The point lies near the right edge, so the drop lands after the existing text,
                // as expected values such as 854 require. The drag enter must be accepted before
                // the drop is sent.
                const QPoint at(max->width() - 4, max->height() / 2);
                QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(max, &enter);
                QVERIFY(enter.isAccepted());
                QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(max, &drop);
            } else
                QTest::keyClicks(max, QString(k));
        }
        QCOMPARE(max->text(), expected);
    }

    // The button beside the vehicle box does what F1 does; a lookup that
    // finds nothing says so in the status bar, not in a message box.
    void vehicleButtonAndEmptyLookup_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("lists");
        QTest::addColumn<QString>("note");
        QTest::newRow("vehicles to pick") << "KTM" << 1 << "";
        QTest::newRow("no vehicle") << "TVM" << 0 << "No vehicle of unit TVM for DLY.";
    }
    void vehicleButtonAndEmptyLookup()
    {
        QFETCH(QString, unit);
        QFETCH(int, lists);
        QFETCH(QString, note);
        loginAs(unit, "DLY");
        MdiHost host;
        ScriptedMessages messages;
        auto *w = host.open<frmSlipOptions>();
        // clickLookupButton reports how many list windows the click opened; namesF1 must be true
        // for both rows.
        const LookupClick click = clickLookupButton(w, "CmVehicleLookup");
        QVERIFY(click.namesF1);
        QCOMPARE(click.lists, lists);
        // The code box is filled only when a list was shown, and with no vehicle it stays empty
        // and the status bar says so.
        QCOMPARE(box(w, "TxVehicleCode")->text().isEmpty(), lists == 0);
        QCOMPARE(statusNote(w), note);
        QVERIFY(messages.shown.isEmpty());
    }

    // After a run the status bar says what was written; the message stays
    // exactly as it is.
    void runCountsInTheStatusBar()
    {
        TestDb::exec("delete from circ_slip");
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        box(w, "TxMaxCopies")->setText("10");
        box(w, "TxMargin")->setText("2");
        ScriptedMessages messages;
        QSignalSpy done(&w->runner(), &SlipRunner::finished);
        QTest::mouseClick(child<QPushButton>(w, "CmGenerateSlip"), Qt::LeftButton);
        QVERIFY(done.wait(60000));
        QCOMPARE(messages.texts(), QStringList{"Slip generation completed !"});
        // The expected counts are read from the same table the run wrote, so they follow whatever
        // the fixture data yields.
        const QStringList counts = TestDb::rows("select count(distinct agent_code), count(*), "
                                                "cast(sum(agent_current_copies) as signed) from circ_slip")
                                       .first();
        QCOMPARE(statusNote(w), QString("Slips written for unit KTM and product DLY: %1 agents, %2 bundles, %3 copies.")
                                    .arg(counts[0], counts[1], counts[2]));
    }

    // What a run wrote stays in the status bar only while the session works
    // on that unit and product: choosing another product or unit clears it,
    // choosing the same one again keeps it.
    void runNoteGoesWithItsSet_data()
    {
        QTest::addColumn<QString>("choice"); // "product X" or "unit X"
        QTest::addColumn<bool>("kept");
        QTest::newRow("another product") << "product FSH" << false;
        QTest::newRow("the same product again") << "product DLY" << true;
        QTest::newRow("another unit") << "unit EKM" << false;
        QTest::newRow("the same unit again") << "unit KTM" << true;
    }
    void runNoteGoesWithItsSet()
    {
        QFETCH(QString, choice);
        QFETCH(bool, kept);
        TestDb::exec("delete from circ_slip");
        // Keeps the application alive when windows close, since this test closes subwindows and
        // deletes the main window.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        session().UserGroupCode = "G01";
        frmMain *main = frmMain::instance();
        // The guard deletes the main window on every exit from the test.
        const auto closeMain = qScopeGuard([main] { delete main; });
        main->show();
        main->findChild<QAction *>("mnuGenSlip")->trigger();
        QPointer<frmSlipOptions> w = main->mdiArea()->findChild<frmSlipOptions *>();
        ScriptedMessages messages;
        QVERIFY(generateIn(w));
        const QString note = statusNote(main);
        QVERIFY2(note.startsWith("Slips written for unit KTM and product DLY: "), qPrintable(note));

        // Takes the code after the space: product FSH yields FSH.
        const QString code = choice.section(' ', 1);
        if (choice.startsWith("product")) {
            main->findChild<QAction *>("mnuChangeProduct")->trigger();
            auto *list = frmProductList::openList()->findChild<QTreeWidget *>("LvProducts");
            list->setCurrentItem(list->findItems(code, Qt::MatchExactly, 1).value(0));
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            w->parentWidget()->close(); // the unit changes with no other window open
            QTRY_VERIFY(!w);
            main->findChild<QAction *>("mnuChangeUnit")->trigger();
            auto *grid = main->mdiArea()->findChild<QTableWidget *>("GrUnit");
            QVERIFY(grid);
            grid->setCurrentItem(grid->findItems(code, Qt::MatchExactly).value(0));
            QTest::keyClick(grid, Qt::Key_Return);
        }
        // A product choice keeps unit KTM, and a unit choice keeps product DLY; for example, unit
        // EKM must leave EKM DLY.
        QCOMPARE(session().UnitCode + ' ' + session().ProductCode,
                 choice.startsWith("product") ? "KTM " + code : code + " DLY");
        // The note survives only when the same unit or product is chosen again.
        QCOMPARE(statusNote(main), kept ? note : QString());
    }

    // Ending the program during a run asks too, and never leaves the run
    // half done.
    void closingTheProgramDuringARun()
    {
        TestDb::exec("delete from circ_slip");
        QGuiApplication::setQuitOnLastWindowClosed(false);
        frmMain *main = frmMain::instance();
        main->show();
        main->findChild<QAction *>("mnuGenSlip")->trigger();
        QPointer<frmSlipOptions> w = main->mdiArea()->findChild<frmSlipOptions *>();
        QVERIFY(w);
        box(w, "TxMaxCopies")->setText("10");
        box(w, "TxMargin")->setText("2");
        ScriptedMessages messages;
        messages.answerNext(MsgAnswer::No);
        QTest::mouseClick(child<QPushButton>(w, "CmGenerateSlip"), Qt::LeftButton);
        // close returns false when the question is answered No, and the window survives that
        // refusal.
        QVERIFY(!main->close());
        QVERIFY(w);
        messages.answerNext(MsgAnswer::Yes);
        // After the Yes, close returns true, and the window goes only once the run has finished
        // writing its rows.
        QVERIFY(main->close());
        QTRY_VERIFY(!w);
        QCOMPARE(messages.texts().last(), QString("Slip generation completed !"));
        QVERIFY(slipRows("KTM", "DLY") > 0);
        QVERIFY(!SlipRunner::anyBusy());
    }
};

// QTEST_MAIN provides main, which creates the application object and runs every private slot as a
// test. The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSlipOptions)
#include "test_slipoptions.moc"
