/*
 * Exercises the start-up path and the small session and database helpers against a test database
 * that initTestCase loads once. Each data-driven check pairs a _data table with a slot that
 * fetches one row at a time. The start-up checks write server settings into the shared user-scope
 * ini store, call runStartup, and then read what ScriptedMessages captured. Those settings and the
 * main DbConnection outlive a slot, so most of these checks restore the port, address and
 * connection and call TestDb::connectMain before they return.
 */
#include "faultkit/FaultProxy.h"
#include "faultkit/ServerControl.h"
#include "support/TestDb.h"
#include "support/ScriptedMessages.h"

#include "session/Formats.h"
#include "session/Numbers.h"
#include "session/QtNotes.h"
#include "session/Settings.h"
#include "session/Startup.h"
#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "db/SqlText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Qt Test runs each private slot as a test in declaration order, and each _data slot feeds the
// slot of the same name without its suffix.
class TestFoundation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The rows of base.sql are what later checks count and look up, for example the seven
        // products counted in getScalar.
        QVERIFY(TestDb::prepare({QStringLiteral("base.sql")}));
    }

    void connectionString_data()
    {
        QTest::addColumn<QString>("serverIp");
        QTest::addColumn<QString>("expected");
        const QString remote = QStringLiteral("DRIVER={MySQL ODBC 3.51 Driver};SERVER=%1;PORT=3306; "
                                              "USER=lomarind;PASSWORD=amberharvest;OPTION=3;Database=circulation1213");
        QTest::newRow("local") << "127.0.0.1"
                               << "DRIVER={MySQL ODBC 3.51 Driver};SERVER=127.0.0.1;PORT=3306; "
                                  "USER=root;PASSWORD=5731;OPTION=3;Database=circulation1213";
        QTest::newRow("trailing blank") << "127.0.0.1 " << remote.arg("127.0.0.1 ");
        QTest::newRow("localhost") << "localhost" << remote.arg("localhost");
        // An empty address still yields a string with an empty SERVER field rather than a refusal.
        QTest::newRow("empty") << "" << remote.arg("");
        QTest::newRow("lan address") << "192.168.1.20" << remote.arg("192.168.1.20");
    }
    void connectionString()
    {
        QFETCH(QString, serverIp);
        QFETCH(QString, expected);
        QCOMPARE(DbConnection::connectionString(serverIp), expected);
    }

    void connectionStringPortOnlyWhenSet()
    {
        // An explicit port replaces 3306 and an empty one falls back to it. The account still
        // follows the address, so "db" gets the remote account.
        QVERIFY(DbConnection::connectionString("127.0.0.1", "3390").contains(";PORT=3390; USER=root;"));
        QVERIFY(DbConnection::connectionString("db", "").contains(";PORT=3306; USER=lomarind;"));
    }

    void remoteAccountReadsAndWritesSlips()
    {
        // A second, named connection is used so the main connection stays as it is.
        DbConnection remote(QStringLiteral("remote"));
        remote.open(TestDb::remoteConnectionString());
        // The read crosses into the circulation0809 database even though the connection string
        // names another one.
        QCOMPARE(GetScalar("select version_code from circulation0809.versionmaster", remote), QString("V1.4"));
        // execute returns the count of affected rows, which is 0 when no row matches.
        QCOMPARE(remote.execute("delete from circ_slip where unit_code='none'"), 0);
        // The remote account may not delete from productmaster, and the refusal reaches the caller
        // as a DbError.
        QVERIFY_THROWS_EXCEPTION(DbError, remote.execute("delete from productmaster"));
    }

    void versionGate_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        // An exact match starts silently. A missing SLIP row is Unauthorized, while a lower-case
        // or blank-padded code counts as a wrong version, so the comparison is exact.
        QTest::newRow("match") << "update circulation0809.versionmaster set version_code='V1.4'"
                               << int(StartupResult::Started) << "";
        QTest::newRow("no SLIP row") << "delete from circulation0809.versionmaster"
                                     << int(StartupResult::Unauthorized) << "Unauthorized Application.  ";
        QTest::newRow("lower case")
            << "update circulation0809.versionmaster set version_code='v1.4'" << int(StartupResult::WrongVersion)
            << "You are Currently using  Version [V1.4].\n\nLatest Update is available at 'circulation-it@orvanta.in'.";
        QTest::newRow("trailing blank")
            << "update circulation0809.versionmaster set version_code='V1.4 '" << int(StartupResult::WrongVersion)
            << "You are Currently using  Version [V1.4].\n\nLatest Update is available at 'circulation-it@orvanta.in'.";
    }
    void versionGate()
    {
        QFETCH(QString, setup);
        QFETCH(int, result);
        QFETCH(QString, message);
        // The table is reset to one SLIP row before each row's setup, so every row starts from the
        // same state.
        TestDb::exec("delete from circulation0809.versionmaster");
        TestDb::exec("insert into circulation0809.versionmaster values ('SLIP','V1.4')");
        TestDb::exec(setup);
        Settings::write("ServerIp", "ServerIP", "127.0.0.1");
        Settings::write("ServerIp", "ServerPort", QString::number(TestDb::port()));

        ScriptedMessages messages;
        QCOMPARE(int(runStartup()), result);
        // The stored VersionCode reads V1.4 after every row, whatever the outcome.
        QCOMPARE(Settings::read("Version", "VersionCode"), QString("V1.4"));
        if (message.isEmpty()) {
            QVERIFY(messages.shown.isEmpty());
        } else {
            QCOMPARE(messages.texts(), QStringList{message});
            // Only Unauthorized uses the critical icon; a wrong version is reported as
            // information.
            QCOMPARE(messages.last().icon,
                     result == int(StartupResult::Unauthorized) ? MsgIcon::Critical : MsgIcon::Information);
        }
        // The row is restored and main is reconnected because runStartup may have left main
        // pointing elsewhere or closed.
        TestDb::exec("update circulation0809.versionmaster set version_code='V1.4'");
        TestDb::connectMain();
    }

    void unreachableServerGivesOneMessage()
    {
        Settings::write("ServerIp", "ServerIP", "127.0.0.1");
        Settings::write("ServerIp", "ServerPort", "1"); // nothing listens there
        ScriptedMessages messages;
        // An unreachable server gives exactly one message and no further prompts.
        QCOMPARE(runStartup(), StartupResult::ConnectFailed);
        QCOMPARE(messages.texts(), QStringList{"Connecting to the server failed.. Please Try again.. "});
        Settings::write("ServerIp", "ServerPort", QString::number(TestDb::port()));
        // Main is closed before reconnecting so it is reopened against the restored test port.
        DbConnection::main().close();
        TestDb::connectMain();
    }

    // A server that cannot meet the encryption the settings ask for: the
    // start-up's one message says why, and nothing goes on in plain text.
    void startupRefusesAServerWithoutEncryption()
    {
        FaultProxy proxy(TestDb::port()); // takes the TLS offer out of the greeting
        Settings::write("ServerIp", "ServerIP", "127.0.0.1");
        Settings::write("ServerIp", "ServerPort", QString::number(proxy.port()));
        // Asking for required encryption is what turns the stripped offer into a refusal rather
        // than a plain-text session.
        Settings::write("ServerIp", "Tls", "required");
        ScriptedMessages messages;
        const StartupResult result = runStartup();
        // The key is removed rather than written empty, because an empty Tls value is itself
        // refused at start-up (see badServerSettingRefusedAtStartup).
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Orvanta", "Orvanta").remove("ServerIp/Tls");
        Settings::write("ServerIp", "ServerPort", QString::number(TestDb::port()));
        // TLS settings on main are reset before close so that connectMain reopens without
        // encryption.
        DbConnection::main().setTls(TlsSettings{});
        DbConnection::main().close();
        TestDb::connectMain();
        // The assertions come after the clean-up because a failing QCOMPARE returns from the slot,
        // which would otherwise leave the store pointing at the proxy.
        QCOMPARE(result, StartupResult::ConnectFailed);
        QCOMPARE(messages.texts(),
                 QStringList{"Connecting to the server failed.. Please Try again.. \n\nThe server offers no encryption."});
    }

    // A server setting that is no address or port is refused at start-up,
    // naming the setting and its file, before anything is connected.
    void badServerSettingRefusedAtStartup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Each value must be refused. The first row checks that address text carrying extra
        // connection-string keywords is not accepted.
        QTest::newRow("keywords in the address") << "ServerIP" << "localhost;INITSTMT=delete from circ_slip";
        QTest::newRow("port out of range") << "ServerPort" << "70000";
        QTest::newRow("list with a bad entry") << "Servers" << "127.0.0.1:3306,db 2";
        QTest::newRow("an encryption mode of nothing") << "Tls" << "";
        // The file exists but holds no certificate, so only its content can cause the refusal.
        QTest::newRow("an authority file that holds none") << "TlsCa" << "/etc/hostname";
        QTest::newRow("a pin that is no fingerprint") << "TlsPin" << "sha256:12:34";
    }
    void badServerSettingRefusedAtStartup()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Settings::Value records whether the key was present, so restoring can tell an absent key
        // from an empty one.
        const Settings::Value previous = Settings::readValue("ServerIp", key);
        Settings::write("ServerIp", key, value);
        ScriptedMessages messages;
        const StartupResult result = runStartup();
        // The file name is taken before the restore so the expected message names the same file
        // the start-up saw.
        const QString file = Settings::fileOf("ServerIp", key);
        if (previous.present)
            Settings::write("ServerIp", key, previous.text);
        else
            QSettings(QSettings::IniFormat, QSettings::UserScope, "Orvanta", "Orvanta").remove("ServerIp/" + key);
        // SettingsFailed with a single critical message, checked after the setting is put back.
        QCOMPARE(result, StartupResult::SettingsFailed);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        // QVERIFY2 prints the full message when the prefix does not match.
        QVERIFY2(messages.last().text.startsWith("The setting " + key + " in section ServerIp of " + file + " is not "),
                 qPrintable(messages.last().text));
        TestDb::connectMain();
    }

    // Every settings example of the README, copied into the settings file as
    // it stands, is taken as the README says: no refusal, the alternates of
    // its Servers line as listed.
    void readmeServerExamples()
    {
        // The README is read from the source tree, not the build tree.
        QFile readme(TestDb::sourcePath("README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(readme.readAll()).split(u'\n');
        QList<QStringList> examples;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Only a line that is exactly four spaces then [ServerIp] starts an example. The block
            // runs while lines keep the four-space indent, which is stripped, so "    Servers=a,b"
            // becomes "Servers=a,b".
            if (lines.at(i) != "    [ServerIp]")
                continue;
            QStringList block;
            for (qsizetype j = i; j < lines.size() && lines.at(j).startsWith("    "); ++j)
                block << lines.at(j).mid(4);
            examples << block;
        }
        // At least two examples must be found, so a README change that stops the detection fails
        // here instead of passing with nothing checked.
        QVERIFY(examples.size() >= 2);
        // The whole ini file is saved, and the scope guard writes it back even when a QVERIFY
        // returns early.
        const QString file = QSettings(QSettings::IniFormat, QSettings::UserScope, "Orvanta", "Orvanta").fileName();
        QFile previous(file);
        QVERIFY(previous.open(QIODevice::ReadOnly));
        const QByteArray kept = previous.readAll();
        previous.close();
        const auto restore = qScopeGuard([&] {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(kept);
        });
        // The certificates an example names are the site's own: the test
        // server's stand in for them.
        const QString client = ServerControl::authorityFile("client");
        // The key path is the client file name with its last four characters replaced, so
        // "client.crt" gives "client.key".
        const QMap<QString, QString> files{{"TlsCa", ServerControl::authorityFile("ca")},
                                           {"TlsCert", client},
                                           {"TlsKey", client.chopped(4) + ".key"}};
        // Each example is taken by copy, so the path substitutions never change the examples list.
        for (QStringList example : examples) {
            // A line whose text before the first '=' is one of the three file keys gets its value
            // replaced; every other line is written unchanged.
            for (QString &line : example)
                if (files.contains(line.section(u'=', 0, 0)))
                    line = line.section(u'=', 0, 0) + u'=' + files.value(line.section(u'=', 0, 0));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The file holds only this example, ending in a newline.
            f.write(example.join(u'\n').toUtf8() + '\n');
            f.close();
            const ServerSettings servers = configuredServers();
            // Any refusal text is printed when the check fails.
            QVERIFY2(servers.refusal.isEmpty(), qPrintable(servers.refusal));
            QVERIFY(!servers.connectionText.isEmpty());
            for (const QString &line : example) {
                if (!line.startsWith("Servers="))
                    continue;
                QStringList listed;
                for (const ServerEndpoint &e : servers.alternates)
                    listed << e.text();
                // The alternates' text, joined by commas, must equal everything after the 8
                // characters of "Servers=", so each endpoint reads back exactly as written.
                QCOMPARE(listed.join(u','), line.mid(8));
            }
        }
    }

    void waitBounds_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("lockWait");
        QTest::addColumn<QList<int>>("bounds");
        // Empty values give the defaults 120, 120 and 60 seconds.
        QTest::newRow("nothing stored") << "" << "" << "" << QList<int>{120, 120, 60};
        // Blanks around a number are accepted, as " 5 " shows.
        QTest::newRow("short bounds") << "2" << " 5 " << "3" << QList<int>{2, 5, 3};
        QTest::newRow("the longest") << "120" << "120" << "120" << QList<int>{120, 120, 120};
        // 0 and 121 lie outside what is kept, while 2 and 120 are kept. Each refused value, and
        // the text "ten", falls back to its own default.
        QTest::newRow("out of range or no number") << "0" << "121" << "ten" << QList<int>{120, 120, 60};
    }
    void waitBounds()
    {
        QFETCH(QString, connect);
        QFETCH(QString, statement);
        QFETCH(QString, lockWait);
        QFETCH(QList<int>, bounds);
        Settings::write("Timeouts", "ConnectSeconds", connect);
        Settings::write("Timeouts", "StatementSeconds", statement);
        Settings::write("Timeouts", "LockWaitSeconds", lockWait);
        const WaitBounds b = configuredWaitBounds();
        // The keys are cleared before the comparison so a failing row still leaves no time-outs
        // behind.
        for (const char *key : {"ConnectSeconds", "StatementSeconds", "LockWaitSeconds"})
            Settings::write("Timeouts", key, {});
        QCOMPARE((QList<int>{b.connectSeconds, b.statementSeconds, b.lockWaitSeconds}), bounds);
    }

    // The connection time-out of start-up takes effect: a server that
    // accepts and never answers ends the start within the connect bound.
    void startupGivesUpWithinTheConnectBound()
    {
        FaultProxy proxy(TestDb::port());
        // In Silent mode the proxy accepts the connection and never answers, so only the connect
        // bound can end the wait.
        proxy.setMode(FaultProxy::Mode::Silent);
        Settings::write("ServerIp", "ServerIP", "127.0.0.1");
        Settings::write("ServerIp", "ServerPort", QString::number(proxy.port()));
        Settings::write("Timeouts", "ConnectSeconds", "2");
        ScriptedMessages messages;
        QElapsedTimer clock;
        clock.start();
        const StartupResult result = runStartup();
        const qint64 waited = clock.elapsed();
        Settings::write("Timeouts", "ConnectSeconds", {});
        Settings::write("ServerIp", "ServerPort", QString::number(TestDb::port()));
        // The wait bounds on main are reset before reconnecting so the 2-second bound does not
        // carry over.
        DbConnection::main().setWaitBounds(WaitBounds{});
        DbConnection::main().close();
        TestDb::connectMain();
        QCOMPARE(result, StartupResult::ConnectFailed);
        QCOMPARE(messages.texts(), QStringList{"Connecting to the server failed.. Please Try again.. "});
        // The window of 1400 to 3500 ms around the 2000 ms bound allows for timer granularity and
        // teardown time.
        QVERIFY2(waited >= 1400 && waited <= 3500, qPrintable(QString::number(waited)));
    }

    void getScalar_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        // No row gives empty text, whereas a NULL column and a SUM over no rows both come back as
        // "0".
        QTest::newRow("no row") << "select product_name from productmaster where product_code='NONE'" << "";
        QTest::newRow("null") << "select product_bonus_copy from productmaster where product_code='MS10'" << "0";
        QTest::newRow("count") << "select count(*) from productmaster" << "7";
        QTest::newRow("sum of nothing") << "select sum(agent_current_copy) from circ_ag_copy" << "0";
    }
    void getScalar()
    {
        QFETCH(QString, query);
        QFETCH(QString, expected);
        QCOMPARE(GetScalar(query), expected);
    }

    void nameLookups()
    {
        ScriptedMessages messages;
        // Successful lookups show no message.
        QCOMPARE(GetProductName("DLY"), QString("Daily"));
        QCOMPARE(GetUserGroupName("G01"), QString("Circulation"));
        QVERIFY(messages.shown.isEmpty());
        // An unknown or quote-bearing code gives empty text and one error message per failed
        // lookup, in call order; an empty scheme code counts as not found.
        QCOMPARE(GetProductName("XX'X"), QString());
        QCOMPARE(GetSchemeCombination(""), QString());
        QCOMPARE(GetUserGroupName("G99"), QString());
        QCOMPARE(messages.texts(), (QStringList{"Error in Product Master!!!.   \nContact System Administrator.   ",
                                                "Error in Scheme Master!!!.   \nContact System Administrator.   ",
                                                "Error in User Group Setup!!!.   \nContact System Administrator.   "}));
    }

    void sqlValueRoundTrips_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("quote") << "D'Souza Agencies";
        QTest::newRow("backslash") << "C:\\route\\";
        // Mixing a backslash with quotes checks that sqlValue escapes both, since the text must
        // survive both the insert and the WHERE comparison unchanged.
        QTest::newRow("quote then backslash") << "x\\' or '1'='1";
        QTest::newRow("malayalam") << QString::fromUtf8("കോട്ടയം ഏജൻസി");
    }
    void sqlValueRoundTrips()
    {
        QFETCH(QString, value);
        DbConnection &db = DbConnection::main();
        // The table is emptied before and after, so GetScalar can only see this row.
        db.execute("delete from circ_slip");
        db.execute("insert into circ_slip (unit_code,product_code,agent_code,agent_name) values ('KTM','DLY','A1','"
                   + sqlValue(value) + "')");
        QCOMPARE(GetScalar("select agent_name from circ_slip where agent_name='" + sqlValue(value) + "'"), value);
        db.execute("delete from circ_slip");
    }

    void numericValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("whole") << "50" << 50.0;
        // Blanks are skipped anywhere and reading stops at the first character that cannot
        // continue a number. For example, " 12.5x" gives 12.5, "1 2" gives 12, "5e" gives 5 since
        // the incomplete exponent is dropped, and non-ASCII digits give 0.
        QTest::newRow("blank and fraction") << " 12.5x" << 12.5;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("negative") << "-3" << -3.0;
        QTest::newRow("inner blanks ignored") << "1 2" << 12.0;
        QTest::newRow("point only") << "." << 0.0;
        QTest::newRow("exponent") << "1e2" << 100.0;
        QTest::newRow("letter e alone") << "5e" << 5.0;
        QTest::newRow("malayalam digits are not a number") << QString::fromUtf8("൫") << 0.0;
    }
    void numericValue()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(::numericValue(text), expected);
    }

    void wholeNumbersRoundHalfToEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        // Ties go to the even neighbour, so 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
        QTest::newRow("2.5") << 2.5 << 2;
        QTest::newRow("3.5") << 3.5 << 4;
        QTest::newRow("-2.5") << -2.5 << -2;
        QTest::newRow("32767") << 32767.0 << 32767;
        // -32768.4 rounds to -32768, which is still inside the 16-bit range.
        QTest::newRow("-32768.4") << -32768.4 << -32768;
    }
    void wholeNumbersRoundHalfToEven()
    {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(int(toInt16(value)), expected);
    }

    void sixteenBitLimit()
    {
        // 32767.5 rounds to the even 32768, one past the largest 16-bit value, so it throws;
        // -32769 is below the smallest value.
        QVERIFY_THROWS_EXCEPTION(RangeError, toInt16(32767.5));
        QVERIFY_THROWS_EXCEPTION(RangeError, toInt16(-32769));
        // The same rounding applies at 32 bits: 70000.5 ties to the even 70000.
        QCOMPARE(toInt32(70000.5), 70000);
    }

    void dateTexts()
    {
        // The short date format is set first because the texts below are compared against fixed
        // forms.
        SetShortDateFormat();
        const QDate d(2026, 12, 6);
        QCOMPARE(Formats::shortDate(d), QString("06-Dec-2026"));
        QCOMPARE(Formats::slipPrintDate(QDate(2026, 12, 7)), QString("07-12-26"));
        QCOMPARE(Formats::slipCreatedDate(d), QString("2026/12/06"));
        QCOMPARE(Formats::sqlDate(d), QString("2026-12-06"));
        QCOMPARE(Formats::timeText(QTime(9, 5, 7)), QString("09:05:07"));
    }

    void numericKeyFilter_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        // Digits, the point, 8, the minus sign and lower-case m pass unchanged, while upper-case M
        // and the other codes are blocked.
        for (int k : {int('7'), int('.'), 8, int('-'), int('m')})
            QTest::addRow("passes %d", k) << k << k;
        for (int k : {int('a'), int('M'), 13, int('+'), 10, 39, 92, 22})
            QTest::addRow("blocks %d", k) << k << 0;
    }
    void numericKeyFilter()
    {
        QFETCH(int, key);
        QFETCH(int, expected);
        // The filter changes the key in place and writes 0 when it blocks a key, so the value is
        // copied into a 16-bit variable it can change.
        qint16 k = qint16(key);
        NumericKeyFilter(k);
        QCOMPARE(int(k), expected);
    }

    // Both programs keep Qt's notes that say nothing a clerk can act on out
    // of their standard error; every other warning still goes through.
    void qtNotesKeptQuiet_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("passes");
        // Only messages that begin, after leading blanks, with one of these notes are held back.
        // The same words later in a message pass, as the last row shows.
        QTest::newRow("font shaper") << "OpenType support missing for \"Noto Sans\", script 19" << false;
        QTest::newRow("font shaper, indented") << "  OpenType support missing for \"Manjari\", script 11" << false;
        QTest::newRow("runtime folder") << "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'"
                                        << false;
        QTest::newRow("another warning") << "QFont::setPixelSize: Pixel size <= 0 (0)" << true;
        QTest::newRow("a note naming OpenType later") << "Font note: OpenType support missing" << true;
    }
    void qtNotesKeptQuiet()
    {
        QFETCH(QString, message);
        QFETCH(bool, passes);
        // The list is static because the handler must be a capture-free lambda to convert to the
        // function pointer that qInstallMessageHandler takes.
        static QStringList reached;
        reached.clear();
        const QtMessageHandler before =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { reached << m; });
        // It is installed after the capturing handler, and passing warnings still reach that
        // handler, so keepQtNotesQuiet forwards to whichever handler came before it.
        keepQtNotesQuiet();
        qWarning("%s", qPrintable(message));
        // The previous handler is restored before the comparison so a failure does not leave the
        // test's output captured.
        qInstallMessageHandler(before);
        QCOMPARE(reached, passes ? QStringList{message} : QStringList{});
    }

    void unwritableSettingsStoreIsExplained()
    {
        QTemporaryDir dir;
        // A plain file stands where the settings folder should be, so the store cannot create its
        // file beneath it.
        QFile blocker(dir.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocker.fileName());
        ScriptedMessages messages;
        const StartupResult result = runStartup();
        // The path is restored before asserting so a failure cannot leave later checks without
        // their settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, TestDb::settingsPath());
        QCOMPARE(result, StartupResult::SettingsFailed);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        // The one critical message must mention settings.
        QVERIFY(messages.last().text.contains("settings"));
    }

    void splashHandsOverOnTwentiethTick()
    {
        SplashSequence s;
        QList<int> levels;
        int tick = 0;
        bool done = false;
        // The loop stops when tick reports done, or after 100 ticks so a sequence that never
        // finishes cannot hang the run.
        while (!done && tick < 100) {
            done = s.tick();
            levels << s.level();
            ++tick;
        }
        // Done comes on the 20th tick. The level rises by 5 on each of the first ten ticks and is
        // 0 after the hand-over.
        QCOMPARE(tick, 20);
        QCOMPARE(levels.mid(0, 10), (QList<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50}));
        QCOMPARE(levels.last(), 0);
    }
};

// The main function runs without a GUI, and the moc include is needed because the Q_OBJECT class
// is declared in this file.
QTEST_GUILESS_MAIN(TestFoundation)
#include "test_foundation.moc"
