/*
 * Tests the product chooser. frmProductList::showList opens the list, and a double click or Enter
 * on a row asks a Yes/No question through the recording message sink. After the answer, the chosen
 * product and its scheme combination are written to the session and frmMain is shown or updated.
 * Qt runs the test slots in declaration order, and the first test relies on no main window
 * existing yet. initTestCase writes the V1.4 version code that the expected captions contain, and
 * init resets the session to the clerk on unit EKM, Kochi.
 */
#include "faultkit/ServerControl.h"
#include "support/ScriptedMessages.h"
#include "support/TestDb.h"
#include "SessionTestKit.h"

#include "session/Settings.h"
#include "db/DbConnection.h"

#include <QLabel>
#include <QTest>
#include <QTreeWidget>

using namespace SessionTestKit;

class TestProductList : public QObject
{
    Q_OBJECT
private:
    ScriptedMessages messages;

    // LvProducts shows the product name in column 0 and the code in column 1.
    static QTreeWidget *list(frmProductList *w) { return w->findChild<QTreeWidget *>("LvProducts"); }

    static frmProductList *openList()
    {
        frmProductList *w = frmProductList::showList();
        if (!QTest::qWaitForWindowExposed(w))
            qWarning("product list not shown");
        return w;
    }

    // Returns the first top-level row whose column 1 equals the code, or null when no row matches.
    static QTreeWidgetItem *itemFor(QTreeWidget *lv, const QString &code)
    {
        for (int i = 0; i < lv->topLevelItemCount(); ++i)
            if (lv->topLevelItem(i)->text(1) == code)
                return lv->topLevelItem(i);
        return nullptr;
    }

    // The single click first makes the row current, then the double click goes to the same point.
    // visualItemRect gives viewport coordinates, so both clicks are sent to the viewport.
    static void doubleClick(frmProductList *w, const QString &code)
    {
        QTreeWidget *lv = list(w);
        QTreeWidgetItem *item = itemFor(lv, code);
        QVERIFY(item);
        const QPoint at = lv->visualItemRect(item).center();
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at);
    }

    // The row is made current first, so Return acts on that row.
    static void pressEnter(frmProductList *w, const QString &code)
    {
        QTreeWidget *lv = list(w);
        QTreeWidgetItem *item = itemFor(lv, code);
        QVERIFY(item);
        lv->setCurrentItem(item);
        QTest::keyClick(lv, Qt::Key_Return);
    }

    // Kochi comes from the session that init sets, and V1.4 from the setting that initTestCase
    // writes.
    static QString expectedCaption(const QString &product)
    {
        return "Tavrin Orvanta (Pvt.) LTD     Kochi            [User : clerk ]     [V1.4]     [" + product + "]";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TestDb::prepare({"base.sql", "session.sql"}));
        Settings::write("Version", "VersionCode", "V1.4");
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        messages.clear();
        setSession("clerk", "2", false, "EKM", "Kochi");
    }

    void cleanup() { closeAllForms(); }

    // Pressing Escape before any product has been chosen must ask the program to end, and the list
    // must close.
    void closedBeforeAnyChoiceEndsTheProgram()
    {
        // Runs first: no main window exists yet.
        QVERIFY(!frmMain::existing());
        frmProductList *w = openList();
        QVERIFY(asksProgramToEnd([w] { QTest::keyClick(list(w), Qt::Key_Escape); }));
        settle();
        QVERIFY(!frmProductList::openList());
    }

    // Codes are listed in priority order, not alphabetically, and every row has an icon in column
    // 0.
    void listsVisibleActiveProductsByPriority()
    {
        frmProductList *w = openList();
        QCOMPARE(w->windowTitle(), QString("Product List"));
        QTreeWidget *lv = list(w);
        QStringList names, codes;
        for (int i = 0; i < lv->topLevelItemCount(); ++i) {
            names << lv->topLevelItem(i)->text(0);
            codes << lv->topLevelItem(i)->text(1);
            QVERIFY(!lv->topLevelItem(i)->icon(0).isNull());
        }
        QCOMPARE(codes, (QStringList{"SUN", "DLY", "FSH", "WKY", "WKLY", "MS10", "FM"}));
        QCOMPARE(names.first(), QString("Sunday"));
        QVERIFY(w->findChild<QLabel *>("Label1"));
        QCOMPARE(w->findChild<QLabel *>("Label1")->text(), QString("PRODUCTS"));
    }

    // Setting product_isvisible=1 on SUN drops it from the next read: 7 rows become 6, which
    // proves the list is read again on every open. The flag is restored before the compare, so a
    // failing compare leaves the table as it was.
    void listIsFilledAnewEachTime()
    {
        frmProductList *w = openList();
        QCOMPARE(list(w)->topLevelItemCount(), 7);
        w->close();
        settle();
        TestDb::exec("update productmaster set product_isvisible=1 where product_code='SUN'");
        w = openList();
        const int count = list(w)->topLevelItemCount();
        TestDb::exec("update productmaster set product_isvisible=0 where product_code='SUN'");
        QCOMPARE(count, 6);
    }

    // After Yes, the session takes DLY and its combination CMB01, the main window is created and
    // shown with the full caption, panel 2 names the combination, and the list closes.
    void doubleClickTakesTheSchemeCombination()
    {
        frmProductList *w = openList();
        doubleClick(w, "DLY");
        settle();
        QCOMPARE(messages.texts(), QStringList{"Are you sure you want to select Daily"});
        QCOMPARE(messages.last().caption, QString("Tavrin Orvanta (P) Ltd. "));
        QCOMPARE(messages.last().icon, MsgIcon::Question);
        QCOMPARE(messages.last().buttons, MsgButtons::YesNo);
        QCOMPARE(session().ProductCode, QString("DLY"));
        QCOMPARE(session().CombinationCode, QString("CMB01"));
        frmMain *main = frmMain::existing();
        QVERIFY(main && main->isVisible());
        QCOMPARE(main->windowTitle(), expectedCaption("Daily"));
        QCOMPARE(main->panelText(1), QString("Daily"));
        QCOMPARE(main->panelText(2), QString("Daily + Weekly"));
        QVERIFY(!frmProductList::openList());
    }

    // Here the main window is loaded before the combination code is set. Enter on FSH then leaves
    // the session's combination code as it was, and panel 2 reads SALES.
    void enterShowsSalesAndKeepsTheCombination()
    {
        session().ProductCode = "DLY";
        frmMain::instance(); // loaded before the combination is set
        session().CombinationCode = "KEEP";
        frmProductList *w = openList();
        pressEnter(w, "FSH");
        settle();
        QCOMPARE(messages.texts(), QStringList{"Are you sure you want to select Flash"});
        QCOMPARE(session().ProductCode, QString("FSH"));
        QCOMPARE(session().CombinationCode, QString("KEEP"));
        frmMain *main = frmMain::existing();
        QVERIFY(main && main->isVisible());
        QCOMPARE(main->windowTitle(), expectedCaption("Flash"));
        QCOMPARE(main->panelText(1), QString("Flash"));
        QCOMPARE(main->panelText(2), QString("SALES"));
        QVERIFY(!frmProductList::openList());
    }

    // For a marked user, the full caption set after a choice carries the asterisks around the user
    // part.
    void markedUserInTheFullCaption()
    {
        setSession("super", "3", true, "KTM", "Kottayam");
        pressEnter(openList(), "DLY");
        QCOMPARE(frmMain::existing()->windowTitle(),
                 QString("Tavrin Orvanta (Pvt.) LTD     Kottayam            *[User : super ]*     [V1.4]     [Daily]"));
    }

    // WKLY has no scheme combination. After the Yes there is a second, error message, the
    // combination code is empty and panel 2 is blank, but the main window is still shown.
    void productWithoutSchemeCombination()
    {
        frmProductList *w = openList();
        doubleClick(w, "WKLY");
        settle();
        QCOMPARE(messages.texts(), (QStringList{"Are you sure you want to select Weekly",
                                                "Error in Scheme Master!!!.   \nContact System Administrator.   "}));
        QCOMPARE(session().CombinationCode, QString());
        QCOMPARE(frmMain::existing()->panelText(2), QString());
        QVERIFY(frmMain::existing()->isVisible());
    }

    // Both ways of choosing ask the question. After No to each, the session keeps DLY and the list
    // stays open.
    void answerNoChangesNothing()
    {
        session().ProductCode = "DLY";
        frmProductList *w = openList();
        messages.answerNext(MsgAnswer::No);
        pressEnter(w, "FSH");
        messages.answerNext(MsgAnswer::No);
        doubleClick(w, "FSH");
        settle();
        QCOMPARE(messages.shown.size(), 2);
        QCOMPARE(session().ProductCode, QString("DLY"));
        QVERIFY(frmProductList::openList());
        QVERIFY(w->isVisible());
    }

    // Choosing again through Change Product, with a slip window open, keeps the same main window
    // instance and the session's unit, and panel 2 then reads "Flash only".
    void changingProductKeepsMainWindowAndUnit()
    {
        pressEnter(openList(), "DLY");
        frmMain *main = frmMain::existing();
        // Change Product from the menu, with a slip window open.
        main->findChild<QAction *>("mnuGenSlip")->trigger();
        main->findChild<QAction *>("mnuChangeProduct")->trigger();
        frmProductList *w = frmProductList::openList();
        QVERIFY(w && w->isVisible());
        doubleClick(w, "FSH");
        settle();
        QCOMPARE(frmMain::existing(), main);
        QCOMPARE(session().UnitCode, QString("EKM"));
        QCOMPARE(main->panelText(2), QString("Flash only"));
        QCOMPARE(main->windowTitle(), expectedCaption("Flash"));
    }

    // Once a product has been chosen, Escape only closes the list and the chosen product stays.
    void closedAfterAChoiceDoesNotEndTheProgram()
    {
        pressEnter(openList(), "DLY");
        settle();
        frmMain::existing()->findChild<QAction *>("mnuChangeProduct")->trigger();
        frmProductList *w = frmProductList::openList();
        QVERIFY(!asksProgramToEnd([w] { QTest::keyClick(list(w), Qt::Key_Escape); }));
        settle();
        QVERIFY(!frmProductList::openList());
        QCOMPARE(session().ProductCode, QString("DLY"));
    }

    // A list the server could not give is not left empty for good: asked for
    // again (Change Product, F5 or Ctrl+P in the list) it is read again, in the same
    // window; meanwhile the window says how to read it.
    void unreadListIsReadAgain_data()
    {
        QTest::addColumn<QString>("askAgain");
        QTest::newRow("Change Product") << "menu";
        QTest::newRow("F5 in the list") << "F5";
        QTest::newRow("Ctrl+P in the list, as in the main window") << "Ctrl+P";
    }
    void unreadListIsReadAgain()
    {
        QFETCH(QString, askAgain);
        pressEnter(openList(), "DLY");
        settle();
        frmMain *main = frmMain::existing();
        QVERIFY(main);
        messages.clear();
        // The three ways of asking again, chosen by the data row: the menu action, or F5 or Ctrl+P
        // sent to the open list.
        const auto ask = [&] {
            if (askAgain == "menu")
                main->findChild<QAction *>("mnuChangeProduct")->trigger();
            else if (askAgain == "F5")
                QTest::keyClick(list(frmProductList::openList()), Qt::Key_F5);
            else
                QTest::keyClick(list(frmProductList::openList()), Qt::Key_P, Qt::ControlModifier);
            settle();
        };
        const auto shownUnread = [](frmProductList *w) { return w->findChild<QLabel *>("LbUnread")->isVisible(); };

        // With the server stopped, Change Product opens an empty list with LbUnread shown. The
        // message names the product list, not the table.
        QVERIFY(ServerControl::stop());
        main->findChild<QAction *>("mnuChangeProduct")->trigger();
        frmProductList *w = frmProductList::openList();
        QVERIFY(w && w->isVisible());
        QCOMPARE(list(w)->topLevelItemCount(), 0);
        QVERIFY(shownUnread(w));
        // What could not be read, as the clerk knows it, not by its table.
        QVERIFY2(messages.last().text.contains("(reading the product list") &&
                     !messages.last().text.contains("productmaster"),
                 qPrintable(messages.last().text));
        // The server is still stopped, so reading again fails and a second message is shown.
        ask(); // the server is still away: read again, said again
        QCOMPARE(messages.shown.size(), 2);
        QVERIFY(ServerControl::start());

        // With the server back, asking again refills the same window with all 7 rows, hides
        // LbUnread and shows no new message.
        ask();
        QCOMPARE(frmProductList::openList(), w);
        QCOMPARE(list(w)->topLevelItemCount(), 7);
        QVERIFY(!shownUnread(w));
        QCOMPARE(messages.shown.size(), 2);
        // Read once, the open list is only brought forward.
        TestDb::exec("update productmaster set product_isvisible=1 where product_code='SUN'");
        main->findChild<QAction *>("mnuChangeProduct")->trigger();
        TestDb::exec("update productmaster set product_isvisible=0 where product_code='SUN'");
        QCOMPARE(list(w)->topLevelItemCount(), 7);
    }

    void databaseErrorsKeepTheWindowUsable()
    {
        // The list is opened on a closed connection, and the connection is restored right after so
        // later steps can use the database.
        DbConnection::main().close();
        frmProductList *w = openList();
        TestDb::connectMain();
        QCOMPARE(messages.shown.size(), 1);
        // What became of the connection first, then what could not be done.
        QCOMPARE(messages.last().text.section('\n', 1, 1), QString("The product list could not be read from the database."));
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        QCOMPARE(list(w)->topLevelItemCount(), 0);
        // Return on an empty list does nothing and shows no message.
        QTest::keyClick(list(w), Qt::Key_Return); // nothing to choose
        QCOMPARE(messages.shown.size(), 1);
        w->close();
        settle();

        // The list was read, then the product master went away.
        w = openList();
        messages.clear();
        // The table is renamed after the list was read, so only the selection step fails. The
        // message names the table, the window stays open and the session keeps no product.
        TestDb::exec("rename table productmaster to productmaster_away");
        pressEnter(w, "DLY");
        TestDb::exec("rename table productmaster_away to productmaster");
        QVERIFY(messages.last().text.startsWith("The product could not be selected"));
        QVERIFY(messages.last().text.contains("productmaster"));
        QVERIFY(w->isVisible());
        QCOMPARE(session().ProductCode, QString());

        // With the table back, the same Enter works and shows a single question.
        messages.clear();
        pressEnter(w, "DLY");
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(session().ProductCode, QString("DLY"));
    }
};

QTEST_MAIN(TestProductList)
#include "test_productlist.moc"
