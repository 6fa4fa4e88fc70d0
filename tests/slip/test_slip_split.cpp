/*
 * Unit tests for the slip helpers that need no database. splitBundles turns an agent's copies into
 * bundles from the bundle size and margin, and agentCopies rounds the copies and adds a bonus
 * copy. SlipNumbering::fromColumnType derives how many rows one set can number from the slno
 * column type, and SlipRecord::insertStatement renders one row as SQL. progressPercentage formats
 * the bar text. Out-of-range inputs must throw RangeError rather than wrap around in 16 bits.
 */
#include "session/Numbers.h"
#include "slip/BundleSplit.h"
#include "slip/SlipEngine.h"
#include "slip/SlipNumbering.h"
#include "slip/SlipRecord.h"

#include <QTest>

namespace {
// "copies/bundle/count" for each bundle, joined by blanks.
QString describe(const QList<Bundle> &bundles)
{
    // Builds one "copies/bundle/count" token per bundle, so a whole split compares as a single
    // string.
    QStringList parts;
    for (const Bundle &b : bundles)
        parts << QStringLiteral("%1/%2/%3").arg(b.currentCopies).arg(b.number).arg(b.count);
    return parts.join(u' ');
}
} // namespace

class TestSlipSplit : public QObject
{
    Q_OBJECT
private slots:
    void split_data()
    {
        // Each row gives the copies, the bundle size, the margin and the expected split.
        QTest::addColumn<int>("copies");
        QTest::addColumn<double>("maxCopies");
        QTest::addColumn<double>("margin");
        QTest::addColumn<QString>("expected");
        // The worked examples: 50 a bundle, margin 10.
        QTest::newRow("5: n 0, one row") << 5 << 50.0 << 10.0 << "5/1/1";
        QTest::newRow("30: n 1") << 30 << 50.0 << 10.0 << "30/1/1";
        // 60 mod 50 = 10, which is not above the margin of 10, so all 60 copies stay in one
        // bundle.
        QTest::newRow("60: remainder equals margin") << 60 << 50.0 << 10.0 << "60/1/1";
        QTest::newRow("61: remainder above margin") << 61 << 50.0 << 10.0 << "50/1/2 11/2/2";
        QTest::newRow("100") << 100 << 50.0 << 10.0 << "50/1/2 50/2/2";
        // 105 mod 50 = 5 is within the margin, so those 5 copies join the second bundle, making
        // 55.
        QTest::newRow("105: rides in the last bundle") << 105 << 50.0 << 10.0 << "50/1/2 55/2/2";
        QTest::newRow("120") << 120 << 50.0 << 10.0 << "50/1/3 50/2/3 20/3/3";
        // Quotient with the value as entered, remainder on 30 mod 12 = 6.
        QTest::newRow("fractional max, small remainder") << 30 << 12.5 << 10.0 << "12.5/1/2 17.5/2/2";
        // 30 mod 12 = 6 is above a margin of 5, so a third bundle takes what is left: 30 - 2 ×
        // 12.5 = 5.
        QTest::newRow("fractional max, remainder above margin") << 30 << 12.5 << 5.0 << "12.5/1/3 12.5/2/3 5/3/3";
        // 13.5 rounds to 14 (half to even): 41 mod 14 = 13, not above 13.
        QTest::newRow("max rounds half to even") << 41 << 13.5 << 13.0 << "13.5/1/3 13.5/2/3 14/3/3";
        // 41 mod 14 = 13 is above 12, so a fourth bundle holds what remains after three bundles of
        // 13.5, that is 0.5.
        QTest::newRow("last bundle keeps the fraction") << 41 << 13.5 << 12.0 << "13.5/1/4 13.5/2/4 13.5/3/4 0.5/4/4";
        QTest::newRow("negative max: one row") << 30 << -50.0 << 10.0 << "30/1/1";
        QTest::newRow("negative max, large copies") << 300 << -50.0 << 10.0 << "300/1/1";
        // 50 mod 50 = 0 is above a margin of -1, so a second, empty bundle is opened.
        QTest::newRow("negative margin opens an empty bundle") << 50 << 50.0 << -1.0 << "50/1/2 0/2/2";
        QTest::newRow("zero copies") << 0 << 50.0 << 10.0 << "0/1/1";
        QTest::newRow("negative copies") << -5 << 50.0 << 10.0 << "-5/1/1";
    }
    void split()
    {
        QFETCH(int, copies);
        QFETCH(double, maxCopies);
        QFETCH(double, margin);
        QFETCH(QString, expected);
        // Copies are narrowed to qint16 before the call, as splitBundles takes a 16-bit count.
        QCOMPARE(describe(splitBundles(qint16(copies), maxCopies, margin)), expected);
    }

    void splitRefusesWhatItCannotHold_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<double>("maxCopies");
        // Each row gives copies and a bundle size that splitBundles must refuse.
        QTest::newRow("max rounds to 0") << 30 << 0.4;
        QTest::newRow("max 0.5 rounds to even 0") << 30 << 0.5;
        // 32000 copies at 0.6 a bundle would need over 50000 bundles, more than a 16-bit count
        // holds.
        QTest::newRow("more bundles than 16 bits") << 32000 << 0.6;
    }
    void splitRefusesWhatItCannotHold()
    {
        QFETCH(int, copies);
        QFETCH(double, maxCopies);
        QVERIFY_THROWS_EXCEPTION(RangeError, splitBundles(qint16(copies), maxCopies, 10.0));
    }

    // Each row gives the agent's copies, the qualifying copies, the threshold and the expected
    // result.
    void copies_data()
    {
        QTest::addColumn<double>("agentCopy");
        QTest::addColumn<int>("qualifying");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<int>("expected");
        // One bonus copy is added when the qualifying copies reach a positive threshold; 25
        // against 25 turns 60 into 61.
        QTest::newRow("at the threshold: bonus") << 60.0 << 25 << 25.0 << 61;
        QTest::newRow("one below: none") << 60.0 << 24 << 25.0 << 60;
        QTest::newRow("far above: one bonus only") << 60.0 << 500 << 25.0 << 61;
        QTest::newRow("threshold 0 never") << 60.0 << 0 << 0.0 << 60;
        QTest::newRow("negative threshold never") << 60.0 << 5 << -3.0 << 60;
        QTest::newRow("fractional threshold") << 60.0 << 25 << 24.5 << 61;
        // The copies are rounded half to even, so 2.5 becomes 2 and 3.5 becomes 4.
        QTest::newRow("half rounds to even, down") << 2.5 << 0 << 0.0 << 2;
        QTest::newRow("half rounds to even, up") << 3.5 << 0 << 0.0 << 4;
        QTest::newRow("16-bit top") << 32767.0 << 0 << 25.0 << 32767;
    }
    void copies()
    {
        QFETCH(double, agentCopy);
        QFETCH(int, qualifying);
        QFETCH(double, threshold);
        QFETCH(int, expected);
        QCOMPARE(int(agentCopies(agentCopy, qint16(qualifying), threshold)), expected);
    }

    void copiesPastSixteenBits()
    {
        QVERIFY_THROWS_EXCEPTION(RangeError, agentCopies(32768.0, 0, 25.0));
        // 32767 with qualifying copies of 30 against a threshold of 25 earns a bonus, and 32768
        // does not fit in 16 bits.
        QVERIFY_THROWS_EXCEPTION(RangeError, agentCopies(32767.0, 30, 25.0)); // the bonus copy overflows
    }

    // How far one set can be numbered, by the type of circ_slip.slno as the
    // catalogue names it: as far as the column holds, at most what the
    // program counts, and the 16-bit rule for a 16-bit column or a type not
    // read.
    void numberingByColumn_data()
    {
        QTest::addColumn<QString>("columnType");
        QTest::addColumn<qint64>("mostRows");
        QTest::addColumn<QString>("limitedBy");
        const QString is = QStringLiteral("the column circ_slip.slno is ");
        // The limit never goes beyond 2147483647, even for bigint, and an unsigned smallint is
        // still held to 32767.
        QTest::newRow("int, MariaDB") << "int(11)" << qint64(2147483647) << is + "an int";
        QTest::newRow("int, MySQL 8") << "int" << qint64(2147483647) << is + "an int";
        QTest::newRow("int unsigned") << "int(10) unsigned" << qint64(2147483647) << is + "an int unsigned";
        QTest::newRow("bigint") << "bigint(20)" << qint64(2147483647) << is + "a bigint";
        QTest::newRow("mediumint") << "mediumint(9)" << qint64(8388607) << is + "a mediumint";
        QTest::newRow("smallint") << "smallint(6)" << qint64(32767) << is + "a smallint";
        QTest::newRow("smallint unsigned") << "smallint(5) unsigned" << qint64(32767) << is + "a smallint unsigned";
        QTest::newRow("tinyint") << "tinyint(4)" << qint64(127) << is + "a tinyint";
        // zerofill is dropped from the type name, but unsigned tinyint keeps its full 255.
        QTest::newRow("tinyint unsigned zerofill") << "tinyint(3) unsigned zerofill" << qint64(255)
                                                   << is + "a tinyint unsigned";
        // decimal(6,2) leaves four integer digits, so 9999 is the largest number.
        QTest::newRow("decimal") << "decimal(6,2)" << qint64(9999) << is + "a decimal(6,2)";
        QTest::newRow("decimal without size") << "decimal" << qint64(2147483647) << is + "a decimal";
        QTest::newRow("varchar") << "varchar(4)" << qint64(9999) << is + "a varchar(4)";
        QTest::newRow("upper case") << "SMALLINT(6)" << qint64(32767) << is + "a smallint";
        QTest::newRow("not read") << "" << qint64(32767)
                                  << "the type of the column circ_slip.slno could not be read";
        QTest::newRow("no number") << "date" << qint64(32767) << is + "a date";
    }
    void numberingByColumn()
    {
        QFETCH(QString, columnType);
        QFETCH(qint64, mostRows);
        QFETCH(QString, limitedBy);
        const SlipNumbering numbering = SlipNumbering::fromColumnType(columnType);
        QCOMPARE(numbering.mostRows, mostRows);
        QCOMPARE(numbering.limitedBy(), limitedBy);
    }

    // Each row gives the language flag, the bundle number, the bundle count and the current copies
    // for one rendered statement.
    void insertStatement_data()
    {
        QTest::addColumn<bool>("malayalam");
        QTest::addColumn<int>("bundle");
        QTest::addColumn<int>("bundles");
        QTest::addColumn<double>("current");
        QTest::addColumn<QString>("expected");
        const QString head = QStringLiteral(
            "Insert into circ_slip (unit_code,product_code,agent_code,agent_name,agent_loc,agent_dropping_point,"
            "agent_route,agent_current_copies,agent_max_copies,agent_current_bundles,agent_max_bundles,created_by,"
            "created_date,created_time,slno,agent_drop_code,agent_mal_slip)values(");
        // Quotes in codes and names are doubled and the backslash is doubled, bundle numbers go in
        // as quoted text, and the language flag becomes 0 or 1.
        QTest::newRow("single, English")
            << false << 1 << 1 << 61.0
            << head + "'KTM','DLY','AG0''1','D''Souza \\\\ Sons','Pala','Jn','R1',61,61,'1','1',7,'2026/12/12','06:05:09',12,'D1',0)";
        // The fractional current copies are written as 12.5, while the maximum stays 61.
        QTest::newRow("second of three, Malayalam, fraction")
            << true << 2 << 3 << 12.5
            << head + "'KTM','DLY','AG0''1','D''Souza \\\\ Sons','Pala','Jn','R1',12.5,61,'2','3',7,'2026/12/12','06:05:09',12,'D1',1)";
    }
    void insertStatement()
    {
        QFETCH(bool, malayalam);
        QFETCH(int, bundle);
        QFETCH(int, bundles);
        QFETCH(double, current);
        QFETCH(QString, expected);
        SlipRecord r;
        r.unitCode = "KTM";
        r.productCode = "DLY";
        r.agentCode = "AG0'1";
        r.agentName = "D'Souza \\ Sons";
        r.agentLoc = "Pala";
        r.agentDroppingPoint = "Jn";
        r.agentRoute = "R1";
        r.currentCopies = current;
        r.maxCopies = 61;
        r.currentBundle = bundle;
        r.maxBundles = bundles;
        r.createdBy = 7;
        r.createdDate = "2026/12/12";
        r.createdTime = "06:05:09";
        r.slno = 12;
        r.agentDropCode = "D1";
        r.malayalam = malayalam;
        QCOMPARE(r.insertStatement(), expected);
    }

    void percentage_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a third") << 1 << 3 << "33 %";
        // 2 of 3 is 66.66, and only the whole part is kept, giving 66 rather than 67.
        QTest::newRow("whole part, not rounded") << 2 << 3 << "66 %";
        QTest::newRow("37") << 37 << 100 << "37 %";
        // Even though the arithmetic is in single precision, the text must read 29 % and not 28 %.
        QTest::newRow("29 of 100 in single precision") << 29 << 100 << "29 %";
        QTest::newRow("all") << 7 << 7 << "100 %";
    }
    void percentage()
    {
        QFETCH(int, value);
        QFETCH(int, maximum);
        QFETCH(QString, expected);
        QCOMPARE(progressPercentage(value, maximum), expected);
    }
};

QTEST_GUILESS_MAIN(TestSlipSplit)
#include "test_slip_split.moc"
