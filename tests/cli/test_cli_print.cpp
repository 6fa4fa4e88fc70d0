#include "faultkit/FaultProxy.h"
#include "faultkit/SideSession.h"
#include "support/ReportTestSupport.h"
#include "support/CliRunner.h"
#include "support/TestDb.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using ReportTest::pdfText;

// orvanta-slips print, run as the user runs it.
class TestCliPrint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_cli.isValid());
        QVERIFY(TestDb::resetWith({"base.sql", "reports_print.sql"}));
    }

    void print_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");      // stdout's first line, or stderr's when stdout stays empty
        QTest::addColumn<QStringList>("pdfText"); // what the PDF holds; empty: no file written
        const QStringList login{"--user", "clerk", "--unit", "KTM"};
        QTest::newRow("malayalam")
            << login + QStringList{"--product", "DLY", "--layout", "malayalam", "--vehicle", "V01", "--date", "2026-12-07"}
            << "clerk" << 0 << "frmRptDaily: 7 rows, 1 pages written to "
            << QStringList{"07-12-26", "Kottayam Town Van", "A001", "രമണൻ", "3 of 3"};
        QTest::newRow("blank, every vehicle")
            << login + QStringList{"--product", "WKLY", "--layout", "blank", "--date", "2026-12-07"} << "clerk" << 0
            << "frmRptBlankDaily: 1 rows, 1 pages written to " << QStringList{"A002", "കമല"};
        QTest::newRow("blank, DLY needs a vehicle")
            << login + QStringList{"--product", "DLY", "--layout", "blank"} << "clerk" << 1
            << "Please Select the Vehicle.   " << QStringList{};
        QTest::newRow("english") << login + QStringList{"--product", "DLY", "--layout", "english", "--vehicle", "V01"}
                                 << "clerk" << 0 << "frmRptDailyEng: 2 rows, 1 pages written to "
                                 << QStringList{"John Mathew", "Mary O'Brien"};
        QTest::newRow("trip sheet")
            << login + QStringList{"--product", "DLY", "--layout", "trip", "--vehicle", "V01", "--date", "2026-12-07"}
            << "clerk" << 0 << "flaroutewise: 3 rows, 1 pages written to "
            << QStringList{"07-Dec-2026", "A004", "Page 1 of 1"};
        QTest::newRow("individual flash") << login + QStringList{"--product", "FSH", "--layout", "individual"}
                                          << "clerk" << 0 << "frmRptDaily: 3 rows, 1 pages written to "
                                          << QStringList{"A102", "A101", "A103"};
        QTest::newRow("individual flash in another case")
            << login + QStringList{"--product", "Fsh", "--layout", "individual"} << "clerk" << 0
            << "frmRptDaily: 3 rows, 1 pages written to " << QStringList{"A102", "A101", "A103", "FSH"};
        QTest::newRow("daily and vehicle in another case")
            << QStringList{"--user", "clerk", "--unit", "ktm", "--product", "dly", "--layout", "malayalam", "--vehicle",
                           "v01", "--date", "2026-12-07"}
            << "clerk" << 0 << "frmRptDaily: 7 rows, 1 pages written to "
            << QStringList{"Kottayam Town Van", "DLY", "രമണൻ"};
        QTest::newRow("hidden product") << login + QStringList{"--product", "OLD", "--layout", "trip", "--vehicle", "V01"}
                                        << "clerk" << 1 << "Product OLD is not offered in the product list"
                                        << QStringList{};
        QTest::newRow("keywords in the server")
            << login + QStringList{"--product", "DLY", "--layout", "trip", "--server", "db;DRIVER={Nope}"} << "clerk" << 1
            << "--server must be a host name or an IP address." << QStringList{};
        QTest::newRow("remote account")
            << login + QStringList{"--product", "DLY", "--layout", "malayalam", "--vehicle", "V01", "--server", "localhost"}
            << "clerk" << 0 << "frmRptDaily: 7 rows, 1 pages written to " << QStringList{"Kottayam Town Van"};
        QTest::newRow("no records") << login + QStringList{"--product", "DLY", "--layout", "trip", "--vehicle", "V77"}
                                    << "clerk" << 1 << "No records found" << QStringList{};
        QTest::newRow("no vehicle") << login + QStringList{"--product", "WKLY", "--layout", "english"} << "clerk" << 1
                                    << "Please Select the Vehicle.   " << QStringList{};
        QTest::newRow("unknown layout") << login + QStringList{"--product", "DLY", "--layout", "weekly"} << "clerk"
                                        << 1 << "--layout must be one of malayalam,blank,english,trip,individual."
                                        << QStringList{};
        QTest::newRow("bad date")
            << login + QStringList{"--product", "DLY", "--layout", "trip", "--date", "07-12-2026"} << "clerk" << 1
            << "--date must be a date written yyyy-mm-dd." << QStringList{};
        QTest::newRow("wrong password")
            << login + QStringList{"--product", "DLY", "--layout", "trip", "--vehicle", "V01"} << "Clerk" << 2
            << "Invalid Password.   " << QStringList{};
    }
    void print()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QStringList, pdfText);
        QTemporaryDir dir;
        const QString file = dir.filePath("out.pdf");
        const CliOutcome o = runCli(QStringList{"print"} + arguments + QStringList{"--pdf", file}, password);
        QCOMPARE(o.exitCode, exitCode);
        const QString first = (o.out.isEmpty() ? o.err : o.out).section(u'\n', 0, 0);
        QVERIFY2(first.startsWith(output), qPrintable(o.out + o.err));
        QCOMPARE(QFile::exists(file), !pdfText.isEmpty());
        const QString text = ReportTest::pdfText(file);
        for (const QString &t : pdfText)
            QVERIFY2(text.contains(t), qPrintable(t + " not in " + text));
    }

    // No display is needed: the command draws offscreen.
    void runsWithoutDisplay()
    {
        QTemporaryDir dir;
        const CliOutcome o = runCli({"print", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--layout", "trip",
                                  "--vehicle", "V01", "--pdf", dir.filePath("t.pdf")},
                                 "clerk", true);
        QCOMPARE(o.exitCode, 0);
        QVERIFY(pdfText(dir.filePath("t.pdf")).contains("രമണൻ"));
    }

    void unwritableFile()
    {
        const CliOutcome o = runCli({"print", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--layout", "trip",
                                  "--vehicle", "V01", "--pdf", "/nonexistent-dir/t.pdf"},
                                 "clerk");
        QCOMPARE(o.exitCode, 2);
        QVERIFY(o.err.contains("t.pdf could not be written"));
    }

    // The slips locked by another session, or a server that stops answering:
    // the print ends within the bound, says what it waited for, exits 2 and
    // writes no file.
    void boundedWaits_data()
    {
        QTest::addColumn<bool>("tableLock");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("boundSeconds");
        QTest::newRow("slip table locked")
            << true << "Gave up after 2 s waiting for a lock held by another session (reading circ_slip)." << 2;
        QTest::newRow("rows never answered")
            << false << "The server did not answer within 3 s (reading circ_slip). The next action will try again." << 3;
    }
    void boundedWaits()
    {
        QFETCH(bool, tableLock);
        QFETCH(QString, note);
        QFETCH(int, boundSeconds);
        m_cli.setSetting("Timeouts", "StatementSeconds", "3");
        m_cli.setSetting("Timeouts", "LockWaitSeconds", "2");
        FaultProxy proxy(TestDb::port());
        std::unique_ptr<TableLock> lock;
        if (tableLock)
            lock = std::make_unique<TableLock>("circ_slip WRITE");
        else
            proxy.stallAfter("circ_slip");
        QTemporaryDir dir;
        QElapsedTimer clock;
        clock.start();
        const CliOutcome o = runCli({"print", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--layout", "trip",
                                     "--vehicle", "V01", "--pdf", dir.filePath("t.pdf"), "--port",
                                     QString::number(proxy.port())},
                                    "clerk");
        const qint64 took = clock.elapsed();
        lock.reset();
        m_cli.setSetting("Timeouts", "StatementSeconds", {});
        m_cli.setSetting("Timeouts", "LockWaitSeconds", {});
        QCOMPARE(o.exitCode, 2);
        QCOMPARE(o.err.section(u'\n', 0, 1),
                 "The rows to print could not be read from the database.\n" + note);
        QVERIFY(o.err.section(u'\n', 2, 2).startsWith("Server: "));
        QVERIFY2(took < boundSeconds * 1000 + 3000, qPrintable(QString("took %1 ms").arg(took)));
        QVERIFY(!QFile::exists(dir.filePath("t.pdf")));
    }

    void helpDocumentsTheOptions()
    {
        const CliOutcome o = runCli({"print", "--help"}, {});
        QCOMPARE(o.exitCode, 0);
        for (const char *option : {"--unit", "--product", "--layout", "--vehicle", "--date", "--pdf", "--user",
                                   "ORVANTA_PASSWORD"})
            QVERIFY2(o.out.contains(option), option);
        QVERIFY(runCli({"--help"}, {}).out.contains("print"));
    }

private:
    CliOutcome runCli(const QStringList &arguments, const QString &password, bool noDisplay = false) const
    {
        return m_cli.run(arguments, password, noDisplay);
    }

    CliRunner m_cli;
};

QTEST_GUILESS_MAIN(TestCliPrint)
#include "test_cli_print.moc"
