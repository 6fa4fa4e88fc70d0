/*
 * Runs the print subcommand as its own process through the shared CliRunner m_cli, against a test
 * database that initTestCase resets once, and checks the exit code, both output streams and the
 * PDF written. Data-driven rows pair arguments with an exit code, the first output line and text
 * the PDF must hold. Other tests cover how the output file is named, that an interrupted write
 * leaves the earlier file as it was, standard output and device targets, kept ownership, bounded
 * waits, and jobs captured by TestCups. Settings set on m_cli last for later tests unless cleared,
 * so boundedWaits clears its own.
 */
#include "faultkit/FaultProxy.h"
#include "faultkit/SideSession.h"
#include "support/ReportTestSupport.h"
#include "support/CliRunner.h"
#include "support/TestCups.h"
#include "support/TestDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using ReportTest::pdfText;

// orvanta-slips print, run as the user runs it.
class TestCliPrint : public QObject
{
    Q_OBJECT
private slots:
    // The two scripts give the rows that every later count relies on, such as the 7 rows of DLY on
    // vehicle V01; an invalid runner or a failed reset fails the whole run here, before any test.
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
        // The same login is prefixed to most rows; the rows that test the unit itself, or its
        // case, write their own.
        const QStringList login{"--user", "clerk", "--unit", "KTM"};
        // The whole first line is the summary followed by the path, so each row checks only up to
        // "written to ", since the path changes with each temporary folder.
        QTest::newRow("malayalam")
            << login + QStringList{"--product", "DLY", "--layout", "malayalam", "--vehicle", "V01", "--date", "2026-12-07"}
            << "clerk" << 0 << "Slips DLY V01 2026-12-07: 7 rows, 1 page written to "
            << QStringList{"07-12-26", "Kottayam Town Van", "A001", "രമണൻ", "3 of 3"};
        // Blank slips of WKLY need no vehicle and cover every one, while the next row shows the
        // same layout refused for DLY without --vehicle, with exit 1 and no file.
        QTest::newRow("blank, every vehicle")
            << login + QStringList{"--product", "WKLY", "--layout", "blank", "--date", "2026-12-07"} << "clerk" << 0
            << "Blank slips WKLY 2026-12-07: 1 row, 1 page written to " << QStringList{"A002", "കമല"};
        // The expected message keeps its trailing blanks, and startsWith in print() compares them
        // too.
        QTest::newRow("blank, DLY needs a vehicle")
            << login + QStringList{"--product", "DLY", "--layout", "blank"} << "clerk" << 1
            << "Please Select the Vehicle.   " << QStringList{};
        // No --date is given here, so the expected line stops after the vehicle, before whatever
        // date the command prints.
        QTest::newRow("english") << login + QStringList{"--product", "DLY", "--layout", "english", "--vehicle", "V01"}
                                 << "clerk" << 0 << "English slips DLY V01 "
                                 << QStringList{"John Mathew", "Mary O'Brien"};
        QTest::newRow("trip sheet")
            << login + QStringList{"--product", "DLY", "--layout", "trip", "--vehicle", "V01", "--date", "2026-12-07"}
            << "clerk" << 0 << "Trip sheet DLY V01 2026-12-07: 3 rows, 1 page written to "
            << QStringList{"07-Dec-2026", "A004", "Page 1 of 1"};
        // The agent codes are checked only for presence: print() looks for each with contains, so
        // their order in the PDF is not tested.
        QTest::newRow("individual flash") << login + QStringList{"--product", "FSH", "--layout", "individual"}
                                          << "clerk" << 0 << "Individual slips FSH "
                                          << QStringList{"A102", "A101", "A103"};
        // The product given in mixed case is printed as FSH, both in the summary and in the PDF,
        // so the code is matched without regard to case and written in upper case.
        QTest::newRow("individual flash in another case")
            << login + QStringList{"--product", "Fsh", "--layout", "individual"} << "clerk" << 0
            << "Individual slips FSH " << QStringList{"A102", "A101", "A103", "FSH"};
        // Unit, product and vehicle all in lower case still reach the same 7 rows as the first
        // row.
        QTest::newRow("daily and vehicle in another case")
            << QStringList{"--user", "clerk", "--unit", "ktm", "--product", "dly", "--layout", "malayalam", "--vehicle",
                           "v01", "--date", "2026-12-07"}
            << "clerk" << 0 << "Slips DLY V01 2026-12-07: 7 rows, 1 page written to "
            << QStringList{"Kottayam Town Van", "DLY", "രമണൻ"};
        // A product not offered in the product list is refused with exit 1 before anything is
        // written.
        QTest::newRow("hidden product") << login + QStringList{"--product", "OLD", "--layout", "trip", "--vehicle", "V01"}
                                        << "clerk" << 1 << "Product OLD is not offered in the product list"
                                        << QStringList{};
        // A --server value holding a semicolon and braces is refused as no host name, so none of
        // it can join the connection text.
        QTest::newRow("keywords in the server")
            << login + QStringList{"--product", "DLY", "--layout", "trip", "--vehicle", "V01", "--server",
                                   "db;DRIVER={Nope}"}
            << "clerk" << 1
            << "--server must be a host name or an IP address." << QStringList{};
        // A named host rather than the loopback address still prints; the servers tests show that
        // such a name logs in with the remote account.
        QTest::newRow("remote account")
            << login + QStringList{"--product", "DLY", "--layout", "malayalam", "--vehicle", "V01", "--server", "localhost"}
            << "clerk" << 0 << "Slips DLY V01 " << QStringList{"Kottayam Town Van"};
        // An unknown vehicle gives no rows: exit 1, the message on standard error alone, and no
        // file.
        QTest::newRow("no records") << login + QStringList{"--product", "DLY", "--layout", "trip", "--vehicle", "V77"}
                                    << "clerk" << 1 << "No records found" << QStringList{};
        QTest::newRow("no vehicle") << login + QStringList{"--product", "WKLY", "--layout", "english"} << "clerk" << 1
                                    << "Please Select the Vehicle.   " << QStringList{};
        // The trip layout needs exactly one vehicle and says so with its own message, unlike the
        // english row before it.
        QTest::newRow("trip sheet without a vehicle")
            << login + QStringList{"--product", "DLY", "--layout", "trip"} << "clerk" << 1
            << "The trip sheet is printed for one vehicle: give --vehicle CODE." << QStringList{};
        // An unknown unit is refused with exit 1, naming the unit and the user.
        QTest::newRow("unit that does not exist")
            << QStringList{"--user", "clerk", "--unit", "NOPE", "--product", "DLY", "--layout", "trip", "--vehicle",
                           "V01"}
            << "clerk" << 1 << "Unit NOPE is not open to user clerk." << QStringList{};
        // The message lists the six accepted layouts; weekly is none of them.
        QTest::newRow("unknown layout") << login + QStringList{"--product", "DLY", "--layout", "weekly"} << "clerk"
                                        << 1 << "--layout must be one of malayalam,blank,english,trip,individual,manifest."
                                        << QStringList{};
        // A date in day-month-year order is refused; only yyyy-mm-dd is read.
        QTest::newRow("bad date")
            << login + QStringList{"--product", "DLY", "--layout", "trip", "--date", "07-12-2026"} << "clerk" << 1
            << "--date must be a date written yyyy-mm-dd." << QStringList{};
        // The password differs from the right one only in the case of its first letter, so the
        // check is case sensitive, and a failed login exits 2, not 1.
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
        // Each row gets a fresh folder, so a file left by another row cannot make the existence
        // check at the end pass.
        QTemporaryDir dir;
        const QString file = dir.filePath("out.pdf");
        // --pdf comes last, after the row's own arguments, and always names out.pdf in that
        // folder.
        const CliOutcome o = runCli(QStringList{"print"} + arguments + QStringList{"--pdf", file}, password);
        QCOMPARE(o.exitCode, exitCode);
        // Refusals, "No records" and failures go to standard error alone.
        if (exitCode != 0)
            QCOMPARE(o.out, QString());
        // On success this is the summary from standard output; on a refusal standard output is
        // empty, as checked above, so the first line of standard error is taken, e.g. "--date must
        // be a date written yyyy-mm-dd." for the bad date row.
        const QString first = (o.out.isEmpty() ? o.err : o.out).section(u'\n', 0, 0);
        // On a mismatch the failure message shows both streams whole.
        QVERIFY2(first.startsWith(output), qPrintable(o.out + o.err));
        // A row with no PDF text expects no file at all, so a refused run must leave neither an
        // empty nor a partial PDF.
        QCOMPARE(QFile::exists(file), !pdfText.isEmpty());
        const QString text = ReportTest::pdfText(file);
        // Each expected text need only appear somewhere in the extracted text, in any order.
        for (const QString &t : pdfText)
            QVERIFY2(text.contains(t), qPrintable(t + " not in " + text));
    }

    // No display is needed: the command draws offscreen.
    void runsWithoutDisplay()
    {
        QTemporaryDir dir;
        // The third argument asks the runner to start the command with no display; the Malayalam
        // text must still come back from the PDF's text.
        const CliOutcome o = runCli({"print", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--layout", "trip",
                                  "--vehicle", "V01", "--pdf", dir.filePath("t.pdf")},
                                 "clerk", true);
        QCOMPARE(o.exitCode, 0);
        QVERIFY(pdfText(dir.filePath("t.pdf")).contains("രമണൻ"));
    }

    // --pdf FILE writes exactly FILE; a folder takes the file under the name
    // of what it holds. Either way the PDF is titled for what it holds.
    void pdfNamedForWhatItHolds_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("target"); // --pdf, under the test's folder
        QTest::addColumn<QString>("written"); // the file expected, under the test's folder
        QTest::addColumn<QString>("title");
        const QStringList login{"--user", "clerk", "--unit", "KTM", "--date", "2026-12-07"};
        // An empty target is the test's folder itself, which exists, so the file takes the title
        // plus .pdf as its name.
        QTest::newRow("into an existing folder")
            << login + QStringList{"--product", "DLY", "--layout", "malayalam", "--vehicle", "V01"} << ""
            << "Slips DLY V01 2026-12-07.pdf" << "Slips DLY V01 2026-12-07";
        // The trailing slash marks night/ as a folder although it does not exist yet; the command
        // makes it and names the file inside it.
        QTest::newRow("into a new folder ending in /")
            << login + QStringList{"--product", "DLY", "--layout", "trip", "--vehicle", "V01"} << "night/"
            << "night/Trip sheet DLY V01 2026-12-07.pdf" << "Trip sheet DLY V01 2026-12-07";
        // A plain file name is used as given, while the title stored in the PDF is still the one
        // named for its contents.
        QTest::newRow("exactly the file named")
            << login + QStringList{"--product", "DLY", "--layout", "english", "--vehicle", "V01"} << "out.pdf"
            << "out.pdf" << "English slips DLY V01 2026-12-07";
        QTest::newRow("blank slips of every vehicle")
            << login + QStringList{"--product", "WKLY", "--layout", "blank"} << ""
            << "Blank slips WKLY 2026-12-07.pdf" << "Blank slips WKLY 2026-12-07";
        QTest::newRow("individual slips")
            << login + QStringList{"--product", "FSH", "--layout", "individual"} << ""
            << "Individual slips FSH 2026-12-07.pdf" << "Individual slips FSH 2026-12-07";
    }
    void pdfNamedForWhatItHolds()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, target);
        QFETCH(QString, written);
        QFETCH(QString, title);
        QTemporaryDir dir;
        // dir.filePath joins the row's target to the temporary folder, so every row writes only
        // there.
        const CliOutcome o = runCli(QStringList{"print"} + arguments + QStringList{"--pdf", dir.filePath(target)}, "clerk");
        QCOMPARE(o.exitCode, 0);
        const QString file = dir.filePath(written);
        // The last line of standard output names the exact path written, e.g. the night folder,
        // then "Trip sheet DLY V01", the date and .pdf for the second row.
        QVERIFY2(o.out.trimmed().endsWith("written to " + file), qPrintable(o.out));
        QVERIFY(o.out.startsWith(title + ": "));
        // pdfTitle reads the title stored inside the PDF, which must equal the part of the summary
        // before the colon.
        QCOMPARE(ReportTest::pdfTitle(file), title);
        // The folder the file went to holds that file alone, so no temporary or second file is
        // left beside it.
        QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});
    }

    // A print killed while it writes, or stopped by a full disk, leaves the
    // previous file as it was and nothing beside it; the full disk is named.
    void interruptedWriteKeepsThePreviousFile_data()
    {
        // true kills the process while it writes; false runs it under a file size limit so that
        // the write itself fails.
        QTest::addColumn<bool>("kill");
        QTest::newRow("killed while writing") << true;
        QTest::newRow("disk full") << false;
    }
    void interruptedWriteKeepsThePreviousFile()
    {
        QFETCH(bool, kill);
        // A print long enough to be caught while it writes: 4,000 slips.
        TestDb::exec("delete from circulation1213.circ_slip where product_code='MS10'");
        // The four derived tables hold 4, 10, 10 and 10 digits, so their cross join gives 4 × 10 ×
        // 10 × 10 = 4,000 rows, and n = a·1000 + b·100 + c·10 + e + 1 runs from 1 (all digits 0)
        // to 4,000 (digits 3, 9, 9, 9); each row gets agent code B plus n and slip number n under
        // KTM and MS10.
        TestDb::exec("insert into circulation1213.circ_slip (unit_code, product_code, agent_code, agent_name, "
                     "agent_loc, agent_dropping_point, agent_route, agent_current_copies, agent_max_copies, "
                     "agent_current_bundles, agent_max_bundles, slno, agent_drop_code, agent_mal_slip) "
                     "select 'KTM', 'MS10', concat('B', n), 'രമണൻ', 'പാലാ', 'കോടിമത', 'Kottayam City', 10, 10, 1, 1, "
                     "n, 'D01', 1 from (select a.d * 1000 + b.d * 100 + c.d * 10 + e.d + 1 as n from "
                     "(select 0 d union select 1 union select 2 union select 3) a, "
                     "(select 0 d union select 1 union select 2 union select 3 union select 4 union select 5 union "
                     "select 6 union select 7 union select 8 union select 9) b, "
                     "(select 0 d union select 1 union select 2 union select 3 union select 4 union select 5 union "
                     "select 6 union select 7 union select 8 union select 9) c, "
                     "(select 0 d union select 1 union select 2 union select 3 union select 4 union select 5 union "
                     "select 6 union select 7 union select 8 union select 9) e) numbers");
        QTemporaryDir dir;
        const QString file = dir.filePath("slips.pdf");
        // Both runs share these arguments and the same target file; only the product differs.
        const QStringList common{"print", "--user", "clerk", "--unit", "KTM", "--layout", "malayalam",
                                 "--vehicle", "V01", "--pdf", file};
        // The small DLY print writes the file whose bytes must survive the failed run.
        QCOMPARE(runCli(common + QStringList{"--product", "DLY"}, "clerk").exitCode, 0);
        QFile previous(file);
        QVERIFY(previous.open(QIODevice::ReadOnly));
        const QByteArray good = previous.readAll();
        previous.close();

        QProcess p;
        // m_cli.setUp readies the process with the password, and the test then starts it itself so
        // that it can kill it or wrap it in a shell.
        m_cli.setUp(p, "clerk");
        const QStringList big = common + QStringList{"--product", "MS10"};
        if (kill) {
            p.start(CliRunner::program(), big);
            QVERIFY(p.waitForStarted());
            // Killed once it has a file open in the folder: mid-write.
            const QDir fds(QString("/proc/%1/fd").arg(p.processId()));
            bool writing = false;
            // Up to 3000 checks about 10 ms apart, so roughly 30 s at most, stopping early once
            // writing is seen or the process ends on its own.
            for (int i = 0; i < 3000 && !writing && p.state() == QProcess::Running; ++i) {
                for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                    char target[4096];
                    // readlink does not end the target with a zero byte, so only its first n bytes
                    // are read; n of 0 or less means the descriptor was closed meanwhile and is
                    // skipped.
                    const ssize_t n = ::readlink(qPrintable(fds.filePath(fd)), target, sizeof target);
                    writing = writing || (n > 0 && QString::fromLocal8Bit(target, n).startsWith(dir.path()));
                }
                if (!writing)
                    QTest::qWait(10);
            }
            QVERIFY2(writing, qPrintable("the print never started writing: " + p.readAllStandardOutput()
                                         + p.readAllStandardError()));
            // QProcess::kill sends SIGKILL on Unix, so the program gets no chance to tidy up; the
            // CrashExit check shows it ended by the signal.
            p.kill();
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        } else {
            // Files of at most 256 KiB; the signal ignored, so the write fails.
            p.start("bash", QStringList{"-c", "trap '' XFSZ; ulimit -f 256; exec \"$0\" \"$@\"", CliRunner::program()}
                                + big);
            QVERIFY(p.waitForFinished(120000));
            // A failed write exits 2 and names the target file with the system's reason.
            QCOMPARE(p.exitCode(), 2);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(err.contains("The PDF file " + file + " could not be written: File too large"), qPrintable(err));
        }
        // Reopened after either case: the bytes must equal those of the first print.
        QVERIFY(previous.open(QIODevice::ReadOnly));
        QVERIFY2(previous.readAll() == good, "the previous file was changed");
        // Hidden is included so that a hidden temporary file left behind would also be listed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"slips.pdf"});
    }

    void unwritableFile()
    {
        // The folder named does not exist, so the file cannot be made there; the message names the
        // path as given, and the exit code is 2.
        const CliOutcome o = runCli({"print", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--layout", "trip",
                                  "--vehicle", "V01", "--pdf", "/nonexistent-dir/t.pdf"},
                                 "clerk");
        QCOMPARE(o.exitCode, 2);
        QVERIFY(o.err.contains("The PDF file /nonexistent-dir/t.pdf could not be written"));
    }

    // A PDF that cannot be written all the way is a failure naming where it
    // went; "-" is standard output. A device is written to, never replaced.
    void pdfTargets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("standardOutput"); // where standard output goes; empty: the test reads it
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err"); // its first line
        // /dev/full takes no data: each write fails with ENOSPC, hence "No space left on device".
        QTest::newRow("full device") << "/dev/full" << "" << 2
                                     << "The PDF file /dev/full could not be written: No space left on device";
        // With "-" the PDF itself fills standard output, so the summary line goes to standard
        // error.
        QTest::newRow("standard output") << "-" << "" << 0
                                         << "Trip sheet DLY V01 2026-12-07: 3 rows, 1 page written to standard output";
        // Standard output sent to /dev/full makes writing the PDF there fail, and the message
        // names standard output instead of a path.
        QTest::newRow("standard output full")
            << "-" << "/dev/full" << 2 << "The PDF could not be written to standard output: No space left on device";
    }
    void pdfTargets()
    {
        QFETCH(QString, target);
        QFETCH(QString, standardOutput);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        QProcess p;
        m_cli.setUp(p, "clerk");
        if (!standardOutput.isEmpty())
            p.setStandardOutputFile(standardOutput);
        p.start(CliRunner::program(), {"print", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--layout",
                                       "trip", "--vehicle", "V01", "--date", "2026-12-07", "--pdf", target});
        // Standard input is closed so the program finds end of file there if it reads it.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput();
        const QString said = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), exitCode);
        // The expected text must be one whole line of standard error, not part of one.
        QVERIFY2(said.split(u'\n').contains(err), qPrintable(said));
        // After the run /dev/full still exists and is not a regular file, so the command wrote to
        // the device and did not replace it.
        QVERIFY(QFileInfo("/dev/full").exists() && !QFileInfo("/dev/full").isFile());
        // Only the readable standard output row carries a PDF back; its bytes are saved to a file
        // so the text can be extracted.
        if (target == "-" && standardOutput.isEmpty()) {
            QTemporaryDir dir;
            QFile pdf(dir.filePath("out.pdf"));
            QVERIFY(pdf.open(QIODevice::WriteOnly) && pdf.write(out) == out.size());
            pdf.close();
            QVERIFY(out.startsWith("%PDF-"));
            QVERIFY(pdfText(pdf.fileName()).contains("Page 1 of 1"));
        } else {
            // In the other rows nothing reaches the test's standard output: the write failed, or
            // the stream was redirected.
            QCOMPARE(out, QByteArray());
        }
    }

    // A PDF that replaces a file keeps that file's owner, group and mode.
    void replacedFileKeepsOwnerGroupAndMode_data()
    {
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("group");
        QTest::addColumn<uint>("mode");
        // Each row gives the old file an owner, group and mode, and the PDF replacing it must keep
        // all three.
        QTest::newRow("group and mode") << 0u << 65534u << 0640u;
        QTest::newRow("owner, group and mode") << 65534u << 65534u << 0604u;
        QTest::newRow("private") << 0u << 0u << 0600u;
    }
    void replacedFileKeepsOwnerGroupAndMode()
    {
        QFETCH(uint, owner);
        QFETCH(uint, group);
        QFETCH(uint, mode);
        // Handing a file to another owner takes root, so the test is skipped otherwise.
        if (::geteuid() != 0)
            QSKIP("giving a file to another owner or group takes root");
        QTemporaryDir dir;
        const QString file = dir.filePath("trip.pdf");
        // encodeName gives the path in the file system's encoding for the C calls below.
        const QByteArray name = QFile::encodeName(file);
        {
            QFile old(file);
            // The old file holds 3 bytes, so a larger size afterwards shows it was replaced by the
            // PDF.
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        }
        QCOMPARE(::chown(name.constData(), owner, group), 0);
        QCOMPARE(::chmod(name.constData(), mode), 0);
        const CliOutcome o = runCli({"print", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--layout", "trip",
                                     "--vehicle", "V01", "--pdf", file},
                                    "clerk");
        QCOMPARE(o.exitCode, 0);
        struct stat now;
        QCOMPARE(::stat(name.constData(), &now), 0);
        QVERIFY(now.st_size > 3);
        QCOMPARE(uint(now.st_uid), owner);
        QCOMPARE(uint(now.st_gid), group);
        // st_mode also holds the file type; masking with 07777 keeps the permission, setuid,
        // setgid and sticky bits, e.g. 0100640 becomes 0640.
        QCOMPARE(uint(now.st_mode & 07777), mode);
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
            << false << "The server did not answer within 3 s (reading circ_slip)." << 3;
    }
    void boundedWaits()
    {
        QFETCH(bool, tableLock);
        QFETCH(QString, note);
        QFETCH(int, boundSeconds);
        // These settings live on the shared m_cli and are cleared right after the run.
        m_cli.setSetting("Timeouts", "StatementSeconds", "3");
        m_cli.setSetting("Timeouts", "LockWaitSeconds", "2");
        // The proxy forwards to the test database; the command is pointed at it with --port.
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
        // The time is taken as soon as the command ends, before the cleanup below.
        const qint64 took = clock.elapsed();
        // Releasing the lock here frees the table before any check, rather than only when the
        // function returns.
        lock.reset();
        // The settings are cleared before any check, since a failing check returns at once and the
        // shared m_cli would keep them for the tests after.
        m_cli.setSetting("Timeouts", "StatementSeconds", {});
        m_cli.setSetting("Timeouts", "LockWaitSeconds", {});
        QCOMPARE(o.exitCode, 2);
        // Through the proxy, which takes the server's offer of TLS out, the
        // command first says the session is plain.
        QVERIFY2(o.err.startsWith("Server: ") && o.err.section(u'\n', 0, 0).endsWith(", not encrypted)"), qPrintable(o.err));
        // Lines two and three of standard error: what failed, then the row's note naming the wait
        // and the table.
        QCOMPARE(o.err.section(u'\n', 1, 2),
                 "The rows to print could not be read from the database.\n" + note);
        // Line four gives the source: the server's own message for the lock, the driver's for the
        // stall.
        QVERIFY(o.err.section(u'\n', 3, 3).startsWith(tableLock ? "Server: " : "The driver said: "));
        // The command must end within its bound plus 3 s of slack: under 5000 ms for the lock,
        // 6000 ms for the stall.
        QVERIFY2(took < boundSeconds * 1000 + 3000, qPrintable(QString("took %1 ms").arg(took)));
        // No PDF is written when the rows could not be read.
        QVERIFY(!QFile::exists(dir.filePath("t.pdf")));
    }

    // --pdf and --printer together: the file written is the job printed,
    // and a job the queue refuses fails the command after the file is
    // written. Standard output carries the PDF for "-", so the lines about
    // it go to standard error.
    void pdfAndPrinter_data()
    {
        QTest::addColumn<QString>("pdf");     // --pdf under the test's folder, "-", or empty: none
        QTest::addColumn<QString>("printer"); // --printer; empty: none
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("out"); // standard output's lines, the PDF left aside
        QTest::addColumn<QStringList>("err");
        const QString written = "Trip sheet DLY V01 2026-12-07: 3 rows, 1 page written to ";
        // %F stands for the PDF's path and %S for the line naming the queue and the job number,
        // both filled in after the run.
        QTest::newRow("file and queue") << "t.pdf" << "bay" << 0 << QStringList{written + "%F", "%S"} << QStringList{};
        QTest::newRow("standard output and queue")
            << "-" << "default" << 0 << QStringList{} << QStringList{written + "standard output", "%S"};
        QTest::newRow("file, and a queue that refuses it")
            << "t.pdf" << "closed" << 2 << QStringList{written + "%F"}
            << QStringList{"Trip sheet DLY V01 2026-12-07 was not printed: closed does not accept jobs (Paper jam)."};
        // With neither target the command refuses with exit 1 and writes nothing.
        QTest::newRow("neither") << "" << "" << 1 << QStringList{}
                                 << QStringList{"--pdf or --printer is required: where the print goes."};
        // An empty queue name would print on the default destination.
        const QStringList noQueue{"--printer needs a queue name, or default for the default destination."};
        // The doubled quote marks a row whose --printer gets an empty argument.
        QTest::newRow("an empty queue name") << "t.pdf" << "\"\"" << 1 << QStringList{} << noQueue;
        QTest::newRow("a queue name of blanks") << "" << "  " << 1 << QStringList{} << noQueue;
    }
    void pdfAndPrinter()
    {
        QFETCH(QString, pdf);
        QFETCH(QString, printer);
        QFETCH(int, exitCode);
        QFETCH(QStringList, out);
        QFETCH(QStringList, err);
        QTemporaryDir dir;
        // With "-" standard output is sent into stdout.pdf so it can be compared with the job;
        // with no --pdf, none.pdf is a name that must stay absent.
        const QString file = dir.filePath(pdf == "-" ? "stdout.pdf" : pdf.isEmpty() ? "none.pdf" : pdf);
        QStringList arguments{"print", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--layout",
                              "trip", "--vehicle", "V01", "--date", "2026-12-07"};
        if (!pdf.isEmpty())
            arguments << "--pdf" << (pdf == "-" ? pdf : file);
        if (!printer.isEmpty())
            arguments << "--printer" << (printer == "\"\"" ? QString() : printer);
        // The jobs captured before the run, so only new ones count.
        const QList<int> before = TestCups::capturedJobs();
        QProcess p;
        m_cli.setUp(p, "clerk");
        if (pdf == "-")
            p.setStandardOutputFile(file);
        p.start(CliRunner::program(), arguments);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), exitCode);
        QStringList said = QString::fromUtf8(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        // Warnings from QStandardPaths are not the command's own words and are dropped before
        // comparing.
        said.removeIf([](const QString &l) { return l.startsWith("QStandardPaths:"); });
        const QStringList printed = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

        // The job number is read from whichever stream holds the "as job N." line; with no match,
        // captured(1) is empty and toInt gives 0.
        static const QRegularExpression number(" as job (\\d+)\\.$", QRegularExpression::MultilineOption);
        const int job = number.match((printed + said).join(u'\n')).captured(1).toInt();
        // Both lists get the same fillings, e.g. the "file and queue" row ends as the written line
        // with the PDF's path, then a line ending "sent to bay as job N.".
        for (QStringList *lines : {&out, &err})
            lines->replaceInStrings("%F", file).replaceInStrings(
                "%S", QString("Trip sheet DLY V01 2026-12-07 sent to %1 as job %2.")
                          .arg(printer == "default" ? "press" : printer)
                          .arg(job));
        QCOMPARE(printed, out);
        QCOMPARE(said, err);
        // The file exists when --pdf was given and the command was not refused: a refusal (exit 1)
        // writes none, while a queue that refuses the job (exit 2) still leaves it.
        QCOMPARE(QFile::exists(file), !pdf.isEmpty() && exitCode != 1);
        if (exitCode != 0) {
            // The pause gives a job that must not exist time to arrive before the list is
            // compared.
            QTest::qWait(500);
            QCOMPARE(TestCups::capturedJobs(), before);
            return;
        }
        const std::optional<TestCups::Captured> captured = TestCups::job(job);
        QVERIFY(captured);
        // Exactly one new job, the one named in the output.
        QCOMPARE(TestCups::capturedJobs(), before + QList<int>{job});
        QFile written(file), received(captured->pdf);
        QVERIFY(written.open(QIODevice::ReadOnly) && received.open(QIODevice::ReadOnly));
        // The queue received the very bytes the command wrote to the file.
        QCOMPARE(received.readAll(), written.readAll());
    }

    void helpDocumentsTheOptions()
    {
        // No password: help needs no login.
        const CliOutcome o = runCli({"print", "--help"}, {});
        QCOMPARE(o.exitCode, 0);
        // Each option, and the name of the password's variable, must appear in the print
        // subcommand's help.
        for (const char *option : {"--unit", "--product", "--layout", "--vehicle", "--date", "--pdf", "--printer",
                                   "--user", "ORVANTA_PASSWORD"})
            QVERIFY2(o.out.contains(option), option);
        // The general help lists print among the subcommands.
        QVERIFY(runCli({"--help"}, {}).out.contains("print"));
    }

private:
    // Forwards to the shared runner; noDisplay stays false unless a test asks otherwise.
    CliOutcome runCli(const QStringList &arguments, const QString &password, bool noDisplay = false) const
    {
        return m_cli.run(arguments, password, noDisplay);
    }

    // One runner serves every test in this class, so a setting changed in one test carries over to
    // the next.
    CliRunner m_cli;
};

// QTEST_GUILESS_MAIN builds main around a QCoreApplication, so the test program itself needs no
// display.
QTEST_GUILESS_MAIN(TestCliPrint)
#include "test_cli_print.moc"
