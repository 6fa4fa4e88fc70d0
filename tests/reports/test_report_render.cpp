#include "support/ReportTestSupport.h"
#include "support/TestDb.h"

#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "reports/PrintRoutines.h"
#include "reports/ReportError.h"
#include "reports/ReportLayout.h"
#include "reports/ReportRenderer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using ReportTest::pdfPages;
using ReportTest::slipInput;

namespace {

QString pdfText(const QString &file)
{
    return ReportTest::pdfText(file, true);
}


// Collapses runs of blanks, as pdftotext spaces columns freely.
QString squeezed(const QString &s)
{
    return s.simplified();
}

} // namespace

class TestReportRender : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SetShortDateFormat();
        QVERIFY(TestDb::prepare({QStringLiteral("base.sql"), QStringLiteral("reports_print.sql")}));
        QVERIFY(m_dir.isValid());
    }

    // Each layout written as a PDF holds its codes, counts, texts and the
    // Malayalam name as stored.
    void pdfOfEachLayout_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("malayalam")
            << "print" << "frmRptDaily"
            << QStringList{"DLY", "Kottayam Town Van", "07-12-26", "A001", "രമണൻ", "A004", "അനിൽ", "3 of 3",
                           "123 copies", "E02"}
            << QStringList{"A003", "John Mathew"};
        QTest::newRow("blank") << "blank" << "frmRptBlankDaily"
                               << QStringList{"07-12-26", "A001", "രമണൻ", "2 of 2", "70 copies", "Kottayam City"}
                               << QStringList{"Kottayam Town Van", "A003"};
        QTest::newRow("english") << "english" << "frmRptDailyEng"
                                 << QStringList{"07-12-26", "A003", "John Mathew", "A009", "Mary O'Brien", "22 copies"}
                                 << QStringList{"A001", "Kottayam Town Van"};
        QTest::newRow("trip") << "trip" << "flaroutewise"
                              << QStringList{"ROUTE-WISE TRIP SHEET", "07-Dec-2026", "V01 Kottayam Town Van",
                                             "A002 കമല", "A001 രമണൻ, കടവ് 2", "A004 അനിൽ, പാലാ 3",
                                             "BUNDLES AT D01 2", "ROUTE E01 TOTAL 3", "ROUTE E02 TOTAL 3",
                                             "Total for the vehicle: 3 agents BUNDLES 6", "Page 1 of 1"}
                              << QStringList{"A003", "A006"};
    }
    void pdfOfEachLayout()
    {
        QFETCH(QString, button);
        QFETCH(QString, layout);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        const SlipPrintInput in = slipInput("DLY", "V01", button == "blank");
        DbConnection &db = DbConnection::main();
        const PrintOutcome out = button == "english" ? printEnglishSlipsClicked(db, in)
                                 : button == "trip"  ? printTripSheetClicked(db, in)
                                                     : printSlipsClicked(db, in);
        QCOMPARE(int(out.status), int(PrintStatus::Ready));
        QCOMPARE(out.report->name(), layout);
        const QString file = m_dir.filePath(layout + ".pdf");
        QString error;
        QVERIFY2(ReportRenderer::exportPdf(*out.report, file, &error), qPrintable(error));
        const QString text = squeezed(pdfText(file));
        for (const QString &e : expected)
            QVERIFY2(text.contains(e), qPrintable(e + " not in: " + text));
        for (const QString &a : absent)
            QVERIFY2(!text.contains(a), qPrintable(a));
    }

    // Eight slips to a page; the page count of the PDF matches the layout's.
    void slipPages()
    {
        auto layout = ReportLayout::create("frmRptDaily");
        for (int i = 0; i < 17; ++i)
            layout->appendRow({QString("A%1").arg(i), "രമണൻ", "x", "y", "E01", 5, 5, 1, 1});
        QCOMPARE(layout->pageCount(), 3);
        const QString file = m_dir.filePath("slips17.pdf");
        QVERIFY(ReportRenderer::exportPdf(*layout, file));
        QCOMPARE(pdfPages(file), 3);
        QVERIFY(squeezed(pdfText(file)).contains("A16"));
    }

    // A long agent name is set smaller rather than cut, so the slip names the
    // agent whole.
    void longNameIsPrintedWhole()
    {
        const QString name = QStringLiteral("Kunnumpurathu News Agencies");
        auto layout = ReportLayout::create("frmRptDailyEng");
        layout->appendRow({QStringLiteral("A1"), name, "Pala", "Pala Junction", "E01", 5, 5, 1, 1});
        const QString file = m_dir.filePath("longname.pdf");
        QVERIFY(ReportRenderer::exportPdf(*layout, file));
        QVERIFY2(squeezed(pdfText(file)).contains(name), qPrintable(pdfText(file)));
    }

    // 500 agents at one dropping point: 37 lines a page under the repeated
    // headings, the totals on the last page.
    void largeTripSheetPages()
    {
        auto layout = ReportLayout::create("flaroutewise");
        for (int i = 0; i < 500; ++i)
            layout->appendRow({QString("A%1").arg(1000 + i), "കമല, പാലാ", "പാലാ", 2, "D01", "പാലാ", "Pala", "V01",
                               "E01", "Van", "Pala Rural", "1"});
        layout->setText("TxtTripDate", "07-Dec-2026");
        const QString file = m_dir.filePath("trip500.pdf");
        QVERIFY(ReportRenderer::exportPdf(*layout, file));
        QCOMPARE(layout->pageCount(), 14);
        QCOMPARE(pdfPages(file), 14);
        const QString text = squeezed(pdfText(file));
        QVERIFY(text.contains("Page 14 of 14"));
        QVERIFY(text.contains("Pala Rural (continued)"));
        QVERIFY(text.contains("Total for the vehicle: 500 agents BUNDLES 1000"));
        QCOMPARE(text.count("A1499"), 1);
    }

    // Routes and dropping points group their lines even when the priorities
    // interleave them; rows keep their order inside a group.
    void tripSheetGroups()
    {
        auto layout = ReportLayout::create("flaroutewise");
        const QList<QStringList> rows = {{"A1", "D1", "R1", "1"}, {"A2", "D2", "R2", "2"}, {"A3", "D3", "R1", "3"},
                                         {"A4", "D2", "R2", "2"}};
        for (const QStringList &r : rows)
            layout->appendRow({r[0], "n", "l", 1, r[1], "m", "d", "V", r[2], "v", "Ed" + r[2], r[3]});
        const QString file = m_dir.filePath("groups.pdf");
        QVERIFY(ReportRenderer::exportPdf(*layout, file));
        const QString text = squeezed(pdfText(file));
        const QStringList order = {"R1", "D1", "A1", "D3", "A3", "ROUTE R1 TOTAL 2", "R2", "D2", "A2", "A4",
                                   "BUNDLES AT D2 2", "ROUTE R2 TOTAL 2", "BUNDLES 4"};
        qsizetype at = text.indexOf("NAME AND PLACE");
        for (const QString &o : order) {
            const qsizetype next = text.indexOf(o, at);
            QVERIFY2(next > at, qPrintable(o));
            at = next;
        }
    }

    void bindingByPosition()
    {
        auto layout = ReportLayout::create("frmRptDailyEng");
        QVERIFY_THROWS_EXCEPTION(ReportError, layout->appendRow({"A1", "x"}));
        layout->appendRow({QString(12, 'C'), QString(120, 'n'), {}, "d", {}, 12.5, QVariant(), 1, 1});
        const ReportRecords &rec = layout->records();
        QCOMPARE(rec.text(0, 0), QString(10, 'C'));
        QCOMPARE(rec.text(0, 1).size(), 100);
        QCOMPARE(rec.text(0, 2), QString());
        QCOMPARE(rec.text(0, 5), QString("12.5"));
        QCOMPARE(rec.text(0, 6), QString("0"));
        auto trip = ReportLayout::create("flaroutewise");
        QVERIFY_THROWS_EXCEPTION(ReportError,
                                 trip->appendRow({"A", "n", "l", 5e9, "D", "m", "d", "V", "R", "v", "E", "1"}));
    }

    void textObjectsOfEachLayout()
    {
        QCOMPARE(ReportLayout::create("frmRptDaily")->textObjects(),
                 (QStringList{"TxtSlipDate", "TxtVehicleName", "TxtProductCode"}));
        QCOMPARE(ReportLayout::create("frmRptBlankDaily")->textObjects(), QStringList{"TxtSlipDate"});
        QCOMPARE(ReportLayout::create("frmRptDailyEng")->textObjects(), QStringList{"TxtSlipDate"});
        QCOMPARE(ReportLayout::create("flaroutewise")->textObjects(), QStringList{"TxtTripDate"});
        QCOMPARE(ReportLayout::create("flaroutewise")->fieldSet().count(), 12);
        QVERIFY_THROWS_EXCEPTION(ReportError, ReportLayout::create("frmRptDailyEng")->setText("TxtVehicleName", "x"));
        QVERIFY(!ReportLayout::create("frmRptWeekly"));
    }

    void unwritablePdfIsReported()
    {
        auto layout = ReportLayout::create("frmRptDaily");
        layout->appendRow({"A1", "n", "l", "d", "r", 1, 1, 1, 1});
        QString error;
        QVERIFY(!ReportRenderer::exportPdf(*layout, "/nonexistent-dir/x.pdf", &error));
        QVERIFY(error.contains("x.pdf"));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestReportRender)
#include "test_report_render.moc"
