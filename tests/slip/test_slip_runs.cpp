/*
 * Integration tests of slip generation against a freshly reset database. Each test reloads the
 * base and slip_run fixtures and runs GenerateSlips or GenerateIndividualSlips on the main
 * connection, using a SlipRunInput for unit KTM. It then compares the circ_slip rows of that unit
 * and product, the SlipRunResult status and message, and the progress steps that ProgressLog
 * captured. Rows of other unit and product sets are snapshotted before the run and compared after
 * it. Refusals must delete nothing, and failures (a refusing trigger, a 16-bit overflow, a missing
 * table, a killed connection) must leave the previous set and no open transaction.
 */
#include "support/TestDb.h"

#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "slip/SlipEngine.h"

#include <QTest>

using Rows = QList<QStringList>;
Q_DECLARE_METATYPE(SlipRunStatus)

namespace {
// The thirteen columns in the order used by the expected rows of the bulk and individual tests;
// the trailing blank lets slips() append its where clause directly.
const QString kAllColumns = QStringLiteral(
    "select agent_code,agent_name,agent_loc,agent_dropping_point,agent_route,agent_current_copies,agent_max_copies,"
    "agent_current_bundles,agent_max_bundles,created_by,slno,agent_drop_code,agent_mal_slip from circ_slip ");
// Only the copy and bundle counts plus slno, the six-field shape compared by the form, empty-set
// and copy-type tests.
const QString kBundles = QStringLiteral(
    "select agent_code,agent_current_copies,agent_max_copies,agent_current_bundles,agent_max_bundles,slno "
    "from circ_slip ");

// Reads the KTM set of one product ordered by slno, so expected lists follow the slip numbering
// the run assigned; the product is spliced into the SQL text and comes only from test data.
Rows slips(const QString &columns, const QString &product = QStringLiteral("DLY"))
{
    return TestDb::rows(columns + "where unit_code='KTM' and product_code='" + product + "' order by slno");
}

// The rows the other sets keep: KTM FSH and EKM DLY.
Rows otherSets()
{
    // The fixed ordering makes the before and after snapshots comparable row for row.
    return TestDb::rows("select unit_code,product_code,agent_code,slno from circ_slip where not (unit_code='KTM' and "
                        "product_code='DLY') order by unit_code,product_code,slno");
}

const Rows kOldSet{{"OLD01", "9", "9", "1", "1", "1"}, {"OLD02", "7", "7", "1", "1", "2"}};

// Defaults behind the expected bundles: 50 copies a bundle and a margin of 10, so 60 copies stay
// one bundle (remainder 10 is not above 10) while 61 split into 50 and 11; userId "2" appears as
// created_by.
SlipRunInput input(const QString &product = QStringLiteral("DLY"), bool userType = false)
{
    SlipRunInput in;
    in.unitCode = "KTM";
    in.productCode = product;
    in.userId = "2";
    in.userType = userType;
    in.maxCopiesText = "50";
    in.marginText = "10";
    return in;
}

// Turns each progress report into "value/maximum percentage", trimmed so the first report, whose
// percentage text is empty, reads just "0/4".
struct ProgressLog
{
    QStringList steps;
    SlipProgressCallback callback()
    {
        // The lambda captures this, so the ProgressLog must outlive the run that calls it.
        return [this](const SlipProgress &p) {
            steps << QStringLiteral("%1/%2 %3").arg(p.value).arg(p.maximum).arg(p.percentageText).trimmed();
        };
    }
};
} // namespace

class TestSlipRuns : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestDb::isolateSettings(); }

    void init()
    {
        // Every test starts from the same fixtures, so triggers, renamed tables or disabled agents
        // set up by one test cannot reach the next.
        QVERIFY(TestDb::resetWith({"base.sql", "slip_run.sql"}));
        TestDb::connectMain();
    }

    // The bulk run covers every qualifying agent of KTM DLY: four agents give seven rows, and the
    // copies total 60 + 61 + 5 + 121 = 247.
    void bulkRunWritesEveryBundle()
    {
        const Rows before = otherSets();
        ProgressLog progress;
        const SlipRunResult r = GenerateSlips(DbConnection::main(), input(), progress.callback());
        QCOMPARE(r.status, SlipRunStatus::Completed);
        QCOMPARE(r.message, QString("Slip generation completed !"));
        QCOMPARE(r.caption, QString("Message"));
        QCOMPARE(r.agents, 4);
        QCOMPARE(r.rows, 7);
        // AG003's 121 copies split as 50, 50 and 21, because 121 mod 50 = 21 is above the margin
        // of 10; AG002's 61 give 50 and 11 the same way.
        QCOMPARE(r.copies, 60 + 61 + 5 + 121);
        // drop_priority 10 (AG001, AG002, AG004 by code), then 20 (AG003);
        // bonus copies for AG002 (25 paid) and AG003 (30 sponsored).
        const Rows expected{
            {"AG001", "രാജൻ കെ.", "കോട്ടയം", "കോട്ടയം ജംഗ്ഷൻ", "Kottayam Route", "60", "60", "1", "1", "2", "1", "D1", "1"},
            {"AG002", "Suresh P.", "Vaikom", "Vaikom Stand", "Kottayam Route", "50", "61", "1", "2", "2", "2", "D3", "0"},
            {"AG002", "Suresh P.", "Vaikom", "Vaikom Stand", "Kottayam Route", "11", "61", "2", "2", "2", "3", "D3", "0"},
            {"AG004", "D'Souza \\ Sons", "Kottayam", "Kottayam Jn", "Kottayam Route", "5", "5", "1", "1", "2", "4", "D1", "0"},
            {"AG003", "Bindu M.", "Pala", "Pala Market", "Kottayam Route", "50", "121", "1", "3", "2", "5", "D2", "0"},
            {"AG003", "Bindu M.", "Pala", "Pala Market", "Kottayam Route", "50", "121", "2", "3", "2", "6", "D2", "0"},
            {"AG003", "Bindu M.", "Pala", "Pala Market", "Kottayam Route", "21", "121", "3", "3", "2", "7", "D2", "0"},
        };
        QCOMPARE(slips(kAllColumns), expected);
        // The maximum is the number of agents, with one report before the first agent and one
        // after each agent.
        QCOMPARE(progress.steps, QStringList({"0/4", "1/4 25 %", "2/4 50 %", "3/4 75 %", "4/4 100 %"}));
        QCOMPARE(otherSets(), before);
        // The read's memory for temporary tables was the run's alone.
        QCOMPARE(GetScalar("select @@session.tmp_table_size=@@global.tmp_table_size and "
                           "@@session.max_heap_table_size=@@global.max_heap_table_size"),
                 QString("1"));
        // created_date is compared as yyyy/MM/dd text and created_time must match hh:mm:ss, and
        // all seven rows carry today's date.
        const QString today = QDate::currentDate().toString("yyyy/MM/dd");
        QCOMPARE(TestDb::scalar("select count(*) from circ_slip where unit_code='KTM' and product_code='DLY' and "
                                "created_date='" + today + "' and created_time regexp '^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$'")
                     .toInt(),
                 7);
    }

    void formsSelectTheirAgents_data()
    {
        // Each row gives the product, the user type flag, the expected bundle rows and the
        // progress steps for one way of selecting agents.
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("userType");
        QTest::addColumn<Rows>("expected");
        QTest::addColumn<QStringList>("progress");
        // A user with user type set also gets AG007, whose use flag is set.
        QTest::newRow("user type") << "DLY" << true
            << Rows{{"AG001", "60", "60", "1", "1", "1"}, {"AG002", "50", "61", "1", "2", "2"},
                    {"AG002", "11", "61", "2", "2", "3"}, {"AG004", "5", "5", "1", "1", "4"},
                    {"AG003", "50", "121", "1", "3", "5"}, {"AG003", "50", "121", "2", "3", "6"},
                    {"AG003", "21", "121", "3", "3", "7"}, {"AG007", "10", "10", "1", "1", "8"}}
            << QStringList{"0/5", "1/5 20 %", "2/5 40 %", "3/5 60 %", "4/5 80 %", "5/5 100 %"};
        // Own editions and drops; threshold 0 gives no bonus.
        QTest::newRow("FSH own product") << "FSH" << false
            << Rows{{"AG001", "50", "70", "1", "2", "1"}, {"AG001", "20", "70", "2", "2", "2"}}
            << QStringList{"0/1", "1/1 100 %"};
        // Counted at WKY drops (AG002 alone), selected at the daily drops: the
        // bar follows the agents selected. AG001 reaches the threshold 10.
        QTest::newRow("WKY counts own, selects daily") << "WKY" << false
            << Rows{{"AG001", "13", "13", "1", "1", "1"}, {"AG004", "4", "4", "1", "1", "2"}}
            << QStringList{"0/2", "1/2 50 %", "2/2 100 %"};
        // No count form of its own: counted the daily way, like its agents.
        QTest::newRow("product without a count form") << "OLD" << false
            << Rows{{"AG004", "3", "3", "1", "1", "1"}} << QStringList{"0/1", "1/1 100 %"};
    }
    // Runs the bulk generator for the row's product and user type, and checks the bundles and the
    // progress log together, so the bar's maximum follows the agents actually selected.
    void formsSelectTheirAgents()
    {
        QFETCH(QString, product);
        QFETCH(bool, userType);
        QFETCH(Rows, expected);
        QFETCH(QStringList, progress);
        ProgressLog log;
        const SlipRunResult r = GenerateSlips(DbConnection::main(), input(product, userType), log.callback());
        QCOMPARE(r.status, SlipRunStatus::Completed);
        QCOMPARE(slips(kBundles, product), expected);
        QCOMPARE(log.steps, progress);
    }

    // Each row gives the user type, the agent codes listed for an individual run and the full
    // expected rows.
    void individualRun_data()
    {
        QTest::addColumn<bool>("userType");
        QTest::addColumn<QStringList>("agents");
        QTest::addColumn<Rows>("expected");
        // AG005 (agent_slip 1) is listed and gets its slips; AG006 is
        // disabled and AG009 of another unit. Only CP00000001 copies count:
        // AG003's sponsored copies earn no bonus here.
        QTest::newRow("listed agents")
            << false << QStringList{"AG005", "AG003", "AG002", "AG006", "AG009"}
            << Rows{{"AG002", "Suresh P.", "Vaikom", "Vaikom Stand", "Kottayam Route", "50", "61", "1", "2", "2", "1", "D3", "0"},
                    {"AG002", "Suresh P.", "Vaikom", "Vaikom Stand", "Kottayam Route", "11", "61", "2", "2", "2", "2", "D3", "0"},
                    {"AG005", "Shaji T.", "Kottayam", "Kottayam Jn", "Kottayam Route", "31", "31", "1", "1", "2", "3", "D1", "0"},
                    {"AG003", "Bindu M.", "Pala", "Pala Market", "Kottayam Route", "50", "120", "1", "3", "2", "4", "D2", "0"},
                    {"AG003", "Bindu M.", "Pala", "Pala Market", "Kottayam Route", "50", "120", "2", "3", "2", "5", "D2", "0"},
                    {"AG003", "Bindu M.", "Pala", "Pala Market", "Kottayam Route", "20", "120", "3", "3", "2", "6", "D2", "0"}};
        QTest::newRow("use flag left out")
            << false << QStringList{"AG007", "AG001"}
            << Rows{{"AG001", "രാജൻ കെ.", "കോട്ടയം", "കോട്ടയം ജംഗ്ഷൻ", "Kottayam Route", "60", "60", "1", "1", "2", "1", "D1", "1"}};
        // A user with user type set: the use flag does not matter, but only
        // the listed agents get slips.
        QTest::newRow("user type, listed agents only")
            << true << QStringList{"AG007", "AG001"}
            << Rows{{"AG001", "രാജൻ കെ.", "കോട്ടയം", "കോട്ടയം ജംഗ്ഷൻ", "Kottayam Route", "60", "60", "1", "1", "2", "1", "D1", "1"},
                    {"AG007", "Jose C.", "Pala", "Pala Market", "Kottayam Route", "10", "10", "1", "1", "2", "2", "D2", "0"}};
    }
    // An individual run numbers its rows from slno 1 and replaces the whole KTM set of the
    // product, not just the listed agents' rows.
    void individualRun()
    {
        QFETCH(bool, userType);
        QFETCH(QStringList, agents);
        QFETCH(Rows, expected);
        SlipRunInput in = input("DLY", userType);
        // Codes that are disabled, belong to another unit or do not qualify are passed in and must
        // simply produce no rows.
        in.agentCodes = agents;
        const SlipRunResult r = GenerateIndividualSlips(DbConnection::main(), in);
        QCOMPARE(r.status, SlipRunStatus::Completed);
        QCOMPARE(r.message, QString("Slip generation completed !"));
        // The whole set of the unit and product is replaced.
        QCOMPARE(slips(kAllColumns), expected);
    }

    // An agent with two copy rows of the type: the first row stored counts,
    // as the per-agent query reads it, on both ways of reading.
    void individualBonusFromTheFirstCopyRow_data()
    {
        // Selects options.queryCopiesPerAgent, so both ways of reading copies must agree on which
        // copy row counts.
        QTest::addColumn<bool>("perAgent");
        QTest::newRow("one read") << false;
        QTest::newRow("statement per agent") << true;
    }
    void individualBonusFromTheFirstCopyRow()
    {
        QFETCH(bool, perAgent);
        // Removes AG001's fixture row of this copy type, so only the two rows inserted below carry
        // CP00000001 for agent serial 101.
        TestDb::exec("delete from circ_ag_copy where agent_serialno=101 and agent_product_code='DLY' "
                     "and agent_copy_type='CP00000001'");
        TestDb::exec("insert into circ_ag_copy (agent_serialno, agent_code, agent_product_code, agent_copy_type, "
                     "agent_current_copy) values (101,'AG001','DLY','CP00000001',30)");
        TestDb::exec("insert into circ_ag_copy (agent_serialno, agent_code, agent_product_code, agent_copy_type, "
                     "agent_current_copy) values (101,'AG001','DLY','CP00000001',2)");
        SlipRunInput in = input("DLY", false);
        in.agentCodes = {"AG001"};
        SlipRunOptions options;
        options.queryCopiesPerAgent = perAgent;
        // The empty braces pass no progress callback, so only the options change between the two
        // data rows.
        const SlipRunResult r = GenerateIndividualSlips(DbConnection::main(), in, {}, options);
        QCOMPARE(r.status, SlipRunStatus::Completed);
        // 30 + 40 + 2 copies, and the bonus copy for the first row's 30.
        QCOMPARE(TestDb::scalar("select max(agent_max_copies) from circ_slip where unit_code='KTM' and "
                                "product_code='DLY' and agent_code='AG001'")
                     .toInt(),
                 73);
    }

    // Each row names the product, an optional setup statement that leaves no agent qualifying, and
    // the agent list; an empty list selects the bulk run.
    void noQualifyingAgentEmptiesTheSet_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("agents"); // empty: the bulk run
        QTest::newRow("bulk") << "DLY"
                              << "update circ_agdetails set agent_disabled=1 where unit_code='KTM' and "
                                 "agent_product_code='DLY'"
                              << QStringList{};
        // None of these codes yields a slip: AG006 is disabled, AG009 belongs to another unit, and
        // NONE matches no agent.
        QTest::newRow("individual") << "DLY" << "" << QStringList{"AG006", "AG008", "AG009", "NONE"};
        // The count at WKY's own drops decides, though the daily drops
        // would give agents: the count finds nobody.
        QTest::newRow("WKY counted nobody at its own drops")
            << "WKY" << "update circ_agdetails set agent_disabled=1 where agent_code='AG002' and agent_product_code='WKY'"
            << QStringList{};
        QTest::newRow("WKY, individual, counted nobody")
            << "WKY" << "" << QStringList{"AG001", "AG004"};
    }
    void noQualifyingAgentEmptiesTheSet()
    {
        QFETCH(QString, product);
        QFETCH(QString, setup);
        QFETCH(QStringList, agents);
        // Puts an OLD09 row into the very set being generated, so an empty result afterwards shows
        // the old set was deleted even though nothing was written.
        TestDb::exec("insert into circ_slip (unit_code,product_code,agent_code,slno) values ('KTM','" + product
                     + "','OLD09',1)");
        // The snapshot excludes only the set under test and is ordered by slip_id, so it detects
        // any change to other sets, including a reordering.
        const Rows before = TestDb::rows("select unit_code,product_code,agent_code,slno from circ_slip where not "
                                         "(unit_code='KTM' and product_code='" + product + "') order by slip_id");
        if (!setup.isEmpty())
            TestDb::exec(setup);
        SlipRunInput in = input(product);
        in.agentCodes = agents;
        ProgressLog log;
        const SlipRunResult r = agents.isEmpty() ? GenerateSlips(DbConnection::main(), in, log.callback())
                                                 : GenerateIndividualSlips(DbConnection::main(), in, log.callback());
        QCOMPARE(r.status, SlipRunStatus::NoRecords);
        QCOMPARE(r.message, QString("No Records Found.   "));
        QCOMPARE(slips(kBundles, product), Rows{});
        QCOMPARE(TestDb::rows("select unit_code,product_code,agent_code,slno from circ_slip where not "
                              "(unit_code='KTM' and product_code='" + product + "') order by slip_id"),
                 before);
        // With nobody qualifying, the run reports no progress at all, not even the initial 0 step.
        QCOMPARE(log.steps, QStringList{});
    }

    // Each row pairs bad input with the exact refusal message (its trailing blanks included) and
    // the SlipInputFocus value, stored as an int.
    void refusedBeforeAnythingIsDeleted_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("maxCopies");
        QTest::addColumn<QString>("margin");
        QTest::addColumn<bool>("individual");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        const int none = int(SlipInputFocus::None), max = int(SlipInputFocus::MaxCopies),
                  margin = int(SlipInputFocus::Margin);
        // Max "abc" is refused with the max-copies message although the margin "0" is also bad, so
        // max copies are checked before the margin.
        QTest::newRow("max 0") << "DLY" << "abc" << "0" << false
                               << "Please Enter the maximum number copies in a bundle.   " << max;
        QTest::newRow("margin 0") << "DLY" << "50" << "" << false << "Please Enter the margin copies.   " << margin;
        QTest::newRow("no product") << "" << "50" << "10" << false << "Error in Product Setup.   " << none;
        QTest::newRow("max rounds to 0") << "DLY" << "0.4" << "10" << false
                                         << "The maximum number of copies in a bundle must be at least 1.   " << max;
        QTest::newRow("max past 32 bits") << "DLY" << "9e12" << "10" << false
                                          << "The maximum number of copies in a bundle is too large.   " << max;
        QTest::newRow("product not in the master")
            << "XYZ" << "50" << "10" << false
            << "Product XYZ is missing from the product master; no slips were generated.   " << none;
        QTest::newRow("individual, empty list") << "DLY" << "50" << "10" << true << "No agent in the list.   " << none;
        // With no agents listed and max 0, the max-copies message wins, so input checks run before
        // the empty-list check.
        QTest::newRow("individual, max 0 first") << "DLY" << "0" << "10" << true
                                                 << "Please Enter the maximum number copies in a bundle.   " << max;
    }
    void refusedBeforeAnythingIsDeleted()
    {
        QFETCH(QString, product);
        QFETCH(QString, maxCopies);
        QFETCH(QString, margin);
        QFETCH(bool, individual);
        QFETCH(QString, message);
        QFETCH(int, focus);
        // An existing XYZ row lets the "product not in the master" row prove that a refused run
        // does not clear that product's set.
        TestDb::exec("insert into circ_slip (unit_code,product_code,agent_code,slno) values ('KTM','XYZ','OLD09',1)");
        const Rows before = TestDb::rows("select unit_code,product_code,agent_code,slno from circ_slip order by slip_id");
        SlipRunInput in = input(product);
        in.maxCopiesText = maxCopies;
        in.marginText = margin;
        const SlipRunResult r = individual ? GenerateIndividualSlips(DbConnection::main(), in)
                                           : GenerateSlips(DbConnection::main(), in);
        // A refusal carries no caption and returns before any row of circ_slip is touched.
        QCOMPARE(r.status, SlipRunStatus::Refused);
        QCOMPARE(r.message, message);
        QCOMPARE(r.caption, QString());
        QCOMPARE(int(r.focus), focus);
        QCOMPARE(TestDb::rows("select unit_code,product_code,agent_code,slno from circ_slip order by slip_id"), before);
    }

    // Setting copy_type to 1 on every copy type leaves no type that qualifies for the bonus.
    void noQualifyingCopyTypeMeansNoBonus()
    {
        TestDb::exec("update copytypemaster set copy_type=1");
        const SlipRunResult r = GenerateSlips(DbConnection::main(), input());
        QCOMPARE(r.status, SlipRunStatus::Completed);
        // AG002 and AG003 lose their bonus copies.
        QCOMPARE(slips(kBundles), (Rows{{"AG001", "60", "60", "1", "1", "1"}, {"AG002", "60", "60", "1", "1", "2"},
                                       {"AG004", "5", "5", "1", "1", "3"}, {"AG003", "50", "120", "1", "3", "4"},
                                       {"AG003", "50", "120", "2", "3", "5"}, {"AG003", "20", "120", "3", "3", "6"}}));
    }

    // Each row gives a setup statement, options.batchRows and the full failure message, which
    // always ends by stating the previous KTM DLY set is unchanged.
    void failureLeavesThePreviousSet_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("batchRows");
        QTest::addColumn<QString>("message");
        const QString unchanged = "; the previous slips of unit KTM and product DLY are unchanged.";
        const QString refuseAG003 = "create trigger refuse_ag003 before insert on circ_slip for each row "
                                    "if new.agent_code='AG003' then signal sqlstate '45000' set message_text="
                                    "'bundle refused'; end if";
        // Batches of 400 and single-row inserts must both name AG003 as the agent whose slips
        // could not be written.
        QTest::newRow("server refuses a row, batched")
            << refuseAG003 << 400 << "Slip generation failed while writing the slips of agent AG003" + unchanged;
        QTest::newRow("server refuses a row, row by row")
            << refuseAG003 << 1 << "Slip generation failed while writing the slips of agent AG003" + unchanged;
        // AG004's 5 fixture copies plus this 40000 make 40005, beyond the largest qint16 value of
        // 32767.
        QTest::newRow("copies past 16 bits")
            << "insert into circ_ag_copy (agent_serialno,agent_code,agent_product_code,agent_copy_type,"
               "agent_current_copy) values (104,'AG004','DLY','CP00000009',40000)"
            << 400
            << "Slip generation failed at agent AG004: the agent's copies (40005) are outside the 16-bit range "
               "-32768 to 32767" + unchanged;
        QTest::newRow("qualifying copies past 16 bits")
            << "update circ_ag_copy set agent_current_copy=33000 where agent_code='AG003' and "
               "agent_copy_type='CP00000005'"
            << 400
            << "Slip generation failed at agent AG003: the qualifying copies of agent AG003 (33000) are outside the "
               "16-bit range -32768 to 32767" + unchanged;
        QTest::newRow("slip table gone")
            << "rename table circ_slip to circ_slip_moved" << 400
            << "Slip generation failed while removing the previous slips" + unchanged;
    }
    // Snapshots the whole table, applies the setup and runs once, then undoes the trigger and the
    // table rename before any check, because a failing QCOMPARE returns from the test at once.
    void failureLeavesThePreviousSet()
    {
        QFETCH(QString, setup);
        QFETCH(int, batchRows);
        QFETCH(QString, message);
        const Rows before = TestDb::rows("select * from circ_slip order by slip_id");
        TestDb::exec(setup);
        SlipRunOptions options;
        options.batchRows = batchRows;
        const SlipRunResult r = GenerateSlips(DbConnection::main(), input(), {}, options);
        TestDb::exec("drop trigger if exists refuse_ag003");
        // The rename is undone only when circ_slip is missing, which only the slip-table row
        // causes; the later reads need the table back.
        if (!TestDb::scalar("select count(*) from information_schema.tables where table_name='circ_slip'").toInt())
            TestDb::exec("rename table circ_slip_moved to circ_slip");
        QCOMPARE(r.status, SlipRunStatus::Failed);
        QCOMPARE(r.message, message);
        QVERIFY(!r.detail.isEmpty());
        // After a failure no transaction may remain open on the connection.
        QVERIFY(!DbConnection::main().inTransaction());
        QCOMPARE(TestDb::rows("select * from circ_slip order by slip_id"), before);
        // The connection carries on: the next run completes.
        TestDb::exec("delete from circ_ag_copy where agent_current_copy>=32000");
        QCOMPARE(GenerateSlips(DbConnection::main(), input()).status, SlipRunStatus::Completed);
    }

    // Uses a separate connection named "lost" so that its server-side id can be killed from the
    // main test connection partway through a run.
    void lostConnectionRollsBack()
    {
        DbConnection db(QStringLiteral("lost"));
        db.open(TestDb::localConnectionString());
        const QString id = GetScalar("select connection_id()", db);
        const Rows before = TestDb::rows("select * from circ_slip order by slip_id");
        // When the second agent's progress report arrives, the run's own connection is killed, so
        // the failure happens after some rows may already have been written.
        const SlipRunResult r = GenerateSlips(db, input(), [&](const SlipProgress &p) {
            if (p.value == 2)
                TestDb::exec("kill " + id);
        });
        QCOMPARE(r.status, SlipRunStatus::Failed);
        QVERIFY2(r.message.contains("(the connection to the server was lost)"), qPrintable(r.message));
        QVERIFY(r.message.endsWith("the previous slips of unit KTM and product DLY are unchanged."));
        // Rows written before the kill must not survive, so the table equals its earlier snapshot.
        QCOMPARE(TestDb::rows("select * from circ_slip order by slip_id"), before);
    }
};

QTEST_GUILESS_MAIN(TestSlipRuns)
#include "test_slip_runs.moc"
