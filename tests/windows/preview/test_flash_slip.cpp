/*
 * Tests the preview window that print commands open. Prints run through the print routines against
 * the reports fixture under a ScriptedMessages sink, and other previews open directly from
 * generated layouts. The tests check the window and its viewer's paging, zoom, keyboard handling,
 * export and printing. They also check how child windows of the main window come back after
 * previews close. initTestCase readies the database once; cleanup waits for any print task and
 * deletes leftover previews, so each test starts with none open and no override cursor.
 */
#include "support/ReportTestSupport.h"
#include "support/ScriptedMessages.h"
#include "support/TestDb.h"

#include "session/Session.h"
#include "session/Settings.h"
#include "windows/session/frmMain.h"
#include "session/mdlOrvanta.h"
#include "windows/WindowRoutines.h"
#include "db/DbConnection.h"
#include "windows/preview/PrintTask.h"
#include "windows/preview/ReportPrinting.h"
#include "windows/preview/ReportViewer.h"
#include "reports/ReportLayout.h"
#include "windows/preview/frmFlashSlip.h"
#include "windows/slips/frmIndividualSlip.h"
#include "windows/slips/frmSlipOptions.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPrinter>
#include <QScopeGuard>
#include <QProcess>
#include <QSpinBox>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QToolButton>

using ReportTest::previews;
using ReportTest::slipInput;

namespace {

// Builds a layout of the given kind with one row per agent, coded A0, A1, and so on. The tests
// expect 120 rows to fill four pages.
std::shared_ptr<ReportLayout> bigTripSheet(int agents)
{
    std::shared_ptr<ReportLayout> layout = ReportLayout::create("flaroutewise");
    for (int i = 0; i < agents; ++i)
        layout->appendRow({QString("A%1").arg(i), "കമല", "x", 1, "D1", "m", "d", "V1", "E1", "Van", "Ed", "1"});
    return layout;
}

} // namespace

class TestFlashSlip : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SetShortDateFormat();
        // Loads base.sql, then reports_print.sql, on a fresh schema and opens the main connection.
        // A failure here stops every test, since a failed check in initTestCase ends the run.
        QVERIFY(TestDb::prepare({QStringLiteral("base.sql"), QStringLiteral("reports_print.sql")}));
    }

    void cleanup()
    {
        // Previews are deleted only once any background print has finished, within 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(!PrintTask::running(), 30000);
        // previews() lists only visible preview windows.
        for (frmFlashSlip *f : previews())
            delete f;
        // Every test must leave no busy cursor behind.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // A print opens a new "Flash Slip" window and tries to print one copy;
    // with no print system here that is said, not skipped.
    void printOpensPreviewAndReportsMissingPrinter()
    {
        // Each test owns its sink, and its destructor puts back the previous one when the test
        // returns.
        ScriptedMessages messages;
        QPointer<frmFlashSlip> a = runPrint([] { return printSlipsClicked(DbConnection::main(), slipInput("DLY", "V01")); });
        QTRY_VERIFY(!PrintTask::running());
        QPointer<frmFlashSlip> b = runPrint([] { return printSlipsClicked(DbConnection::main(), slipInput("DLY", "V01")); });
        QTRY_VERIFY(!PrintTask::running());
        // Two identical prints give two distinct windows; a preview is never reused.
        QVERIFY(a && b && a != b);
        QCOMPARE(a->windowTitle(), QString("Flash Slip"));
        QCOMPARE(previews().size(), 2);
        QVERIFY(a->findChild<ReportViewer *>("CRViewer1"));
        QCOMPARE(a->CRViewer1()->report()->name(), QString("frmRptDaily"));
        // One message per print: each says the print system could not be reached. Only the start
        // of the text is compared; what follows "at" is not checked.
        QCOMPARE(messages.shown.size(), 2);
        QVERIFY2(messages.texts().first().startsWith(
                     "Slips DLY V01 2026-12-07 was not printed on the default printer: the print system (CUPS) "
                     "cannot be reached at "),
                 qPrintable(messages.texts().first()));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void escClosesOnlyItsWindow()
    {
        ScriptedMessages messages;
        QPointer<frmFlashSlip> a = frmFlashSlip::showReport(bigTripSheet(3));
        QPointer<frmFlashSlip> b = frmFlashSlip::showReport(bigTripSheet(3));
        // Esc is sent to a's page number box; a QPointer becomes null once its window is deleted.
        QTest::keyClick(a->CRViewer1()->findChild<QSpinBox *>("PageNumber"), Qt::Key_Escape);
        QTRY_VERIFY(!a);
        QVERIFY(b && b->isVisible());
        // A plain key must not close the other preview.
        QTest::keyClick(b, Qt::Key_A);
        QVERIFY(b && b->isVisible());
    }

    void viewerFillsTheWindow()
    {
        frmFlashSlip *f = frmFlashSlip::showReport(bigTripSheet(3));
        for (const QSize s : {QSize(640, 480), QSize(1000, 300), QSize(320, 900)}) {
            // showNormal leaves any maximized state, so each resize sets the size the viewer is
            // compared with.
            f->showNormal();
            f->resize(s);
            // The viewer must cover the whole window at each size, wide, tall or small.
            QCOMPARE(f->CRViewer1()->geometry(), QRect(QPoint(0, 0), f->size()));
        }
    }

    void noRowsOrNoVehicleOpenNothing()
    {
        ScriptedMessages messages;
        QLineEdit vehicle;
        QLineEdit other;
        vehicle.show();
        other.show();
        other.setFocus();
        // A blank vehicle code is refused before anything opens. The check on the next lines shows
        // focus going to the vehicle box passed in, away from the other box that held it.
        QVERIFY(!runPrint([] { return printSlipsClicked(DbConnection::main(), slipInput("DLY", " ")); }, &vehicle));
        QCOMPARE(messages.last().text, QString("Please Select the Vehicle.   "));
        QCOMPARE(vehicle.window()->focusWidget(), &vehicle);
        // V77 has no rows in the fixture, so the trip sheet reports that instead of opening an
        // empty preview.
        QVERIFY(!runPrint([] { return printTripSheetClicked(DbConnection::main(), slipInput("DLY", "V77")); }));
        QCOMPARE(messages.last().text, QString("No records found"));
        QCOMPARE(messages.last().caption, QString("Slip Options"));
        QCOMPARE(messages.last().icon, MsgIcon::Information);
        QVERIFY(previews().isEmpty());
    }

    void failingStatementShowsMessageAndRestoresPointer()
    {
        ScriptedMessages messages;
        // Renaming the table makes the print's statement fail.
        TestDb::exec("rename table circ_slip to circ_slip_gone");
        QVERIFY(!runPrint([] { return printSlipsClicked(DbConnection::main(), slipInput("DLY", "V01")); }));
        // Renamed back right after the call and before any check, so a failed check cannot leave
        // the table missing for later tests.
        TestDb::exec("rename table circ_slip_gone to circ_slip");
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        // Exactly one critical message, and it names the table.
        QVERIFY(messages.last().text.contains("circ_slip"));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(previews().isEmpty());
    }

    void navigationAndZoom()
    {
        frmFlashSlip *f = frmFlashSlip::showReport(bigTripSheet(120));
        f->showNormal();
        f->resize(800, 600);
        ReportViewer *v = f->CRViewer1();
        // 120 rows give four pages; pages are 0-based here but 1-based in the page number box (4
        // on the last).
        QCOMPARE(v->pageCount(), 4);
        QCOMPARE(v->currentPage(), 0);
        // Previous is disabled on the first page and Next on the last, so paging never runs off
        // either end.
        QVERIFY(!v->findChild<QToolButton *>("PreviousPage")->isEnabled());
        v->findChild<QToolButton *>("NextPage")->click();
        QCOMPARE(v->currentPage(), 1);
        v->findChild<QToolButton *>("LastPage")->click();
        QCOMPARE(v->currentPage(), 3);
        QVERIFY(!v->findChild<QToolButton *>("NextPage")->isEnabled());
        QCOMPARE(v->findChild<QSpinBox *>("PageNumber")->value(), 4);
        v->findChild<QToolButton *>("FirstPage")->click();
        QCOMPARE(v->currentPage(), 0);

        // The width at the zoom the viewer opens with. Fitting the whole page into the 800×600
        // window must make it narrower.
        const int fitWidth = v->pagePixmap().width();
        v->setZoom(ReportViewer::ZoomMode::FitPage);
        QVERIFY(v->pagePixmap().width() < fitWidth);
        v->setZoom(ReportViewer::ZoomMode::Fixed, 1.0);
        const int actual = v->pagePixmap().width();
        v->findChild<QToolButton *>("ZoomIn")->click();
        // From 1.0 one zoom in gives 1.25; two zoom outs then go 1.25 → 1.0 → 0.75, and the box
        // shows "75 %".
        QCOMPARE(v->zoomFactor(), 1.25);
        QVERIFY(v->pagePixmap().width() > actual);
        v->findChild<QToolButton *>("ZoomOut")->click();
        v->findChild<QToolButton *>("ZoomOut")->click();
        QCOMPARE(v->zoomFactor(), 0.75);
        QCOMPARE(v->findChild<QComboBox *>("Zoom")->currentText(), QString("75 %"));
    }

    // Export and printing render the same pages.
    void exportAndPrintToFile()
    {
        // Export and printing to a PDF file must give the same four pages for the 120-row report.
        ScriptedMessages messages;
        QTemporaryDir dir;
        frmFlashSlip *f = frmFlashSlip::showReport(bigTripSheet(120));
        QVERIFY(f->CRViewer1()->exportPdf(dir.filePath("export.pdf")));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("printed.pdf"));
        QVERIFY(f->CRViewer1()->printTo(printer));
        for (const char *name : {"export.pdf", "printed.pdf"}) {
            QProcess p;
            p.start("pdfinfo", {dir.filePath(name)});
            p.waitForFinished();
            // The newline after 4 keeps a count such as 40 from matching.
            QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+4\\n")));
        }
        // An export into a folder that does not exist returns false, shows a critical message and
        // restores the cursor.
        QVERIFY(!f->CRViewer1()->exportPdf("/nonexistent-dir/x.pdf"));
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // Export PDF… proposes the name of what the report holds, and the file
    // carries it as its title.
    void exportProposesWhatTheReportHolds()
    {
        ScriptedMessages messages;
        QTemporaryDir dir;
        frmFlashSlip *f = runPrint([] { return printTripSheetClicked(DbConnection::main(), slipInput("DLY", "V01")); });
        QVERIFY(f);
        // The proposed name is built from the report kind, product, vehicle and slip date, with
        // .pdf added.
        QCOMPARE(QFileInfo(f->CRViewer1()->suggestedPdfPath()).fileName(), QString("Trip sheet DLY V01 2026-12-07.pdf"));
        const QString file = dir.filePath("t.pdf");
        QVERIFY(f->CRViewer1()->exportPdf(file));
        // The PDF's title is the same text without the suffix.
        QCOMPARE(ReportTest::pdfTitle(file), QString("Trip sheet DLY V01 2026-12-07"));
    }

    // A preview opens maximized; when the last one closes the other windows
    // get back the state they had, and one opened meanwhile its own size.
    void windowStatesAfterPreviews_data()
    {
        // Stored as an int so the state can be compared as a number; WindowNoState is 0.
        QTest::addColumn<int>("state"); // of the slip options window before the previews
        QTest::addColumn<int>("previews");
        QTest::addColumn<bool>("openedDuring"); // the individual slip window opened under a preview
        QTest::newRow("normal, one preview") << int(Qt::WindowNoState) << 1 << false;
        QTest::newRow("normal, two previews") << int(Qt::WindowNoState) << 2 << false;
        QTest::newRow("minimized") << int(Qt::WindowMinimized) << 1 << false;
        QTest::newRow("maximized") << int(Qt::WindowMaximized) << 1 << false;
        QTest::newRow("opened under the preview") << int(Qt::WindowNoState) << 1 << true;
    }
    void windowStatesAfterPreviews()
    {
        QFETCH(int, state);
        QFETCH(int, previews);
        QFETCH(bool, openedDuring);
        ScriptedMessages messages;
        session().ProductCode = "DLY";
        session().UserGroupCode = "G01";
        frmMain *main = frmMain::instance();
        // The guard deletes the main window even when a check returns early, so the next row
        // starts without it.
        const auto closeMain = qScopeGuard([main] { delete main; });
        main->show();
        QMdiSubWindow *options = main->showChild(new frmSlipOptions);
        options->setWindowState(Qt::WindowStates(state));
        // Taken after the state is set; it is compared later only for the normal state.
        const QRect geometry = options->geometry();
        QList<QPointer<frmFlashSlip>> shown;
        for (int i = 0; i < previews; ++i)
            shown << frmFlashSlip::showReport(bigTripSheet(3));
        // The newest preview is a maximized child window.
        QVERIFY(qobject_cast<QMdiSubWindow *>(shown.last()->parentWidget())->isMaximized());
        // Opened while the preview is maximized over everything; afterwards it must show at its
        // own size.
        QMdiSubWindow *individual = openedDuring ? main->showChild(new frmIndividualSlip) : nullptr;
        // Previews close in the order they opened, each waited for until it is gone.
        for (const QPointer<frmFlashSlip> &f : shown) {
            QTest::keyClick(f, Qt::Key_Escape);
            QTRY_VERIFY(!f);
        }
        // Only the minimized and maximized bits are compared; active and other flags do not
        // matter.
        QTRY_COMPARE(int(options->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)), state);
        if (state == Qt::WindowNoState)
            QCOMPARE(options->geometry(), geometry);
        if (individual)
            QTRY_VERIFY(!individual->isMaximized() && !individual->isMinimized());
    }

    // With the main window up, every preview is a maximized child of it and
    // counts as a loaded window; Esc takes its frame away too.
    void previewsAreChildrenOfTheMainWindow()
    {
        session().ProductCode = "DLY";
        session().UserGroupCode = "G01";
        frmMain *main = frmMain::instance();
        main->show();
        QPointer<frmFlashSlip> a = frmFlashSlip::showReport(bigTripSheet(3));
        QPointer<frmFlashSlip> b = frmFlashSlip::showReport(bigTripSheet(3));
        // One child window per preview.
        QCOMPARE(main->mdiArea()->subWindowList().size(), 2);
        auto *sub = qobject_cast<QMdiSubWindow *>(b->parentWidget());
        QVERIFY(sub && sub->isMaximized());
        // The newest preview is the active child and maximized.
        QCOMPARE(main->mdiArea()->activeSubWindow(), sub);
        QVERIFY(IsFormLoaded("frmFlashSlip"));
        QTest::keyClick(a, Qt::Key_Escape);
        // Esc removes a's frame too, not just its contents, leaving one child window.
        QTRY_COMPARE(main->mdiArea()->subWindowList().size(), 1);
        QVERIFY(!a && b);
        delete main;
    }

    // Closing a preview brings back the window that printed, with the focus
    // on the control that asked for it: Enter after Esc presses that button
    // again, not the next one, whichever window the area would show next.
    void printingWindowComesBack_data()
    {
        // Each entry names the window and the objectName of the control that opens a preview, in
        // opening order.
        QTest::addColumn<QStringList>("printers"); // "options:<control>" or "individual:<control>", in order
        QTest::newRow("Slip Options, Trip Sheet") << QStringList{"options:CmTripSheet"};
        QTest::newRow("Slip Options, Malayalam") << QStringList{"options:CmPrint"};
        QTest::newRow("Slip Options, Close") << QStringList{"options:CmClose"};
        QTest::newRow("Individual Slip, Print Slip") << QStringList{"individual:CmPrint"};
        QTest::newRow("one preview from each")
            << QStringList{"options:CmEnglishSlip", "individual:CmPrint"};
        QTest::newRow("one from each, the other way")
            << QStringList{"individual:CmPrint", "options:CmTripSheet"};
    }
    void printingWindowComesBack()
    {
        QFETCH(QStringList, printers);
        ScriptedMessages messages;
        session().ProductCode = "DLY";
        session().UserGroupCode = "G01";
        frmMain *main = frmMain::instance();
        const auto closeMain = qScopeGuard([main] { delete main; });
        main->show();
        // The main window must be active before setFocus on its controls can take effect.
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        QMdiSubWindow *options = main->showChild(new frmSlipOptions);
        QMdiSubWindow *individual = main->showChild(new frmIndividualSlip);
        struct Print
        {
            QMdiSubWindow *window;
            QWidget *control;
            QPointer<frmFlashSlip> preview;
        };
        QList<Print> prints;
        for (const QString &p : printers) {
            QMdiSubWindow *window = p.startsWith("options") ? options : individual;
            main->mdiArea()->setActiveSubWindow(window);
            auto *control = window->widget()->findChild<QWidget *>(p.section(':', 1));
            QVERIFY(control);
            // Focus is given as a mouse click would give it, and the check on the next line
            // confirms it landed.
            control->setFocus(Qt::MouseFocusReason);
            QCOMPARE(QApplication::focusWidget(), control);
            // Opening the preview must pull the focus into it before the next print.
            prints.append({window, control, frmFlashSlip::showReport(bigTripSheet(3))});
            QTRY_VERIFY(prints.last().preview->isAncestorOf(QApplication::focusWidget()));
        }
        // Closed newest first, so each close must give back the window and control that opened
        // that particular preview, not just the one the area would activate.
        for (auto it = prints.crbegin(); it != prints.crend(); ++it) {
            QTest::keyClick(it->preview.data(), Qt::Key_Escape);
            QTRY_VERIFY(!it->preview);
            QTRY_COMPARE(main->mdiArea()->activeSubWindow(), it->window);
            QTRY_COMPARE(QApplication::focusWidget(), it->control);
        }
        QVERIFY(options->isVisible() && individual->isVisible());
        // Once no preview is left, neither slip window stays maximized.
        QTRY_VERIFY(!options->isMaximized() && !individual->isMaximized());
    }

    // The preview pages by keyboard wherever its focus is, and Tab reaches
    // its toolbar.
    void keyboardNavigation_data()
    {
        QTest::addColumn<bool>("insideMain"); // a child of the main window, beside a slip window
        QTest::newRow("on its own") << false;
        QTest::newRow("inside the main window") << true;
    }
    void keyboardNavigation()
    {
        QFETCH(bool, insideMain);
        frmMain *main = nullptr;
        // The guard holds main by reference and deletes whatever it holds at exit; when the
        // preview stands alone that is nullptr, and deleting it does nothing.
        const auto closeMain = qScopeGuard([&main] { delete main; });
        if (insideMain) {
            session().ProductCode = "DLY";
            session().UserGroupCode = "G01";
            main = frmMain::instance();
            main->show();
            main->showChild(new frmSlipOptions);
        }
        frmFlashSlip *f = frmFlashSlip::showReport(bigTripSheet(120));
        // f->window() is the main window when the preview is inside it, and the preview itself
        // otherwise.
        f->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->window()));
        ReportViewer *v = f->CRViewer1();
        QCOMPARE(v->pageCount(), 4);
        // The viewer must own the focus from the start, so paging keys work without a click.
        QVERIFY(v->isAncestorOf(QApplication::focusWidget()));
        // Keys go to whatever holds the focus, so the test follows focus as a user would.
        auto key = [](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), m);
        };
        key(Qt::Key_PageDown);
        QCOMPARE(v->currentPage(), 1);
        key(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(v->currentPage(), 3);
        // PageDown on the last page stays there; paging does not wrap.
        key(Qt::Key_PageDown);
        QCOMPARE(v->currentPage(), 3);
        key(Qt::Key_PageUp);
        QCOMPARE(v->currentPage(), 2);
        key(Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(v->currentPage(), 0);

        // Tab goes round the toolbar's controls and the page.
        auto *toolbar = v->findChild<QWidget *>("ViewerToolbar");
        QSet<QString> reached;
        // Twelve Tabs are more than there are stops. Every stop must stay inside the viewer, and
        // each named control must be reached at least once.
        for (int i = 0; i < 12; ++i) {
            key(Qt::Key_Tab);
            QWidget *w = QApplication::focusWidget();
            QVERIFY(w && v->isAncestorOf(w));
            reached.insert(w->objectName());
        }
        for (const char *name : {"NextPage", "LastPage", "PageNumber", "Zoom", "ZoomIn", "ZoomOut", "PrintReport",
                                 "ExportPdf", "PageArea"})
            QVERIFY2(reached.contains(name), name);
        // A toolbar button pressed by keyboard, then the pages keys from there.
        for (int i = 0; i < 12 && QApplication::focusWidget()->objectName() != "NextPage"; ++i)
            key(Qt::Key_Tab);
        // Stops on NextPage, or wherever the loop ended after twelve Tabs if NextPage was never
        // reached.
        QVERIFY(toolbar->isAncestorOf(QApplication::focusWidget()));
        // Space presses the focused NextPage button.
        key(Qt::Key_Space);
        QCOMPARE(v->currentPage(), 1);
        // Page keys still work while a toolbar button holds the focus.
        key(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(v->currentPage(), 3);
        // Esc from a toolbar button closes the whole preview.
        key(Qt::Key_Escape);
        QTRY_VERIFY(previews().isEmpty());
    }

    // Home and End go to the first and last page, as Ctrl+Home and Ctrl+End
    // do, wherever the focus is in the viewer; in the page number box they
    // move in the number being typed.
    void firstAndLastPageKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<QString>("focus");
        // The page number box keeps Home and End for moving in its text, so the page stays at 2
        // there.
        QTest::addColumn<int>("expected"); // from page 2 of 4 (0-based)
        QTest::newRow("Home on the page") << int(Qt::Key_Home) << false << "PageArea" << 0;
        QTest::newRow("End on the page") << int(Qt::Key_End) << false << "PageArea" << 3;
        QTest::newRow("Ctrl+Home on the page") << int(Qt::Key_Home) << true << "PageArea" << 0;
        QTest::newRow("Ctrl+End on the page") << int(Qt::Key_End) << true << "PageArea" << 3;
        QTest::newRow("Home on a toolbar button") << int(Qt::Key_Home) << false << "ZoomIn" << 0;
        QTest::newRow("End on a toolbar button") << int(Qt::Key_End) << false << "PrintReport" << 3;
        QTest::newRow("Home in the page number") << int(Qt::Key_Home) << false << "PageNumber" << 2;
        QTest::newRow("End in the page number") << int(Qt::Key_End) << false << "PageNumber" << 2;
    }
    void firstAndLastPageKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, ctrl);
        QFETCH(QString, focus);
        QFETCH(int, expected);
        frmFlashSlip *f = frmFlashSlip::showReport(bigTripSheet(120));
        f->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->window()));
        ReportViewer *v = f->CRViewer1();
        QCOMPARE(v->pageCount(), 4);
        // Starting on page 2 makes moves in both directions visible.
        v->showPage(2);
        QWidget *target = v->findChild<QWidget *>(focus);
        QVERIFY(target);
        target->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), ctrl ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(v->currentPage(), expected);
    }

    // The toolbar's controls stand in the same places whatever the number
    // of pages, so the hand finds them again from one report to the next.
    void toolbarKeepsItsPlace()
    {
        QList<int> places;
        // 5, 300 and 2500 rows give page counts of different lengths in the "of N" label.
        for (const int agents : {5, 300, 2500}) {
            frmFlashSlip *f = frmFlashSlip::showReport(bigTripSheet(agents));
            f->resize(1200, 800);
            // Waits for the window to be shown so the toolbar has been laid out before positions
            // are read.
            QVERIFY(QTest::qWaitForWindowExposed(f->window()));
            ReportViewer *v = f->CRViewer1();
            QCOMPARE(v->findChild<QLabel *>("PageCount")->text(), QString("of %1").arg(v->pageCount()));
            QList<int> xs;
            for (const char *name : {"NextPage", "LastPage", "ZoomOut", "Zoom", "ZoomIn", "PrintReport", "ExportPdf"})
                xs << v->findChild<QWidget *>(name)->x();
            // Each report's x positions must match the previous report's.
            if (!places.isEmpty())
                QCOMPARE(xs, places.mid(0, xs.size()));
            places = xs;
            delete f;
        }
    }

    // Export PDF… starts in the folder of the last export, else in
    // ~/Documents, else in the home folder, never where the program started;
    // an export remembers its folder.
    void exportFolder_data()
    {
        QTest::addColumn<bool>("documents"); // ~/Documents exists
        QTest::addColumn<QString>("remembered"); // under the home folder; "" none
        QTest::addColumn<bool>("rememberedExists");
        QTest::addColumn<QString>("expected"); // under the home folder
        QTest::newRow("no Documents: home") << false << "" << false << "";
        QTest::newRow("Documents") << true << "" << false << "Documents";
        QTest::newRow("the last folder") << true << "pdfs/vehicles" << true << "pdfs/vehicles";
        QTest::newRow("last folder gone: Documents") << true << "gone" << false << "Documents";
        QTest::newRow("last folder gone, no Documents: home") << false << "gone" << false << "";
    }
    void exportFolder()
    {
        QFETCH(bool, documents);
        QFETCH(QString, remembered);
        QFETCH(bool, rememberedExists);
        QFETCH(QString, expected);
        ScriptedMessages messages;
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        // The guard puts back both variables and clears the remembered folder even when a check
        // fails, so later rows and tests start unaffected.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
            Settings::write("Export", "PdfFolder", "");
        });
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toLocal8Bit());
        QDir dir(home.path());
        if (documents)
            QVERIFY(dir.mkpath("Documents"));
        if (rememberedExists)
            QVERIFY(dir.mkpath(remembered));
        // An empty row value stores a null string, meaning no remembered folder.
        Settings::write("Export", "PdfFolder", remembered.isEmpty() ? QString() : dir.filePath(remembered));
        // cleanPath makes an empty expected value compare as the home folder itself, with no
        // trailing slash.
        const QString start = QDir::cleanPath(dir.filePath(expected));
        QCOMPARE(ReportViewer::pdfFolder(), start);

        // Through the dialog: it opens there, and the folder saved in is kept.
        frmFlashSlip *f = frmFlashSlip::showReport(bigTripSheet(3));
        QVERIFY(dir.mkpath("chosen"));
        QString opened;
        // Runs once the dialog's own event loop has started inside exportPdfWithDialog. It notes
        // where the dialog opened, picks chosen/trip and accepts. With no modal file dialog it
        // does nothing, and opened stays empty.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            opened = dialog->directory().absolutePath();
            dialog->selectFile(dir.filePath("chosen/trip"));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        f->CRViewer1()->exportPdfWithDialog();
        QCOMPARE(opened, start);
        // The name was chosen without a suffix; the export adds .pdf.
        QVERIFY(QFileInfo::exists(dir.filePath("chosen/trip.pdf")));
        // The folder kept is the one saved in, seen both in the settings and by pdfFolder.
        QCOMPARE(Settings::read("Export", "PdfFolder"), dir.filePath("chosen"));
        QCOMPARE(ReportViewer::pdfFolder(), dir.filePath("chosen"));
        // A successful export shows no message.
        QVERIFY(messages.shown.isEmpty());
    }
};

QTEST_MAIN(TestFlashSlip)
#include "test_flash_slip.moc"
