/*
 * Runs the built program's generate command as a user would and checks what it prints, its exit
 * code and what it leaves in circ_slip. Each test calls runCli, which hands the arguments and the
 * password to the shared CliRunner, and then reads the database through TestDb. Before every test
 * function and every data row, init reloads the two SQL fixtures, so each starts from the seeded
 * set of 2 KTM DLY slips. The fault tests send the connection through FaultProxy, pause the server
 * or hold locks, and shorten the timeouts through CliRunner settings. They undo all of this before
 * their first comparison, because a failing QCOMPARE returns at once and would otherwise leave the
 * fault in place for the tests that follow.
 */
#include "faultkit/FaultProxy.h"
#include "faultkit/ServerControl.h"
#include "faultkit/SideSession.h"
#include "support/CliRunner.h"
#include "support/TestDb.h"

#include "slip/SlipStatements.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// orvanta-slips generate, run as the user runs it.
class TestCliGenerate : public QObject
{
    Q_OBJECT
private slots:
    // Stops the whole test case at once when CliRunner has no usable program, instead of failing
    // every row separately.
    void initTestCase()
    {
        QVERIFY(m_cli.isValid());
    }

    // Runs before each data row as well as each function, so a row that deletes or writes slips
    // cannot change the next row's starting count of 2.
    void init() { QVERIFY(TestDb::resetWith({"base.sql", "slip_run.sql"})); }

    // A rows value of 2 means the seeded set was left alone, 0 means it was deleted and nothing
    // was written, and any other value is the new set. In every successful row the count equals
    // the bundles in the summary (7, 8, 3), one row for each bundle.
    void generate_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output"); // stdout's start, or stderr's first line when stdout stays empty
        QTest::addColumn<int>("rows");       // rows of KTM DLY afterwards
        // Holds every option a run needs except --user, so the rows append --user and their
        // extras; "no user" uses it on its own.
        const QStringList run{"--unit", "KTM", "--product", "DLY", "--max-copies", "50", "--margin", "10"};
        QTest::newRow("bulk run") << run + QStringList{"--user", "clerk"} << "clerk" << 0
                                  << "Slip generation completed !\nUnit KTM, product DLY: 4 agents, 7 bundles, 247 copies, "
                                  << 7;
        // Same options as the bulk run but a different login, and the run finds 5 agents instead
        // of 4 and writes 8 rows instead of 7.
        QTest::newRow("user type from the login")
            << run + QStringList{"--user", "super"} << "super" << 0
            << "Slip generation completed !\nUnit KTM, product DLY: 5 agents, 8 bundles, 257 copies, " << 8;
        // The blank after the comma is accepted, so the codes are trimmed; two agents give 3
        // bundles and so 3 rows.
        QTest::newRow("listed agents")
            << run + QStringList{"--user", "clerk", "--agents", "AG005, AG002"} << "clerk" << 0
            << "Slip generation completed !\nUnit KTM, product DLY: 2 agents, 3 bundles, 92 copies, " << 3;
        // Only the opening line is checked here; the point is that the padded password logs in
        // like "clerk".
        QTest::newRow("password with blanks around it") << run + QStringList{"--user", "clerk"} << "  clerk " << 0
                                                        << "Slip generation completed !\n" << 7;
        // Only --margin is left out; the refusal has exit 1 and leaves both seeded rows. The
        // trailing blanks in these messages are part of the expected text, which is compared
        // whole.
        QTest::newRow("margin refused")
            << QStringList{"--unit", "KTM", "--product", "DLY", "--max-copies", "50", "--user", "clerk"} << "clerk"
            << 1 << "Please Enter the margin copies.   " << 2;
        // A lone comma yields no codes at all, which is refused separately from unknown codes.
        QTest::newRow("empty agent list") << run + QStringList{"--user", "clerk", "--agents", ","} << "clerk" << 1
                                          << "No agent in the list.   " << 2;
        // A listed agent of the unit that does not qualify: the set is
        // replaced by nothing, as the window does.
        QTest::newRow("no records") << run + QStringList{"--user", "clerk", "--agents", "AG006"} << "clerk" << 1
                                    << "No Records Found.   " << 0;
        // Codes of no agent of the unit and product: refused before anything
        // is deleted, each named once.
        QTest::newRow("no such agents")
            << run + QStringList{"--user", "clerk", "--agents", "NOPE1,NOPE2,nope1"} << "clerk" << 1
            << "Not agents of unit KTM and product DLY: NOPE1, NOPE2; nothing was changed." << 2;
        // One unknown code refuses the whole list, including the valid AG005, and only the unknown
        // one is named.
        QTest::newRow("one listed agent unknown")
            << run + QStringList{"--user", "clerk", "--agents", "AG005,NOPE1"} << "clerk" << 1
            << "Not agents of unit KTM and product DLY: NOPE1; nothing was changed." << 2;
        // AG009 is seeded under unit EKM (see the untouched set in storedCodes_data), so it is
        // refused for KTM while AG001 passes.
        QTest::newRow("agent of another unit")
            << run + QStringList{"--user", "clerk", "--agents", "AG001,AG009"} << "clerk" << 1
            << "Not agents of unit KTM and product DLY: AG009; nothing was changed." << 2;
        // Only the case of one letter differs from the right password, and the login fails with
        // exit 2.
        QTest::newRow("wrong password") << run + QStringList{"--user", "clerk"} << "Clerk" << 2
                                        << "Invalid Password.   " << 2;
        QTest::newRow("unknown user") << run + QStringList{"--user", "nobody"} << "x" << 2
                                      << "Login Denied For This User.   " << 2;
        QTest::newRow("login not allowed") << run + QStringList{"--user", "retired"} << "retired" << 2
                                           << "Login Denied!.... Please Contact System Administrator.   " << 2;
        QTest::newRow("unit not open to the user")
            << QStringList{"--unit", "TVM", "--product", "DLY", "--max-copies", "50", "--margin", "10", "--user",
                           "clerk"}
            << "clerk" << 1 << "Unit TVM is not open to user clerk." << 2;
        // A unit that does not exist gets the same words as one that is closed to the user.
        QTest::newRow("unit that does not exist")
            << QStringList{"--unit", "NOPE", "--product", "DLY", "--max-copies", "50", "--margin", "10", "--user",
                           "clerk"}
            << "clerk" << 1 << "Unit NOPE is not open to user clerk." << 2;
        // Port 1 passes the range check below, but nothing answers there, so this is a connect
        // failure with exit 2 rather than a refusal with exit 1.
        QTest::newRow("server unreachable") << run + QStringList{"--user", "clerk", "--port", "1"} << "clerk" << 2
                                            << "Connecting to the server failed.. Please Try again.. " << 2;
        QTest::newRow("unknown option") << run + QStringList{"--user", "clerk", "--copies", "3"} << "clerk" << 1
                                        << "Unknown option 'copies'." << 2;
        QTest::newRow("no user") << run << "clerk" << 1 << "Both --user and --unit are needed." << 2;
        const QString badServer = "--server must be a host name or an IP address.";
        const QString badPort = "--port must be a port number from 1 to 65535.";
        // The server text is refused with exit 1 before any connection is tried, so no connection
        // string is built from it.
        QTest::newRow("keywords in the server") << run + QStringList{"--user", "clerk", "--server", "127.0.0.1;DRIVER={Nope}"}
                                                << "clerk" << 1 << badServer << 2;
        QTest::newRow("empty server") << run + QStringList{"--user", "clerk", "--server", ""} << "clerk" << 1 << badServer
                                      << 2;
        // The last part, 256, is one above the highest value of an address part, so the text is
        // refused as an address.
        QTest::newRow("address out of range") << run + QStringList{"--user", "clerk", "--server", "127.0.0.256"}
                                              << "clerk" << 1 << badServer << 2;
        // Port 0 and port 65536 lie just outside the allowed 1 to 65535 named in badPort.
        QTest::newRow("port 0") << run + QStringList{"--user", "clerk", "--port", "0"} << "clerk" << 1 << badPort << 2;
        QTest::newRow("port above 65535") << run + QStringList{"--user", "clerk", "--port", "65536"} << "clerk" << 1
                                          << badPort << 2;
        QTest::newRow("keywords in the port") << run + QStringList{"--user", "clerk", "--port", "3306;SERVER=x"}
                                              << "clerk" << 1 << badPort << 2;
        // A host name is accepted as well as an address, and the run gives the same 7 rows as the
        // bulk run.
        QTest::newRow("host name, remote account")
            << run + QStringList{"--user", "clerk", "--server", "localhost"} << "clerk" << 0
            << "Slip generation completed !\n" << 7;
        QTest::newRow("listed agents, remote account")
            << run + QStringList{"--user", "clerk", "--agents", "AG005, AG002", "--server", "localhost"} << "clerk" << 0
            << "Slip generation completed !\nUnit KTM, product DLY: 2 agents, 3 bundles" << 3;
    }
    // Compares the exact first line of standard error when standard output is empty, and otherwise
    // only the start of standard output. This is why the success rows give only the stable start
    // of the summary.
    void generate()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(int, rows);
        // The data rows hold only what follows the command word, so "generate" is put first here.
        const CliOutcome o = runCli(QStringList{"generate"} + arguments, password);
        QCOMPARE(o.exitCode, exitCode);
        // Refusals, "No records" and failures go to standard error alone.
        if (exitCode != 0)
            QCOMPARE(o.out, QString());
        // For a row with exit 0, standard output must be non-empty, or the success text would be
        // compared against standard error and fail.
        if (o.out.isEmpty())
            QCOMPARE(o.err.section(u'\n', 0, 0), output);
        else
            QVERIFY2(o.out.startsWith(output), qPrintable(o.out + o.err));
        // The count is taken after every row, including refusals, so each refusal also shows that
        // the set was left as it was.
        QCOMPARE(TestDb::scalar("select count(*) from circ_slip where unit_code='KTM' and product_code='DLY'").toInt(),
                 rows);
    }

    // Typed codes are taken as stored before anything else: the forms are
    // chosen and the rows written by the stored text; a product the product
    // list would not offer is refused with the set untouched.
    void storedCodes_data()
    {
        // Unlike generate_data, this checks the whole circ_slip table and not just the KTM DLY
        // count. A change to another unit or product would show up here.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("slips"); // circ_slip afterwards, unit/product/agent by exact text
        const QStringList bundle{"--max-copies", "50", "--margin", "10", "--user", "clerk"};
        // The seeded table before any run: one row of another unit, the two KTM DLY rows and one
        // KTM FSH row.
        const QString untouched = "EKM/DLY/AG009 KTM/DLY/OLD01 KTM/DLY/OLD02 KTM/FSH/OLD01";
        // The product typed as "Fsh" is written as FSH, and only the KTM FSH set changes: OLD01 is
        // replaced by two AG001 rows, one for each bundle.
        QTest::newRow("flash in another case")
            << QStringList{"--unit", "KTM", "--product", "Fsh"} + bundle << 0
            << "Slip generation completed !\nUnit KTM, product FSH: 1 agent, 2 bundles"
            << "EKM/DLY/AG009 KTM/DLY/OLD01 KTM/DLY/OLD02 KTM/FSH/AG001 KTM/FSH/AG001";
        // Unit, product and agent all typed in lower or mixed case come out as stored. The listed
        // agent's single row replaces both OLD rows of KTM DLY.
        QTest::newRow("daily and unit in another case")
            << QStringList{"--unit", "ktm", "--product", "Dly", "--agents", "ag005"} + bundle << 0
            << "Slip generation completed !\nUnit KTM, product DLY: 1 agent,"
            << "EKM/DLY/AG009 KTM/DLY/AG005 KTM/FSH/OLD01";
        // The typed "old" is named as OLD in the refusal, so codes are converted to the stored
        // text before the product list is checked.
        QTest::newRow("hidden product") << QStringList{"--unit", "KTM", "--product", "old"} + bundle << 1
                                        << "Product OLD is not offered in the product list" << untouched;
        QTest::newRow("unknown product") << QStringList{"--unit", "KTM", "--product", "XYZ"} + bundle << 1
                                         << "Product XYZ is not in the product master" << untouched;
    }
    void storedCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, slips);
        const CliOutcome o = runCli(QStringList{"generate"} + arguments, "clerk");
        QCOMPARE(o.exitCode, exitCode);
        QVERIFY2((o.out + o.err).startsWith(output), qPrintable(o.out + o.err));
        // Orders unit and product with binary so that codes differing only in case would sort and
        // show apart, rather than compare equal under the column collation.
        QCOMPARE(TestDb::scalar("select group_concat(concat(unit_code,'/',product_code,'/',agent_code) order by "
                                "binary unit_code, binary product_code, agent_code separator ' ') from circ_slip")
                     .toString(),
                 slips);
    }

    // The command line passes the version gate of start-up, with its words.
    void versionGate_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("no SLIP row") << "delete from circulation0809.versionmaster" << "Unauthorized Application.  ";
        // The run still shows its own version in the message when the stored version is any other
        // one.
        QTest::newRow("other version") << "update circulation0809.versionmaster set version_code='V1.5'"
                                       << "You are Currently using  Version [V1.4].\n\nLatest Update is available at "
                                          "'circulation-it@orvanta.in'.";
    }
    void versionGate()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        // Changes the version table before the run, so the gate is met at start-up.
        TestDb::exec(setup);
        const CliOutcome o = runCli({"generate", "--unit", "KTM", "--product", "DLY", "--max-copies", "50", "--margin",
                                     "10", "--user", "clerk"},
                                    "clerk");
        // Restores the one SLIP row before comparing, so a failed comparison cannot leave the gate
        // shut for the runs of later tests.
        TestDb::exec("delete from circulation0809.versionmaster");
        TestDb::exec("insert into circulation0809.versionmaster values ('SLIP','V1.4')");
        QCOMPARE(o.exitCode, 2);
        // Both sides are trimmed because the expected words end in blanks that the program may not
        // print.
        QCOMPARE(o.err.trimmed(), message.trimmed());
        // The gate stops the run before the seeded slips are touched.
        QCOMPARE(TestDb::scalar("select count(*) from circ_slip where unit_code='KTM' and product_code='DLY'").toInt(),
                 2);
    }

    // A server that stalls, never answers or is frozen, and a lock another
    // session holds: the run ends within the configured bound, says what it
    // waited for, exits 2 and leaves the previous set as it was.
    void boundedWaits_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("note");
        // The bound each fault should hit: the connect bound for the first three faults, the
        // statement bound for the held reply and the lock wait for the table lock.
        QTest::addColumn<int>("boundSeconds");
        const QString connecting = "Connecting to the server failed.. Please Try again.. ";
        const QString noAnswer = "The server did not answer within 2 s.";
        QTest::newRow("silent server") << "silent" << connecting << noAnswer << 2;
        QTest::newRow("stalled server") << "stall" << connecting << noAnswer << 2;
        QTest::newRow("frozen server") << "frozen" << connecting << noAnswer << 2;
        QTest::newRow("delete never answered")
            << "reply held" << "Slip generation failed"
            << "The server did not answer within 3 s (removing the previous slips of unit KTM and product DLY)." << 3;
        QTest::newRow("slip table locked")
            << "table lock" << "Slip generation failed"
            << "Gave up after 2 s waiting for a lock held by another session (removing the previous slips of unit KTM and "
               "product DLY)."
            << 2;
    }
    void boundedWaits()
    {
        QFETCH(QString, fault);
        QFETCH(QString, firstLine);
        QFETCH(QString, note);
        QFETCH(int, boundSeconds);
        // The three timeouts are kept apart (2, 3 and 2 seconds), so the bound quoted in each
        // message shows which timeout applied.
        m_cli.setSetting("Timeouts", "ConnectSeconds", "2");
        m_cli.setSetting("Timeouts", "StatementSeconds", "3");
        m_cli.setSetting("Timeouts", "LockWaitSeconds", "2");
        // Forwards to the test database's port; the run is pointed at the proxy's port and so at
        // the fault.
        FaultProxy proxy(TestDb::port());
        QStringList arguments{"generate", "--unit", "KTM", "--product", "DLY", "--max-copies", "50", "--margin", "10",
                              "--user", "clerk", "--server", "127.0.0.1", "--port", QString::number(proxy.port())};
        // These hold the pause and the lock until they are reset after the run; when a branch does
        // not set them they stay empty.
        std::unique_ptr<ServerControl::Paused> frozen;
        std::unique_ptr<TableLock> lock;
        if (fault == "silent")
            proxy.setMode(FaultProxy::Mode::Silent);
        else if (fault == "stall")
            proxy.setMode(FaultProxy::Mode::Stall);
        else if (fault == "frozen")
            frozen = std::make_unique<ServerControl::Paused>();
        else if (fault == "reply held")
            proxy.stallAfter("^delete");
        else
            lock = std::make_unique<TableLock>("circ_slip WRITE");

        QElapsedTimer clock;
        clock.start();
        const CliOutcome o = runCli(arguments, "clerk");
        const qint64 took = clock.elapsed();
        // Releases the pause and the lock, lets the proxy pass traffic again and clears the
        // timeouts before comparing. A failed comparison would otherwise leave the server frozen
        // or the table locked.
        frozen.reset();
        lock.reset();
        proxy.setMode(FaultProxy::Mode::Pass);
        for (const char *key : {"ConnectSeconds", "StatementSeconds", "LockWaitSeconds"})
            m_cli.setSetting("Timeouts", key, {});

        QCOMPARE(o.exitCode, 2);
        // Through the proxy, which takes the server's offer of TLS out, a
        // run that connected first says it goes plain.
        const QString said = o.err.startsWith("Server: ") ? o.err.section(u'\n', 1) : o.err;
        QVERIFY2(said.startsWith(firstLine), qPrintable(o.err));
        // What the driver or the server said follows the program's words;
        // a connect that never got a greeting has only the words.
        const QString next = note.endsWith("s.") ? "\n" : note.startsWith("Gave up") ? "\nServer: " : "\nThe driver said: ";
        QVERIFY2(said.contains(u'\n' + note + next), qPrintable(o.err));
        // The bound, plus the program's own start and login.
        QVERIFY2(took < boundSeconds * 1000 + 3000, qPrintable(QString("took %1 ms").arg(took)));
        // Both OLD rows are still there, so the failed delete removed nothing from the set.
        QCOMPARE(TestDb::scalar("select count(*) from circ_slip where unit_code='KTM' and product_code='DLY' and "
                                "agent_code like 'OLD%'")
                     .toInt(),
                 2);
    }

    // A failure while the typed codes are checked is named as that step,
    // not as the login's.
    void codesCheckFailureNamed()
    {
        FaultProxy proxy(TestDb::port());
        for (int i = 0; i < 2; ++i) // the first try and the one on a new connection
            proxy.cutAfterFirstPacket("^select product_code,product_isvisible");
        const CliOutcome o = runCli({"generate", "--unit", "KTM", "--product", "DLY", "--max-copies", "50", "--margin",
                                     "10", "--user", "clerk", "--server", "127.0.0.1", "--port",
                                     QString::number(proxy.port())},
                                    "clerk");
        QCOMPARE(o.exitCode, 2);
        // The step is named on a line of its own, between the lines before and after it.
        QVERIFY2(o.err.contains("\nChecking the unit, product and agent codes failed.\n"), qPrintable(o.err));
        // No mention of the login at all, not just the right step named somewhere.
        QVERIFY2(!o.err.contains("login"), qPrintable(o.err));
    }

    // A set past 32,767 rows, on the account the sites use: written where
    // circ_slip.slno is an INT; on a 16-bit column an input refused (exit 1)
    // that names the column, with nothing changed.
    void runPastSixteenBits_data()
    {
        // Each row alters circ_slip.slno to the given type before its run.
        QTest::addColumn<QString>("slnoType");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("int") << "int" << 0 << "Slip generation completed !";
        QTest::newRow("smallint") << "smallint" << 1
                                  << "The agents of unit KTM and product DLY need 40203 slip rows, more than the 32767 "
                                     "one set can number (the column circ_slip.slno is a smallint); no slips were "
                                     "generated and the previous slips are unchanged.";
    }
    void runPastSixteenBits()
    {
        QFETCH(QString, slnoType);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        // Keeps the default and NOT NULL, so only the width of the column changes between the two
        // rows.
        TestDb::exec("alter table circ_slip modify slno " + slnoType + " not null default 0");
        // Raises two agents to 20,000 copies each of DLY and CP00000001. With --max-copies 1, the
        // set then needs the 40203 rows named in the expected message, which is past 32767, the
        // highest smallint value.
        TestDb::exec("update circ_ag_copy set agent_current_copy=20000 where agent_code in ('AG001','AG002') and "
                     "agent_copy_type='CP00000001' and agent_product_code='DLY'");
        const CliOutcome o = runCli({"generate", "--unit", "KTM", "--product", "DLY", "--max-copies", "1", "--margin",
                                     "0.5", "--user", "clerk"},
                                    "clerk");
        QCOMPARE(o.exitCode, exitCode);
        // A success is judged by standard output and a refusal by standard error.
        QVERIFY2((exitCode == 0 ? o.out : o.err).startsWith(said), qPrintable(o.out + o.err));
        const QString rows = "select count(*),ifnull(max(slno),0) from circ_slip where unit_code='KTM' and "
                             "product_code='DLY' and agent_code ";
        // Each pair is a count and the highest slno. After success no OLD rows remain ("0","0");
        // after the refusal both seeded rows remain with their highest slno of 2.
        QCOMPARE(TestDb::rows(rows + "like 'OLD%'"), (QList<QStringList>{{exitCode == 0 ? "0" : "2", exitCode == 0 ? "0" : "2"}}));
        if (exitCode == 0)
            QCOMPARE(TestDb::rows(rows + "not like 'OLD%'"), (QList<QStringList>{{"40203", "40203"}}));
    }

    // A run of the same set going on elsewhere: the run says on a line of its
    // own what it waits for and gives up after the lock bound.
    void waitsForAnotherRun()
    {
        m_cli.setSetting("Timeouts", "LockWaitSeconds", "2");
        QElapsedTimer clock;
        CliOutcome o;
        {
            // The lock is taken under the same name that SlipSql::runLockName gives the program
            // for KTM DLY. It is held only inside these braces and is released once the run has
            // returned.
            NamedLock other(SlipSql::runLockName("KTM", "DLY"));
            QVERIFY(other.held());
            // The clock starts only after the lock is held, so the time measured is the run's wait
            // and not the lock's setup.
            clock.start();
            o = runCli({"generate", "--unit", "KTM", "--product", "DLY", "--max-copies", "50", "--margin", "10",
                        "--user", "clerk"},
                       "clerk");
        }
        const qint64 took = clock.elapsed();
        // Cleared before the comparisons, so a failure cannot leave the 2-second lock wait for
        // later tests.
        m_cli.setSetting("Timeouts", "LockWaitSeconds", {});
        QCOMPARE(o.exitCode, 2);
        QCOMPARE(o.err.section(u'\n', 0, 0), QString("Waiting for another run of unit KTM and product DLY (at most 2 s)"));
        // At least about the 2-second bound, with 100 ms of slack for timer rounding, and well
        // under 5 s, so the run gave up at the bound rather than late.
        QVERIFY2(took >= 1900 && took < 5000, qPrintable(QString("took %1 ms").arg(took)));
        QCOMPARE(TestDb::scalar("select count(*) from circ_slip where unit_code='KTM' and product_code='DLY' and "
                                "agent_code like 'OLD%'")
                     .toInt(),
                 2);
    }

    // In a terminal the progress bar is redrawn a few times a second, not
    // once an agent, and ends on the run's last state.
    void progressInATerminal()
    {
        // 2,000 more agents of KTM DLY, 5 copies each.
        TestDb::exec("insert into circulation1213.circ_agmaster (agent_slno, unit_code, agent_name, agent_location, "
                     "agent_mal_name, agent_mal_loc, agent_mal_slip) select 10000 + seq, 'KTM', concat('Agent ', seq), "
                     "'Kottayam', 'രാജൻ', 'കോട്ടയം', 1 from circulation1213.seq_1_to_2000");
        // Gives each new agent one DLY detail row under code N1 to N2000, tied to the agent by the
        // same 10000 + seq serial.
        TestDb::exec("insert into circulation1213.circ_agdetails (agent_code, agent_serialno, unit_code, "
                     "agent_product_code, agent_edition_code, agent_drop_code, agent_mal_location, agent_disabled, "
                     "agent_slip, agent_use_flag) select concat('N', seq), 10000 + seq, 'KTM', 'DLY', 'KR1', 'D1', "
                     "'കോട്ടയം', 0, 0, 0 from circulation1213.seq_1_to_2000");
        TestDb::exec("insert into circulation1213.circ_ag_copy (agent_serialno, agent_code, agent_product_code, "
                     "agent_copy_type, agent_current_copy) select 10000 + seq, concat('N', seq), 'DLY', 'CP00000001', 5 "
                     "from circulation1213.seq_1_to_2000");
        QProcess p;
        // Prepares the process as CliRunner's own runs are prepared, with the password "clerk",
        // because the run is started by hand through script.
        m_cli.setUp(p, "clerk");
        QElapsedTimer clock;
        clock.start();
        // script(1) gives the program a terminal; its output is the terminal's.
        p.start("script", {"-qefc",
                           CliRunner::program()
                               + " generate --unit KTM --product DLY --max-copies 50 --margin 10 --user clerk",
                           "/dev/null"});
        // Closes standard input so that nothing waits for typing.
        p.closeWriteChannel();
        // Allows two minutes for the run of more than 2,000 agents.
        QVERIFY(p.waitForFinished(120000));
        const qint64 took = clock.elapsed();
        const QString terminal = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(terminal.contains("Unit KTM, product DLY: 2004 agents, 2007 bundles, 10247 copies, "),
                 qPrintable(terminal));
        // A frame starts with a carriage return, then a percentage, a bar of exactly 30 '#' or '-'
        // characters, and done/total, which are captured.
        static const QRegularExpression frame("\\r[ 0-9%]+ \\[[#-]{30}\\] (\\d+)/(\\d+)");
        QStringList seen;
        for (auto m = frame.globalMatch(terminal); m.hasNext();) {
            const QRegularExpressionMatch one = m.next();
            seen << one.captured(1) + u'/' + one.captured(2);
        }
        QVERIFY2(!seen.isEmpty(), qPrintable(terminal));
        // Allows four frames a second plus two. For example, 10,000 ms allows 42 frames, far fewer
        // than one frame for each of the 2004 agents.
        QVERIFY2(seen.size() <= 2 + took / 250, qPrintable(QString("%1 frames in %2 ms").arg(seen.size()).arg(took)));
        const QString last = seen.last();
        // The last frame drawn shows done equal to total, so the bar ends on the finished state.
        QCOMPARE(last.section(u'/', 0, 0), last.section(u'/', 1, 1));
    }

    void helpDocumentsTheOptions()
    {
        // Help needs no login, so no password is given.
        const CliOutcome o = runCli({"generate", "--help"}, {});
        QCOMPARE(o.exitCode, 0);
        // The password's environment variable must be documented alongside the options.
        for (const char *option : {"--unit", "--product", "--max-copies", "--margin", "--agents", "--user", "--server",
                                   "--port", "ORVANTA_PASSWORD"})
            QVERIFY2(o.out.contains(option), option);
        const CliOutcome list = runCli({"--help"}, {});
        QCOMPARE(list.exitCode, 0);
        QVERIFY(list.out.contains("generate"));
        // An unknown command is refused with exit 1.
        QCOMPARE(runCli({"frobnicate"}, {}).exitCode, 1);
    }

private:
    // Every call in this file leaves noDisplay at its default.
    CliOutcome runCli(const QStringList &arguments, const QString &password, bool noDisplay = false) const
    {
        return m_cli.run(arguments, password, noDisplay);
    }

    // One runner serves every test, so a setting left set by one test would carry over to the next
    // ones. This is why each test that sets a timeout clears it.
    CliRunner m_cli;
};

// Runs the tests without a GUI application object; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCliGenerate)
#include "test_cli_generate.moc"
