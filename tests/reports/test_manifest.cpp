#include "support/ReportTestSupport.h"
#include "support/TestDb.h"

#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "reports/ManifestCsv.h"
#include "reports/ManifestLayout.h"
#include "reports/PrintRoutines.h"
#include "reports/ReportRenderer.h"

#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using ReportTest::slipInput;

namespace {

PrintOutcome manifest(const QString &product, const QString &unit = QStringLiteral("KTM"))
{
    SlipPrintInput in = slipInput(product, QString());
    in.unitCode = unit;
    return printManifestClicked(DbConnection::main(), in);
}

// The lines as "vehicle|drop|agents|bundles|copies", vehicle empty for the
// lines under "No vehicle".
QStringList lines(const ReportRecords &rec)
{
    QStringList out;
    for (int r = 0; r < rec.rowCount(); ++r) {
        const bool vehicle = rec.number(r, ManifestField::VehicleFound) != 0;
        out << QStringList{vehicle ? rec.text(r, ManifestField::VehicleCode) : QString(),
                           rec.text(r, ManifestField::DropCode), rec.text(r, ManifestField::Agents),
                           rec.text(r, ManifestField::Bundles), rec.text(r, ManifestField::Copies)}
                   .join(u'|');
    }
    return out;
}

// A CSV line split at its commas, quotes taken off (RFC 4180).
QStringList csvFields(const QString &line)
{
    QStringList fields{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted && c == u'"' && i + 1 < line.size() && line.at(i + 1) == u'"')
            fields.last() += c, ++i;
        else if (c == u'"')
            quoted = !quoted;
        else if (c == u',' && !quoted)
            fields << QString();
        else
            fields.last() += c;
    }
    return fields;
}

} // namespace

// The dispatch manifest: what it counts, the CSV and the printed pages.
class TestManifest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SetShortDateFormat();
        QVERIFY(TestDb::prepare({QStringLiteral("base.sql"), QStringLiteral("manifest.sql")}));
        QVERIFY(m_dir.isValid());
    }

    // Vehicle code order, then drop priority and drop code; the rows of a
    // missing vehicle or dropping point last under "No vehicle"; a dropping
    // point is the product's own, else the daily one of the same code.
    void linesInOrder_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("daily") << "KTM" << "DLY"
                               << QStringList{"V01|D02|2|4|138", "V01|D01|2|3|100", "V02|D03|1|1|40", "V02|D06|1|2|50",
                                              "V03|R1|2|2|14",   "V03|R2|1|1|6",    "V03|R3|1|1|7",  "V03|R4|1|1|8",
                                              "||1|1|4",         "|D09|1|2|18",     "|D04|1|1|12"};
        QTest::newRow("weekly on the daily dropping points") << "KTM" << "WKLY" << QStringList{"V01|D01|1|1|7"};
        QTest::newRow("flash on its own dropping point") << "KTM" << "FSH" << QStringList{"V11|D01|2|2|8.5"};
        QTest::newRow("another unit, vehicle in neither") << "EKM" << "DLY" << QStringList{"|D01|1|1|99"};
    }
    void linesInOrder()
    {
        QFETCH(QString, unit);
        QFETCH(QString, product);
        QFETCH(QStringList, expected);
        const PrintOutcome out = manifest(product, unit);
        QCOMPARE(out.status, PrintStatus::Ready);
        QCOMPARE(lines(out.report->records()), expected);
    }

    // Every bundle row counted once: the lines, the layout's grand total and
    // the CSV's columns add up to the set's own sums.
    void sumsEqualTheSet_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("product");
        for (const char *p : {"DLY", "WKLY", "FSH"})
            QTest::addRow("KTM %s", p) << "KTM" << p;
        QTest::newRow("EKM DLY") << "EKM" << "DLY";
    }
    void sumsEqualTheSet()
    {
        QFETCH(QString, unit);
        QFETCH(QString, product);
        const QList<QStringList> set = TestDb::rows(
            QStringLiteral("select count(distinct agent_code), count(*), sum(agent_current_copies), "
                           "count(distinct coalesce(agent_drop_code, '')) from circulation1213.circ_slip "
                           "where unit_code='%1' and product_code='%2'")
                .arg(unit, product));
        const PrintOutcome out = manifest(product, unit);
        QCOMPARE(out.status, PrintStatus::Ready);

        const QStringList csv = QString::fromUtf8(ManifestCsv::text(out.report->records())).split(u'\n');
        QCOMPARE(csv.first(), QString(ManifestCsv::kHeader));
        QCOMPARE(csv.last(), QString()); // the last line ends too
        qint64 agents = 0, bundles = 0;
        double copies = 0;
        for (const QString &line : csv.mid(1, csv.size() - 2)) {
            const QStringList f = csvFields(line);
            QCOMPARE(f.size(), 8);
            agents += f[5].toLongLong();
            bundles += f[6].toLongLong();
            copies += f[7].toDouble();
        }
        QCOMPARE(QString::number(agents), set[0][0]);
        QCOMPARE(QString::number(bundles), set[0][1]);
        QCOMPARE(copies, set[0][2].toDouble());
        QCOMPARE(QString::number(csv.size() - 2), set[0][3]);

        const auto &layout = static_cast<const ManifestLayout &>(*out.report);
        const ManifestLayout::Totals t = layout.grandTotal();
        QCOMPARE(QString::number(t.agents), set[0][0]);
        QCOMPARE(QString::number(t.bundles), set[0][1]);
        QCOMPARE(t.copies, set[0][2].toDouble());
        QCOMPARE(QString::number(t.dropPoints), set[0][3]);
    }

    // The CSV as a spreadsheet reads it: quoted where needed, the English
    // name else the Malayalam one, empty vehicle fields under "No vehicle".
    void csvText()
    {
        const PrintOutcome out = manifest(QStringLiteral("DLY"));
        QCOMPARE(out.status, PrintStatus::Ready);
        const QStringList csv = QString::fromUtf8(ManifestCsv::text(out.report->records())).split(u'\n');
        QCOMPARE(csv.mid(0, 5),
                 (QStringList{"vehicle_code,vehicle_name,drop_code,dropping_point,route,agents,bundles,copies",
                              "V01,Kottayam Town Van,D02,Nagampadam,E01,2,4,138",
                              "V01,Kottayam Town Van,D01,Kodimatha,E01,2,3,100",
                              "V02,\"Pala Jeep, \"\"Night\"\"\",D03,Pala,E02,1,1,40",
                              "V02,\"Pala Jeep, \"\"Night\"\"\",D06,ഭരണങ്ങാനം,E02,1,2,50"}));
        QCOMPARE(csv.mid(9),
                 (QStringList{",,,,,1,1,4", ",,D09,,,1,2,18", ",,D04,Lost Van Stop,E01,1,1,12", ""}));
    }

    void noSlipsNoManifest()
    {
        const PrintOutcome out = manifest(QStringLiteral("MS10"));
        QCOMPARE(out.status, PrintStatus::NoRecords);
        QCOMPARE(out.message, QString("No records found"));
        QCOMPARE(out.caption, QString("Slip Options"));
        QVERIFY(!out.report);
    }

    // The printed pages: the head of every page, each vehicle's section with
    // its subtotal, the grand total, the summary on a page of its own, and
    // the long Malayalam name wrapped onto a second line rather than cut.
    void printedPages()
    {
        const PrintOutcome out = manifest(QStringLiteral("DLY"));
        QCOMPARE(out.status, PrintStatus::Ready);
        QCOMPARE(out.report->title(), QString("Manifest DLY 2026-12-07"));
        const QString file = m_dir.filePath("manifest.pdf");
        QString error;
        QVERIFY2(ReportRenderer::exportPdf(*out.report, file, &error), qPrintable(error));
        const int pages = ReportTest::pdfPages(file);
        QCOMPARE(pages, out.report->pageCount());
        QCOMPARE(pages, 2);
        const QList<ReportTest::PdfWord> words = ReportTest::pdfWords(file);
        const auto on = [&](int page) {
            QStringList text;
            for (const auto &w : words)
                if (w.page == page)
                    text << w.text;
            return text.join(u' ');
        };
        for (int page = 1; page <= pages; ++page) {
            const QString text = on(page);
            for (const QString &head : {QString("DISPATCH MANIFEST"), QString("07-Dec-2026"), QString("KTM"),
                                        QString("DLY"), QString("Page %1 of %2").arg(page).arg(pages)})
                QVERIFY2(text.contains(head), qPrintable(head + " not on page " + QString::number(page)));
        }
        const QString first = on(1);
        for (const char *t : {"Kottayam Town Van", "Ring Road Lorry", "No vehicle", "RETURNS", "V01 TOTAL, 2 DROPPING POINTS",
                              "NO VEHICLE TOTAL, 3 DROPPING POINTS", "Vehicle V99 not found", "Dropping point not found", "No dropping point",
                              "Grand total: 11 dropping points, 3 vehicles", "14 19 397"})
            QVERIFY2(first.contains(QString::fromUtf8(t)), qPrintable(QString::fromUtf8(t) + " not in " + first));
        QVERIFY(!first.contains("Summary of vehicles"));
        QVERIFY(!first.contains(QChar(0x2026)));
        const QString summary = on(2);
        for (const char *t : {"Summary of vehicles", "POINTS", "V01 Kottayam Town Van 2 4 7 238",
                              "V03 Ring Road Lorry 4 5 5 35", "No vehicle 3 3 4 34", "Total, 3 vehicles", "11 14 19 397"})
            QVERIFY2(summary.contains(QString::fromUtf8(t)), qPrintable(QString::fromUtf8(t) + " not in " + summary));

        // The long name: wrapped in the name column, its last word on a line
        // below its first.
        qreal firstWordY = -1, lastWordY = -1;
        for (const auto &w : words) {
            if (w.text == QString::fromUtf8("പഴയ") && firstWordY < 0)
                firstWordY = w.y;
            if (w.text == QString::fromUtf8("ജംഗ്ഷൻ"))
                lastWordY = w.y;
        }
        QVERIFY2(firstWordY > 0 && lastWordY > firstWordY + 5,
                 qPrintable(QString("first word at %1, last at %2").arg(firstWordY).arg(lastWordY)));
    }

    // The grand total never stands alone under the column heads: it goes
    // onto the page of the last section's last lines and subtotal, whatever
    // the count of lines that fills the page.
    void grandTotalKeepsCompany_data()
    {
        QTest::addColumn<QString>("malayalam"); // each dropping point's Malayalam name
        QTest::newRow("one-line names") << QString::fromUtf8("പാലാ");
        QTest::newRow("two-line names") << QString::fromUtf8("പഴയ ബസ് സ്റ്റാൻഡ് കിഴക്കേ കവാടം മുനിസിപ്പൽ ജംഗ്ഷൻ");
    }
    void grandTotalKeepsCompany()
    {
        QFETCH(QString, malayalam);
        const auto build = [&malayalam](int drops) {
            std::shared_ptr<ReportLayout> l = ReportLayout::create("flamanifest");
            for (int i = 0; i < drops; ++i)
                l->appendRow({"V01", "Kottayam Town Van", QString("D%1").arg(i, 3, 10, QChar('0')), malayalam,
                              "Pala", "R1", "Pala Rural", "V01", 1, 1, 2, 3, 30});
            l->setText("TxtSlipDate", "07-Dec-2026");
            l->setText("TxtUnit", "KTM");
            l->setText("TxtProduct", "DLY");
            return l;
        };
        // The first count whose lines no longer fit one page (the summary
        // has a page of its own).
        int spill = 0;
        for (int n = 2; n < 100 && !spill; ++n)
            if (build(n)->pageCount() > 2)
                spill = n;
        QVERIFY(spill > 3);
        for (int n = spill - 3; n <= spill + 1; ++n) {
            const std::shared_ptr<ReportLayout> report = build(n);
            const QString file = m_dir.filePath(QString("total%1.pdf").arg(n));
            QVERIFY(ReportRenderer::exportPdf(*report, file));
            const QList<ReportTest::PdfWord> words = ReportTest::pdfWords(file);
            int totalPage = 0;
            for (const auto &w : words)
                if (w.text == "Grand")
                    totalPage = w.page;
            QStringList onPage;
            for (const auto &w : words)
                if (w.page == totalPage)
                    onPage << w.text;
            const QString last = QString("D%1").arg(n - 1, 3, 10, QChar('0'));
            QVERIFY2(totalPage > 0 && onPage.contains(last) && onPage.contains("TOTAL,"),
                     qPrintable(QString("%1 lines: page %2 holds %3").arg(n).arg(totalPage).arg(onPage.join(' '))));
        }
    }

    // A vehicle's heading stays with its first rows: never alone at the foot
    // of a page with its first row on the next under "(continued)", however
    // the sections fall.
    void headingKeepsItsFirstRows_data()
    {
        QTest::addColumn<int>("dropsPerVehicle");
        QTest::newRow("one dropping point each") << 1;
        QTest::newRow("two each") << 2;
        QTest::newRow("three each") << 3;
    }
    void headingKeepsItsFirstRows()
    {
        QFETCH(int, dropsPerVehicle);
        // A first vehicle of 0 to 14 dropping points moves where every later
        // section falls on its page.
        for (int lead = 0; lead < 15; ++lead) {
            std::shared_ptr<ReportLayout> report = ReportLayout::create("flamanifest");
            for (int v = 1; v <= 30; ++v)
                for (int d = 0; d < (v == 1 ? lead + 1 : dropsPerVehicle); ++d)
                    report->appendRow({QString("V%1").arg(v, 2, 10, QChar('0')),
                                       QString("Lorry%1").arg(v, 2, 10, QChar('0')),
                                       QString("D%1x%2").arg(v, 2, 10, QChar('0')).arg(d), QString::fromUtf8("പാലാ"),
                                       "Pala", "R1", "Pala Rural", QString("V%1").arg(v, 2, 10, QChar('0')), 1, 1, 2,
                                       3, 30});
            report->setText("TxtSlipDate", "07-Dec-2026");
            report->setText("TxtUnit", "KTM");
            report->setText("TxtProduct", "DLY");
            const QString file = m_dir.filePath(QString("headings%1-%2.pdf").arg(dropsPerVehicle).arg(lead));
            QVERIFY(ReportRenderer::exportPdf(*report, file));
            QMap<QString, int> headingPage, firstRowPage;
            for (const ReportTest::PdfWord &w : ReportTest::pdfWords(file)) {
                if (w.text.startsWith("Lorry") && !headingPage.contains(w.text))
                    headingPage[w.text] = w.page;
                if (w.text.startsWith('D') && w.text.endsWith("x0") && !firstRowPage.contains(w.text))
                    firstRowPage[w.text] = w.page;
            }
            QCOMPARE(headingPage.size(), 30);
            for (int v = 1; v <= 30; ++v) {
                const QString n = QString("%1").arg(v, 2, 10, QChar('0'));
                QVERIFY2(headingPage.value("Lorry" + n) == firstRowPage.value("D" + n + "x0"),
                         qPrintable(QString("lead %1, vehicle %2: heading on page %3, first row on page %4")
                                        .arg(lead)
                                        .arg(n)
                                        .arg(headingPage.value("Lorry" + n))
                                        .arg(firstRowPage.value("D" + n + "x0"))));
            }
        }
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestManifest)
#include "test_manifest.moc"
