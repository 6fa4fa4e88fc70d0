/*
 * Checks the exact SQL text that the slip windows' query builders return for vehicle, agent and
 * amendment lookups. Each case compares the whole statement, so any change in spacing, quoting or
 * clause order fails. Every case uses unit KTM.
 */
#include "support/TestDb.h"

#include "slip/SlipWindowQueries.h"

#include <QTest>

// The slip windows' statements: the system's own text for plain values, every
// value quoted, typed text found as it stands.
class TestSlipWindowQueries : public QObject
{
    Q_OBJECT
private slots:
    void vehicles_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("vehicleProduct");
        QTest::newRow("flash") << "FSH" << "FSH";
        QTest::newRow("daily") << "DLY" << "DLY";
        // A weekly product takes its vehicles from the daily list. The next row shows that the
        // match on FSH is case-sensitive: lower-case fsh also falls back to DLY.
        QTest::newRow("weekly rides with the daily") << "WKLY" << "DLY";
        QTest::newRow("flash in lower case is another product") << "fsh" << "DLY";
    }
    void vehicles()
    {
        QFETCH(QString, product);
        QFETCH(QString, vehicleProduct);
        // The resolved product goes into vehicle_product_code and the unit into unit_code, each
        // inside single quotes.
        QCOMPARE(vehicleLookupQuery("KTM", product),
                 "Select vehicle_code,vehicle_name from circ_vehiclemaster where vehicle_product_code='"
                     + vehicleProduct + "' and unit_code='KTM' Order by vehicle_name");
    }

    void agents_data()
    {
        // Every agent statement starts with this join, limited to enabled agents of product DLY in
        // unit KTM; the double space before "and" belongs to the expected text.
        const QString head = "Select circ_agdetails.agent_code,agent_name,circ_agdetails.agent_serialno,agent_location "
                             "from circ_agmaster inner join circ_agdetails on "
                             "circ_agdetails.agent_serialno=circ_agmaster.agent_slno and "
                             "circ_agdetails.agent_product_code='DLY'  and circ_agdetails.unit_code='KTM' and "
                             "agent_disabled=0";
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // When nothing is typed, no filter clause is added, only the ordering.
        QTest::newRow("empty") << "" << head + " Order by circ_agdetails.agent_code";
        QTest::newRow("letters")
            << "ani"
            << head + " and (circ_agdetails.agent_code like '%ani%' or agent_name like '%ani%') Order by "
                      "circ_agdetails.agent_code";
        // Typed o'b\%_ becomes o''b followed by six backslashes, %, two backslashes and _. The
        // quote is doubled, the backslash, % and _ each get a backslash for LIKE, then every
        // backslash is doubled for the string literal. So the typed backslash ends as four, and %
        // and _ each carry two.
        QTest::newRow("quote, backslash and pattern signs")
            << "o'b\\%_"
            << head + " and (circ_agdetails.agent_code like '%o''b\\\\\\\\\\\\%\\\\_%' or agent_name like "
                      "'%o''b\\\\\\\\\\\\%\\\\_%') Order by circ_agdetails.agent_code";
    }
    void agents()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(agentLookupQuery("KTM", "DLY", typed), expected);
    }

    void amendments()
    {
        // 18:00 on 11 December 2026 selects amendments from later days, or from that day at or
        // after 18:00:00. The date is written as yyyy-MM-dd and the time as HH:mm:ss.
        QCOMPARE(amendmentFetchQuery("KTM", "DLY", QDate(2026, 12, 11), QTime(18, 0)),
                 QString("Select distinct(amendment_agent_code),agent_name,agent_location from amendment Inner Join "
                         "circ_agmaster on amendment_agent_serialno=agent_slno and  circ_agmaster.unit_code='KTM' "
                         "where (amendment_date>'2026-12-11' or (amendment_date='2026-12-11' and "
                         "amendment.created_time>='18:00:00')) and amendment.unit_code='KTM' and "
                         "amendment_product_code='DLY'"));
        // The quote in the unit is doubled and the backslash in the product becomes two, so
        // neither value can close its literal early.
        QVERIFY(amendmentFetchQuery("K'M", "D\\Y", QDate(2026, 1, 2), QTime(0, 0))
                    .contains("amendment.unit_code='K''M' and amendment_product_code='D\\\\Y'"));
    }
};

QTEST_MAIN(TestSlipWindowQueries)
#include "test_slipwindowqueries.moc"
