/*
 * Drives the lookup list window through frmListView::ShowForm against a test database, with
 * driveLists installing a callback that acts on the shown form (typing, keys, clicks) before it
 * closes. Each test then checks what the list showed, or what it left in the shared lookupResult.
 * init clears that result before every test, and cleanup resets the shown hook so no callback
 * carries over. The agent query, its four-column layout and the lookups of the grid and search box
 * by object name are shared helpers. Data-driven tests pair typed text or row counts with the
 * expected grid size or returned values.
 */
#include "support/ScriptedMessages.h"
#include "support/TestDb.h"
#include "windows/slips/UiHarness.h"

#include "session/Session.h"
#include "windows/slips/frmListView.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>

namespace {
// Code, name, serial, location; the fifth row has no code and ends the search.
const QString kAgents = QStringLiteral(
    "select 'C1','Anil','11','Kottayam' union all select 'C2','anitha','12','Pala' union all "
    "select 'C3','O''Brien','13','Kochi' union all select 'C4','Beena',NULL,'Vaikom' union all "
    "select '','Nocode','15','Nowhere' union all select 'C6','Zed','16','Ettumanoor'");

// Caller columns keyed by position, each with a width and a caption. A width of 0 hides the
// column, so the serial column is the one left out of the header check in
// headersAndSearchLabelReadWhole.
LookupColumns agentColumns()
{
    LookupColumns c;
    c[0] = {1000, QStringLiteral("Agent Code")};
    c[1] = {4000, QStringLiteral("Agent Name")};
    c[2] = {0, QStringLiteral("Agent Serialno")};
    c[3] = {3000, QStringLiteral("Location")};
    return c;
}

// Asks for four returned columns in a form 8000 wide. The query defaults to kAgents, so the empty
// and failing cases can pass their own.
frmListView::Outcome showAgents(const QString &query = kAgents)
{
    return frmListView::ShowForm(query, 4, QStringLiteral("Agents"), 8000, agentColumns());
}

// Builds a query of rows numbered 1 to rows with names Name1, Name2 and so on, read from the
// server's seq_1_to_N table.
QString numbered(int rows)
{
    return QStringLiteral("select seq, concat('Name', seq) from seq_1_to_%1").arg(rows);
}

// Found by object name, so these tests depend on the form keeping the names GrHelp and TxtSearch.
QTableWidget *grid(frmListView &f)
{
    return f.findChild<QTableWidget *>(QStringLiteral("GrHelp"));
}
QLineEdit *search(frmListView &f)
{
    return f.findChild<QLineEdit *>(QStringLiteral("TxtSearch"));
}
// Puts the shared result in query column order (code, name, third value, fourth value), so a
// returned row compares with one QStringList.
QStringList result()
{
    const LookupResult &r = lookupResult();
    return {r.LookupCode, r.LookupName, r.LookupValue3, r.LookupValue4};
}
} // namespace

class TestListView : public QObject
{
    Q_OBJECT
private slots:
    // Prepares the database from base.sql once, before any test runs.
    void initTestCase()
    {
        QVERIFY(TestDb::prepare({QStringLiteral("base.sql")}));
    }
    // The list writes into this shared result, and the empty and failing cases check what is left
    // in it, so each test starts from a cleared one.
    void init() { lookupResult().clear(); }
    // Resets the hook driveLists installed, so a later ShowForm does not run the previous test's
    // callback.
    void cleanup() { frmListView::setShownHook({}); }

    // The grid keeps at least one empty row below the data, growing by 10.
    void gridGrowth_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("gridRows"); // header row included
        // Worked example: 98 rows plus the header make 99, leaving one empty row within 100. With
        // 99 rows the 100 rows would be full, so the grid grows to 110. With 109 rows the total is
        // again exactly 110, so it grows to 120.
        QTest::newRow("98 rows fit") << 98 << 100;
        QTest::newRow("99 rows grow") << 99 << 110;
        QTest::newRow("109 rows grow twice") << 109 << 120;
    }
    void gridGrowth()
    {
        QFETCH(int, rows);
        QFETCH(int, gridRows);
        int seen = 0;
        // rowCount does not include the header row, so 1 is added to match gridRows, which counts
        // it.
        driveLists(nullptr, [&](frmListView &f) { seen = grid(f)->rowCount() + 1; });
        QCOMPARE(frmListView::ShowForm(numbered(rows), 2, "Numbers", 7000, agentColumns()),
                 frmListView::Outcome::Shown);
        QCOMPARE(seen, gridRows);
    }

    // The list opens on its first row, selected and in view: Enter returns
    // the row the clerk sees highlighted, however long the list.
    void opensWithTheSelectedRowInView_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("16 rows") << 16;
        QTest::newRow("40 rows") << 40;
        QTest::newRow("400 rows") << 400;
    }
    void opensWithTheSelectedRowInView()
    {
        QFETCH(int, rows);
        int top = 0;
        int current = 0;
        bool inView = false;
        driveLists(nullptr, [&](frmListView &f) {
            // rowAt(0) is the row at the top pixel of the viewport, and adding 1 makes it 1-based,
            // so 1 means the list is scrolled to its top.
            top = grid(f)->rowAt(0) + 1;
            current = grid(f)->currentRow() + 1;
            // The current row's cell in column 1 must lie inside the viewport, so even with 400
            // rows the selection has not been scrolled out of sight.
            const QRect selected = grid(f)->visualRect(grid(f)->model()->index(grid(f)->currentRow(), 1));
            inView = grid(f)->viewport()->rect().contains(selected);
        });
        frmListView::ShowForm(numbered(rows), 2, "Numbers", 7000, agentColumns());
        QCOMPARE(top, 1);
        QCOMPARE(current, 1);
        QVERIFY(inView);
    }

    // Passes only two columns, the first hidden, to check that caption, form width, headers,
    // hidden columns, name width and focus follow the arguments rather than the agent layout.
    void layoutFollowsTheCaller()
    {
        LookupColumns c;
        c[0] = {0, QStringLiteral("Route Code")};
        c[1] = {7000, QStringLiteral("Route")};
        QString caption;
        QStringList headers;
        QList<bool> hidden;
        int nameWidth = 0;
        int formWidth = 0;
        QString focus;
        driveLists(nullptr, [&](frmListView &f) {
            caption = f.windowTitle();
            formWidth = f.width();
            // Grid column 0 carries no caller column, and caller column k shows in grid column k +
            // 1: column 1 is Route Code, column 2 is Route.
            for (int k = 0; k < 3; ++k) {
                hidden << grid(f)->isColumnHidden(k);
                auto *h = grid(f)->horizontalHeaderItem(k);
                headers << (h ? h->text() : QString());
            }
            nameWidth = grid(f)->columnWidth(2);
            focus = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            // Escape with nothing typed keeps the first row. Only code and name are filled because
            // two columns were asked for.
            QTest::keyClick(search(f), Qt::Key_Escape);
        });
        frmListView::ShowForm(kAgents, 2, "Route", 7000, c);
        QCOMPARE(caption, QString("Route"));
        // Integer division: 7000 / 15 gives 466.
        QCOMPARE(formWidth, 7000 / 15);
        QCOMPARE(headers, (QStringList{"", "Route Code", "Route"}));
        QCOMPARE(hidden, (QList<bool>{true, true, false}));
        QCOMPARE(nameWidth, 6550 / 15); // the name column leaves room for the scroll bar
        QCOMPARE(focus, QString("TxtSearch"));
        // The hidden code column is still returned.
        QCOMPARE(result(), (QStringList{"C1", "Anil", "", ""}));
    }

    // What the list returns for typed text and the closing key.
    void searchAndAccept_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("expected");
        // Without a hit the search stops on the first row without a code,
        // and that row is returned.
        const QStringList none{"", "Nocode", "15", "Nowhere"};
        QTest::newRow("escape at once: first row") << "" << int(Qt::Key_Escape) << QStringList{"C1", "Anil", "11", "Kottayam"};
        QTest::newRow("enter at once: first row") << "" << int(Qt::Key_Return) << QStringList{"C1", "Anil", "11", "Kottayam"};
        // The search matches the start of the name, ignoring case. AN stops on the first matching
        // name, while aNiT needs the longer one.
        QTest::newRow("two letters, any case") << "AN" << int(Qt::Key_Return) << QStringList{"C1", "Anil", "11", "Kottayam"};
        QTest::newRow("longer prefix") << "aNiT" << int(Qt::Key_Escape) << QStringList{"C2", "anitha", "12", "Pala"};
        QTest::newRow("quote in the text") << "o'b" << int(Qt::Key_Return) << QStringList{"C3", "O'Brien", "13", "Kochi"};
        QTest::newRow("null shown empty") << "bee" << int(Qt::Key_Return) << QStringList{"C4", "Beena", "", "Vaikom"};
        QTest::newRow("no hit: empty values") << "x" << int(Qt::Key_Return) << none;
        // C2 is a code, not the start of any name, so the search misses.
        QTest::newRow("code is not searched") << "C2" << int(Qt::Key_Escape) << none;
        // Ze would match only the last row, which lies past the row without a code, so the search
        // stops before reaching it.
        QTest::newRow("row without code ends the search") << "Ze" << int(Qt::Key_Return) << none;
    }
    void searchAndAccept()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QStringList, expected);
        driveLists(nullptr, [&](frmListView &f) {
            QTest::keyClicks(search(f), typed);
            QTest::keyClick(search(f), Qt::Key(key));
        });
        QCOMPARE(showAgents(), frmListView::Outcome::Shown);
        QCOMPARE(result(), expected);
    }

    // The highlighted row is the one Enter or Escape returns: the first row
    // when the list opens, the row found, or the row a failed search
    // stopped on.
    void highlightShowsTheRowReturned_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("just opened") << "";
        QTest::newRow("a hit") << "bee";
        QTest::newRow("no hit") << "x";
        QTest::newRow("a hit, then more letters that miss") << "anix";
    }
    void highlightShowsTheRowReturned()
    {
        QFETCH(QString, typed);
        QStringList highlighted;
        driveLists(nullptr, [&](frmListView &f) {
            QTest::keyClicks(search(f), typed);
            // selectedRows(1) gives column 1 of each selected row, which holds the code, and
            // column 2 beside it holds the name. Exactly one selected row gives the pair compared
            // with the returned code and name.
            const QModelIndexList rows = grid(f)->selectionModel()->selectedRows(1);
            for (const QModelIndex &i : rows)
                highlighted << i.data().toString() << i.siblingAtColumn(2).data().toString();
            QTest::keyClick(search(f), Qt::Key_Return);
        });
        showAgents();
        QCOMPARE(highlighted, result().mid(0, 2));
    }

    // Every caption is whole, and the search box has its label.
    void headersAndSearchLabelReadWhole()
    {
        QList<int> missing;
        QString label;
        driveLists(nullptr, [&](frmListView &f) {
            QHeaderView *h = grid(f)->horizontalHeader();
            // Grid columns 1 to 4 hold the four caller columns. For each shown one, the width
            // short of the header's size hint must be 0, so no caption is cut.
            for (int k = 1; k <= 4; ++k)
                if (!grid(f)->isColumnHidden(k))
                    missing << std::max(0, h->sectionSizeHint(k) - grid(f)->columnWidth(k));
            auto *l = f.findChild<QLabel *>("LbSearch");
            // The label text counts only if the label is visible and its buddy is the search box;
            // otherwise the text read is empty.
            label = l && l->buddy() == search(f) && l->isVisible() ? l->text() : QString();
            // A horizontal scroll bar maximum of 0 means every shown column fits the viewport
            // width.
            QVERIFY(grid(f)->horizontalScrollBar()->maximum() == 0);
            QTest::keyClick(search(f), Qt::Key_Escape);
        });
        showAgents();
        QCOMPARE(missing, (QList<int>{0, 0, 0}));
        QVERIFY(!label.isEmpty());
    }

    // The search positions the list; the grid's row is taken only by Enter
    // or a double click in the grid, and moving in it updates the result.
    void gridRowsAreChosenInTheGrid()
    {
        QStringList whileMoving;
        driveLists(nullptr, [&](frmListView &f) {
            // o' matches the third row's name, quote included.
            QTest::keyClicks(search(f), "o'");
            QCOMPARE(grid(f)->currentRow() + 1, 3);
            // The first Down only moves focus from the search box to the grid. The Down in the
            // grid then moves to row 4, and the result follows the move while the window stays
            // open.
            QTest::keyClick(search(f), Qt::Key_Down);
            QCOMPARE(QApplication::focusWidget(), grid(f));
            QTest::keyClick(grid(f), Qt::Key_Down);
            whileMoving = result();
            QVERIFY(f.isVisible());
            QTest::keyClick(grid(f), Qt::Key_Return);
        });
        showAgents();
        QCOMPARE(whileMoving, (QStringList{"C4", "Beena", "", "Vaikom"}));
        QCOMPARE(result(), whileMoving);

        // A row below the one without a code can be picked in the grid.
        driveLists(nullptr, [&](frmListView &f) {
            auto *g = grid(f);
            // Index 5 is the sixth row, past the row without a code that ends a typed search. The
            // double click on its name cell picks it.
            g->setCurrentCell(5, 1);
            QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(g->item(5, 1)).center());
        });
        showAgents();
        QCOMPARE(result(), (QStringList{"C6", "Zed", "16", "Ettumanoor"}));
    }

    // The search finds row 2 and the grid moves on to row 3, yet Escape in the grid returns the
    // row the search found.
    void escapeInTheGridAcceptsTheSearchRow()
    {
        driveLists(nullptr, [&](frmListView &f) {
            QTest::keyClicks(search(f), "anit");
            QTest::keyClick(search(f), Qt::Key_Down);
            QTest::keyClick(grid(f), Qt::Key_Down);
            QTest::keyClick(grid(f), Qt::Key_Escape);
        });
        showAgents();
        QCOMPARE(result(), (QStringList{"C2", "anitha", "12", "Pala"}));
    }

    void clearingTheSearchGoesBackToTheTop()
    {
        QStringList afterClear;
        int top = 0;
        driveLists(nullptr, [&](frmListView &f) {
            QTest::keyClicks(search(f), "Name3");
            search(f)->clear();
            // Read just after clearing: code and name are empty, while the third and fourth values
            // are the first row's 10 and x, and the list is back on its first row.
            afterClear = result();
            top = grid(f)->rowAt(0) + 1;
            QCOMPARE(grid(f)->currentRow() + 1, 1);
            f.close(); // the close box returns what the result holds
        });
        frmListView::ShowForm(QStringLiteral("select seq, concat('Name', seq), seq * 10, 'x' from seq_1_to_40"),
                              4, "Numbers", 7000, agentColumns());
        QCOMPARE(afterClear, (QStringList{"", "", "10", "x"}));
        QCOMPARE(top, 1);
        QCOMPARE(result(), afterClear);
    }

    // A query with no rows returns Empty without showing the form or any message. The code set
    // beforehand shows that the result is left as it was.
    void emptyResultShowsNothing()
    {
        lookupResult().LookupCode = QStringLiteral("kept");
        ShownList shown;
        // ShownList counts how often a list is shown; the callback does nothing because the form
        // must not appear.
        driveLists(&shown, [](frmListView &) {});
        // Collects the messages raised while it lives, read back through shown.
        ScriptedMessages messages;
        QCOMPARE(showAgents(QStringLiteral("select 'a','b' from dual where 1=0")), frmListView::Outcome::Empty);
        QCOMPARE(shown.shows, 0);
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(lookupResult().LookupCode, QString("kept"));
    }

    void failingQueryIsReported()
    {
        lookupResult().LookupCode = QStringLiteral("kept");
        ShownList shown;
        driveLists(&shown, [](frmListView &) {});
        ScriptedMessages messages;
        QCOMPARE(showAgents(QStringLiteral("select nothing from no_such_table")), frmListView::Outcome::Failed);
        QCOMPARE(shown.shows, 0);
        QCOMPARE(messages.shown.size(), 1);
        // The message opens with the list's own sentence and carries the server's text, which
        // names the missing table.
        QVERIFY(messages.last().text.startsWith("The list could not be read from the server."));
        QVERIFY(messages.last().text.contains("no_such_table"));
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        QCOMPARE(lookupResult().LookupCode, QString("kept"));
        // The failure must not leave a wait cursor set.
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

// QTEST_MAIN builds the application object the widgets need and runs every private slot as a test.
QTEST_MAIN(TestListView)
#include "test_listview.moc"
