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
        if (product == "DLY" && !individual)
            QVERIFY2(expected.size() > SlipRunOptions{}.batchRows, "more rows than one insert holds");
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(actual.at(i), expected.at(i));
        QCOMPARE(batched.rows, reference.rows);
        QCOMPARE(batched.copies, reference.copies);
        QCOMPARE(batched.agents, reference.agents);
    }

    // The agents are read through the driver's block reader, not QtSql.
    void packedRowsReadInBlocks()
    {
        const QString packed = SlipSql::packedAgents(SlipSql::bulkAgents("KTM", "DLY", false), "0");
        const std::optional<DbTextRows> rows = readTextRows(DbConnection::main(), packed);
        QVERIFY(rows);
        QCOMPARE(rows->size(), TestDb::scalar(SlipSql::countOf(SlipSql::bulkAgents("KTM", "DLY", false))).toInt());
    }

    // The longest texts the slip table holds, in Malayalam, on a server that
    // takes statements of 1 MB at most: a full batch of them would be 1.7 MB,
    // so the inserts are split to stay under it, with the same rows.
    void longestTextsFitThePacket()
    {
        struct Packet
        {
            Packet()
            {
                TestDb::exec("set global max_allowed_packet=1048576");
                DbConnection::main().open(TestDb::localConnectionString());
            }
            ~Packet()
            {
                TestDb::exec("set global max_allowed_packet=default");
                DbConnection::main().open(TestDb::localConnectionString());
            }
        } packet;
        QCOMPARE(TestDb::scalar("select @@global.max_allowed_packet").toInt(), 1048576);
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
        QVERIFY(expected.size() > SlipWriter::kDefaultBatchRows);
        QCOMPARE(expected.first().at(3), QString(150, QChar(0x0D2E)));
        const SlipRunResult batched = GenerateSlips(DbConnection::main(), in);
        QVERIFY2(batched.status == SlipRunStatus::Completed, qPrintable(batched.message + " " + batched.detail));
        QCOMPARE(slipRows("DLY"), expected);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestSlipBatching)
#include "test_slip_batching.moc"
