#include "faultkit/FaultProxy.h"
#include "support/TestDb.h"

#include "db/DbConnection.h"
#include "db/DbTextRows.h"
#include "slip/SlipEngine.h"
#include "slip/SlipStatements.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using Rows = QList<QStringList>;

namespace {
// Every column but the key and the creation date and time.
Rows slipRows(const QString &product)
{
    return TestDb::rows("select unit_code,product_code,agent_code,agent_name,agent_loc,agent_dropping_point,"
                        "agent_route,agent_current_copies,agent_max_copies,agent_current_bundles,agent_max_bundles,"
                        "created_by,slno,agent_drop_code,agent_mal_slip from circ_slip where unit_code='KTM' and "
                        "product_code='" + product + "' order by slno");
}
} // namespace

// The batched writer and the grouped qualifying copies against the way the
// runs were first written: one qualifying query per agent, one insert per row.
class TestSlipBatching : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestDb::isolateSettings();
        QVERIFY(m_dir.isValid());
        const QString generator = qEnvironmentVariable("ORVANTA_BINARY_DIR") + "/db/demo/orvanta-demo-data";
        const QString file = m_dir.filePath("demo.sql");
        QProcess p;
        p.setStandardOutputFile(file);
        p.start(generator, {"--scale", "750", "--units", "1"});
        QVERIFY2(p.waitForFinished(60000) && p.exitCode() == 0, qPrintable(generator));
        QVERIFY(TestDb::resetSchema());
        QVERIFY(TestDb::loadSqlFiles({file}));
        TestDb::connectMain();
    }

    void sameRows_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("userType");
        QTest::addColumn<QString>("maxCopies");
        QTest::addColumn<QString>("margin");
        QTest::addColumn<bool>("individual");
        QTest::addColumn<QString>("setup");
        QTest::newRow("DLY, small bundles") << "DLY" << false << "20" << "5" << false << "";
        QTest::newRow("DLY, user type") << "DLY" << true << "50" << "10" << false << "";
        QTest::newRow("WKLY, fractional max") << "WKLY" << false << "12.5" << "3" << false << "";
        QTest::newRow("FSH") << "FSH" << false << "25" << "4" << false << "";
        QTest::newRow("DLY, amended agents") << "DLY" << false << "20" << "5" << true << "";
        QTest::newRow("DLY, amended agents, user type") << "DLY" << true << "20" << "5" << true << "";
        // Texts that look like the packed read's own lengths and colons, a
        // character beyond 16 bits, nulls, and a language flag that is
        // neither 0 nor 1.
        // The qualifying copies summed over several rows and types, an
        // agent with none, and copy rows whose agent code differs in case,
        // which the server's comparison takes for the same agent.
        QTest::newRow("qualifying copies in several rows")
            << "DLY" << false << "20" << "5" << false
            << "insert into circ_ag_copy (agent_serialno,agent_code,agent_product_code,agent_copy_type,"
               "agent_current_copy) select agent_serialno,agent_code,agent_product_code,"
               "if(copy_id % 2=0,'CP00000001','CP00000005'),30 from circ_ag_copy where copy_id % 5=0 and "
               "agent_copy_type='CP00000001';"
               "delete from circ_ag_copy where agent_serialno % 11=0 and agent_copy_type in ('CP00000001','CP00000005');"
               "update circ_ag_copy set agent_code=lower(agent_code) where copy_id % 7=0 and "
               "agent_copy_type='CP00000005'";
        QTest::newRow("texts that look like the packing")
            << "DLY" << false << "20" << "5" << false
            << "update circ_agmaster set agent_name=concat('3:',agent_name,' \U0001F600 ','12:'), "
               "agent_location=null, agent_mal_name=concat('7:\u0D15:',agent_mal_name,'\U0001F4F0'), "
               "agent_mal_slip=if(agent_slno % 5=0,2,agent_mal_slip) where agent_slno % 3=0;"
               "update circ_droppingpoint set drop_name=concat(drop_name,':0:'), drop_mal_drop_point=null "
               "where drop_priority % 20=0";
    }
    void sameRows()
    {
        QFETCH(QString, product);
        QFETCH(bool, userType);
        QFETCH(QString, maxCopies);
        QFETCH(QString, margin);
        QFETCH(bool, individual);
        QFETCH(QString, setup);
        for (const QString &statement : setup.split(u';', Qt::SkipEmptyParts))
            TestDb::exec(statement);
        SlipRunInput in;
        in.unitCode = "KTM";
        in.productCode = product;
        in.userId = "1";
        in.userType = userType;
        in.maxCopiesText = maxCopies;
        in.marginText = margin;
        for (const QStringList &r : TestDb::rows("select distinct amendment_agent_code from amendment order by 1"))
            in.agentCodes << r.first();
        QVERIFY(in.agentCodes.size() > 5);

        auto run = [&](const SlipRunOptions &options) {
            const SlipRunResult r = individual ? GenerateIndividualSlips(DbConnection::main(), in, {}, options)
                                               : GenerateSlips(DbConnection::main(), in, {}, options);
            if (r.status != SlipRunStatus::Completed)
                qWarning() << r.message << r.detail;
            return std::make_pair(r, slipRows(product));
        };
        SlipRunOptions rowByRow;
        rowByRow.batchRows = 1;
        rowByRow.queryCopiesPerAgent = true;
        const auto [reference, expected] = run(rowByRow);
        // Small batches, so that inserts end in the middle of an agent's rows.
        SlipRunOptions smallBatches;
        smallBatches.batchRows = 7;
        const auto [small, smallRows] = run(smallBatches);
        QCOMPARE(small.status, SlipRunStatus::Completed);
        QCOMPARE(smallRows, expected);
        const auto [batched, actual] = run(SlipRunOptions{});
        QCOMPARE(batched.status, SlipRunStatus::Completed);
        QCOMPARE(reference.status, SlipRunStatus::Completed);
        QVERIFY(expected.size() > 5);
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(actual.at(i), expected.at(i));
        QCOMPARE(batched.rows, reference.rows);
        QCOMPARE(batched.copies, reference.copies);
        QCOMPARE(batched.agents, reference.agents);
    }

    // The agents are read through the driver's block reader, not the plain
    // read.
    void packedRowsReadInBlocks()
    {
        const QString packed = SlipSql::packedAgents(SlipSql::bulkAgents("KTM", "DLY", false), "0");
        const std::optional<DbTextRows> rows = readTextRows(DbConnection::main(), packed);
        QVERIFY(rows);
        QCOMPARE(rows->size(), TestDb::scalar(SlipSql::countOf(SlipSql::bulkAgents("KTM", "DLY", false))).toInt());
    }

    // Each insert is as large as the server takes one statement, with a
    // margin, whichever server kind tells its limit: the longest texts the
    // slip table holds, in Malayalam, go in as few statements as the
    // server's max_allowed_packet allows and none past it, with the rows of
    // the statement-per-row way.
    void insertsSizedToThePacket_data()
    {
        QTest::addColumn<int>("packet");
        QTest::addColumn<QString>("imitated"); // empty: the server as it is
        QTest::newRow("MariaDB, 1 MB") << 1048576 << QString();
        QTest::newRow("MySQL 8.0, 1 MB") << 1048576 << "8.0.36";
        QTest::newRow("MariaDB, 1.5 MB") << 1572864 << QString();
    }
    void insertsSizedToThePacket()
    {
        QFETCH(int, packet);
        QFETCH(QString, imitated);
        struct Packet
        {
            explicit Packet(int bytes)
            {
                TestDb::exec("set global max_allowed_packet=" + QString::number(bytes));
                DbConnection::main().open(TestDb::localConnectionString());
            }
            ~Packet()
            {
                TestDb::exec("set global max_allowed_packet=default");
                DbConnection::main().open(TestDb::localConnectionString());
            }
        } setting(packet);
        QCOMPARE(TestDb::scalar("select @@global.max_allowed_packet").toInt(), packet);
        TestDb::exec("update circ_agmaster set agent_mal_name=repeat('\u0D2E',150), agent_mal_loc=repeat('\u0D32',150), "
                     "agent_mal_slip=1");
        TestDb::exec("update circ_droppingpoint set drop_mal_drop_point=repeat('\u0D15',150)");
        TestDb::exec("update circ_edition set edition_name=repeat('\u0D1F',100)");
        SlipRunInput in;
        in.unitCode = "KTM";
        in.productCode = "DLY";
        in.userId = "1";
        in.maxCopiesText = "20";
        in.marginText = "5";
        SlipRunOptions rowByRow;
        rowByRow.batchRows = 1;
        rowByRow.queryCopiesPerAgent = true;
        const SlipRunResult reference = GenerateSlips(DbConnection::main(), in, {}, rowByRow);
        QCOMPARE(reference.status, SlipRunStatus::Completed);
        const Rows expected = slipRows("DLY");
        QCOMPARE(expected.first().at(3), QString(150, QChar(0x0D2E)));

        FaultProxy proxy(TestDb::port());
        if (!imitated.isEmpty())
            proxy.imitateMySql(imitated);
        DbConnection db(QStringLiteral("packet"));
        db.open(proxy.connectionString());
        QCOMPARE(db.serverFacts().maxAllowedPacket, qint64(packet));
        const SlipRunResult batched = GenerateSlips(db, in);
        QVERIFY2(batched.status == SlipRunStatus::Completed, qPrintable(batched.message + " " + batched.detail));
        QCOMPARE(slipRows("DLY"), expected);
        qint64 total = 0;
        int inserts = 0;
        for (const QString &statement : proxy.statements()) {
            if (!statement.startsWith("Insert into circ_slip"))
                continue;
            const qint64 bytes = statement.toUtf8().size();
            QVERIFY2(bytes < packet, qPrintable(QString::number(bytes)));
            total += bytes;
            ++inserts;
        }
        const qint64 most = SlipWriter::statementBytes(packet);
        QVERIFY2(total > 2 * most, "more rows than two statements of the largest size hold");
        // Filled up to the size a statement may have, a row's numbers
        // counted at their longest.
        QVERIFY2(inserts <= total * 11 / 10 / most + 1, qPrintable(QString::number(inserts)));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestSlipBatching)
#include "test_slip_batching.moc"
