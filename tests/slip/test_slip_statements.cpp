/*
 * Checks the statements and form choices that SlipSql builds for slip generation against exact
 * expected text. forms() maps each product code and user-type flag to the Form behind the bulk and
 * individual counts and agent reads, and checks whether the count equals the agents read.
 * texts_data() calls each builder and stores its result beside the expected string, and texts()
 * compares them whole. Any change of spacing, case or clause order in a builder therefore fails a
 * row. Quoting is checked throughout: a single quote or backslash inside a value comes out
 * doubled.
 */
#include "slip/SlipStatements.h"

#include <QTest>

using SlipSql::Form;
// Registers Form with Qt's meta-type system so QTest::addColumn<Form> and QFETCH can carry it
// through the data table.
Q_DECLARE_METATYPE(SlipSql::Form)

namespace {
// The agent statement's opening piece, as the agent statements begin.
const QString kAgentHead = QStringLiteral(
    "SELECT circ_ag_copy.agent_code,circ_agdetails.agent_serialno,agent_name,agent_location,drop_name,"
    "drop_mal_drop_point,drop_priority,agent_mal_name,agent_mal_loc,agent_mal_slip,circ_agdetails.agent_drop_code,"
    "circ_agdetails.agent_mal_location,edition_name,sum(circ_ag_copy.agent_current_copy)as agent_copy from "
    "circ_agdetails inner join circ_agmaster on circ_agmaster.agent_slno=circ_agdetails.agent_serialno and "
    "circ_agdetails.unit_code='");
// The second code holds a single quote, so each list row also checks that quotedList doubles it,
// as in 'O''K'.
const QStringList kList{"AG1", "O'K"};
} // namespace

// Pure text and mapping checks: no database is opened, and each row only compares strings, enums
// and booleans.
class TestSlipStatements : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives one product and user-type flag, then the expected Form for bulk count, bulk
    // agents, individual count and individual agents, and whether the count is the agents read.
    void forms_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("userType");
        QTest::addColumn<Form>("bulkCount");
        QTest::addColumn<Form>("bulkAgents");
        QTest::addColumn<Form>("individualCount");
        QTest::addColumn<Form>("individualAgents");
        QTest::addColumn<bool>("countIsAgents"); // the agents read are the count
        // Short names keep each row on one line.
        const Form O = Form::OwnProduct, D = Form::Daily, T = Form::UserType;
        QTest::newRow("FSH") << "FSH" << false << O << O << O << O << true;
        QTest::newRow("DLY") << "DLY" << false << O << O << O << O << true;
        // WKY counts with its own product's form but reads agents with the daily form, so the
        // count and the agent read differ and countIsAgents is false.
        QTest::newRow("WKY counts its own, selects daily") << "WKY" << false << O << D << O << D << false;
        QTest::newRow("WKLY") << "WKLY" << false << D << D << D << D << true;
        QTest::newRow("MS10") << "MS10" << false << D << D << D << D << true;
        QTest::newRow("FM") << "FM" << false << D << D << D << D << true;
        // No count of its own: counted as its agents are selected.
        QTest::newRow("other product") << "OLD" << false << D << D << D << D << true;
        // The user-type flag decides every form whatever the product: DLY and WKLY both give
        // UserType, and the count is not the agents read.
        QTest::newRow("user type, DLY") << "DLY" << true << T << T << T << T << false;
        QTest::newRow("user type, WKLY") << "WKLY" << true << T << T << T << T << false;
    }
    // Both countIsAgents checks read the same column, so the bulk and individual answers must
    // agree for every product.
    void forms()
    {
        QFETCH(QString, product);
        QFETCH(bool, userType);
        QFETCH(Form, bulkCount);
        QFETCH(Form, bulkAgents);
        QFETCH(Form, individualCount);
        QFETCH(Form, individualAgents);
        QFETCH(bool, countIsAgents);
        QCOMPARE(SlipSql::bulkCountForm(product, userType), bulkCount);
        QCOMPARE(SlipSql::bulkAgentForm(product, userType), bulkAgents);
        QCOMPARE(SlipSql::individualCountForm(product, userType), individualCount);
        QCOMPARE(SlipSql::individualAgentForm(product, userType), individualAgents);
        QCOMPARE(SlipSql::bulkCountIsAgents(product, userType), countIsAgents);
        QCOMPARE(SlipSql::individualCountIsAgents(product, userType), countIsAgents);
    }

    // Statements are built here rather than in texts(), so a failing row's name points at the
    // builder and arguments at fault.
    void texts_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");

        // The product code goes in as a quoted literal.
        QTest::newRow("S1") << SlipSql::bonusThreshold("DLY")
                            << "Select product_bonus_copy from productmaster where product_code='DLY'";
        QTest::newRow("S2") << SlipSql::qualifyingCopyTypes()
                            << "Select * from copytypemaster where copy_type=0 and copy_code not in "
                               "('CP00000002','CP00000003','CP00000021')";
        // Removes one unit and product's slips; the next row checks that both values are escaped.
        QTest::newRow("S3") << SlipSql::clearSet("KTM", "DLY")
                            << "Delete from circ_slip where unit_code='KTM' and product_code='DLY'";
        // The C++ literals hold K'M and D\Y; the expected text holds K''M and D\\Y, so a quote and
        // a backslash are each doubled.
        QTest::newRow("S3 quoted value") << SlipSql::clearSet("K'M", "D\\Y")
                                         << "Delete from circ_slip where unit_code='K''M' and product_code='D\\\\Y'";

        // The user-type count adds the alias totcount, leaves out the unit_code conditions on
        // circ_agdetails and circ_agmaster and the agent_use_flag test, and groups by
        // circ_ag_copy.agent_code.
        QTest::newRow("S4 user type") << SlipSql::bulkCount("KTM", "DLY", true)
            << "SELECT count(*) as totcount from circ_agdetails inner join circ_agmaster on "
               "circ_agmaster.agent_slno=circ_agdetails.agent_serialno inner join circ_edition on "
               "edition_code=agent_edition_code and edition_master_edition='KTM' and edition_product_code='DLY' and "
               "agent_product_code='DLY'  inner join circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code "
               "and circ_droppingpoint.unit_code='KTM'and drop_product_code='DLY' Inner Join circ_ag_copy on "
               "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and circ_ag_copy.agent_current_copy >0 and "
               "agent_disabled=0 and agent_slip=0  group by circ_ag_copy.agent_code order by "
               "drop_priority,circ_ag_copy.agent_code";
        // The own-product form filters both circ_agdetails and circ_agmaster by unit and takes
        // edition and dropping-point rows of the product itself.
        QTest::newRow("S4 own product") << SlipSql::bulkCount("KTM", "DLY", false)
            << "SELECT count(*) from circ_agdetails inner join circ_agmaster on "
               "circ_agmaster.agent_slno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM' and "
               "circ_agmaster.unit_code='KTM' inner join circ_edition on edition_code=agent_edition_code and "
               "edition_master_edition='KTM' and edition_product_code='DLY' and agent_product_code='DLY'  inner join "
               "circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code and circ_droppingpoint.unit_code='KTM'"
               "and drop_product_code='DLY' Inner join circ_ag_copy on "
               "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM' and "
               "circ_ag_copy.agent_product_code='DLY' where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 "
               "and agent_slip=0 and   agent_use_flag=0  group by circ_agdetails.agent_code order by "
               "drop_priority,circ_agdetails.agent_code";
        // The daily form keeps agent_product_code='WKLY' but takes editions and dropping points of
        // DLY.
        QTest::newRow("S4 daily") << SlipSql::bulkCount("KTM", "WKLY", false)
            << "SELECT count(*) from circ_agdetails inner join circ_agmaster on "
               "circ_agmaster.agent_slno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM' and "
               "circ_agmaster.unit_code='KTM' inner join circ_edition on edition_code=agent_edition_code and "
               "edition_master_edition='KTM' and edition_product_code='DLY' and agent_product_code='WKLY'  inner join "
               "circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code and circ_droppingpoint.unit_code='KTM'"
               "and drop_product_code='DLY' Inner join circ_ag_copy on "
               "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM' and "
               "circ_ag_copy.agent_product_code='WKLY' where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 "
               "and agent_slip=0 and   agent_use_flag=0  group by circ_agdetails.agent_code order by "
               "drop_priority,circ_agdetails.agent_code";

        // kAgentHead ends just after unit_code=', so each expected agent read continues with the
        // unit and its closing quote.
        QTest::newRow("S5 user type") << SlipSql::bulkAgents("KTM", "DLY", true)
            << kAgentHead + "KTM' inner join circ_edition on edition_code=agent_edition_code and "
               "edition_master_edition='KTM' and edition_product_code='DLY' and agent_product_code='DLY'  inner join "
               "circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code and circ_droppingpoint.unit_code='KTM'"
               "and drop_product_code='DLY' Inner join circ_ag_copy on "
               "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM'and "
               "circ_ag_copy.agent_product_code='DLY' where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 "
               "and agent_slip=0   group by agent_code order by drop_priority,agent_code";
        // Own-product agent read: circ_agmaster is also limited to the unit, and the read groups
        // by agent_code.
        QTest::newRow("S5 own product") << SlipSql::bulkAgents("KTM", "FSH", false)
            << kAgentHead + "KTM' and circ_agmaster.unit_code='KTM'inner join circ_edition on "
               "edition_code=agent_edition_code and edition_master_edition='KTM' and edition_product_code='FSH' and "
               "agent_product_code='FSH'  inner join circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code "
               "and circ_droppingpoint.unit_code='KTM'and drop_product_code='FSH' Inner join circ_ag_copy on "
               "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM' and "
               "circ_ag_copy.agent_product_code='FSH' where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 "
               "and agent_slip=0 and   agent_use_flag=0  group by agent_code order by drop_priority,agent_code";
        // WKY agent read in the daily form, matching the forms() row where WKY reads agents with
        // Daily: editions and drops of DLY, copies of WKY.
        QTest::newRow("S5 daily") << SlipSql::bulkAgents("KTM", "WKY", false)
            << kAgentHead + "KTM' and circ_agmaster.unit_code='KTM'inner join circ_edition on "
               "edition_code=agent_edition_code and edition_master_edition='KTM' and edition_product_code='DLY' and "
               "agent_product_code='WKY'  inner join circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code "
               "and circ_droppingpoint.unit_code='KTM'and drop_product_code='DLY' Inner join circ_ag_copy on "
               "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM' and "
               "circ_ag_copy.agent_product_code='WKY' where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 "
               "and agent_slip=0 and   agent_use_flag=0  group by agent_code order by drop_priority,agent_code";

        // The copy-type list is inserted as given between the brackets, so the caller must pass it
        // already quoted, as quotedList produces.
        QTest::newRow("S6") << SlipSql::qualifyingCopies("101", "DLY", "AG001", "'CP00000001','CP00000005'")
            << "Select sum(agent_current_copy) from circ_ag_copy where agent_serialno='101' and  "
               "agent_product_code='DLY' and agent_code='AG001' and agent_copy_type in ('CP00000001','CP00000005')";
        // The individual form reads one row's copies for a single fixed copy type, and the agent
        // code is escaped: AG'1 becomes AG''1.
        QTest::newRow("S6 individual") << SlipSql::individualQualifyingCopies("101", "DLY", "AG'1")
            << "Select agent_current_copy from circ_ag_copy where agent_serialno='101' and  agent_product_code='DLY' "
               "and agent_code='AG''1' and agent_copy_type='CP00000001'";

        // Codes are each quoted, escaped and joined by commas with no spaces.
        QTest::newRow("list") << SlipSql::quotedList(kList) << "'AG1','O''K'";
        // One code gives no trailing comma.
        QTest::newRow("one-code list") << SlipSql::quotedList({"AG1"}) << "'AG1'";
        // An empty list gives an empty string, not ''.
        QTest::newRow("empty list") << SlipSql::quotedList({}) << "";
        // A grouped count returns one row per group; wrapping it in a subquery named counted turns
        // that into a single row holding the number of groups.
        QTest::newRow("count as one row") << SlipSql::countOf("SELECT count(*) from x group by y")
                                          << "select count(*) from (SELECT count(*) from x group by y) as counted";
        // The lock name joins a fixed prefix, the unit and the product with colons, and the second
        // argument is the wait in seconds passed to get_lock.
        QTest::newRow("run lock") << SlipSql::takeRunLock(SlipSql::runLockName("KTM", "DLY"), 30)
                                  << "select get_lock('orvanta-slips:KTM:DLY',30)";
        // Extra expressions are appended as further columns of the same select, so the lock and
        // these values come back in one round trip; slnoColumnType reads circ_slip.slno's type
        // from information_schema.
        QTest::newRow("run lock with what is read beside it")
            << SlipSql::takeRunLock("orvanta-slips:KTM:DLY", 0, {SlipSql::slnoColumnType(), "(select 1)"})
            << "select get_lock('orvanta-slips:KTM:DLY',0),(select column_type from information_schema.columns "
               "where table_schema=database() and table_name='circ_slip' and column_name='slno'),(select 1)";
        // With history, the new entry token|user|time; is inserted and, on a duplicate key,
        // prepended to run_history and cut to its first 1000 characters, so the newest entries
        // survive.
        QTest::newRow("mark, with history") << SlipSql::markRun("KTM", "D'Y", 7, "2026/12/13 08:00:00", "ab", true)
            << "insert into circ_slip_run (unit_code,product_code,run_by,run_at,run_token,run_history) values "
               "('KTM','D''Y',7,'2026/12/13 08:00:00','ab','ab|7|2026/12/13 08:00:00;') on duplicate key update "
               "run_history=left(concat('ab|7|2026/12/13 08:00:00;',run_history),1000),run_by=7,"
               "run_at='2026/12/13 08:00:00',run_token='ab'";
        // Without history the run_history column is named nowhere, so this form also works where
        // that column is absent.
        QTest::newRow("mark, without history")
            << SlipSql::markRun("KTM", "D'Y", 7, "2026/12/13 08:00:00", "ab", false)
            << "insert into circ_slip_run (unit_code,product_code,run_by,run_at,run_token) values ('KTM','D''Y',7,"
               "'2026/12/13 08:00:00','ab') on duplicate key update run_by=7,run_at='2026/12/13 08:00:00',"
               "run_token='ab'";
        // The read mirrors markRun: run_history is selected only when the flag is set.
        QTest::newRow("mark read, with history") << SlipSql::runMark("KTM", "DLY", true)
            << "select run_token,run_by,run_at,run_history from circ_slip_run where unit_code='KTM' and "
               "product_code='DLY'";
        QTest::newRow("mark read, without history") << SlipSql::runMark("KTM", "DLY", false)
            << "select run_token,run_by,run_at from circ_slip_run where unit_code='KTM' and product_code='DLY'";
        // Codes are folded to upper case and trailing spaces dropped before building the name, so
        // ktm and Dly with spaces give the same lock as KTM and DLY.
        QTest::newRow("run lock, codes as the server compares them")
            << SlipSql::runLockName("ktm", "Dly  ") << SlipSql::runLockName("KTM", "DLY");
        // Two 40-character codes still give a 54-character name, so long codes are shortened
        // before they reach the lock name.
        QTest::newRow("run lock, long codes within 64 characters")
            << QString::number(SlipSql::runLockName(QString(40, u'U'), QString(40, u'P')).size()) << "54";
        // Release uses do, which runs release_lock without returning a result set; the quote in
        // the unit is doubled inside the name.
        QTest::newRow("run lock, quoted") << SlipSql::releaseRunLock(SlipSql::runLockName("K'M", "DLY"))
                                          << "do release_lock('orvanta-slips:K''M:DLY')";

        // Individual forms drop the agent_slip=0 condition and add an agent_code in (...) list;
        // WKY here counts with its own product in editions and drops.
        QTest::newRow("individual S4 own product") << SlipSql::individualCount("KTM", "WKY", false, kList)
            << "SELECT count(*) from circ_agdetails inner join circ_agmaster on "
               "circ_agmaster.agent_slno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM' and "
               "circ_agmaster.unit_code='KTM' inner join circ_edition on edition_code=agent_edition_code and "
               "edition_master_edition='KTM' and edition_product_code='WKY' and agent_product_code='WKY'  inner join "
               "circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code and circ_droppingpoint.unit_code='KTM'"
               "and drop_product_code='WKY' Inner join circ_ag_copy on "
               "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM' and "
               "circ_ag_copy.agent_product_code='WKY' where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 "
               "and    agent_use_flag=0 and circ_agdetails.agent_code in ('AG1','O''K') group by "
               "circ_agdetails.agent_code order by drop_priority,circ_agdetails.agent_code";
        // WKLY individual count: daily editions and drops, with the quoted code list added.
        QTest::newRow("individual S4 daily") << SlipSql::individualCount("KTM", "WKLY", false, kList)
            << "SELECT count(*) from circ_agdetails inner join circ_agmaster on "
               "circ_agmaster.agent_slno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM' and "
               "circ_agmaster.unit_code='KTM' inner join circ_edition on edition_code=agent_edition_code and "
               "edition_master_edition='KTM' and edition_product_code='DLY' and agent_product_code='WKLY'  inner join "
               "circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code and circ_droppingpoint.unit_code='KTM'"
               "and drop_product_code='DLY' Inner join circ_ag_copy on "
               "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM' and "
               "circ_ag_copy.agent_product_code='WKLY' where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 "
               "and   agent_use_flag=0 and circ_agdetails.agent_code in ('AG1','O''K') group by "
               "circ_agdetails.agent_code order by drop_priority,circ_agdetails.agent_code";
        // The user type forms keep their own conditions and gain the list.
        QTest::newRow("individual S4 user type") << SlipSql::individualCount("KTM", "DLY", true, kList)
            << "SELECT count(*) as totcount from circ_agdetails inner join circ_agmaster on "
               "circ_agmaster.agent_slno=circ_agdetails.agent_serialno inner join circ_edition on "
               "edition_code=agent_edition_code and edition_master_edition='KTM' and edition_product_code='DLY' and "
               "agent_product_code='DLY'  inner join circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code "
               "and circ_droppingpoint.unit_code='KTM'and drop_product_code='DLY' Inner Join circ_ag_copy on "
               "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and circ_ag_copy.agent_current_copy >0 and "
               "agent_disabled=0 and circ_agdetails.agent_code in ('AG1','O''K')  group by circ_ag_copy.agent_code "
               "order by drop_priority,circ_ag_copy.agent_code";

        // Individual agent read in the own-product form, grouped by agent_code like the bulk read.
        QTest::newRow("individual S5 own product") << SlipSql::individualAgents("KTM", "DLY", false, kList)
            << kAgentHead + "KTM' and circ_agmaster.unit_code='KTM'inner join circ_edition on "
               "edition_code=agent_edition_code and edition_master_edition='KTM' and edition_product_code='DLY' and "
               "agent_product_code='DLY'  inner join circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code "
               "and circ_droppingpoint.unit_code='KTM'and drop_product_code='DLY' Inner join circ_ag_copy on "
               "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM' and "
               "circ_ag_copy.agent_product_code='DLY' where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 "
               "and    agent_use_flag=0 and circ_agdetails.agent_code in ('AG1','O''K') group by agent_code order by "
               "drop_priority,agent_code";
        // WKY individual agent read uses the daily form, as forms() expects for individual agents.
        QTest::newRow("individual S5 daily") << SlipSql::individualAgents("KTM", "WKY", false, kList)
            << kAgentHead + "KTM' and circ_agmaster.unit_code='KTM'inner join circ_edition on "
               "edition_code=agent_edition_code and edition_master_edition='KTM' and edition_product_code='DLY' and "
               "agent_product_code='WKY'  inner join circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code "
               "and circ_droppingpoint.unit_code='KTM'and drop_product_code='DLY' Inner join circ_ag_copy on "
               "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM' and "
               "circ_ag_copy.agent_product_code='WKY' where circ_ag_copy.agent_current_copy>0 and agent_disabled=0 "
               "and   agent_use_flag=0 and circ_agdetails.agent_code in ('AG1','O''K') group by agent_code order by "
               "drop_priority,agent_code";
        // The user-type agent read keeps its missing agmaster unit condition and agent_use_flag
        // test and gains only the code list.
        QTest::newRow("individual S5 user type") << SlipSql::individualAgents("KTM", "DLY", true, kList)
            << kAgentHead + "KTM' inner join circ_edition on edition_code=agent_edition_code and "
               "edition_master_edition='KTM' and edition_product_code='DLY' and agent_product_code='DLY'  inner join "
               "circ_droppingpoint on drop_code=circ_agdetails.agent_drop_code and circ_droppingpoint.unit_code='KTM'"
               "and drop_product_code='DLY' Inner join circ_ag_copy on "
               "circ_ag_copy.agent_serialno=circ_agdetails.agent_serialno and circ_agdetails.unit_code='KTM'and "
               "circ_ag_copy.agent_product_code='DLY' where circ_ag_copy.agent_current_copy>0 and agent_disabled=0   "
               "and circ_agdetails.agent_code in ('AG1','O''K') group by agent_code order by drop_priority,agent_code";
    }
    // Exact comparison: any difference in spacing or case between builder and expected text fails
    // the row.
    void texts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // Checks escaping inside a full agent read rather than one isolated builder.
    void valuesAreQuoted()
    {
        // The unit holds a quote and the product a backslash, so both escaping rules are exercised
        // at once.
        const QString sql = SlipSql::bulkAgents("K'T", "D\\Y", false);
        QVERIFY(sql.contains("circ_agdetails.unit_code='K''T'"));
        QVERIFY(sql.contains("agent_product_code='D\\\\Y'"));
        // The unescaped value followed by a closing quote must appear nowhere, so no clause takes
        // the unit as given.
        QVERIFY(!sql.contains("K'T'"));
    }
};

// Runs the tests with a QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestSlipStatements)
#include "test_slip_statements.moc"
