/*
 * Presses the print buttons of the slip options and individual slip windows against a test
 * database after logging in with a unit and product. Each test checks either the message raised or
 * the preview the print opens. Previews are collected through previews(), and shown flattens a
 * preview's layout name and text objects into one string so a whole layout compares at once.
 * Printing runs in a PrintTask, so tests wait until it is no longer running before counting its
 * messages. cleanup waits the same way, deletes the previews and checks that no override cursor is
 * left.
 */
#include "support/ReportTestSupport.h"
#include "support/ScriptedMessages.h"
#include "support/TestDb.h"
#include "windows/slips/UiHarness.h"

#include "session/mdlOrvanta.h"
#include "windows/preview/PrintTask.h"
#include "windows/preview/ReportViewer.h"
#include "reports/ReportLayout.h"
#include "windows/preview/frmFlashSlip.h"
#include "windows/slips/frmIndividualSlip.h"
#include "windows/slips/frmSlipOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

using ReportTest::previews;
using ReportTest::slipInput;

namespace {

// Finds the button by object name and clicks it with the left mouse button, so the button's own
// click handler runs as it would for a user.
void click(QWidget *w, const char *button)
{
    QPushButton *b = w->findChild<QPushButton *>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

// The layout name and its texts, "name|object=value|...".
QString shown(frmFlashSlip *f)
{
    // CRViewer1 holds the layout the preview shows. Texts are listed in the order textObjects
    // gives them, e.g. "frmRptBlankDaily|TxtSlipDate=07-12-26".
    const ReportLayout *r = f->CRViewer1()->report();
    QStringList parts{r->name()};
    for (const QString &t : r->textObjects())
        parts << t + u'=' + r->text(t);
    return parts.join(u'|');
}

} // namespace

// The print buttons of the two slip windows, as the user presses them.
class TestPrintButtons : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Sets the short date format once. The expected slip dates are written as 07-12-26 for 7
        // December 2026, while trip sheet and manifest dates are spelled out as 07-Dec-2026.
        SetShortDateFormat();
        QVERIFY(TestDb::prepare({QStringLiteral("base.sql"), QStringLiteral("reports_print.sql")}));
    }

    void cleanup()
    {
        // Waits up to 30 s for a background print to end before its previews are deleted.
        QTRY_VERIFY_WITH_TIMEOUT(!PrintTask::running(), 30000);
        for (frmFlashSlip *f : previews())
            delete f;
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void slipOptions_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<bool>("blank");
        QTest::addColumn<QString>("report"); // empty: a message instead
        QTest::addColumn<QString>("message");
        // Each row gives the product logged in as, the button pressed, the vehicle code typed, the
        // blank box state, and the expected layout string; an empty layout means the message is
        // expected instead.
        QTest::newRow("malayalam") << "DLY" << "CmPrint" << "V01" << false
                                   << "frmRptDaily|TxtSlipDate=07-12-26|TxtVehicleName=Kottayam Town Van|TxtProductCode=DLY"
                                   << "";
        QTest::newRow("blank") << "DLY" << "CmPrint" << "V01" << true << "frmRptBlankDaily|TxtSlipDate=07-12-26" << "";
        QTest::newRow("english ignores blank") << "DLY" << "CmEnglishSlip" << "V01" << true
                                               << "frmRptDailyEng|TxtSlipDate=07-12-26" << "";
        QTest::newRow("trip sheet") << "DLY" << "CmTripSheet" << "V01" << true << "flaroutewise|TxtTripDate=07-Dec-2026"
                                    << "";
        QTest::newRow("DLY without vehicle") << "DLY" << "CmPrint" << "" << false << ""
                                             << "Please Select the Vehicle.   ";
        QTest::newRow("english without vehicle") << "WKLY" << "CmEnglishSlip" << "" << false << ""
                                                 << "Please Select the Vehicle.   ";
        // A weekly product's slip print has no vehicle check, so an empty vehicle ends in No
        // records found rather than the vehicle prompt.
        QTest::newRow("WKLY without vehicle: no check") << "WKLY" << "CmPrint" << "" << false << ""
                                                        << "No records found";
        QTest::newRow("trip sheet without rows") << "DLY" << "CmTripSheet" << "" << false << "" << "No records found";
        // The manifest shows unit KTM and the product whatever vehicle is typed; with MS10 it
        // finds no rows even with a vehicle.
        QTest::newRow("manifest needs no vehicle") << "DLY" << "CmManifest" << "" << true
                                                   << "flamanifest|TxtSlipDate=07-Dec-2026|TxtUnit=KTM|TxtProduct=DLY"
                                                   << "";
        QTest::newRow("manifest without rows") << "MS10" << "CmManifest" << "V01" << false << "" << "No records found";
    }
    void slipOptions()
    {
        QFETCH(QString, product);
        QFETCH(QString, button);
        QFETCH(QString, vehicle);
        QFETCH(bool, blank);
        QFETCH(QString, report);
        QFETCH(QString, message);
        loginAs("KTM", product);
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        w->findChild<QLineEdit *>("TxVehicleCode")->setText(vehicle);
        // The name box is filled only when a code is typed.
        w->findChild<QLineEdit *>("TxVehicleName")->setText(vehicle.isEmpty() ? "" : "Kottayam Town Van");
        w->findChild<QDateEdit *>("DTAmendments")->setDate(QDate(2026, 12, 7));
        w->findChild<QCheckBox *>("ChkBlank")->setChecked(blank);
        ScriptedMessages messages;
        click(w, qPrintable(button));
        if (report.isEmpty()) {
            QCOMPARE(messages.texts(), QStringList{message});
            // No records found comes under the window's own caption, the vehicle prompt under the
            // application title.
            QCOMPARE(messages.last().caption, message == "No records found" ? QString("Slip Options") : applicationTitle());
            QVERIFY(previews().isEmpty());
            // After the vehicle prompt, focus returns to the vehicle code box.
            if (message.startsWith("Please"))
                QCOMPARE(QApplication::focusWidget(), w->findChild<QLineEdit *>("TxVehicleCode"));
            return;
        }
        QCOMPARE(previews().size(), 1);
        QCOMPARE(shown(previews().first()), report);
        // The preview opens before printing ends, so the message about the missing print system is
        // counted only once the task has finished.
        QTRY_VERIFY(!PrintTask::running());
        // No print system here: said, not skipped, and the preview stays.
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY2(messages.last().text.contains(
                     " was not printed on the default printer: the print system (CUPS) cannot be reached at "),
                 qPrintable(messages.last().text));
        QVERIFY(messages.last().text.endsWith("use \"Export PDF…\" to save it."));
    }

    // The Manifest button comes after Close: the buttons before it keep
    // their order.
    void manifestAfterClose()
    {
        loginAs("KTM", "DLY");
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        QPushButton *manifest = w->findChild<QPushButton *>("CmManifest");
        QVERIFY(manifest);
        QCOMPARE(manifest->text(), QString("Manifest"));
        // What Tab reaches next.
        const auto next = [](QWidget *from) {
            QWidget *n = from->nextInFocusChain();
            while (n != from && !((n->focusPolicy() & Qt::TabFocus) && n->isVisibleTo(from->window()) && n->isEnabled()))
                n = n->nextInFocusChain();
            return n;
        };
        QCOMPARE(next(w->findChild<QPushButton *>("CmTripSheet")), w->findChild<QPushButton *>("CmClose"));
        QCOMPARE(next(w->findChild<QPushButton *>("CmClose")), manifest);
    }

    void twoPrintsTwoPreviews()
    {
        loginAs("KTM", "DLY");
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        w->findChild<QLineEdit *>("TxVehicleCode")->setText("V01");
        ScriptedMessages messages;
        click(w, "CmTripSheet");
        QTRY_VERIFY(!PrintTask::running());
        click(w, "CmTripSheet");
        QTRY_VERIFY(!PrintTask::running());
        QCOMPARE(previews().size(), 2);
        // Each press makes its own preview, holding its own layout object.
        QVERIFY(previews().at(0)->CRViewer1()->report() != previews().at(1)->CRViewer1()->report());
    }

    void individualSlips_data()
    {
        QTest::addColumn<QString>("product");
        // rows is the record count of the preview's layout, and -1 expects the message instead of
        // a preview.
        QTest::addColumn<int>("rows"); // -1: "No records found"
        QTest::newRow("DLY") << "DLY" << 11;
        QTest::newRow("FSH") << "FSH" << 3;
        QTest::newRow("FM, daily form") << "FM" << -1;
    }
    void individualSlips()
    {
        QFETCH(QString, product);
        QFETCH(int, rows);
        loginAs("KTM", product);
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        w->findChild<QDateEdit *>("DTAmendments")->setDate(QDate(2026, 12, 7));
        ScriptedMessages messages;
        click(w, "CmPrint");
        if (rows < 0) {
            QCOMPARE(messages.texts(), QStringList{"No records found"});
            QCOMPARE(messages.last().caption, QString("Generate Individual Slip"));
            QVERIFY(previews().isEmpty());
            return;
        }
        QCOMPARE(previews().size(), 1);
        QCOMPARE(shown(previews().first()),
                 "frmRptDaily|TxtSlipDate=07-12-26|TxtVehicleName=|TxtProductCode=" + product);
        QCOMPARE(previews().first()->CRViewer1()->report()->records().rowCount(), rows);
    }
};

// Creates the application object and runs each private slot of TestPrintButtons as a test.
QTEST_MAIN(TestPrintButtons)
#include "test_print_buttons.moc"
