#include "support/CliRunner.h"
#include "support/ReportTestSupport.h"
#include "support/ScriptedMessages.h"
#include "support/TestCups.h"
#include "support/TestDb.h"
#include "windows/slips/UiHarness.h"

#include "db/DbConnection.h"
#include "reports/PrintQueue.h"
#include "reports/ReportLayout.h"
#include "reports/ReportRenderer.h"
#include "session/Settings.h"
#include "session/mdlOrvanta.h"
#include "windows/WindowRoutines.h"
#include "windows/preview/PrintTask.h"
#include "windows/preview/ReportViewer.h"
#include "windows/preview/frmFlashSlip.h"
#include "windows/session/frmMain.h"
#include "windows/slips/frmIndividualSlip.h"
#include "windows/slips/frmSlipOptions.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using ReportTest::pdfFonts;
using ReportTest::pdfPages;
using ReportTest::pdfText;
using ReportTest::pageSizes;
using ReportTest::previews;

namespace {

constexpr int kWaitSeconds = 3;

// The words that do not lie wholly on their page.
QStringList offTheSheet(const QString &pdf)
{
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(60000);
    static const QRegularExpression tag(
        "<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">|<word xMin=\"(-?[\\d.]+)\" yMin=\"(-?[\\d.]+)\" "
        "xMax=\"(-?[\\d.]+)\" yMax=\"(-?[\\d.]+)\">([^<]*)</word>");
    QStringList off;
    qreal width = 0, height = 0;
    for (auto it = tag.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            width = m.captured(1).toDouble();
            height = m.captured(2).toDouble();
        } else if (m.captured(3).toDouble() < 0 || m.captured(4).toDouble() < 0 || m.captured(5).toDouble() > width
                   || m.captured(6).toDouble() > height) {
            off << m.captured(7);
        }
    }
    return off;
}

const QString kDate = "2026-12-07";

// The report a layout's print makes, as the windows and the command line
// make it, for what the queue should have received.
std::shared_ptr<ReportLayout> reference(const QString &layout)
{
    DbConnection &db = DbConnection::main();
    const SlipPrintInput in = ReportTest::slipInput("DLY", "V01", layout == "blank");
    PrintOutcome o;
    if (layout == "english")
        o = printEnglishSlipsClicked(db, in);
    else if (layout == "trip")
        o = printTripSheetClicked(db, in);
    else if (layout == "manifest")
        o = printManifestClicked(db, in);
    else if (layout == "individual")
        o = printIndividualSlipsClicked(db, {in.unitCode, in.productCode, in.slipDate, in.productLabel});
    else
        o = printSlipsClicked(db, in);
    return o.report;
}

} // namespace

// Every print reaches a real print system: the private scheduler of the
// tests, whose queues capture what they receive.
class TestPrintQueues : public QObject
{
    Q_OBJECT

    // What the user was told, and the job it names.
    struct Told
    {
        QString text;
        int exitCode = 0; // the command line's
        qint64 ms = 0;
    };

private slots:
    void initTestCase()
    {
        SetShortDateFormat();
        QVERIFY(TestDb::prepare({QStringLiteral("base.sql"), QStringLiteral("reports_print.sql")}));
        QVERIFY(m_cli.isValid());
        m_cli.setSetting("Printing", "WaitSeconds", QString::number(kWaitSeconds));
        QVERIFY(Settings::write("Printing", "WaitSeconds", QString::number(kWaitSeconds)));
    }

    void cleanup()
    {
        for (frmFlashSlip *f : previews())
            delete f;
        delete frmMain::existing();
        TestCups::thaw();
        QTRY_VERIFY_WITH_TIMEOUT(!PrintTask::running(), 30000);
        if (m_scheduler != "running") {
            QVERIFY(TestCups::start());
            m_scheduler = "running";
        }
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // The windows (the button of a slip window, or the preview's Print) and
    // the command line's --printer, each layout to the default queue and to
    // a named one, and the queues and print systems a press meets. What the
    // user is told names the queue and the job; what the queue receives is
    // one copy of the preview's pages, titled for what it holds, its fonts
    // embedded, on the queue's paper, no word off the sheet.
    void print_data()
    {
        QTest::addColumn<QString>("front");     // window, preview (its Print button), command line
        QTest::addColumn<QString>("layout");    // of the print; the window's button follows from it
        QTest::addColumn<QString>("queue");     // empty: the default ([Printing] Printer unset, --printer default)
        QTest::addColumn<QString>("scheduler"); // running, stopped, frozen, no default
        QTest::addColumn<QString>("told");      // a pattern, %T the title: the note, message or output line
        QTest::addColumn<QString>("paper");     // of the pages received; empty: nothing reaches a printer
        QTest::addColumn<bool>("malayalam");    // the Malayalam face is in the pages

        const QString sent = "^%T sent to %1 as job (\\d+)\\.$";
        const QStringList layouts{"malayalam", "blank", "english", "trip", "individual", "manifest"};
        const QSet<QString> withMalayalam{"malayalam", "blank", "trip", "individual", "manifest"};
        for (const QString front : {"window", "command line"})
            for (const QString &layout : layouts)
                for (const QString queue : {"", "bay"})
                    QTest::addRow("%s, %s, %s", qPrintable(front), qPrintable(layout),
                                  queue.isEmpty() ? "default" : qPrintable(queue))
                        << front << layout << queue << "running" << sent.arg(queue.isEmpty() ? "press" : queue)
                        << "595x842" << withMalayalam.contains(layout);

        const QString printers = "Printers: bay, closed, letter, paused, press, twice\\.";
        const QString socket = QRegularExpression::escape(TestCups::folder() + "/cups.sock");
        for (const QString front : {"window", "preview", "command line"}) {
            const auto row = [&](const char *name) {
                return &(QTest::addRow("%s, %s", qPrintable(front), name) << front << "trip");
            };
            *row("queue's paper: every front draws on it") << "letter" << "running" << sent.arg("letter")
                                                             << "612x792" << true;
            *row("a queue printing two copies by default") << "twice" << "running" << sent.arg("twice") << "595x842"
                                                           << true;
            *row("stopped queue: the job waits")
                << "paused" << "running"
                << "^Printer paused is stopped \\(Out of paper\\): %T waits there as job (\\d+) until it is started "
                   "again\\.$"
                << "595x842" << true;
            *row("queue refusing jobs") << "closed" << "running"
                                        << "^%T was not printed: closed does not accept jobs \\(Paper jam\\)\\."
                                        << "" << true;
            *row("missing queue") << "pres" << "running"
                                  << "^%T was not printed: there is no printer queue named pres\\. " + printers << ""
                                  << true;
            *row("no default queue") << "" << "no default"
                                     << "^%T was not printed: no default printer is set\\. Printers: bay, closed, "
                                        "letter, paused, twice\\."
                                     << "" << true;
            *row("print system not running")
                << "" << "stopped"
                << "^%T was not printed on the default printer: the print system \\(CUPS\\) cannot be reached at "
                       + socket + "\\."
                << "" << true;
            *row("print system not answering")
                << "bay" << "frozen"
                << QString("^%T was not printed on bay: the print system \\(CUPS\\) did not answer within %1 s\\.")
                       .arg(kWaitSeconds)
                << "" << true;
        }
    }
    void print()
    {
        QFETCH(QString, front);
        QFETCH(QString, layout);
        QFETCH(QString, queue);
        QFETCH(QString, scheduler);
        QFETCH(QString, told);
        QFETCH(QString, paper);
        QFETCH(bool, malayalam);

        const std::shared_ptr<ReportLayout> expected = reference(layout);
        QVERIFY(expected);
        QTemporaryDir dir;
        const QString expectedPdf = dir.filePath("expected.pdf");
        QVERIFY(ReportRenderer::exportPdf(*expected, expectedPdf));
        told.replace("%T", QRegularExpression::escape(expected->title()));

        m_scheduler = scheduler;
        if (scheduler == "stopped")
            QVERIFY(TestCups::stop());
        else if (scheduler == "no default")
            QVERIFY(TestCups::run("lpadmin", {"-x", "press"}));
        const QList<int> before = TestCups::capturedJobs();
        if (scheduler == "frozen")
            TestCups::freeze();
        Told said;
        if (front == "command line")
            printFromCommandLine(layout, queue, said);
        else
            printFromWindow(front, layout, queue, said);
        TestCups::thaw();
        if (QTest::currentTestFailed())
            return;

        const auto match = QRegularExpression(told).match(said.text);
        QVERIFY2(match.hasMatch(), qPrintable(said.text));
        if (scheduler == "frozen")
            QVERIFY2(said.ms < (kWaitSeconds + 3) * 1000, qPrintable(QString("%1 ms").arg(said.ms)));
        if (front == "command line")
            QCOMPARE(said.exitCode, paper.isEmpty() ? 2 : 0);
        if (paper.isEmpty()) {
            QCOMPARE(TestCups::capturedJobs(), before);
            return;
        }

        const int id = match.captured(1).toInt();
        if (queue == "paused")
            QVERIFY(TestCups::run("cupsenable", {"paused"}));
        const std::optional<TestCups::Captured> job = TestCups::job(id);
        if (queue == "paused")
            QVERIFY(TestCups::run("cupsdisable", {"-r", "Out of paper", "paused"}));
        QVERIFY2(job, qPrintable(QString("job %1 never reached a printer").arg(id)));
        QCOMPARE(TestCups::capturedJobs(), before + QList<int>{id});
        QCOMPARE(job->queue, queue.isEmpty() ? QString("press") : queue);
        QCOMPARE(job->copies, 1);
        QCOMPARE(job->title, expected->title());
        QCOMPARE(ReportTest::pdfTitle(job->pdf), expected->title());
        QCOMPARE(pdfPages(job->pdf), expected->pageCount());
        QCOMPARE(pdfText(job->pdf), pdfText(expectedPdf));
        QCOMPARE(pageSizes(job->pdf), QStringList(expected->pageCount(), paper));
        QCOMPARE(offTheSheet(job->pdf), QStringList());
        const QStringList fonts = pdfFonts(job->pdf);
        QCOMPARE(pdfFonts(job->pdf, true), fonts);
        QVERIFY2(fonts.contains("NotoSans-Regular"), qPrintable(fonts.join(u',')));
        QCOMPARE(fonts.contains("Manjari-Regular") || fonts.contains("Manjari-Bold"), malayalam);
    }

    // A print system that falls silent once the queue is found: handing the
    // job over ends within the bound too, and nothing prints when the print
    // system answers again.
    void silentWhileHandingOver()
    {
        const QList<int> before = TestCups::capturedJobs();
        QElapsedTimer silent;
        const QueueJob late = PrintQueue::print(
            "bay", "Trip sheet DLY V01 2026-12-07",
            [&](const QPageSize &, QString *) {
                TestCups::freeze();
                silent.start();
                QBuffer pdf;
                pdf.open(QIODevice::WriteOnly);
                ReportRenderer::writePdf(*reference("trip"), pdf);
                return std::optional<QByteArray>(pdf.data());
            },
            kWaitSeconds);
        const qint64 took = silent.elapsed();
        TestCups::thaw();
        QCOMPARE(late.sentence(),
                 QString("Trip sheet DLY V01 2026-12-07 was not printed on bay: the print system (CUPS) did not answer "
                         "within %1 s.")
                     .arg(kWaitSeconds));
        QVERIFY2(took >= kWaitSeconds * 1000 - 500 && took < (kWaitSeconds + 2) * 1000,
                 qPrintable(QString("%1 ms").arg(took)));
        QTest::qWait(2000);
        QCOMPARE(TestCups::capturedJobs(), before);
    }

    // A print from the windows is drawn and handed over away from the
    // screen: the preview takes keys meanwhile, and a second click (a double
    // click on Print, a click while a slow print system takes its time, a
    // slip window's print button) prints nothing more. The one job is named
    // when it is sent, its progress shown on the way.
    void oneJobPerPrint_data()
    {
        QTest::addColumn<QString>("second"); // what the clerk does while the print is prepared
        QTest::newRow("double click on Print") << "double click";
        QTest::newRow("two clicks during a slow print") << "click";
        QTest::newRow("the slip window's print button") << "slip window";
        QTest::newRow("keys in the preview") << "page down";
    }
    void oneJobPerPrint()
    {
        QFETCH(QString, second);
        QVERIFY(Settings::write("Printing", "Printer", "bay"));
        loginAs("KTM", "DLY");
        session().UserGroupCode = "G01";
        frmMain *main = frmMain::instance();
        main->show();
        auto *options = new frmSlipOptions;
        main->showChild(options);
        options->findChild<QLineEdit *>("TxVehicleCode")->setText("V01");
        frmFlashSlip *preview = frmFlashSlip::showReport(reference("trip"));
        ReportViewer *viewer = preview->CRViewer1();
        auto *print = viewer->findChild<QToolButton *>("PrintReport");
        ScriptedMessages messages;
        const QList<int> before = TestCups::capturedJobs();
        QStringList progress;
        TestCups::freeze();
        m_scheduler = "frozen";
        if (second == "double click") {
            // Press and release, then the second press (a double click) and
            // its release, as a mouse sends them.
            QTest::mouseClick(print, Qt::LeftButton);
            QTest::mouseDClick(print, Qt::LeftButton);
            QTest::mouseRelease(print, Qt::LeftButton);
        } else {
            QTest::mouseClick(print, Qt::LeftButton);
            QVERIFY(PrintTask::running());
            connect(PrintTask::running(), &PrintTask::progressed, this, [&](const QString &text) { progress << text; });
            QTest::qWait(1500);
            QVERIFY(!print->isEnabled());
            if (second == "click") {
                QTest::mouseClick(print, Qt::LeftButton);
            } else if (second == "slip window") {
                for (const char *button : {"CmPrint", "CmTripSheet", "CmManifest"}) {
                    QVERIFY(!options->findChild<QPushButton *>(button)->isEnabled());
                    QTest::mouseClick(options->findChild<QPushButton *>(button), Qt::LeftButton);
                }
            } else {
                const int page = viewer->currentPage();
                QTest::keyClick(viewer->findChild<QSpinBox *>("PageNumber"), Qt::Key_End);
                QVERIFY(viewer->currentPage() != page || viewer->pageCount() == 1);
            }
        }
        QVERIFY(PrintTask::running());
        TestCups::thaw();
        m_scheduler = "running";
        QTRY_VERIFY_WITH_TIMEOUT(!PrintTask::running(), 30000);
        QCOMPARE(previews().size(), 1);
        QVERIFY(print->isEnabled());
        QVERIFY(options->findChild<QPushButton *>("CmTripSheet")->isEnabled());
        QCOMPARE(messages.shown.size(), 0);
        const auto sent = QRegularExpression("^Trip sheet DLY V01 2026-12-07 sent to bay as job (\\d+)\\.$")
                              .match(statusNote(preview));
        QVERIFY2(sent.hasMatch(), qPrintable(statusNote(preview)));
        QVERIFY(TestCups::job(sent.captured(1).toInt()));
        QTest::qWait(500);
        QCOMPARE(TestCups::capturedJobs(), before + QList<int>{sent.captured(1).toInt()});
        if (!progress.isEmpty()) {
            QVERIFY2(progress.last() == "Printing Trip sheet DLY V01 2026-12-07: sending to bay…",
                     qPrintable(progress.join(u'\n')));
            QVERIFY2(progress.filter(QRegularExpression(" page \\d+ of \\d+ drawn…$")).size() > 0,
                     qPrintable(progress.join(u'\n')));
        }
    }

    // Closing the preview while its print is prepared leaves the print to
    // finish, and where it went is still told, in the main window.
    void closingThePreviewDuringAPrint()
    {
        QVERIFY(Settings::write("Printing", "Printer", "bay"));
        loginAs("KTM", "DLY");
        frmMain *main = frmMain::instance();
        main->show();
        ScriptedMessages messages;
        QPointer<frmFlashSlip> preview = frmFlashSlip::showReport(reference("malayalam"));
        const QList<int> before = TestCups::capturedJobs();
        TestCups::freeze();
        m_scheduler = "frozen";
        QTest::mouseClick(preview->CRViewer1()->findChild<QToolButton *>("PrintReport"), Qt::LeftButton);
        QTest::keyClick(preview->CRViewer1()->findChild<QSpinBox *>("PageNumber"), Qt::Key_Escape);
        QTRY_VERIFY(!preview);
        QVERIFY(PrintTask::running());
        TestCups::thaw();
        m_scheduler = "running";
        QTRY_VERIFY_WITH_TIMEOUT(!PrintTask::running(), 30000);
        QCOMPARE(messages.shown.size(), 0);
        const auto sent =
            QRegularExpression("^Slips DLY V01 2026-12-07 sent to bay as job (\\d+)\\.$").match(statusNote(main));
        QVERIFY2(sent.hasMatch(), qPrintable(statusNote(main)));
        QVERIFY(TestCups::job(sent.captured(1).toInt()));
        QCOMPARE(TestCups::capturedJobs(), before + QList<int>{sent.captured(1).toInt()});
    }

    // Closing the program while a print is prepared waits for the print to
    // end and say where it went.
    void closingTheProgramDuringAPrint()
    {
        QVERIFY(Settings::write("Printing", "Printer", "bay"));
        loginAs("KTM", "DLY");
        frmMain *main = frmMain::instance();
        main->show();
        ScriptedMessages messages;
        frmFlashSlip::showReport(reference("trip"));
        const QList<int> before = TestCups::capturedJobs();
        TestCups::freeze();
        m_scheduler = "frozen";
        QTest::mouseClick(previews().first()->CRViewer1()->findChild<QToolButton *>("PrintReport"), Qt::LeftButton);
        QVERIFY(PrintTask::running());
        QTimer::singleShot(1000, [] { TestCups::thaw(); });
        main->close();
        m_scheduler = "running";
        QVERIFY(!PrintTask::running());
        QCOMPARE(messages.shown.size(), 0);
        const auto sent =
            QRegularExpression("^Trip sheet DLY V01 2026-12-07 sent to bay as job (\\d+)\\.$").match(statusNote(main));
        QVERIFY2(sent.hasMatch(), qPrintable(statusNote(main)));
        QVERIFY(TestCups::job(sent.captured(1).toInt()));
        QCOMPARE(TestCups::capturedJobs(), before + QList<int>{sent.captured(1).toInt()});
    }

private:
    void printFromWindow(const QString &front, const QString &layout, const QString &queue, Told &said)
    {
        QVERIFY(Settings::write("Printing", "Printer", queue));
        loginAs("KTM", "DLY");
        session().UserGroupCode = "G01";
        frmMain *main = frmMain::instance();
        main->show();
        ScriptedMessages messages;
        QElapsedTimer clock;
        clock.start();
        if (front == "preview") {
            frmFlashSlip *preview = frmFlashSlip::showReport(reference(layout));
            preview->CRViewer1()->findChild<QToolButton *>("PrintReport")->click();
        } else if (layout == "individual") {
            auto *w = new frmIndividualSlip;
            main->showChild(w);
            w->findChild<QDateEdit *>("DTAmendments")->setDate(QDate::fromString(kDate, Qt::ISODate));
            QTest::mouseClick(w->findChild<QPushButton *>("CmPrint"), Qt::LeftButton);
        } else {
            auto *w = new frmSlipOptions;
            main->showChild(w);
            w->findChild<QLineEdit *>("TxVehicleCode")->setText("V01");
            w->findChild<QLineEdit *>("TxVehicleName")->setText("Kottayam Town Van");
            w->findChild<QDateEdit *>("DTAmendments")->setDate(QDate::fromString(kDate, Qt::ISODate));
            w->findChild<QCheckBox *>("ChkBlank")->setChecked(layout == "blank");
            const QMap<QString, const char *> buttons{{"malayalam", "CmPrint"}, {"blank", "CmPrint"},
                                                      {"english", "CmEnglishSlip"}, {"trip", "CmTripSheet"},
                                                      {"manifest", "CmManifest"}};
            QTest::mouseClick(w->findChild<QPushButton *>(buttons.value(layout)), Qt::LeftButton);
        }
        // The print goes on away from the screen; it ends within its bounds.
        QTRY_VERIFY_WITH_TIMEOUT(!PrintTask::running(), 60000);
        said.ms = clock.elapsed();
        // The preview stays, whatever became of the print.
        QCOMPARE(previews().size(), 1);
        if (messages.shown.isEmpty()) {
            said.text = statusNote(previews().first());
            return;
        }
        QCOMPARE(messages.shown.size(), 1);
        // The message says what became of the print, then what else there
        // is to do.
        said.text = messages.last().text.section("\n\n", 0, 0);
        QVERIFY2(messages.last().text.endsWith("The report stays open in the preview; use \"Export PDF…\" to save it."),
                 qPrintable(messages.last().text));
        QCOMPARE(messages.last().icon, MsgIcon::Warning);
        QCOMPARE(statusNote(previews().first()), QString());
    }

    void printFromCommandLine(const QString &layout, const QString &queue, Told &said)
    {
        QStringList arguments{"print", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--layout", layout,
                              "--date", kDate, "--printer", queue.isEmpty() ? "default" : queue};
        if (layout != "individual" && layout != "manifest")
            arguments << "--vehicle" << "V01";
        QElapsedTimer clock;
        clock.start();
        const CliOutcome o = m_cli.run(arguments, "clerk");
        said.ms = clock.elapsed();
        said.exitCode = o.exitCode;
        // What it printed goes to standard output, what it could not to
        // standard error, alone.
        QCOMPARE(o.exitCode == 0 ? o.err.trimmed() : o.out, QString());
        said.text = (o.exitCode == 0 ? o.out : o.err).trimmed();
    }

    CliRunner m_cli;
    QString m_scheduler = "running";
};

QTEST_MAIN(TestPrintQueues)
#include "test_print_queues.moc"
