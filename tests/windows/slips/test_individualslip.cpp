/*
 * Runs the Generate Individual Slip window inside a test MDI host and checks its opening state,
 * fetching agents by amendment time, adding agents by code, the agent lookup list, New, failed
 * fetches, the note about written slips and slip runs. init logs in as clerk at KTM with product
 * DLY, and cleanup removes any lookup-list hook set by driveLists. sheetText counts sheet rows
 * from 1, with row 1 the header, so sheet row r + 2 is table row r. agentCodes stops at the first
 * empty code. Database edits made to provoke failures are undone within the same test.
 */
#include "support/ScriptedMessages.h"
#include "support/TestDb.h"
#include "windows/slips/UiHarness.h"

#include "session/mdlOrvanta.h"
#include "windows/WindowRoutines.h"
#include "windows/slips/frmIndividualSlip.h"
#include "windows/slips/frmSlipOptions.h"

#include <QDateEdit>
#include <QCursor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>

namespace {
// Finds a control by object name and stops the whole run with qFatal when it is missing, so a
// renamed control fails at once instead of through a null pointer.
template<class T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}
QLineEdit *box(QWidget *w, const char *name)
{
    return child<QLineEdit>(w, name);
}
// Sheet columns 1 to 3 of one sheet row: code, agent name and location; row 1 is the header and
// agents start at row 2.
QStringList sheetRow(frmIndividualSlip *w, int row)
{
    return {w->sheetText(row, 1), w->sheetText(row, 2), w->sheetText(row, 3)};
}
// Sets the fetch moment and presses Fetch; callers read the sheet straight after the click, with
// no wait.
void fetch(frmIndividualSlip *w, const QDate &date, const QTime &time)
{
    child<QDateEdit>(w, "DTFetchDate")->setDate(date);
    child<QTimeEdit>(w, "DtFetchTime")->setTime(time);
    QTest::mouseClick(child<QPushButton>(w, "CmFetch"), Qt::LeftButton);
}
// Fills the three agent boxes and presses Enter in the code box, the way an agent is appended; the
// code box gets focus first, as it has when a user types there.
void addAgent(frmIndividualSlip *w, const QString &code, const QString &name = {}, const QString &location = {})
{
    QLineEdit *codeBox = box(w, "TxAgentCode");
    codeBox->setText(code);
    box(w, "TxAgentName")->setText(name);
    box(w, "TxLocation")->setText(location);
    codeBox->setFocus();
    QTest::keyClick(codeBox, Qt::Key_Return);
}
// Relative to the day the tests run; the fetch rows below are built from these two days.
const QDate today = QDate::currentDate();
const QDate yesterday = today.addDays(-1);
} // namespace

class TestIndividualSlip : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Sets the program's short date format once, before the database is prepared.
        SetShortDateFormat();
        QVERIFY(TestDb::prepare({QStringLiteral("base.sql"), QStringLiteral("ui_slips.sql")}));
    }
    // Every test starts as clerk at KTM with product DLY and an empty lookup result.
    void init() { loginAs("KTM", "DLY"); }
    // Without this, a list script from one test would also drive the lookup lists opened in later
    // tests.
    void cleanup() { frmListView::setShownHook({}); }

    // A fresh window shows today in both date boxes, a fetch time of midnight, 0% progress, DLY
    // shown as Daily, only the header row, and a bold 8-point header on grey; opening it raises no
    // message.
    void opensEmpty()
    {
        MdiHost host;
        ScriptedMessages messages;
        auto *w = host.open<frmIndividualSlip>();
        QCOMPARE(w->windowTitle(), QString("Generate Individual Slip"));
        QCOMPARE(child<QDateEdit>(w, "DTFetchDate")->date(), today);
        QCOMPARE(child<QDateEdit>(w, "DTAmendments")->date(), today);
        QCOMPARE(child<QTimeEdit>(w, "DtFetchTime")->time(), QTime(0, 0, 0));
        QCOMPARE(child<QLabel>(w, "LbPercentage")->text(), QString("0%"));
        QCOMPARE(child<QLabel>(w, "LbProductName")->text(), QString("Daily"));
        QCOMPARE(sheetRow(w, 1), (QStringList{"Code", "Agent Name", "Location"}));
        QVERIFY(w->agentCodes().isEmpty());
        QHeaderView *header = child<QTableWidget>(w, "FbSlip")->horizontalHeader();
        QVERIFY(header->font().bold());
        QCOMPARE(header->font().pointSize(), 8);
        QVERIFY(header->styleSheet().contains("rgb(192, 192, 192)"));
        QVERIFY(messages.shown.isEmpty());
    }

    // An amendment counts from the fetch moment on: after the fetch day at
    // any time, or on the fetch day at or after the fetch time.
    void fetchFromAMoment_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QStringList>("codes");
        // Together the rows place the amendments: A001 today at exactly 09:00, A002 yesterday at
        // or after 18:00, and A004 yesterday before 18:00.
        QTest::newRow("today from midnight") << today << QTime(0, 0) << QStringList{"A001"};
        QTest::newRow("yesterday 18:00 keeps today 09:00")
            << yesterday << QTime(18, 0) << QStringList{"A001", "A002"};
        QTest::newRow("yesterday from midnight") << yesterday << QTime(0, 0) << QStringList{"A001", "A002", "A004"};
        QTest::newRow("at the very second") << today << QTime(9, 0, 0) << QStringList{"A001"};
        QTest::newRow("a second later") << today << QTime(9, 0, 1) << QStringList{};
    }
    void fetchFromAMoment()
    {
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(QStringList, codes);
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        ScriptedMessages messages;
        fetch(w, date, time);
        QStringList listed = w->agentCodes();
        // The order of fetched agents is not checked, so the list is sorted first; a fetch must
        // raise no message and leave no busy pointer behind.
        listed.sort();
        QCOMPARE(listed, codes);
        QVERIFY(messages.shown.isEmpty());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void fetchReplacesTheListAndAddingAppends()
    {
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        addAgent(w, "A005", "Mathew Books", "Ettumanoor");
        // The first fetch drops the hand-added A005 along with everything else; the second shows
        // that fetching again does not duplicate.
        fetch(w, yesterday, QTime(18, 0));
        fetch(w, yesterday, QTime(18, 0));
        QCOMPARE(w->agentCodes().size(), 2); // replaced, not doubled
        // Sheet row of A001 is its index in agentCodes plus 2, since the list starts at sheet row
        // 2.
        const int anil = w->agentCodes().indexOf("A001") + 2;
        QCOMPARE(sheetRow(w, anil), (QStringList{"A001", "Anil Kumar", "Kottayam"}));

        addAgent(w, "A005", "Mathew Books", "Ettumanoor");
        addAgent(w, "A005", "Mathew Books", "Ettumanoor");
        // Adds append after the fetched agents, and the same code may be listed twice.
        QCOMPARE(w->agentCodes().mid(2), (QStringList{"A005", "A005"}));
        QCOMPARE(sheetRow(w, 4), (QStringList{"A005", "Mathew Books", "Ettumanoor"}));
        // After an add, the boxes are emptied and focus returns to the code box, ready for the
        // next code.
        QVERIFY(box(w, "TxAgentCode")->text().isEmpty());
        QVERIFY(box(w, "TxAgentName")->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), box(w, "TxAgentCode"));
    }

    // An empty code box adds nothing: a row without a code would end the
    // list and hide the rows after it.
    void emptyCodeAddsNothing()
    {
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        addAgent(w, "A001", "Anil Kumar", "Kottayam");
        addAgent(w, "", "Somebody", "Somewhere");
        // A code of blanks only is refused like an empty one.
        addAgent(w, "  ", "Somebody", "Somewhere");
        addAgent(w, "A002");
        QCOMPARE(w->agentCodes(), (QStringList{"A001", "A002"}));
        QCOMPARE(box(w, "TxAgentName")->text(), QString()); // the second add emptied it
    }

    // The run takes the codes down to the first empty code cell.
    void listEndsAtTheFirstEmptyCode()
    {
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        auto *sheet = child<QTableWidget>(w, "FbSlip");
        // Table row 2 has a name but no code, so agentCodes stops after A002 and A004 is not
        // counted; the next add fills that gap, and A004 then counts as the fourth code.
        sheet->setItem(0, 0, new QTableWidgetItem("A001"));
        sheet->setItem(1, 0, new QTableWidgetItem("A002"));
        sheet->setItem(2, 1, new QTableWidgetItem("name without code"));
        sheet->setItem(3, 0, new QTableWidgetItem("A004"));
        QCOMPARE(w->agentCodes(), (QStringList{"A001", "A002"}));
        addAgent(w, "A005");
        QCOMPARE(w->agentCodes(), (QStringList{"A001", "A002", "A005", "A004"}));
    }

    void sheetGrowsWhenFull()
    {
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        auto *sheet = child<QTableWidget>(w, "FbSlip");
        // Every table row gets a code, leaving no empty code cell, so the add must append a new
        // row after sheetLastRow.
        for (int r = 0; r < sheet->rowCount(); ++r)
            sheet->setItem(r, 0, new QTableWidgetItem(QString::number(r)));
        const int last = w->sheetLastRow();
        addAgent(w, "A001");
        QCOMPARE(w->sheetText(last + 1, 1), QString("A001"));
        QCOMPARE(w->agentCodes().last(), QString("A001"));
    }

    // An added agent is scrolled into sight and its columns 1 to 3 selected,
    // wherever the sheet was scrolled before.
    void addedRowIsInSight_data()
    {
        QTest::addColumn<int>("before"); // agents already listed
        QTest::addColumn<bool>("scrolledDown");
        QTest::newRow("empty sheet") << 0 << false;
        QTest::newRow("long list seen from the top") << 60 << false;
        QTest::newRow("scrolled far below the list") << 60 << true;
    }
    void addedRowIsInSight()
    {
        QFETCH(int, before);
        QFETCH(bool, scrolledDown);
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        auto *sheet = child<QTableWidget>(w, "FbSlip");
        // With 60 agents listed, the new row comes after a long list; scrolling to the top leaves
        // it below the view, and scrolling to the bottom leaves the view past it.
        for (int i = 0; i < before; ++i)
            addAgent(w, QString("B%1").arg(i));
        if (scrolledDown)
            sheet->scrollToBottom();
        else
            sheet->scrollToTop();
        addAgent(w, "A005", "Mathew Books", "Ettumanoor");
        const int row = before; // the table's row of sheet row before + 2
        QCOMPARE(w->sheetText(row + 2, 1), QString("A005"));
        // Both the code cell and the location cell must lie inside the viewport, so the row is in
        // sight horizontally as well as vertically.
        QVERIFY(sheet->viewport()->rect().contains(sheet->visualItemRect(sheet->item(row, 0))));
        QVERIFY(sheet->viewport()->rect().contains(sheet->visualItemRect(sheet->item(row, 2))));
        const QList<QTableWidgetSelectionRange> selected = sheet->selectedRanges();
        QCOMPARE(selected.size(), 1);
        // The selection is the one new row, table columns 0 to 2, which are sheet columns 1 to 3.
        QCOMPARE(QList<int>({selected[0].topRow(), selected[0].bottomRow(), selected[0].leftColumn(),
                             selected[0].rightColumn()}),
                 QList<int>({row, row, 0, 2}));
    }

    // The button beside the agent code does what F1 does; a lookup that
    // finds nothing says so in the status bar, not in a message box.
    void agentButtonAndEmptyLookup_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("lists");
        QTest::addColumn<QString>("note");
        QTest::newRow("agents to pick") << "ANI" << 1 << "";
        QTest::newRow("nobody matches") << "zz" << 0 << "No agent whose code or name contains \"zz\".";
    }
    void agentButtonAndEmptyLookup()
    {
        QFETCH(QString, typed);
        QFETCH(int, lists);
        QFETCH(QString, note);
        MdiHost host;
        ScriptedMessages messages;
        auto *w = host.open<frmIndividualSlip>();
        box(w, "TxAgentCode")->setText(typed);
        const LookupClick click = clickLookupButton(w, "CmAgentLookup");
        QVERIFY(click.namesF1);
        QCOMPARE(click.lists, lists);
        // Escaping a shown list keeps the typed text; when nothing matches, no list opens and the
        // code box is emptied.
        QCOMPARE(box(w, "TxAgentCode")->text().isEmpty(), lists == 0);
        QCOMPARE(statusNote(w), note);
        QVERIFY(messages.shown.isEmpty());
    }

    // F1 lists the enabled agents of the unit and product whose code or name
    // contains the typed text; the choice fills the agent boxes.
    void agentLookup_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("empty: every enabled agent") << "" << QStringList{"A001", "A002", "A004", "A005"};
        QTest::newRow("part of a name") << "ANI" << QStringList{"A001", "A004"};
        QTest::newRow("part of a code") << "005" << QStringList{"A005"};
        // Quotes and pattern signs are searched as plain text: o'b finds A002, and % matches
        // nobody rather than everybody.
        QTest::newRow("a quote") << "o'b" << QStringList{"A002"};
        QTest::newRow("a pattern sign is a letter") << "%" << QStringList{};
        QTest::newRow("disabled never") << "Beena" << QStringList{};
    }
    void agentLookup()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, codes);
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        ScriptedMessages messages;
        ShownList shown;
        // The script escapes every list at once, so nothing is picked and lookupResult stays
        // empty.
        driveLists(&shown, [](frmListView &f) {
            QTest::keyClick(f.findChild<QLineEdit *>("TxtSearch"), Qt::Key_Escape);
        });
        QLineEdit *code = box(w, "TxAgentCode");
        code->setText(typed);
        code->setFocus();
        QTest::keyClick(code, Qt::Key_F1);
        QStringList listed;
        for (const QStringList &row : shown.rows)
            listed << row.at(0);
        QCOMPARE(listed, codes);
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(lookupResult().LookupCode, QString());
        QCOMPARE(lookupResult().LookupValue4, QString());
        if (codes.isEmpty()) {
            QCOMPARE(shown.shows, 0);
            QVERIFY(code->text().isEmpty());
            return;
        }
        // Even though the list was escaped, the boxes hold the first listed agent: code, name,
        // serial-number label and location.
        QCOMPARE(shown.caption, QString("Agents"));
        const QStringList first = shown.rows.first();
        QCOMPARE(code->text(), first.at(0));
        QCOMPARE(box(w, "TxAgentName")->text(), first.at(1));
        QCOMPARE(child<QLabel>(w, "LbSerialNo")->text(), first.at(2));
        QCOMPARE(box(w, "TxLocation")->text(), first.at(3));

        // Editing the code forgets the chosen agent's details.
        QTest::keyClick(code, Qt::Key_End);
        // One key at the end of the code clears name, location and serial label, so a chosen
        // agent's details never stay beside a different code.
        QTest::keyClick(code, Qt::Key_X);
        QVERIFY(box(w, "TxAgentName")->text().isEmpty());
        QVERIFY(box(w, "TxLocation")->text().isEmpty());
        QVERIFY(child<QLabel>(w, "LbSerialNo")->text().isEmpty());
    }

    // A name or place longer than its box shows its start, where it reads.
    void longNameShowsItsStart()
    {
        const QString name = "Sree Vadakkekkaraparambil Bhaskaran Pillai Memorial News Agency and Book Stall";
        const QString place = "Ettumanoor Private Bus Stand Shopping Complex Ground Floor";
        // Both texts are written into A005's record, agent 105, and are far wider than their
        // boxes, as the font metrics check confirms.
        TestDb::exec(QString("update circulation1213.circ_agmaster set agent_name='%1', agent_location='%2' where agent_slno=105")
                         .arg(name, place));
        // Puts the old name and place back when the test returns, also when a check fails early,
        // so later tests see the agent as the script loaded it.
        const auto restore = qScopeGuard([] {
            TestDb::exec("update circulation1213.circ_agmaster set agent_name='Mathew Books', agent_location='Ettumanoor' "
                         "where agent_slno=105");
        });
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        driveLists(nullptr, [](frmListView &f) { QTest::keyClick(f.findChild<QLineEdit *>("TxtSearch"), Qt::Key_Escape); });
        QLineEdit *code = box(w, "TxAgentCode");
        code->setText("A005");
        code->setFocus();
        QTest::keyClick(code, Qt::Key_F1);
        for (const char *boxName : {"TxAgentName", "TxLocation"}) {
            QLineEdit *shown = box(w, boxName);
            QCOMPARE(shown->text(), QString(boxName == QByteArray("TxAgentName") ? name : place));
            QVERIFY(shown->fontMetrics().horizontalAdvance(shown->text()) > shown->width());
            QCOMPARE(shown->cursorPosition(), 0);
            const int x = shown->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
            // A cursor rectangle starting within a small margin of the left edge shows the box is
            // scrolled to the start of the text, not its end.
            QVERIFY2(x < 12, qPrintable(QString::number(x)));
        }
    }

    void lookupThenEnterAddsTheAgent()
    {
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        // The script types mat and presses Enter in the search box, choosing the match.
        driveLists(nullptr, [](frmListView &f) {
            auto *search = f.findChild<QLineEdit *>("TxtSearch");
            QTest::keyClicks(search, "mat");
            QTest::keyClick(search, Qt::Key_Return);
        });
        QLineEdit *code = box(w, "TxAgentCode");
        code->setFocus();
        QTest::keyClick(code, Qt::Key_F1);
        // Enter in the code box then adds the chosen agent as sheet row 2, the first agent row.
        QTest::keyClick(code, Qt::Key_Return);
        QCOMPARE(sheetRow(w, 2), (QStringList{"A005", "Mathew Books", "Ettumanoor"}));
    }

    void newKeepsDatesAndAgentBoxes()
    {
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        fetch(w, yesterday, QTime(18, 0));
        box(w, "TxMaxCopies")->setText("10");
        box(w, "TxMargin")->setText("2");
        box(w, "TxAgentCode")->setText("A009");
        box(w, "TxAgentName")->setText("Someone");
        // Set the way a finished run leaves it, with a space before the sign; the reset writes 0%
        // without one.
        child<QLabel>(w, "LbPercentage")->setText("100 %");
        child<QProgressBar>(w, "PBar")->setValue(50);
        // New empties the sheet back to its header and clears the bundle inputs, progress bar and
        // percentage, but keeps the fetch moment and the agent boxes.
        QTest::mouseClick(child<QPushButton>(w, "CmNew"), Qt::LeftButton);
        QVERIFY(w->agentCodes().isEmpty());
        QCOMPARE(w->sheetText(2, 2), QString());
        QCOMPARE(sheetRow(w, 1), (QStringList{"Code", "Agent Name", "Location"}));
        QVERIFY(box(w, "TxMaxCopies")->text().isEmpty());
        QVERIFY(box(w, "TxMargin")->text().isEmpty());
        QCOMPARE(box(w, "TxAgentCode")->text(), QString("A009"));
        QCOMPARE(box(w, "TxAgentName")->text(), QString("Someone"));
        QCOMPARE(child<QDateEdit>(w, "DTFetchDate")->date(), yesterday);
        QCOMPARE(child<QTimeEdit>(w, "DtFetchTime")->time(), QTime(18, 0));
        QCOMPARE(child<QProgressBar>(w, "PBar")->value(), 0);
        QCOMPARE(child<QLabel>(w, "LbPercentage")->text(), QString("0%"));
    }

    void enterChain()
    {
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        QLineEdit *max = box(w, "TxMaxCopies");
        max->setFocus();
        // The box drops the letter, so 1x5 becomes 15; Enter then moves focus from max copies to
        // margin, and from margin to the agent code.
        QTest::keyClicks(max, "1x5");
        QTest::keyClick(max, Qt::Key_Return);
        QCOMPARE(max->text(), QString("15"));
        QCOMPARE(QApplication::focusWidget(), box(w, "TxMargin"));
        QTest::keyClick(box(w, "TxMargin"), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), box(w, "TxAgentCode"));
    }

    void failingFetchKeepsTheWindow()
    {
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        // The renamed table makes the fetch fail; it is renamed back straight after the fetch,
        // before any check can end the test.
        TestDb::exec("rename table circulation1213.amendment to circulation1213.amendment_gone");
        ScriptedMessages messages;
        fetch(w, today, QTime(0, 0));
        TestDb::exec("rename table circulation1213.amendment_gone to circulation1213.amendment");
        QCOMPARE(messages.shown.size(), 1);
        // One critical message, starting with a fixed sentence and a blank line; the busy pointer
        // is gone and the window stays usable, as the second fetch listing A001 shows.
        QVERIFY(messages.last().text.startsWith("The amendments could not be read from the server.\n\n"));
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(w->isVisible());
        fetch(w, today, QTime(0, 0));
        QCOMPARE(w->agentCodes(), QStringList{"A001"});
    }

    // A failing fetch gives back its own busy pointer only: the hourglass of
    // a run still busy in the other slip window stays.
    void failingFetchLeavesAnotherRunsPointer()
    {
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        TestDb::exec("rename table circulation1213.amendment to circulation1213.amendment_gone");
        ScriptedMessages messages;
        // The failing fetch must pop only the cursor it pushed, so this wait cursor is still on
        // top afterwards; the test pops it itself to leave the stack empty.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor); // the other window's run
        fetch(w, today, QTime(0, 0));
        TestDb::exec("rename table circulation1213.amendment_gone to circulation1213.amendment");
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QGuiApplication::restoreOverrideCursor();
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // A run from the window covers the listed agents only.
    void individualRun()
    {
        // Emptied so that the distinct agents read back come from this run only; the fetch from
        // 18:00 yesterday lists A001 and A002.
        TestDb::exec("delete from circ_slip");
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        fetch(w, yesterday, QTime(18, 0));
        box(w, "TxMaxCopies")->setText("10");
        box(w, "TxMargin")->setText("2");
        ScriptedMessages messages;
        QSignalSpy done(&w->runner(), &SlipRunner::finished);
        QTest::mouseClick(child<QPushButton>(w, "CmGenerateSlip"), Qt::LeftButton);
        QVERIFY(done.wait(60000));
        // The run ends with one completion message captioned Message, and the percentage label
        // written as 100 % with a space.
        QCOMPARE(messages.texts(), QStringList{"Slip generation completed !"});
        QCOMPARE(messages.last().caption, QString("Message"));
        const QList<QStringList> agents =
            TestDb::rows("select distinct agent_code from circ_slip where unit_code='KTM' and product_code='DLY' "
                         "order by agent_code");
        QCOMPARE(agents, (QList<QStringList>{{"A001"}, {"A002"}}));
        QCOMPARE(child<QLabel>(w, "LbPercentage")->text(), QString("100 %"));
        QCOMPARE(w->agentCodes().size(), 2); // the sheet is only read
    }

    // Beside Generate Slip the window says what the unit and product's
    // slips hold now, since a run replaces all of them with the listed
    // agents' slips: bundles, agents, who wrote them and when.
    void saysWhatARunReplaces_data()
    {
        QTest::addColumn<QString>("rows"); // circ_slip rows of KTM and DLY: agent, user, date, time
        QTest::addColumn<QString>("expected");
        const QString day = today.toString("yyyy/MM/dd");
        QTest::newRow("no slips") << "" << "No slips of unit KTM and product DLY are written yet.";
        // Three bundles by user 7: the newest time, 21:30:05, is shown cut to 21:30, and today's
        // date is left out of the note.
        QTest::newRow("written today")
            << QString("A1,7,%1,21:29:58;A1,7,%1,21:30:04;A2,7,%1,21:30:05").arg(day)
            << "The slips of unit KTM and product DLY hold 3 bundles of 2 agents, written by user 7 at 21:30; "
               "generating replaces them.";
        // One bundle and one agent take the singular; a date other than today is named before the
        // time.
        QTest::newRow("one bundle, another day")
            << "A9,9,2026/12/12,06:05:00"
            << "The slips of unit KTM and product DLY hold 1 bundle of 1 agent, written by user 9 on 12-Dec-2026 at "
               "06:05; generating replaces them.";
    }
    void saysWhatARunReplaces()
    {
        QFETCH(QString, rows);
        QFETCH(QString, expected);
        TestDb::exec("delete from circ_slip");
        // Another unit's and another product's slips are not counted.
        TestDb::exec("insert into circ_slip (unit_code, product_code, agent_code, created_by) values "
                     "('EKM', 'DLY', 'E1', 3), ('KTM', 'FSH', 'F1', 3)");
        // SkipEmptyParts makes the no-slips case insert no row; each item is agent, user, date and
        // time of one KTM DLY row.
        for (const QString &row : rows.split(';', Qt::SkipEmptyParts)) {
            const QStringList v = row.split(',');
            TestDb::exec(QString("insert into circ_slip (unit_code, product_code, agent_code, created_by, created_date, "
                                 "created_time) values ('KTM', 'DLY', '%1', %2, '%3', '%4')")
                             .arg(v[0], v[1], v[2], v[3]));
        }
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        // The note is read when the window opens, so it already counts the rows inserted above.
        QCOMPARE(child<QLabel>(w, "LbSlipSet")->text(), expected);
    }

    // The note is read again whenever what it speaks of may have changed:
    // after a run, for another product when the window next comes to the
    // front, after another workstation's run when it comes to the front,
    // and before Generate Slip runs.
    void slipSetIsReadAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a run here") << "run";
        QTest::newRow("another product") << "product";
        QTest::newRow("another workstation's run, then the window to the front") << "elsewhere";
        QTest::newRow("another workstation's run, then Generate Slip") << "generate";
    }
    void slipSetIsReadAgain()
    {
        QFETCH(QString, change);
        TestDb::exec("delete from circ_slip");
        MdiHost host;
        ScriptedMessages messages;
        auto *w = host.open<frmIndividualSlip>();
        // A second sub-window, so that activateAgain can move the front away from the slip window
        // and back.
        auto *other = host.open<QWidget>();
        auto *label = child<QLabel>(w, "LbSlipSet");
        QCOMPARE(label->text(), QString("No slips of unit KTM and product DLY are written yet."));
        if (change == "run") {
            addAgent(w, "A001");
            QVERIFY(generateIn(w));
            const QStringList set = TestDb::rows("select count(*), max(created_time) from circ_slip").first();
            // The expected note is built from circ_slip itself: the count decides bundle or
            // bundles, user 2 is the session's user id, and the newest time is cut to hours and
            // minutes.
            QCOMPARE(label->text(), QString("The slips of unit KTM and product DLY hold %1 %2 of 1 agent, written by "
                                            "user 2 at %3; generating replaces them.")
                                        .arg(set[0], set[0] == "1" ? "bundle" : "bundles", set[1].left(5)));
            return;
        }
        if (change == "product") {
            // Changing the product in memory shows in the note only once the window comes to the
            // front again.
            session().ProductCode = "FSH";
            host.activateAgain(w, other);
            QCOMPARE(label->text(), QString("No slips of unit KTM and product FSH are written yet."));
            return;
        }
        // A row by user 5 at 06:00 today stands for another workstation's run; the note stays as
        // it was until activation or Generate Slip reads it again.
        TestDb::exec(QString("insert into circ_slip (unit_code, product_code, agent_code, created_by, created_date, "
                             "created_time) values ('KTM', 'DLY', 'A7', 5, '%1', '06:00:00')")
                         .arg(today.toString("yyyy/MM/dd")));
        if (change == "elsewhere") {
            host.activateAgain(w, other);
        } else {
            // With no agent listed nothing runs, but the set is read first.
            QTest::mouseClick(child<QPushButton>(w, "CmGenerateSlip"), Qt::LeftButton);
            // The click starts nothing with an empty sheet, so the test polls until the runner is
            // not busy instead of waiting for a finished signal.
            QTRY_VERIFY(!w->runner().isBusy());
        }
        QCOMPARE(label->text(), QString("The slips of unit KTM and product DLY hold 1 bundle of 1 agent, written by "
                                        "user 5 at 06:00; generating replaces them."));
    }

    // One run at a time in the whole program: a click in the other slip
    // window while a run is busy does nothing.
    void oneRunAtATime()
    {
        MdiHost host;
        auto *bulk = host.open<frmSlipOptions>();
        auto *w = host.open<frmIndividualSlip>();
        // Both windows get bundle inputs, so each would start a run on its own; the individual
        // window also gets an agent.
        for (QWidget *form : {static_cast<QWidget *>(bulk), static_cast<QWidget *>(w)}) {
            box(form, "TxMaxCopies")->setText("10");
            box(form, "TxMargin")->setText("2");
        }
        addAgent(w, "A001");
        ScriptedMessages messages;
        QSignalSpy done(&bulk->runner(), &SlipRunner::finished);
        QTest::mouseClick(child<QPushButton>(bulk, "CmGenerateSlip"), Qt::LeftButton);
        // The bulk run is busy, so this click does nothing: the individual runner stays idle, one
        // completion message follows, and more than one agent in circ_slip shows that the bulk run
        // wrote the slips.
        QTest::mouseClick(child<QPushButton>(w, "CmGenerateSlip"), Qt::LeftButton);
        QVERIFY(!w->runner().isBusy());
        QVERIFY(done.wait(60000));
        QCOMPARE(messages.texts(), QStringList{"Slip generation completed !"});
        QVERIFY(TestDb::scalar("select count(distinct agent_code) from circ_slip").toInt() > 1);
    }
};

QTEST_MAIN(TestIndividualSlip)
#include "test_individualslip.moc"
