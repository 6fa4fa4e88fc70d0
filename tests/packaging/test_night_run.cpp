/*
 * Runs the packaged night-slip script as a child process in an isolated environment and checks
 * what it prints, its exit code, the PDF files in the dated output folder and the slip rows left
 * in the database. The environment points HOME, the XDG folders and the ODBC ini folder into one
 * temporary root, which initTestCase fills once, running postinst there. init resets the database
 * and rewrites the settings file before each test row, and a row may then repoint the settings at
 * another port or a fault proxy. The night helper starts the script with those settings and a
 * freshly written password file and collects its merged output.
 */
#include "faultkit/FaultProxy.h"
#include "support/ReportTestSupport.h"
#include "support/TestCups.h"
#include "support/TestDb.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>
#include <sys/stat.h>

// Linux 6.3's prctl for denying writable executable memory, which the C
// library's headers may not name yet.
constexpr int kSetMdwe = 65;
// Used only to probe: a negative result means the running kernel lacks the control, and the test
// that needs it skips.
constexpr int kGetMdwe = 66;
// Passed as the first argument of the kSetMdwe call made in the started child process.
constexpr unsigned long kMdweRefuseExecGain = 1;
// How long the print system may take to answer, in the tests that freeze it.
constexpr int kWaitSeconds = 3;

// The night run as the service starts it: the packaged script, the programs
// on PATH, the server from the system-wide settings file, the ODBC driver as
// the package's postinst registers it, the password from a file.
class TestNightRun : public QObject
{
    Q_OBJECT

    struct Outcome
    {
        // Stays -1 when the script does not finish within the wait or does not exit normally, a
        // value no test expects.
        int exitCode = -1;
        QString output; // standard output and error, as the journal shows them
    };

private slots:
    // Runs once for the whole class, so every test shares one root, one settings file and one
    // registered driver.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QDir root(m_root.path());
        // The chained && stops at the first folder that cannot be made.
        QVERIFY(root.mkpath("home") && root.mkpath("odbc") && root.mkpath("xdg/Orvanta") && root.mkpath("runtime"));
        // The XDG base directory rules expect the runtime folder to be accessible to its owner
        // only.
        QFile::setPermissions(m_root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess postinst;
        postinst.setProcessEnvironment(environment());
        // postinst is run with "configure" under the test environment, where ODBCSYSINI points
        // unixODBC's system ini files at the root's odbc folder.
        postinst.start("/bin/sh", {TestDb::sourcePath("packaging/debian/postinst"), "configure"});
        QVERIFY(postinst.waitForFinished(30000));
        QCOMPARE(postinst.exitCode(), 0);
    }

    // Qt Test calls this before each data row, so every row starts from the same three scripts and
    // from settings that point at the test server with the default print wait.
    void init()
    {
        // A fresh set is needed because successful runs add slips: the rows column expects 7 after
        // a success and 2, the untouched old set, after any failure.
        QVERIFY(TestDb::resetWith({"base.sql", "slip_run.sql", "night_run.sql"}));
        pointSettingsAt(TestDb::port());
    }

    // Thaws even when a check failed between freeze and thaw, so a frozen print system never
    // carries over to the next test.
    void cleanup() { TestCups::thaw(); }

    void run_data()
    {
        // The row's arguments come first and --output and --password-file are appended after them
        // in run().
        QTest::addColumn<QStringList>("arguments"); // besides --output and --password-file
        QTest::addColumn<QByteArray>("password");   // the file's content
        QTest::addColumn<int>("mode");              // the file's permissions
        QTest::addColumn<int>("port");              // of the server in the settings; 0: the test server
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");       // a line of the output
        QTest::addColumn<QString>("folder");     // the dated folder; empty: tomorrow's
        QTest::addColumn<QStringList>("pdfText"); // in the PDF files; empty: no PDF file
        QTest::addColumn<int>("pdfs");
        // Counts slips for unit KTM, product DLY only, whatever unit the row runs.
        QTest::addColumn<int>("rows"); // KTM DLY slips afterwards; 2 is the old set

        // Ten elements: run.mid(0, 8) keeps --user through "50" and so drops "--margin" and "10"
        // for the missing-margin row.
        const QStringList run{"--user", "clerk", "--unit", "KTM", "--product", "DLY", "--max-copies", "50",
                              "--margin", "10"};
        // V1: Malayalam and English slips and a trip sheet; V2: English
        // slips only; V3: nothing.
        QTest::newRow("every vehicle's slips and trip sheet")
            << run << QByteArray("clerk\n") << 0600 << 0 << 0
            << "4 PDF files written to %1 (5 prints without slips, 0 failed)." << ""
            << QStringList{"Kottayam Van", "AG001", "AG003", "AG004", "Suresh P.", "TRIP SHEET"} << 4
            << 7;
        // The service passes the configuration's ORVANTA_PRINTER, empty
        // when none is set.
        QTest::newRow("an empty printer: PDF files only")
            << run + QStringList{"--printer", ""} << QByteArray("clerk\n") << 0600 << 0 << 0
            << "4 PDF files written to %1 (5 prints without slips, 0 failed)." << ""
            << QStringList{"AG001", "TRIP SHEET"} << 4 << 7;
        // With only the trip layout the summary changes to 1 PDF file and 2 prints without slips,
        // while the slips are still generated, so rows stays 7.
        QTest::newRow("the layouts configured")
            << run + QStringList{"--layouts", "trip"} << QByteArray("clerk\n") << 0600 << 0 << 0
            << "1 PDF file written to %1 (2 prints without slips, 0 failed)." << ""
            << QStringList{"Kottayam Van", "AG001", "TRIP SHEET"} << 1 << 7;
        // The given date names the folder and is expected in the PDFs both as 07-12-26 and as
        // 07-Dec-2026.
        QTest::newRow("slip date given")
            << run + QStringList{"--date", "2026-12-07"} << QByteArray("clerk\n") << 0600 << 0 << 0
            << "4 PDF files written to %1 (5 prints without slips, 0 failed)." << "2026-12-07"
            << QStringList{"07-12-26", "07-Dec-2026"} << 4 << 7;
        // A trailing carriage return must not count as part of the password; the completion line
        // is checked instead of the file summary.
        QTest::newRow("password line ended the Windows way")
            << run << QByteArray("clerk\r\n") << 0600 << 0 << 0 << "Slip generation completed !" << ""
            << QStringList{"AG001"} << 4 << 7;
        // Mode 0400 shows that owner-read-only is accepted, and the password has no newline at
        // all.
        QTest::newRow("password without a line end")
            << run << QByteArray("clerk") << 0400 << 0 << 0 << "Slip generation completed !" << ""
            << QStringList{"AG001"} << 4 << 7;
        // Differs from the right password only in its capital C; exit 2, no PDF, and the old 2
        // slips stay. The trailing spaces of the expected line are matched too, since lines are
        // compared whole.
        QTest::newRow("wrong password")
            << run << QByteArray("Clerk\n") << 0600 << 0 << 2 << "Invalid Password.   " << "" << QStringList{} << 0
            << 2;
        // Mode 0644 is refused with exit 1 before any connection; %2 becomes the password file's
        // path.
        QTest::newRow("password file others can read")
            << run << QByteArray("clerk\n") << 0644 << 0 << 1
            << "orvanta-night-slips: the password file %2 can be read by other users (mode 644); chmod 600 it."
            << "" << QStringList{} << 0 << 2;
        // An empty QByteArray writes a zero-byte file, which writePasswordFile still counts as
        // written since 0 bytes were asked for.
        QTest::newRow("empty password file")
            << run << QByteArray() << 0600 << 0 << 1
            << "orvanta-night-slips: the password file %2 is empty." << "" << QStringList{} << 0 << 2;
        // Exit 2, the same status as a wrong password.
        QTest::newRow("server unreachable")
            << run << QByteArray("clerk\n") << 0600 << 1 << 2
            << "Connecting to the server failed.. Please Try again.. " << "" << QStringList{} << 0 << 2;
        // Unit EKM with product FSH ends with exit 1 and no PDF.
        QTest::newRow("no agent")
            << QStringList{"--user", "clerk", "--unit", "EKM", "--product", "FSH", "--max-copies", "50", "--margin",
                           "10"}
            << QByteArray("clerk\n") << 0600 << 0 << 1
            << "The slips of unit EKM, product FSH were not generated; nothing printed." << ""
            << QStringList{} << 0 << 2;
        // Every bundle of the set is one no vehicle carries.
        QTest::newRow("no vehicle")
            << QStringList{"--user", "clerk", "--unit", "KTM", "--product", "FSH", "--max-copies", "50", "--margin",
                           "10"}
            << QByteArray("clerk\n") << 0600 << 0 << 3
            << "Dropping point FD1 (Flash Point) names vehicle FV1, which does not exist, and holds 1 agent, "
               "2 bundles, 70 copies."
            << "" << QStringList{} << 0 << 2;
        // Only the unknown word is named; "malayalam" before it is valid.
        QTest::newRow("unknown layout")
            << run + QStringList{"--layouts", "malayalam weekly"} << QByteArray("clerk\n") << 0600 << 0 << 1
            << "--layouts: 'weekly' is not one of malayalam, english, blank, trip, manifest."
            << ""
            << QStringList{} << 0 << 2;
        // A missing option is exit 1, checked before anything else in the row's output.
        QTest::newRow("margin missing")
            << run.mid(0, 8) << QByteArray("clerk\n") << 0600 << 0 << 1
            << "--margin is required." << "" << QStringList{} << 0 << 2;
        // February 30 does not exist, so a well-formed but impossible date is refused like a
        // malformed one.
        QTest::newRow("bad date") << run + QStringList{"--date", "2026-02-30"} << QByteArray("clerk\n") << 0600 << 0
                                  << 1 << "--date must be a date written yyyy-mm-dd." << ""
                                  << QStringList{} << 0 << 2;
    }
    // Runs one row of run_data against the settings that init wrote, unless the row names another
    // port.
    void run()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, password);
        QFETCH(int, mode);
        QFETCH(int, port);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QString, folder);
        QFETCH(QStringList, pdfText);
        QFETCH(int, pdfs);
        QFETCH(int, rows);
        // Overrides init's settings for this row only; the next init writes the test port again.
        if (port)
            pointSettingsAt(port);
        QTemporaryDir output;
        // A new file for each row, so one row's mode or content never reaches another.
        const QString passwordFile = writePasswordFile(password, mode);
        // An output folder of its own for each row, removed when output goes out of scope.
        const Outcome o = night(arguments + QStringList{"--output", output.path(), "--password-file", passwordFile});
        // With no folder given the script is expected to use tomorrow's date: a run on 2026-12-06
        // looks in <output>/2026-12-07.
        const QString dated =
            output.filePath(folder.isEmpty() ? QDate::currentDate().addDays(1).toString(Qt::ISODate) : folder);

        // Placeholders filled, then matched against whole lines, so a line that merely contains
        // the text does not pass.
        said.replace("%1", dated).replace("%2", passwordFile);
        QVERIFY2(o.output.split(u'\n').contains(said), qPrintable(o.output));
        // The server said once, an empty print once, and no word of the
        // command line's own print command.
        if (o.output.contains("generating the slips"))
            QCOMPARE(o.output.count(QRegularExpression("^Server: ", QRegularExpression::MultilineOption)), 1);
        // That text must not appear in any row's output, failing rows included.
        QVERIFY2(!o.output.contains("No records found"), qPrintable(o.output));
        // No printer named, nothing printed.
        QVERIFY2(!o.output.contains(" as job ") && !o.output.contains(" prints sent to "), qPrintable(o.output));
        // Compared after the output checks, which print the whole output when they fail.
        QCOMPARE(o.exitCode, exitCode);
        // A folder that was never made lists no files, which is what the failing rows' 0 relies
        // on.
        const QStringList files = QDir(dated).entryList({"*.pdf"}, QDir::Files);
        QCOMPARE(files.size(), pdfs);
        // All PDFs' text is joined, so each expected word may come from any of the files.
        QString text;
        for (const QString &f : files)
            text += ReportTest::pdfText(QDir(dated).filePath(f)) + u'\n';
        for (const QString &t : pdfText)
            QVERIFY2(text.contains(t), qPrintable(t + " not in " + text));
        // 7 after a successful run, 2 when the old slips must be left as they were.
        QCOMPARE(TestDb::scalar("select count(*) from circ_slip where unit_code='KTM' and product_code='DLY'").toInt(),
                 rows);
    }

    // A print that fails fails the run, by name, after the other vehicles'
    // prints: the connection of V2's English print is dropped twice, so the
    // reconnect cannot save it.
    void failedPrint()
    {
        // Forwards to the test server; the settings point the script at the proxy instead.
        FaultProxy proxy(TestDb::port());
        pointSettingsAt(proxy.port());
        // This text is passed to dropBefore twice, once for each dropped connection.
        const QString english = "drop_vehicle='V2' and agent_mal_slip=0";
        proxy.dropBefore(english);
        proxy.dropBefore(english);
        QTemporaryDir output;
        // The script's default folder, tomorrow's date.
        const QString dated = output.filePath(QDate::currentDate().addDays(1).toString(Qt::ISODate));
        const Outcome o =
            night({"--user", "clerk", "--unit", "KTM", "--product", "DLY", "--max-copies", "50", "--margin", "10",
                   "--output", output.path(), "--password-file", writePasswordFile("clerk\n", 0600)});
        const QStringList lines = o.output.split(u'\n');
        // The failed print is named by vehicle code, vehicle name and layout.
        QVERIFY2(lines.contains("Vehicle 'V2' (Vaikom Jeep): the english print failed: The rows to print could not be "
                                "read from the database."),
                 qPrintable(o.output));
        // The other prints still complete: 3 files written and 1 failed instead of the usual 4 and
        // 0.
        QVERIFY2(lines.contains(QString("3 PDF files written to %1 (5 prints without slips, 1 failed).").arg(dated)),
                 qPrintable(o.output));
        QVERIFY(lines.contains("1 of the prints failed."));
        // A failed print gives the same exit status as a failed connection.
        QCOMPARE(o.exitCode, 2);
        // The failed English print of V2 leaves no file behind.
        QCOMPARE(QDir(dated).entryList({"*.pdf"}, QDir::Files).size(), 3);
    }

    // With a printer every print written goes to the queue too, one copy,
    // drawn on the queue's paper, as the loading bay takes them: vehicle by
    // vehicle, the slips before the trip sheet, the manifest last, each
    // layout once. A job the queue does not take is named and fails the run
    // after the others were sent; the PDF files are written all the same,
    // and each is the job the queue received.
    void printer_data()
    {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("said"); // lines of the output, in this order; %1 the folder, %2 the first job
        QTest::addColumn<QStringList>("jobs"); // the titles the queue received, in order (without the date)
        QTest::addColumn<QString>("paper");    // of every page received and written

        // The expected jobs for the full list of layouts. The argument gives trip first and
        // english twice, yet the jobs follow vehicle order with slips before the trip sheet, the
        // manifest last, and each layout once.
        const QStringList bay{"English slips DLY V1", "Slips DLY V1", "Trip sheet DLY V1", "English slips DLY V2",
                              "Manifest DLY"};
        // "bay" answers at once, so all five files are printed and sent.
        QTest::newRow("loading bay order")
            << "bay" << "trip manifest english malayalam english" << 0
            << QStringList{"5 PDF files written to %1 (5 prints without slips, 0 failed).", "5 prints sent to bay."}
            << bay << "595x842";
        QTest::newRow("the default printer")
            << "default" << "malayalam" << 0
            << QStringList{"Slips DLY V1 2026-12-07: 1 row, 1 page written to %1/Slips DLY V1 2026-12-07.pdf. "
                           "Slips DLY V1 2026-12-07 sent to press as job %2.",
                           "1 PDF file written to %1 (2 prints without slips, 0 failed).", "1 print sent to press."}
            << QStringList{"Slips DLY V1"} << "595x842";
        // The letter queue's pages must come out 612x792 points, US Letter, instead of A4's
        // 595x842, both in what was sent and in the files.
        QTest::newRow("the queue's paper") << "letter" << "trip manifest english malayalam english" << 0
                                           << QStringList{"5 prints sent to letter."} << bay << "612x792";
        // The stopped queue still takes the job and holds it, and the run exits 0 with the held
        // job named.
        QTest::newRow("a stopped queue")
            << "paused" << "malayalam" << 0
            << QStringList{"Slips DLY V1 2026-12-07: 1 row, 1 page written to %1/Slips DLY V1 2026-12-07.pdf. "
                           "Printer paused is stopped (Out of paper): Slips DLY V1 2026-12-07 waits there as job %2 "
                           "until it is started again.",
                           "1 print sent to paused. Printer paused is stopped (Out of paper): the jobs wait until it "
                           "is started again."}
            << QStringList{"Slips DLY V1"} << "595x842";
        // The queue refuses every job: exit 2, no job received, yet all three files are written.
        QTest::newRow("a queue refusing jobs")
            << "closed" << "malayalam english" << 2
            << QStringList{"Slips DLY V1 2026-12-07: 1 row, 1 page written to %1/Slips DLY V1 2026-12-07.pdf. "
                           "Slips DLY V1 2026-12-07 was not printed: closed does not accept jobs (Paper jam).",
                           "English slips DLY V1 2026-12-07: 4 rows, 1 page written to %1/English slips DLY V1 "
                           "2026-12-07.pdf. English slips DLY V1 2026-12-07 was not printed: closed does not accept "
                           "jobs (Paper jam).",
                           "3 PDF files written to %1 (3 prints without slips, 0 failed).",
                           "0 of 3 prints sent to closed.", "3 prints not sent to the printer."}
            << QStringList{} << "595x842";
        // The queue takes the first job and refuses the others (its quota
        // of a kilobyte is spent): each is named, in order, and the files
        // are written.
        QTest::newRow("a job refused midway")
            << "quota" << "malayalam english trip" << 2
            << QStringList{"Slips DLY V1 2026-12-07: 1 row, 1 page written to %1/Slips DLY V1 2026-12-07.pdf. "
                           "Slips DLY V1 2026-12-07 sent to quota as job %2.",
                           "English slips DLY V1 2026-12-07: 4 rows, 1 page written to %1/English slips DLY V1 "
                           "2026-12-07.pdf. English slips DLY V1 2026-12-07 was not printed on quota: the print "
                           "system did not take the job (Quota limit reached.).",
                           "Trip sheet DLY V1 2026-12-07: 1 row, 1 page written to %1/Trip sheet DLY V1 "
                           "2026-12-07.pdf. Trip sheet DLY V1 2026-12-07 was not printed on quota: the print system "
                           "did not take the job (Quota limit reached.).",
                           "4 PDF files written to %1 (5 prints without slips, 0 failed).",
                           "1 of 4 prints sent to quota.", "3 prints not sent to the printer."}
            << QStringList{"Slips DLY V1"} << "595x842";
    }
    // Checks each job the run reports against what the print system captured, then the order of
    // the run's lines.
    void printer()
    {
        QFETCH(QString, printer);
        QFETCH(QString, layouts);
        QFETCH(int, exitCode);
        QFETCH(QStringList, said);
        QFETCH(QStringList, jobs);
        QFETCH(QString, paper);
        // The quota queue is removed, ignoring whether it existed, and made anew, so no earlier
        // job counts against its one-kilobyte daily limit before this row's first job.
        if (printer == "quota") {
            QProcess::execute("lpadmin", {"-x", "quota"});
            QVERIFY(TestCups::run("lpadmin", {"-p", "quota", "-E", "-v", "capture:/", "-m", "raw", "-o",
                                              "job-k-limit=1", "-o", "job-quota-period=86400"}));
        }
        QTemporaryDir output;
        // Fixed by --date below, so the folder does not depend on the day the test runs.
        const QString dated = output.filePath("2026-12-07");
        const QList<int> before = TestCups::capturedJobs();
        const Outcome o = night({"--user", "clerk", "--unit", "KTM", "--product", "DLY", "--max-copies", "50",
                                 "--margin", "10", "--date", "2026-12-07", "--layouts", layouts, "--printer", printer,
                                 "--output", output.path(), "--password-file", writePasswordFile("clerk\n", 0600)});
        QCOMPARE(o.exitCode, exitCode);
        // The jobs in the order the run named them, each the file written.
        QStringList received;
        QList<int> ids;
        // Matches both an accepted job and one held by a stopped queue, taking the job number from
        // either.
        static const QRegularExpression sent(" (?:sent to \\w+|waits there) as job (\\d+)",
                                             QRegularExpression::MultilineOption);
        if (printer == "paused")
            QVERIFY(TestCups::run("cupsenable", {"paused"}));
        for (auto it = sent.globalMatch(o.output); it.hasNext();) {
            const int id = it.next().captured(1).toInt();
            const std::optional<TestCups::Captured> job = TestCups::job(id);
            QVERIFY2(job, qPrintable(o.output));
            QCOMPARE(job->copies, 1);
            QCOMPARE(job->queue, printer == "default" ? QString("press") : printer);
            // Takes off the 11 characters of " 2026-12-07": "Slips DLY V1 2026-12-07" becomes
            // "Slips DLY V1".
            received << job->title.chopped(QString(" 2026-12-07").size());
            ids << id;
            // Every page of the job is the expected paper size.
            QCOMPARE(papersOf(job->pdf), QSet<QString>{paper});
            QFile sentPdf(job->pdf), written(QDir(dated).filePath(job->title + ".pdf"));
            QVERIFY(sentPdf.open(QIODevice::ReadOnly) && written.open(QIODevice::ReadOnly));
            // The job received and the file written must be byte for byte the same.
            QVERIFY(sentPdf.readAll() == written.readAll());
        }
        if (printer == "paused")
            QVERIFY(TestCups::run("cupsdisable", {"-r", "Out of paper", "paused"}));
        QCOMPARE(received, jobs);
        // Rising job numbers show the jobs were sent in the order the run named them.
        QVERIFY(std::is_sorted(ids.begin(), ids.end()));
        // With no job expected, waits so that a job taken late would still show up and fail the
        // next comparison.
        if (jobs.isEmpty())
            QTest::qWait(500);
        // No job besides the ones the run named reached the capture.
        QCOMPARE(TestCups::capturedJobs(), before + ids);
        for (const QString &f : QDir(dated).entryList({"*.pdf"}, QDir::Files))
            QCOMPARE(papersOf(QDir(dated).filePath(f)), QSet<QString>{paper});
        // The lines in order, among the others; each print said once.
        const QStringList lines = o.output.split(u'\n');
        // Each expected line is searched from where the previous one was found, so they must
        // appear in order, with other lines allowed between them.
        qsizetype at = 0;
        for (QString line : said) {
            // %2 is the first job's number, empty when no job was sent.
            line.replace("%1", dated).replace("%2", ids.isEmpty() ? QString() : QString::number(ids.first()));
            at = lines.indexOf(line, at);
            QVERIFY2(at >= 0, qPrintable(line + "\nnot in order in\n" + o.output));
        }
        // Each written file's title, less ".pdf", followed by ": " appears exactly once, so no
        // print is reported twice.
        for (const QString &title : QDir(dated).entryList({"*.pdf"}, QDir::Files))
            QCOMPARE(o.output.count(title.chopped(4) + ": "), 1);
    }

    // A print system that does not answer costs the night one bound: the
    // prints after it are written as PDF files only, each named, and the run
    // fails as a printer failure.
    void frozenPrintSystem()
    {
        // Four layouts, so a wait on each print would add up to far more than one bound.
        const QStringList run{"--user", "clerk", "--unit", "KTM", "--product", "DLY", "--max-copies", "50",
                              "--margin", "10", "--date", "2026-12-07", "--layouts", "malayalam english blank trip"};
        // Sets the print system's wait to 3 seconds for both runs here.
        pointSettingsAt(TestDb::port(), kWaitSeconds);
        QTemporaryDir answered, frozen;
        QElapsedTimer clock;
        clock.start();
        // The first run, with the print system answering, gives the time and the files to compare
        // against.
        const Outcome normal = night(run + QStringList{"--printer", "bay", "--output", answered.path(),
                                                       "--password-file", writePasswordFile("clerk\n", 0600)});
        // Returns the first run's time and restarts the clock for the frozen run.
        const qint64 normalMs = clock.restart();
        QCOMPARE(normal.exitCode, 0);
        // Each job the answering run reported must exist in the capture.
        static const QRegularExpression job(" as job (\\d+)\\.");
        for (auto it = job.globalMatch(normal.output); it.hasNext();)
            QVERIFY(TestCups::job(it.next().captured(1).toInt()));
        // Taken after the first run, so only the frozen run's jobs would change it.
        const QList<int> before = TestCups::capturedJobs();
        TestCups::freeze();
        const Outcome o = night(run + QStringList{"--printer", "bay", "--output", frozen.path(), "--password-file",
                                                  writePasswordFile("clerk\n", 0600)});
        // Time since the restart, the frozen run's duration alone.
        const qint64 frozenMs = clock.elapsed();
        // Thawed at once so later checks run against an answering print system; cleanup thaws
        // again if a check stops the test first.
        TestCups::thaw();
        QCOMPARE(o.exitCode, 2);
        const QString dated = frozen.filePath("2026-12-07");
        const QStringList files = QDir(dated).entryList({"*.pdf"}, QDir::Files);
        // The same file names in both folders: the frozen print system keeps the prints from the
        // queue, not from the folder.
        QCOMPARE(files, QDir(answered.filePath("2026-12-07")).entryList({"*.pdf"}, QDir::Files));
        for (const QString &f : files) {
            const QString title = f.chopped(4);
            // Every print is named with the 3-second bound it waited for.
            QVERIFY2(o.output.contains(QString("%1 was not printed on bay: the print system (CUPS) did not answer "
                                               "within %2 s.")
                                           .arg(title)
                                           .arg(kWaitSeconds)),
                     qPrintable(o.output));
        }
        QVERIFY2(o.output.split(u'\n').contains(QString("0 of %1 prints sent to bay.").arg(files.size())),
                 qPrintable(o.output));
        // One bound, not one a print.
        QVERIFY2(frozenMs < normalMs + (kWaitSeconds + 3) * 1000,
                 qPrintable(QString("%1 ms frozen, %2 ms answered").arg(frozenMs).arg(normalMs)));
        // Waits a second after the thaw, then expects no job from the frozen run to have arrived
        // late.
        QTest::qWait(1000);
        QCOMPARE(TestCups::capturedJobs(), before);
    }

    // Bundles that no vehicle of the unit carries are named by dropping
    // point, with their agents, bundles and copies, and the night ends
    // with a status of its own once everything else is done.
    void uncarriedBundles()
    {
        // Reset again, since init loaded the set without the extra script of uncarried bundles.
        QVERIFY(TestDb::resetWith({"base.sql", "slip_run.sql", "night_run.sql", "night_uncarried.sql"}));
        QTemporaryDir output;
        const Outcome o =
            night({"--user", "clerk", "--unit", "KTM", "--product", "DLY", "--max-copies", "50", "--margin", "10",
                   "--date", "2026-12-07", "--output", output.path(), "--password-file",
                   writePasswordFile("clerk\n", 0600)});
        // Exit 3 sets uncarried bundles apart from the failures that end with 2.
        QCOMPARE(o.exitCode, 3);
        const QStringList lines = o.output.split(u'\n');
        // The summary adds up the three points: 1 + 2 + 1 = 4 bundles, 1 + 76 + 31 = 108 copies, 1
        // agent at each of 3 points.
        for (const QString &line :
             {QString("Dropping point D4 (Kumarakom) has no vehicle and holds 1 agent, 1 bundle, 1 copy."),
              QString("Dropping point D5 (Ettumanoor) names vehicle V9, which does not exist, and holds 1 agent, "
                      "2 bundles, 76 copies."),
              QString("Dropping point D6 (Ayarkunnam) names vehicle EV1, which is not one of unit KTM's for DLY, and "
                      "holds 1 agent, 1 bundle, 31 copies."),
              QString("No vehicle carries 4 bundles (3 agents, 108 copies) at 3 dropping points: D6, D4, D5. They "
                      "have no slips.")})
            QVERIFY2(lines.contains(line), qPrintable(line + "\nnot in\n" + o.output));
        // The vehicles' prints are written as on any night.
        QVERIFY2(lines.contains(QString("4 PDF files written to %1 (5 prints without slips, 0 failed).")
                                    .arg(output.filePath("2026-12-07"))),
                 qPrintable(o.output));
    }

    // The output folder is made and tried before anything is generated:
    // the previous slips stay when there is nowhere to print them.
    void folderCannotBeMade_data()
    {
        // True puts a file where the dated folder goes; false makes --output itself a file.
        QTest::addColumn<bool>("datedFolderIsAFile"); // else --output itself is a file
        QTest::newRow("output is a file") << false;
        QTest::newRow("a file where the dated folder goes") << true;
    }
    void folderCannotBeMade()
    {
        QFETCH(bool, datedFolderIsAFile);
        QTemporaryDir output;
        // Tomorrow's date, the folder name the script uses when no date is given.
        const QString date = QDate::currentDate().addDays(1).toString(Qt::ISODate);
        // Either a file named for tomorrow inside output, or one named "file" that then becomes
        // --output.
        QFile blocker(datedFolderIsAFile ? output.filePath(date) : output.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The expected message is built from this folder in both cases, e.g.
        // "<tmp>/file/2026-12-07".
        const QString outputFolder = datedFolderIsAFile ? output.path() : blocker.fileName();
        const Outcome o =
            night({"--user", "clerk", "--unit", "KTM", "--product", "DLY", "--max-copies", "50", "--margin", "10",
                   "--output", outputFolder, "--password-file", writePasswordFile("clerk\n", 0600)});
        // Exit 2, with nothing generated.
        QCOMPARE(o.exitCode, 2);
        QVERIFY2(o.output.split(u'\n').contains("Cannot create the folder " + outputFolder + "/" + date
                                                 + "; nothing generated."),
                 qPrintable(o.output));
        // No line about generating may appear, so the folder check came before the slips were
        // made.
        QVERIFY2(!o.output.contains("generating"), qPrintable(o.output));
        // The two OLD slips of the reset set are still there.
        QCOMPARE(TestDb::scalar("select count(*) from circ_slip where unit_code='KTM' and product_code='DLY' and "
                                "agent_code like 'OLD%'")
                     .toInt(),
                 2);
    }

    // The example service denies memory that is both writable and
    // executable (MemoryDenyWriteExecute=yes): the whole run works so.
    void runsWithoutWritableExecutableMemory()
    {
        // The get call fails on kernels without this control, and the test is skipped rather than
        // failed.
        if (::prctl(kGetMdwe, 0, 0, 0, 0) < 0)
            QSKIP("this kernel cannot deny writable executable memory to a process");
        QTemporaryDir output;
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child between fork and exec, so the setting lands on the started script and
        // not on the test process.
        p.setChildProcessModifier([] { ::prctl(kSetMdwe, kMdweRefuseExecGain, 0, 0, 0); });
        p.start(TestDb::sourcePath("packaging/night/orvanta-night-slips"),
                {"--user", "clerk", "--unit", "KTM", "--product", "DLY", "--max-copies", "50", "--margin", "10",
                 "--output", output.path(), "--password-file", writePasswordFile("clerk\n", 0600)});
        p.closeWriteChannel();
        // Five minutes, the same bound as night().
        QVERIFY(p.waitForFinished(300000));
        // Both channels were merged, so this is everything the script printed.
        const QString said = QString::fromUtf8(p.readAll());
        QCOMPARE(p.exitCode(), 0);
        const QString dated = output.filePath(QDate::currentDate().addDays(1).toString(Qt::ISODate));
        QVERIFY2(said.contains(QString("4 PDF files written to %1 (5 prints without slips, 0 failed).").arg(dated)),
                 qPrintable(said));
        QString text;
        for (const QString &f : QDir(dated).entryList({"*.pdf"}, QDir::Files))
            text += ReportTest::pdfText(QDir(dated).filePath(f));
        // The files must hold real content, an agent code and the trip sheet heading, not just
        // exist.
        QVERIFY2(text.contains("AG001") && text.contains("TRIP SHEET"), qPrintable(text));
    }

private:
    // The set of page sizes in one PDF: a single element such as {"595x842"} means every page has
    // that size.
    static QSet<QString> papersOf(const QString &pdf)
    {
        const QStringList sizes = ReportTest::pageSizes(pdf);
        return QSet<QString>(sizes.cbegin(), sizes.cend());
    }

    // Built on the test's own environment, less the entries that would bypass the settings file or
    // the password file.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With ORVANTA_PASSWORD gone the password can only come from the file; without
        // XDG_CONFIG_HOME the per-user folder defaults to HOME/.config under the temporary root;
        // without QT_QPA_PLATFORM and DISPLAY there is no display to pick up.
        for (const char *name : {"ORVANTA_PASSWORD", "XDG_CONFIG_HOME", "QT_QPA_PLATFORM", "DISPLAY"})
            env.remove(name);
        env.insert("HOME", m_root.filePath("home"));
        // The settings file that pointSettingsAt writes is found through this system-wide
        // configuration folder.
        env.insert("XDG_CONFIG_DIRS", m_root.filePath("xdg"));
        env.insert("XDG_RUNTIME_DIR", m_root.filePath("runtime"));
        env.insert("ODBCSYSINI", m_root.filePath("odbc"));
        // The build's src folder comes first on PATH, so the programs just built are found before
        // any others.
        env.insert("PATH", qEnvironmentVariable("ORVANTA_BINARY_DIR") + "/src:" + env.value("PATH"));
        return env;
    }

    // Rewrites the whole settings file each time, so a call with only a port also resets the print
    // wait to 30 seconds. The file is closed when ini goes out of scope, before any script starts.
    void pointSettingsAt(int port, int printWaitSeconds = 30)
    {
        QFile ini(m_root.filePath("xdg/Orvanta/Orvanta.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QString("[ServerIp]\nServerIP=127.0.0.1\nServerPort=%1\n[Printing]\nWaitSeconds=%2\n")
                      .arg(port)
                      .arg(printWaitSeconds)
                      .toUtf8());
    }

    // Writes content to a new numbered file under the root and returns its path, or an empty
    // string when writing or chmod fails.
    QString writePasswordFile(const QByteArray &content, int mode)
    {
        // The counter gives each call its own name: password-1, password-2, and so on.
        const QString path = m_root.filePath(QString("password-%1").arg(++m_files));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return {};
        f.close();
        // The mode is set after the file is closed, so a read-only mode such as 0400 cannot block
        // the write.
        return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0 ? path : QString();
    }

    // Runs the packaged script once with the test environment and the given arguments and returns
    // its exit code and merged output.
    Outcome night(const QStringList &arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(TestDb::sourcePath("packaging/night/orvanta-night-slips"), arguments);
        // Closing standard input means a read from it sees end of file at once instead of waiting.
        p.closeWriteChannel();
        Outcome o;
        if (!p.waitForFinished(300000))
            return o;
        // A crash is reported as -1, a code no test expects, rather than as whatever exitCode()
        // holds.
        o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.output = QString::fromUtf8(p.readAll());
        return o;
    }

    // The root of every file and folder the tests make; all of it is removed with the test object.
    QTemporaryDir m_root;
    // Counts password files written, for their names.
    int m_files = 0;
};

// Creates the application and runs every private slot as a test.
QTEST_MAIN(TestNightRun)
#include "test_night_run.moc"
