/*
 * Checks how report layouts turn rows into printed pages: the PDF of each layout and its texts,
 * page counts, the order of slips and trip-sheet lines, wrapping, shrinking and cutting of long
 * texts, the font face chosen for each script, and how row values are bound by position. Most
 * tests build a layout with ReportLayout::create, append rows by position, export it with
 * ReportRenderer::exportPdf into m_dir, and read the PDF back through the ReportTest helpers as
 * text, positioned words, fonts or a page count. tripSheetNameFillsItsLines instead records the
 * drawing calls of the first page with PageRecorder. pdfOfEachLayout prints from the fixture that
 * initTestCase loads, so that must run first. Several tests reuse a file name, each export
 * overwriting the last.
 */
#include "support/PageRecorder.h"
#include "support/ReportTestSupport.h"
#include "support/TestDb.h"

#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "reports/PrintRoutines.h"
#include "reports/ReportError.h"
#include "reports/ReportFonts.h"
#include "reports/ReportLayout.h"
#include "reports/ReportRenderer.h"
#include "reports/ReportText.h"

#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>

using ReportTest::pdfPages;
using ReportTest::slipInput;

namespace {

QString pdfText(const QString &file)
{
    // Calls made through this wrapper pass true as the helper's second argument; a few calls below
    // use ReportTest::pdfText directly with one argument.
    return ReportTest::pdfText(file, true);
}


// Collapses runs of blanks, as pdftotext spaces columns freely.
QString squeezed(const QString &s)
{
    // simplified() also trims the ends and turns line breaks into single blanks, so an expectation
    // such as "3 of 3" matches however the extraction spaced or broke the line.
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
        // Every PDF below is written into this directory, so it must have been created.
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
        // The English agent's code and name must not appear on the Malayalam slips.
        QTest::newRow("malayalam")
            << "print" << "frmRptDaily"
            << QStringList{"DLY", "Kottayam Town Van", "07-12-26", "A001", "രമണൻ", "A004", "അനിൽ", "3 of 3",
                           "123 copies", "E02"}
            << QStringList{"A003", "John Mathew"};
        // The blank print sets no vehicle text, and its routes are stored names.
        QTest::newRow("blank") << "blank" << "frmRptBlankDaily"
                               << QStringList{"07-12-26", "A001", "രമണൻ", "2 of 2", "70 copies", "Kottayam City"}
                               << QStringList{"Kottayam Town Van", "A003"};
        QTest::newRow("english") << "english" << "frmRptDailyEng"
                                 << QStringList{"07-12-26", "A003", "John Mathew", "A009", "Mary O'Brien", "22 copies"}
                                 << QStringList{"A001", "Kottayam Town Van"};
        // Totals follow the trip-sheet rows of V01: route E01 has A002's 1 and A001's 2 bundles,
        // which makes 3; E02 has A004's 3; the vehicle has 1+2+3 = 6. A006 is absent because the
        // inner joins drop it.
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
        // Every layout prints DLY on V01; only the blank button marks the input as a blank slip.
        const SlipPrintInput in = slipInput("DLY", "V01", button == "blank");
        DbConnection &db = DbConnection::main();
        const PrintOutcome out = button == "english" ? printEnglishSlipsClicked(db, in)
                                 : button == "trip"  ? printTripSheetClicked(db, in)
                                                     : printSlipsClicked(db, in);
        QCOMPARE(int(out.status), int(PrintStatus::Ready));
        QCOMPARE(out.report->name(), layout);
        const QString file = m_dir.filePath(layout + ".pdf");
        QString error;
        // On failure the renderer's error text becomes the failure message.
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
        // 17 slips at eight a page need three pages: 8, 8 and 1.
        for (int i = 0; i < 17; ++i)
            layout->appendRow({QString("A%1").arg(i), "രമണൻ", "x", "y", "E01", 5, 5, 1, 1});
        QCOMPARE(layout->pageCount(), 3);
        const QString file = m_dir.filePath("slips17.pdf");
        QVERIFY(ReportRenderer::exportPdf(*layout, file));
        QCOMPARE(pdfPages(file), 3);
        // A16, the 17th slip and the only one on the third page, must be printed.
        QVERIFY(squeezed(pdfText(file)).contains("A16"));
    }

    // A long agent name is set smaller rather than cut, so the slip names the
    // agent whole.
    void longNameIsPrintedWhole()
    {
        const QString name = QStringLiteral("Kunnumpurathu News Agencies");
        // The English slip layout is used; the name is given whole and must come back whole.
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
        // Every agent carries 2 bundles, so the vehicle total is 500 × 2 = 1000.
        for (int i = 0; i < 500; ++i)
            layout->appendRow({QString("A%1").arg(1000 + i), "കമല, പാലാ", "പാലാ", 2, "D01", "പാലാ", "Pala", "V01",
                               "E01", "Van", "Pala Rural", "1"});
        layout->setText("TxtTripDate", "07-Dec-2026");
        const QString file = m_dir.filePath("trip500.pdf");
        QVERIFY(ReportRenderer::exportPdf(*layout, file));
        // 37 lines a page give 13 full pages (481 lines) and a 14th with the last 19.
        QCOMPARE(layout->pageCount(), 14);
        QCOMPARE(pdfPages(file), 14);
        const QString text = squeezed(pdfText(file));
        QVERIFY(text.contains("Page 14 of 14"));
        // Once the route band is carried over a page break its heading repeats with "(continued)".
        QVERIFY(text.contains("Pala Rural (continued)"));
        QVERIFY(text.contains("Total for the vehicle: 500 agents BUNDLES 1000"));
        // The last agent's code appears once, so no line is printed twice across a page break.
        QCOMPARE(text.count("A1499"), 1);
    }

    // Lines follow the rows as the print statement orders them (drop
    // priority, then agent code); a route band starts whenever the route
    // changes between consecutive dropping points.
    void tripSheetOrder_data()
    {
        QTest::addColumn<QList<QStringList>>("rows"); // agent, dropping point, route, priority
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("once");       // texts printed exactly once
        // Drop priority orders the rows R1, R2, R1, R2, so each change of route opens a new band
        // with its own total. Every agent has one bundle, so the vehicle total is 4.
        QTest::newRow("routes alternate")
            << QList<QStringList>{{"A1", "D1", "R1", "10"}, {"A2", "D2", "R2", "20"}, {"A3", "D3", "R1", "30"},
                                  {"A4", "D4", "R2", "50"}}
            << QStringList{"ROUTE R1", "D1", "A1", "ROUTE R1 TOTAL 1", "ROUTE R2", "D2", "A2", "ROUTE R2 TOTAL 1",
                           "ROUTE R1", "PRIORITY 30", "A3", "ROUTE R2", "PRIORITY 50", "A4", "BUNDLES 4"}
            << QStringList{"A1", "A2", "A3", "A4"};
        // Two agents at D1 share one dropping-point total of 2 and one route band of 3 bundles.
        QTest::newRow("one route, several drops")
            << QList<QStringList>{{"A1", "D1", "R1", "10"}, {"A5", "D1", "R1", "10"}, {"A2", "D2", "R1", "20"}}
            << QStringList{"ROUTE R1", "D1", "A1", "A5", "BUNDLES AT D1 2", "D2", "A2", "BUNDLES AT D2 1",
                           "ROUTE R1 TOTAL 3"}
            << QStringList{"ROUTE R1 TOTAL", "BUNDLES AT D1"};
        // R1 comes back after one R2 line and is totalled twice, which is why only R2's total is
        // listed as printed once.
        QTest::newRow("a route comes back after one line")
            << QList<QStringList>{{"A1", "D1", "R1", "1"}, {"A2", "D2", "R2", "2"}, {"A3", "D1", "R1", "3"}}
            << QStringList{"A1", "ROUTE R1 TOTAL 1", "A2", "ROUTE R2 TOTAL 1", "A3", "ROUTE R1 TOTAL 1"}
            << QStringList{"ROUTE R2 TOTAL"};
    }
    void tripSheetOrder()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, order);
        QFETCH(QStringList, once);
        auto layout = ReportLayout::create("flaroutewise");
        for (const QStringList &r : rows)
            layout->appendRow({r[0], "n", "l", 1, r[1], "m", "d", "V", r[2], "v", "Ed" + r[2], r[3]});
        const QString file = m_dir.filePath("order.pdf");
        QVERIFY(ReportRenderer::exportPdf(*layout, file));
        const QString text = squeezed(pdfText(file));
        // The search starts at the column heading so texts in the page heading above it cannot
        // satisfy the first expectation.
        qsizetype at = text.indexOf("NAME AND PLACE");
        for (const QString &o : order) {
            // Each text must be found after the last one; a missing text gives -1, which fails the
            // check.
            const qsizetype next = text.indexOf(o, at + 1);
            QVERIFY2(next > at, qPrintable(o + " out of order in: " + text));
            at = next;
        }
        for (const QString &o : once)
            QVERIFY2(text.count(o) == 1, qPrintable(o));
    }

    // Slips fill a page row by row: left, right, then the next row.
    void slipOrderOnPage()
    {
        auto layout = ReportLayout::create("frmRptDailyEng");
        // Eight slips fill exactly one page.
        for (int i = 1; i <= 8; ++i)
            layout->appendRow({QString("CODE%1").arg(i), "n", "l", "d", "r", 5, 5, 1, 1});
        const QString file = m_dir.filePath("slip-order.pdf");
        QVERIFY(ReportRenderer::exportPdf(*layout, file));
        QMap<QString, ReportTest::PdfWord> at;
        // Words are keyed by text; the codes are unique, so none overwrites another.
        for (const ReportTest::PdfWord &w : ReportTest::pdfWords(file))
            at.insert(w.text, w);
        for (int i = 1; i <= 8; ++i) {
            const QString code = QString("CODE%1").arg(i);
            QVERIFY2(at.contains(code), qPrintable(code));
            const ReportTest::PdfWord first = at.value("CODE1");
            const ReportTest::PdfWord w = at.value(code);
            // Example: CODE6 gives column (6-1)%2 = 1 and row (6-1)/2 = 2.
            const int column = (i - 1) % 2, row = (i - 1) / 2;
            // A right-column slip starts more than 100 points to the right of CODE1.
            QCOMPARE(w.x > first.x + 100, column == 1);
            // Rows stand about 200 points apart, so the rounded distance from CODE1 divided by 200
            // gives the row: about 400 points for CODE5, which is row 2.
            QCOMPARE(qRound((w.y - first.y) / 200.0), row);
        }
    }

    // Long names are wrapped onto a second line before they are set smaller,
    // and are never cut.
    void wrappedNames_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("fullSize"); // set at the size of a short name
        const QString english74 =
            "Sree Vadakkekkaraparambil Bhaskaran Pillai Memorial News Agency Kottayam";
        const QString english36 = "Sree Vadakkekkaraparambil Agencies";
        const QString malayalam = "രമണൻ കമല അനിൽ പാലാ കടവ് മലയാളം തറയിൽ വയനാട് കരമന തകഴി";
        // Too long for two full-size lines on a slip, so it is set smaller.
        QTest::newRow("English slip, 74 letters") << "frmRptDailyEng" << english74 << 2 << false;
        // Fits in two lines without shrinking.
        QTest::newRow("English slip, two lines at full size") << "frmRptDailyEng" << english36 << 2 << true;
        QTest::newRow("Malayalam slip, long name") << "frmRptDaily" << malayalam << 2 << false;
        QTest::newRow("blank slip, long name") << "frmRptBlankDaily" << english74 << 2 << false;
        // The trip sheet's wider column keeps even the longest names at full size in two lines.
        QTest::newRow("trip sheet, 74 letters") << "flaroutewise" << english74 << 2 << true;
        QTest::newRow("trip sheet, long Malayalam") << "flaroutewise" << malayalam << 2 << true;
    }
    void wrappedNames()
    {
        QFETCH(QString, layout);
        QFETCH(QString, name);
        QFETCH(int, lines);
        QFETCH(bool, fullSize);
        auto report = ReportLayout::create(layout);
        const bool trip = layout == "flaroutewise";
        // A short name in the same script, for the full size.
        const QString shortWord = name.at(0).unicode() >= 0x0D00 ? "മകൻ" : "Short";
        // The short name comes first so its height serves as the full size, and the long name's
        // words are searched from its position onward.
        for (const QString &n : {shortWord, name}) {
            if (trip)
                report->appendRow({"A1", n, "l", 1, "D1", "m", "d", "V", "R1", "v", "Ed", "1"});
            else
                report->appendRow({"A1", n, "Pala", "d", "r", 5, 5, 1, 1});
        }
        const QString file = m_dir.filePath("wrapped.pdf");
        QVERIFY(ReportRenderer::exportPdf(*report, file));
        // U+2026 is the ellipsis a cut text ends in; its absence shows nothing was cut.
        QVERIFY2(!pdfText(file).contains(QChar(0x2026)), "a name was cut");
        const QList<ReportTest::PdfWord> words = ReportTest::pdfWords(file);
        // Returns the first word with this text whose top lies below the given y, or an empty word
        // if none does.
        auto find = [&words](const QString &text, qreal below) {
            for (const ReportTest::PdfWord &w : words)
                if (w.text == text && w.y > below)
                    return w;
            return ReportTest::PdfWord{};
        };
        const ReportTest::PdfWord shortName = find(shortWord, 0);
        QSet<int> lineTops;
        qreal height = 0;
        // Words are searched from 29 points above the short name's top, so the long name may stand
        // on the same row as the short one.
        qreal after = shortName.y + 1;
        for (const QString &word : name.split(' ')) {
            const ReportTest::PdfWord w = find(word, after - 30);
            QVERIFY2(!w.text.isEmpty(), qPrintable(word + " missing"));
            // Words sharing a rounded top are on one line, so the count of distinct tops is the
            // line count.
            lineTops.insert(qRound(w.y));
            height = std::max(height, w.height);
        }
        QCOMPARE(lineTops.size(), lines);
        // Full size allows half a point of difference from the short name; otherwise the long name
        // must be strictly smaller.
        if (fullSize)
            QVERIFY2(height >= shortName.height - 0.5, qPrintable(QString::number(height)));
        else
            QVERIFY(height < shortName.height);
    }

    // On the trip sheet an agent's name and place take the width the row
    // leaves before the bundle count: up to three lines at their full size,
    // then smaller, and only what still does not fit is cut, with "…", at the
    // end of a full last line. Measured on the row as it is drawn: each
    // line's width against the column's, the text it holds, its pitch.
    void tripSheetNameFillsItsLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("smaller");
        QTest::addColumn<bool>("cut");
        // A one-line name wider than the old column's 284 points must still fit on one line.
        QTest::newRow("past the old column's 284 points: one line")
            << "Kunnumpurathu Agencies and Newspaper Stall, Pala" << 1 << false << false;
        QTest::newRow("place on the third line")
            << QString::fromUtf8("സെന്റ് മേരീസ് ന്യൂസ് ഏജൻസി ആൻഡ് പത്ര വിതരണ കേന്ദ്രം ചങ്ങനാശ്ശേരി, ചങ്ങനാശ്ശേരി "
                                 "മാർക്കറ്റ് റോഡ് പോസ്റ്റ് ഓഫീസ് ജംഗ്ഷന് സമീപം, ചങ്ങനാശ്ശേരി")
            << 3 << false << false;
        QTest::newRow("English, three lines")
            << "Sree Narayana Newspaper Distributors and Stationers Private Limited, Kumaranalloor Post Office "
               "Junction near the Devi Temple, Kottayam District"
            << 3 << false << false;
        // Too long for three full-size lines, so it is set smaller and still fits in three lines,
        // uncut.
        QTest::newRow("more than three lines: set smaller, whole")
            << QString::fromUtf8("ശ്രീ കൃഷ്ണ ന്യൂസ് ഏജൻസി ആൻഡ് ബുക്ക് സ്റ്റാൾ ആൻഡ് സ്റ്റേഷനറി ഷോപ്പ് കുമാരനല്ലൂർ ദേവീ "
                                 "ക്ഷേത്രത്തിന് എതിർവശം ഒന്നാം നില, കുമാരനല്ലൂർ പോസ്റ്റ് ഓഫീസ് ജംഗ്ഷൻ, നാഗമ്പടം "
                                 "പാലത്തിന് സമീപം, കോട്ടയം ജില്ല, കേരളം")
            << 3 << true << false;
        // Even at the smaller size the 300 wide letters overflow, so the text takes four lines and
        // is cut.
        QTest::newRow("the whole field in wide letters: cut at the end of a full line")
            << QString("W").repeated(150) + ", " + QString("M").repeated(150) << 4 << true << true;
    }
    void tripSheetNameFillsItsLines()
    {
        QFETCH(QString, name);
        QFETCH(int, lines);
        QFETCH(bool, smaller);
        QFETCH(bool, cut);
        auto report = ReportLayout::create("flaroutewise");
        // The bundle count 3 is what marks the right end of the name's column.
        report->appendRow({"KT01002", name, "l", 3, "D1", "m", "d", "V", "R1", "v", "Ed", "1"});
        report->setText("TxtTripDate", "07-Dec-2026");
        // Records the drawing calls of page 0; positions are mapped through each item's transform
        // into page coordinates.
        const QList<PageRecorder::Item> items = PageRecorder::record(*report, 0);
        // The row: its code's baseline, and the bundle count the name's
        // column ends 10 points before.
        qreal rowBaseline = -1, columnRight = -1, left = 1e9;
        for (const PageRecorder::Item &i : items) {
            if (i.kind != PageRecorder::Item::Kind::Text)
                continue;
            // The agent code's baseline marks the row.
            if (i.text == "KT01002")
                rowBaseline = i.transform.map(i.at).y();
            // Only the bold "3" is taken, so no other "3" on the page counts as the bundle column;
            // the name's column ends 10 points to its left.
            if (i.text == "3" && i.font.bold())
                columnRight = i.transform.map(i.at).x() - 10;
        }
        // Both marks must have been found before the lines can be measured.
        QVERIFY(rowBaseline > 0 && columnRight > 0);
        // The name's runs, line by line (a line is one baseline); the grey
        // captions of the totals below are smaller than any name.
        QMap<int, QList<PageRecorder::Item>> byLine;
        for (const PageRecorder::Item &i : items) {
            const QPointF at = i.transform.map(i.at);
            // Keeps text runs right of x=100 and left of the column end, from 8 points above to 45
            // points below the code's baseline, and drops the pixel-size 7 captions.
            if (i.kind == PageRecorder::Item::Kind::Text && at.x() > 100 && at.x() < columnRight
                && at.y() > rowBaseline - 8 && at.y() < rowBaseline + 45 && i.font.pixelSize() != 7)
                byLine[qRound(at.y() * 2)] << i;
        }
        QCOMPARE(byLine.size(), lines);
        QString drawn;
        qreal lastRight = 0;
        for (const QList<PageRecorder::Item> &runs : byLine) {
            qreal right = 0;
            QList<PageRecorder::Item> sorted = runs;
            // Runs of one line are joined left to right so the drawn text reads in order.
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto &a, const auto &b) { return a.transform.map(a.at).x() < b.transform.map(b.at).x(); });
            for (const PageRecorder::Item &run : sorted) {
                const QPointF at = run.transform.map(run.at);
                left = std::min(left, at.x());
                right = std::max(right, at.x() + run.width);
                drawn += run.text;
            }
            // Each line must end within half a point of the column's right edge.
            QVERIFY2(right <= columnRight + 0.5,
                     qPrintable(QString("a line ends at %1, the column at %2").arg(right).arg(columnRight)));
            lastRight = right;
        }
        const QList<int> baselines = byLine.keys();
        // The pitch comes from the first two baselines; a single line counts as 15 points, so it
        // never reads as smaller. Example: keys 600 and 626 give 13 points.
        const qreal pitch = baselines.size() > 1 ? (baselines[1] - baselines[0]) / 2.0 : 15;
        // A pitch under 14.5 points is taken as a smaller size.
        QVERIFY2((pitch < 14.5) == smaller, qPrintable(QString("lines %1 apart").arg(pitch)));
        // Blanks are removed from both sides because a blank where the name breaks is not drawn.
        const QString whole = QString(name).remove(' ');
        drawn.remove(' ');
        if (!cut) {
            QCOMPARE(drawn, whole);
            return;
        }
        // The drawn text must end in the ellipsis, with all before it a prefix of the name.
        QVERIFY2(drawn.endsWith(QChar(0x2026)) && whole.startsWith(drawn.chopped(1)), qPrintable(drawn));
        // Cut only where the last line is full.
        QVERIFY2(lastRight >= columnRight - 20,
                 qPrintable(QString("the cut line ends at %1, the column at %2").arg(lastRight).arg(columnRight)));
    }

    // In one print each one-line field of the slips is set at one size: a
    // value that must be smaller to fit sets its neighbours' size too, and a
    // dropping point on two lines stands at the size of its neighbour on one.
    void oneSizePerFieldInAPrint_data()
    {
        QTest::addColumn<int>("field"); // position in fla_slip
        QTest::addColumn<QString>("longValue");
        QTest::addColumn<QString>("shortValue");
        QTest::addColumn<QString>("agentName");
        // Ten W's are too wide for the code field at its normal size.
        QTest::newRow("agent code") << 0 << "WWWWWWWWWW" << "A1" << "Raman";
        QTest::newRow("route") << 4 << "Changanassery Thiruvalla Mallappally Kozhencherry Route" << "Vaikom" << "Raman";
        // Below a name on two lines, where a dropping point has the least room.
        QTest::newRow("dropping point") << 3 << "Kottayam Municipal Bus Stand New Distribution Centre" << "Vaikom"
                                        << "Sree Vadakkekkaraparambil Bhaskaran Pillai Memorial";
    }
    void oneSizePerFieldInAPrint()
    {
        QFETCH(int, field);
        QFETCH(QString, longValue);
        QFETCH(QString, shortValue);
        QFETCH(QString, agentName);
        auto report = ReportLayout::create("frmRptDailyEng");
        // The long value stands between two short ones, so both neighbours must take its size.
        for (const QString &value : {shortValue, longValue, shortValue}) {
            QVariantList row{"A1", agentName, "Pala", "Pala Junction", "E01", 5, 5, 1, 1};
            // field is the position in the row, so only that value changes between the three
            // slips.
            row[field] = value;
            report->appendRow(row);
        }
        const QString file = m_dir.filePath(QString("one size %1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(ReportRenderer::exportPdf(*report, file));
        QList<qreal> heights;
        for (const ReportTest::PdfWord &w : ReportTest::pdfWords(file))
            if (w.text == shortValue.section(' ', 0, 0) || w.text == longValue.section(' ', 0, 0))
                heights << w.height;
        // Exactly three matches, one per slip; any other count means a word was split, repeated or
        // lost.
        QCOMPARE(heights.size(), 3);
        // All three heights must agree to within half a point.
        QVERIFY2(std::abs(heights[0] - heights[1]) < 0.5 && std::abs(heights[1] - heights[2]) < 0.5,
                 qPrintable(QString("%1 %2 %3").arg(heights[0]).arg(heights[1]).arg(heights[2])));
        QVERIFY(!ReportTest::pdfText(file).contains(QChar(0x2026)));
    }

    // Latin letters are set in the Latin face and Malayalam in the Malayalam
    // face, whatever field they stand in.
    void scriptRuns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("runs"); // "L:" Latin, "M:" Malayalam
        // Digits, en dashes and blanks between Latin letters stay in the one Latin run.
        QTest::newRow("vehicle name") << "KL–05–E 1548 Puthuppally" << QStringList{"L:KL–05–E 1548 Puthuppally"};
        // The full stop and blank inside the Malayalam name stay with it; the Latin run starts at
        // the comma.
        QTest::newRow("name and place") << "കെ. പ്രേമചന്ദ്രൻ, Kottayam 2"
                                        << QStringList{"M:കെ. പ്രേമചന്ദ്രൻ", "L:, Kottayam 2"};
        // The blank after the code goes with the Latin run before it.
        QTest::newRow("code before a name") << "KT01 രമണൻ" << QStringList{"L:KT01 ", "M:രമണൻ"};
        // The joiner after the virama belongs to the Malayalam letter it follows.
        QTest::newRow("joiner stays with its letter") << "ന്‍ X" << QStringList{"M:ന്‍", "L: X"};
        // Empty text gives no runs at all.
        QTest::newRow("empty") << "" << QStringList{};
    }
    void scriptRuns()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, runs);
        QStringList got;
        for (const ReportFonts::Run &r : ReportFonts::scriptRuns(text))
            got << (r.malayalam ? "M:" : "L:") + text.mid(r.start, r.length);
        QCOMPARE(got, runs);
    }
    void latinTextInLatinFace_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("malayalamFace");
        QTest::newRow("Malayalam slip, Latin texts") << "frmRptDaily" << "R. Omana" << false;
        QTest::newRow("Malayalam slip, Malayalam name") << "frmRptDaily" << "രമണൻ" << true;
        QTest::newRow("trip sheet, Latin texts") << "flaroutewise" << "R. Omana" << false;
        QTest::newRow("trip sheet, Malayalam name") << "flaroutewise" << "രമണൻ" << true;
    }
    void latinTextInLatinFace()
    {
        QFETCH(QString, layout);
        QFETCH(QString, name);
        QFETCH(bool, malayalamFace);
        auto report = ReportLayout::create(layout);
        if (layout == "flaroutewise") {
            report->appendRow({"A1", name, "Pala", 1, "D1", "Pala Jn", "Pala", "KTV04", "R1", "KL–05–E 1548", "Ed", "1"});
            report->setText("TxtTripDate", "13-Dec-2026");
        } else {
            report->appendRow({"A1", name, "Pala", "Pala Jn", "R1", 5, 5, 1, 1});
            report->setText("TxtVehicleName", "KL–05–E 1548 Puthuppally");
            report->setText("TxtProductCode", "DLY");
        }
        const QString file = m_dir.filePath("faces.pdf");
        QVERIFY(ReportRenderer::exportPdf(*report, file));
        const QStringList fonts = ReportTest::pdfFonts(file);
        // Codes and dates are Latin in every case, so the Latin face is always present.
        QVERIFY2(fonts.filter("NotoSans").size() > 0, qPrintable(fonts.join(',')));
        // The family name's blanks are removed before it is looked for among the PDF's font names.
        // The Malayalam face must appear exactly when the agent's name is Malayalam, so no Latin
        // text draws it in.
        QCOMPARE(fonts.filter(ReportFonts::malayalamFamily().remove(' ')).size() > 0, malayalamFace);
    }

    void bindingByPosition()
    {
        auto layout = ReportLayout::create("frmRptDailyEng");
        // Two values for a nine-field layout are refused.
        QVERIFY_THROWS_EXCEPTION(ReportError, layout->appendRow({"A1", "x"}));
        // Example: 12 C's in the code field become 9 C's and an ellipsis, 10 characters in all;
        // the name is cut to 100 characters.
        layout->appendRow({QString(12, 'C'), QString(120, 'n'), {}, "d", {}, 12.5, QVariant(), 1, 1});
        const ReportRecords &rec = layout->records();
        QCOMPARE(rec.text(0, 0), QString(9, 'C') + QChar(0x2026));
        QCOMPARE(rec.text(0, 1).size(), 100);
        // An empty value shows as an empty string.
        QCOMPARE(rec.text(0, 2), QString());
        QCOMPARE(rec.text(0, 5), QString("12.5"));
        // An empty count shows as "0", while 12.5 keeps its fraction.
        QCOMPARE(rec.text(0, 6), QString("0"));
        auto trip = ReportLayout::create("flaroutewise");
        // A bundle count of five thousand million is refused with ReportError.
        QVERIFY_THROWS_EXCEPTION(ReportError,
                                 trip->appendRow({"A", "n", "l", 5e9, "D", "m", "d", "V", "R", "v", "E", "1"}));
    }

    // The slip's total says "copy" for one and "copies" for any other count.
    void totalCopiesWording_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<QString>("total");
        // "copy" for exactly one; 11 and 21 still take "copies".
        QTest::newRow("one") << 1 << "TOTAL 1 copy";
        QTest::newRow("two") << 2 << "TOTAL 2 copies";
        QTest::newRow("eleven") << 11 << "TOTAL 11 copies";
        QTest::newRow("twenty-one") << 21 << "TOTAL 21 copies";
    }
    void totalCopiesWording()
    {
        QFETCH(int, copies);
        QFETCH(QString, total);
        // Each slip layout is checked; the trip sheet has no copy total.
        for (const QString layout : {"frmRptDaily", "frmRptBlankDaily", "frmRptDailyEng"}) {
            auto report = ReportLayout::create(layout);
            // The count fills both copy positions.
            report->appendRow({"A1", "Raman", "Pala", "Pala Jn", "R1", copies, copies, 1, 1});
            const QString file = m_dir.filePath("total.pdf");
            QVERIFY(ReportRenderer::exportPdf(*report, file));
            const QString text = squeezed(ReportTest::pdfText(file));
            // The total must be followed by a blank or end the text, so only the whole word is
            // accepted.
            QVERIFY2(text.contains(total + " ") || text.endsWith(total), qPrintable(layout + ": " + text));
        }
    }

    // A text longer than its field is cut between letters, never inside one
    // (a Malayalam conjunct or vowel sign, a combining accent, a letter
    // outside the basic plane), and ends in "…" within the field's length.
    void longTextsCutBetweenLetters_data()
    {
        QTest::addColumn<QString>("text");
        // 136 characters; the field's 99th and 100th fall inside a conjunct.
        const QString malayalam = QString("ക").repeated(97) + "ന്ത്ര" + QString("മ").repeated(34);
        // Cutting at 99 characters would split the conjunct, so the cut falls before it.
        QTest::newRow("Malayalam conjunct at the cut") << malayalam;
        // The letter and its vowel sign at positions 99 and 100 must stay together.
        QTest::newRow("vowel sign at the cut") << QString("ക").repeated(98) + "കാ" + QString("ല").repeated(20);
        // The e and its combining accent must stay together.
        QTest::newRow("combining accent at the cut") << QString("a").repeated(98) + "e\u0301" + QString("b").repeated(9);
        // The emoji is two UTF-16 units and one code point; the cut must not separate its halves.
        QTest::newRow("letter outside the basic plane") << QString("x").repeated(98) + "😀" + QString("y").repeated(5);
        // The cut text must not end in a blank before the ellipsis.
        QTest::newRow("blank before the cut") << QString("w").repeated(98) + "  " + QString("z").repeated(5);
    }
    void longTextsCutBetweenLetters()
    {
        QFETCH(QString, text);
        // Lengths here count code points, so the emoji counts once.
        QVERIFY(text.toUcs4().size() > 100);
        auto layout = ReportLayout::create("frmRptDaily");
        layout->appendRow({"A1", text, "l", "d", "r", 1, 1, 1, 1});
        const QString kept = layout->records().text(0, 1);
        QVERIFY2(kept.endsWith(QChar(0x2026)), qPrintable(kept));
        // The ellipsis is included in the 100.
        QVERIFY(kept.toUcs4().size() <= 100);
        const QString head = kept.chopped(1);
        QVERIFY(text.startsWith(head));
        // Something must be kept, and no blank may precede the ellipsis.
        QVERIFY(!head.isEmpty() && !head.back().isSpace());
        QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
        // head.size() is in UTF-16 units, the same units QTextBoundaryFinder uses for its
        // positions.
        letters.setPosition(head.size());
        // The cut must fall on a grapheme boundary of the original text.
        QVERIFY2(letters.isAtBoundary(), qPrintable(QString("cut at %1").arg(head.size())));
        // A text that fits is kept as it is.
        layout->appendRow({"A1", text.left(100), "l", "d", "r", 1, 1, 1, 1});
        // 100 UTF-16 units kept unchanged, with no ellipsis.
        QCOMPARE(layout->records().text(1, 1), text.left(100));
    }

    // Long dropping-point names are wrapped as agent names are, on every
    // slip's DROP line and on the trip sheet's dropping-point line, and the
    // lines after them stay clear of them.
    void droppingPointsWrapped_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("malayalam");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("agent");
        const QString malayalam = "രമണൻ കമല അനിൽ പാലാ കടവ് മലയാളം തറയിൽ വയനാട് കരമന തകഴി മകൻ കമല അനിൽ";
        const QString english = "Kottayam Municipal Bus Stand New Distribution Centre Number Two East";
        const QString longAgent = "Sree Vadakkekkaraparambil Bhaskaran Pillai Memorial News";
        QTest::newRow("Malayalam slip") << "frmRptDaily" << malayalam << "" << "Raman";
        QTest::newRow("English slip") << "frmRptDailyEng" << "" << english << "Raman";
        QTest::newRow("English slip, long agent name") << "frmRptDailyEng" << "" << english << longAgent;
        QTest::newRow("blank slip") << "frmRptBlankDaily" << malayalam << "" << "Raman";
        // The trip sheet takes the Malayalam and English names in separate fields.
        QTest::newRow("trip sheet, both names") << "flaroutewise" << malayalam << english << "Raman";
        // With only an English name, a longer one is used so it still needs two lines.
        QTest::newRow("trip sheet, English only")
            << "flaroutewise" << "" << english + " " + english.left(30) << "Raman";
    }
    void droppingPointsWrapped()
    {
        QFETCH(QString, layout);
        QFETCH(QString, malayalam);
        QFETCH(QString, english);
        QFETCH(QString, agent);
        auto report = ReportLayout::create(layout);
        const bool trip = layout == "flaroutewise";
        // Both agents share one dropping point; the checks look only at the first place each word
        // is found.
        for (const QString code : {"A1", "A2"}) {
            if (trip)
                report->appendRow({code, agent, "l", 1, "D1", malayalam, english, "V", "R1", "v", "Ed", "7"});
            else
                report->appendRow({code, agent, "Pala", malayalam + english, "Route9", 1, 1, 1, 1});
        }
        const QString file = m_dir.filePath(QString("drops %1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(ReportRenderer::exportPdf(*report, file));
        // Wrapping must replace cutting: no ellipsis may appear.
        QVERIFY2(!pdfText(file).contains(QChar(0x2026)), "a dropping point was cut");
        const QList<ReportTest::PdfWord> words = ReportTest::pdfWords(file);
        // The trip sheet sets the English name in brackets.
        auto first = [&words](const QString &text) {
            // Brackets are stripped so the English words match.
            for (const ReportTest::PdfWord &w : words)
                if (QString(w.text).remove('(').remove(')') == text)
                    return w;
            return ReportTest::PdfWord{};
        };
        QSet<int> lineTops;
        qreal lowest = 0, highest = 1e9;
        // Tracks the lowest bottom and the highest top of any word in the dropping point.
        for (const QString &word : (malayalam + ' ' + english).split(' ', Qt::SkipEmptyParts)) {
            const ReportTest::PdfWord w = first(word);
            QVERIFY2(!w.text.isEmpty(), qPrintable(word + " missing"));
            lineTops.insert(qRound(w.y));
            lowest = std::max(lowest, w.y + w.height);
            highest = std::min(highest, w.y);
        }
        // On a slip the agent's name and place stand above it, whole.
        if (!trip)
            for (const QString &word : (agent + " Pala").split(' ')) {
                const ReportTest::PdfWord w = first(word);
                QVERIFY2(!w.text.isEmpty(), qPrintable(word + " missing"));
                // The agent's words must end no more than a point below the dropping point's top.
                QVERIFY2(w.y + w.height <= highest + 1, qPrintable(word + " runs into the dropping point"));
            }
        QVERIFY2(lineTops.size() >= 2, "the name was not wrapped");
        // What follows the dropping point starts below its last line.
        const ReportTest::PdfWord next = first(trip ? "A1" : "Route9");
        // The trip sheet's agent line and the slip's route follow the dropping point.
        QVERIFY(!next.text.isEmpty());
        // One point of tolerance is allowed for rounding.
        QVERIFY2(next.y >= lowest - 1, qPrintable(QString("%1 above %2").arg(next.y).arg(lowest)));
    }

    void textObjectsOfEachLayout()
    {
        // Text objects are listed in the layout's order; only the Malayalam slip has vehicle and
        // product texts.
        QCOMPARE(ReportLayout::create("frmRptDaily")->textObjects(),
                 (QStringList{"TxtSlipDate", "TxtVehicleName", "TxtProductCode"}));
        QCOMPARE(ReportLayout::create("frmRptBlankDaily")->textObjects(), QStringList{"TxtSlipDate"});
        QCOMPARE(ReportLayout::create("frmRptDailyEng")->textObjects(), QStringList{"TxtSlipDate"});
        QCOMPARE(ReportLayout::create("flaroutewise")->textObjects(), QStringList{"TxtTripDate"});
        // The trip sheet binds twelve fields, as the rows above pass.
        QCOMPARE(ReportLayout::create("flaroutewise")->fieldSet().count(), 12);
        // Setting a text object the layout lacks throws ReportError.
        QVERIFY_THROWS_EXCEPTION(ReportError, ReportLayout::create("frmRptDailyEng")->setText("TxtVehicleName", "x"));
        // An unknown layout name gives no layout rather than throwing.
        QVERIFY(!ReportLayout::create("frmRptWeekly"));
    }

    void unwritablePdfIsReported()
    {
        auto layout = ReportLayout::create("frmRptDaily");
        layout->appendRow({"A1", "n", "l", "d", "r", 1, 1, 1, 1});
        QString error;
        // A directory that does not exist makes the export fail; the error names the file.
        QVERIFY(!ReportRenderer::exportPdf(*layout, "/nonexistent-dir/x.pdf", &error));
        QVERIFY(error.contains("x.pdf"));
    }

private:
    // Created when the test object is built and removed with it; every PDF of these tests is
    // written here.
    QTemporaryDir m_dir;
};

// A full application object, unlike the GUI-less print test, since these tests render text and
// fonts into PDFs.
QTEST_MAIN(TestReportRender)
#include "test_report_render.moc"
