/*
 * Runs the program's manifest command, which writes CSV, and its print command with the manifest
 * layout, which writes a PDF, as a user would. The tests then check exit codes, the start of
 * standard output and of standard error, and the files left behind. The database is loaded once
 * for the whole case, and each test works in its own QTemporaryDir. Across the tests, a run that
 * is refused or fails must leave any earlier file byte for byte as it was, with no temporary file
 * beside it. A full disk is produced through a shell file-size limit, and a server that stops
 * answering through FaultProxy with a short statement timeout.
 */
#include "faultkit/FaultProxy.h"
#include "support/CliRunner.h"
#include "support/ReportTestSupport.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// orvanta-slips manifest and print --layout manifest, run as a user runs them.
class TestCliManifest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_cli.isValid());
        // Loaded once here and not in init, so all tests share one seeded state.
        QVERIFY(TestDb::resetWith({"base.sql", "manifest.sql"}));
    }

    void manifest_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("target"); // --csv: "-", or a file under the test's folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // its start
        QTest::addColumn<QString>("err"); // its first line
        const QStringList login{"--user", "clerk", "--unit", "KTM"};
        // The header and the first data row, which the "to standard output" row compares as the
        // opening of the output.
        const QString csv = "vehicle_code,vehicle_name,drop_code,dropping_point,route,agents,bundles,copies\n"
                            "V01,Kottayam Town Van,D02,Nagampadam,E01,2,4,138\n";
        QTest::newRow("to standard output") << login + QStringList{"--product", "DLY"} << "-" << 0 << csv << "";
        QTest::newRow("to a file") << login + QStringList{"--product", "DLY"} << "m.csv" << 0
                                   << "Manifest KTM DLY: 11 lines written to " << "";
        // Lower-case unit and product codes are accepted; only the opening header text is checked.
        QTest::newRow("codes in another case") << QStringList{"--user", "clerk", "--unit", "ktm", "--product", "fsh"}
                                               << "-" << 0 << "vehicle_code," << "";
        QTest::newRow("no slips, standard output") << login + QStringList{"--product", "MS10"} << "-" << 1 << ""
                                                   << "No records found";
        QTest::newRow("no slips, file") << login + QStringList{"--product", "MS10"} << "m.csv" << 1 << ""
                                        << "No records found";
        // An empty target makes manifest() leave out --csv entirely.
        QTest::newRow("no --csv") << login + QStringList{"--product", "DLY"} << "" << 1 << ""
                                  << "--csv is required: where the manifest goes.";
        QTest::newRow("no --product") << login << "-" << 1 << "" << "--product is required.";
        QTest::newRow("hidden product") << login + QStringList{"--product", "OLD"} << "-" << 1 << ""
                                        << "Product OLD is not offered in the product list (hidden or inactive); "
                                           "nothing was changed.";
        // "gone" is never created in the temporary folder, so writing fails with exit 2. %1 is
        // filled in with the full path before comparing.
        QTest::newRow("folder missing") << login + QStringList{"--product", "DLY"} << "gone/m.csv" << 2 << ""
                                        << "The CSV file %1 could not be written: ";
    }
    void manifest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, target);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir dir;
        // "-" and an empty target are passed as they are; any other target becomes a path inside
        // this test's own folder.
        const QString file = target == "-" || target.isEmpty() ? target : dir.filePath(target);
        QStringList args = QStringList{"manifest"} + arguments;
        if (!target.isEmpty())
            args << "--csv" << file;
        const CliOutcome o = m_cli.run(args, "clerk");
        QCOMPARE(o.exitCode, exitCode);
        // Compares only as many characters as the expected start, so an empty start matches any
        // output.
        QVERIFY2(o.out.left(out.size()) == out, qPrintable(o.out));
        if (exitCode != 0)
            QCOMPARE(o.out, QString());
        const QString expectedErr = err.contains("%1") ? err.arg(file) : err;
        // A prefix of standard error's first line, because the reasons given after it vary.
        QVERIFY2(o.err.section(u'\n', 0, 0).left(expectedErr.size()) == expectedErr, qPrintable(o.err));
        if (err.isEmpty())
            QCOMPARE(o.err, QString());
        // A file should exist only after a success with a real path; "-" sends the manifest to
        // standard output.
        const bool written = exitCode == 0 && target != "-";
        QCOMPARE(QFile::exists(file), written);
        // Nothing beside the file: no temporary left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), written ? 1 : 0);
        if (written) {
            QVERIFY(o.out.trimmed().endsWith(file));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The file holds what standard output gets.
            QCOMPARE(QString::fromUtf8(f.readAll()),
                     m_cli.run(QStringList{"manifest"} + arguments + QStringList{"--csv", "-"}, "clerk").out);
        }
    }

    // A manifest that finds no slips leaves the previous file as it was.
    void previousFileKept()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("m.csv");
        const QStringList common{"manifest", "--user", "clerk", "--unit", "KTM", "--csv", file, "--product"};
        QCOMPARE(m_cli.run(common + QStringList{"DLY"}, "clerk").exitCode, 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        // MS10 has no slips and is refused with exit 1, and the bytes written by the DLY run must
        // still be there.
        QCOMPARE(m_cli.run(common + QStringList{"MS10"}, "clerk").exitCode, 1);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // A write that fails (a full disk here) or a server that stops
    // answering: exit 2, the reason on standard error, and the previous file
    // as it was with nothing beside it.
    void failureLeavesThePreviousFile_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("err");
        // The shell's size limit makes the write fail with the operating system's "File too large"
        // reason.
        QTest::newRow("disk full") << true << "The CSV file %1 could not be written: File too large";
        QTest::newRow("server stops answering")
            << false << "The rows to print could not be read from the database.\nThe server did not answer within 3 s";
    }
    void failureLeavesThePreviousFile()
    {
        QFETCH(bool, diskFull);
        QFETCH(QString, err);
        QTemporaryDir dir;
        const QString file = dir.filePath("m.csv");
        QFile previous(file);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        // A known earlier content, to be checked byte for byte after the failed run.
        previous.write("yesterday\n");
        previous.close();
        m_cli.setSetting("Timeouts", "StatementSeconds", "3");
        FaultProxy proxy(TestDb::port());
        // Holds the replies once a statement mentioning circ_slip passes, so the read hits the
        // 3-second statement bound.
        if (!diskFull)
            proxy.stallAfter("circ_slip");
        QProcess p;
        m_cli.setUp(p, "clerk");
        const QStringList args{"manifest", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--csv", file,
                               "--port", QString::number(proxy.port())};
        if (diskFull)
            p.start("bash", QStringList{"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"", CliRunner::program()} + args);
        else
            p.start(CliRunner::program(), args);
        QVERIFY(p.waitForFinished(60000));
        // Cleared before the comparisons, so a failure cannot leave the 3-second bound for later
        // tests.
        m_cli.setSetting("Timeouts", "StatementSeconds", {});
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.contains(err.contains("%1") ? err.arg(file) : err), qPrintable(error));
        QVERIFY(previous.open(QIODevice::ReadOnly));
        QCOMPARE(previous.readAll(), QByteArray("yesterday\n"));
        // Only the earlier m.csv remains: no partial or temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"m.csv"});
    }

    void printLayout_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // stdout's or stderr's first line, its start
        QTest::addColumn<QStringList>("pdfText");
        // The manifest fills two pages, and the last one reads "Page 2 of 2".
        QTest::newRow("daily") << "DLY" << 0 << "Manifest DLY 2026-12-07: 11 rows, 2 pages written to "
                               << QStringList{"DISPATCH MANIFEST", "07-Dec-2026", "Ring Road Lorry", "No vehicle",
                                              "Summary of vehicles", "Page 2 of 2"};
        QTest::newRow("no slips") << "MS10" << 1 << "No records found" << QStringList{};
    }
    void printLayout()
    {
        QFETCH(QString, product);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QStringList, pdfText);
        QTemporaryDir dir;
        const QString file = dir.filePath("m.pdf");
        const CliOutcome o = m_cli.run({"print", "--user", "clerk", "--unit", "KTM", "--product", product, "--layout",
                                        "manifest", "--date", "2026-12-07", "--pdf", file},
                                       "clerk");
        QCOMPARE(o.exitCode, exitCode);
        // The first line of standard output when there is any, and otherwise of standard error, is
        // matched as a prefix.
        const QString first = (o.out.isEmpty() ? o.err : o.out).section(u'\n', 0, 0);
        QVERIFY2(first.startsWith(message), qPrintable(o.out + o.err));
        // The PDF must exist exactly when text is expected in it; the "no slips" row expects no
        // file.
        QCOMPARE(QFile::exists(file), !pdfText.isEmpty());
        const QString text = ReportTest::pdfText(file);
        // With an empty list nothing is searched, so the "no slips" row relies only on the checks
        // above.
        for (const QString &t : pdfText)
            QVERIFY2(text.contains(t), qPrintable(t + " not in " + text));
    }

private:
    CliRunner m_cli;
};

QTEST_GUILESS_MAIN(TestCliManifest)
#include "test_cli_manifest.moc"
