#include "faultkit/FaultProxy.h"
#include "support/CliRunner.h"
#include "support/TestDb.h"

#include "db/DbConnection.h"
#include "db/DbTextRows.h"

#include <QSqlQuery>
#include <QTest>

// A reply that stops after its first packet: for a query, the server's "OK"
// to the prepare, before the column definitions. The driver as Debian ships
// it (MariaDB Connector/ODBC 3.1.15) then read column definitions that never
// came and crashed the program; the connection reports it as lost instead.
class TestLostReplies : public QObject
{
    Q_OBJECT

    static constexpr int kFirstPacket = -1;
    static constexpr int kStops = -2; // the first packet comes, then nothing
    static constexpr int kPrepareOk = 16; // a prepare's first packet: header and 12 bytes

    static void cut(FaultProxy &proxy, const QString &pattern, int bytes)
    {
        if (bytes == kFirstPacket)
            proxy.cutAfterFirstPacket(pattern);
        else if (bytes == kStops)
            proxy.trickle(pattern, kPrepareOk, 3600 * 1000);
        else
            proxy.cutReplyAfter(pattern, bytes);
    }

    static QString where(int bytes)
    {
        if (bytes == kFirstPacket)
            return QStringLiteral("cut after the first packet");
        if (bytes == kStops)
            return QStringLiteral("stops after the first packet");
        return QStringLiteral("cut after %1 bytes").arg(bytes);
    }

    static int oldSlips()
    {
        return TestDb::scalar("select count(*) from circ_slip where unit_code='KTM' and product_code='DLY' and "
                              "agent_code like 'OLD%'")
            .toInt();
    }

    CliRunner m_cli;

private slots:
    void initTestCase()
    {
        QVERIFY(m_cli.isValid());
        QVERIFY(TestDb::prepare({"base.sql", "slip_run.sql"}));
    }

    // Each statement of the kinds the programs send, cut at the first packet
    // of its reply and a few bytes into the column definitions that follow.
    void cutReplyIsALostConnection_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("textRows"); // read through readTextRows(), as the agent read is
        QTest::addColumn<int>("bytes");
        const QString versionCheck = "Select * from circulation0809.versionmaster where pack_code='SLIP'";
        const QString getLock = "select get_lock('orvanta-cut',1)";
        const QString agents = "select concat(agent_slno,char(31),agent_name) from circ_agmaster";
        for (int bytes : {kFirstPacket, 20, 40, kStops}) {
            QTest::addRow("version check, %s", qPrintable(where(bytes))) << versionCheck << false << bytes;
            QTest::addRow("get_lock, %s", qPrintable(where(bytes))) << getLock << false << bytes;
            QTest::addRow("agent read, %s", qPrintable(where(bytes))) << agents << true << bytes;
        }
    }
    void cutReplyIsALostConnection()
    {
        QFETCH(QString, statement);
        QFETCH(bool, textRows);
        QFETCH(int, bytes);
        FaultProxy proxy(TestDb::port());
        DbConnection db("cut", DbConnection::Threading::OwnThread);
        WaitBounds bounds;
        bounds.statementSeconds = 2;
        db.setWaitBounds(bounds);
        db.open(proxy.connectionString());
        db.beginTransaction(); // no new connection behind the test's back
        cut(proxy, QRegularExpression::escape(statement), bytes);
        try {
            if (textRows)
                readTextRows(db, statement);
            else
                db.query(statement);
            QFAIL("the cut reply was read");
        } catch (const DbError &e) {
            QVERIFY2(e.connectionLost(), qPrintable(e.note() + " / " + e.serverText()));
        }
        db.rollback();
        // Outside a transaction the next call connects again.
        QCOMPARE(db.query("select 42").next(), true);
        QVERIFY(proxy.connections() >= 2);
    }

    // Queries go prepared first, then executed: what they read is what the
    // server holds, Malayalam text and numbers alike.
    void preparedQueriesReadTheValues_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("type");
        QTest::newRow("Malayalam column") << "select agent_mal_name from circ_agmaster where agent_slno=101"
                                          << QString::fromUtf8("രാജൻ കെ.") << int(QMetaType::QString);
        // As the quoting function writes it; Qt leaves ":name" inside quotes alone.
        QTest::newRow("Malayalam literal") << QString::fromUtf8("select 'കോട്ടയം – ''ok'' at 10:30 :name \\\\ end'")
                                           << QString::fromUtf8("കോട്ടയം – 'ok' at 10:30 :name \\ end")
                                           << int(QMetaType::QString);
        QTest::newRow("SUM() of decimals") << "select sum(v) from (select 1.25 v union all select 2.5) t" << "3.75"
                                           << int(QMetaType::Double);
        QTest::newRow("SUM() of integers") << "select sum(agent_mal_slip) + 40 from circ_agmaster where agent_slno in (101,102)"
                                           << "41" << int(QMetaType::Double);
        QTest::newRow("big integer") << "select 9007199254740993" << "9007199254740993" << int(QMetaType::LongLong);
        QTest::newRow("negative decimal") << "select cast(-12.50 as decimal(6,2))" << "-12.5" << int(QMetaType::Double);
    }
    void preparedQueriesReadTheValues()
    {
        QFETCH(QString, sql);
        QFETCH(QString, value);
        QFETCH(int, type);
        DbConnection db("values", DbConnection::Threading::OwnThread);
        db.open(TestDb::localConnectionString());
        QSqlQuery q = db.query(sql);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), value);
        QCOMPARE(q.value(0).metaType().id(), type);
        if (type == int(QMetaType::QString)) {
            const std::optional<DbTextRows> rows = readTextRows(db, sql);
            QVERIFY(rows && rows->size() == 1);
            QCOMPARE(QString::fromUtf8(rows->at(0)), value);
        }
    }

    // The command line, its reply cut or stopped at each step of a run: it
    // ends with its failure message and exit code 2, never a crash, and the
    // previous slips stay.
    void commandLineSurvivesACutReply_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("bytes");
        const QList<std::pair<const char *, QString>> steps = {
            {"login", "unitaccess\\.unit_code"},
            {"version check", "from circulation0809\\.versionmaster"},
            {"get_lock", "^select get_lock\\("},
            {"agent read", "^select concat\\("},
        };
        for (const auto &[step, pattern] : steps)
            for (int bytes : {kFirstPacket, 30, kStops})
                QTest::addRow("%s, %s", step, qPrintable(where(bytes))) << pattern << bytes;
    }
    void commandLineSurvivesACutReply()
    {
        QFETCH(QString, pattern);
        QFETCH(int, bytes);
        QVERIFY(TestDb::resetWith({"base.sql", "slip_run.sql"}));
        m_cli.setSetting("Timeouts", "StatementSeconds", "2");
        FaultProxy proxy(TestDb::port());
        // Every connection the run makes is cut at that step, so that the
        // run cannot go round the fault by connecting again.
        for (int i = 0; i < 4; ++i)
            cut(proxy, pattern, bytes);
        const CliOutcome o = m_cli.run({"generate", "--unit", "KTM", "--product", "DLY", "--max-copies", "50",
                                        "--margin", "10", "--user", "clerk", "--server", "127.0.0.1", "--port",
                                        QString::number(proxy.port())},
                                       "clerk");
        QVERIFY2(proxy.statements().filter(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption))
                         .size()
                     >= 1,
                 qPrintable(proxy.statements().join('\n')));
        QVERIFY2(o.exitCode == 2, qPrintable(QString("exit %1: %2").arg(o.exitCode).arg(o.err)));
        QVERIFY2(o.err.contains(bytes == kStops ? "did not answer within 2 s" : "The connection to the server was lost"),
                 qPrintable(o.err));
        QCOMPARE(oldSlips(), 2);
    }
};

QTEST_GUILESS_MAIN(TestLostReplies)
#include "test_lost_replies.moc"
