#include "faultkit/FaultProxy.h"
#include "faultkit/ServerControl.h"
#include "faultkit/SideSession.h"
#include "support/ReportTestSupport.h"
#include "support/ScriptedMessages.h"
#include "support/TestDb.h"
#include "windows/slips/UiHarness.h"

#include "db/DbConnection.h"
#include "slip/SlipStatements.h"
#include "windows/PhraseLabel.h"
#include "windows/WaitNotice.h"
#include "windows/preview/PrintTask.h"
#include "windows/preview/frmFlashSlip.h"
#include "windows/slips/frmIndividualSlip.h"
#include "windows/slips/frmSlipOptions.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextLayout>
#include <QTimer>

#include <memory>

using ReportTest::previews;

namespace {

void click(QWidget *w, const char *button)
{
    QTest::mouseClick(w->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
}

WaitBounds bounds(int statementSeconds, int lockWaitSeconds)
{
    WaitBounds b;
    b.connectSeconds = 2;
    b.statementSeconds = statementSeconds;
    b.lockWaitSeconds = lockWaitSeconds;
    return b;
}

// The program's connection pointed at text with the given bounds.
void connectMainTo(const QString &text, const WaitBounds &b)
{
    DbConnection::main().setWaitBounds(b);
    DbConnection::main().open(text);
}

int ktmDailySlips()
{
    return TestDb::scalar("select count(*) from circ_slip where unit_code='KTM' and product_code='DLY'").toInt();
}

// Reads what a window shows at a moment during a wait.
struct Sample
{
    QString text;
    void at(int ms, std::function<QString()> read)
    {
        QTimer::singleShot(ms, [this, read] { text = read(); });
    }
};

} // namespace

// The slip windows when the server is slow, locked or gone: every wait ends
// within its bound with a message that says what the program waited for,
// the window says meanwhile that it waits, and the next action works once
// the server does.
class TestSlipWaits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(TestDb::prepare({QStringLiteral("base.sql"), QStringLiteral("ui_slips.sql")}));
        installWaitNotice();
    }
    void init() { loginAs("KTM", "DLY"); }
    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!PrintTask::running(), 30000);
        for (frmFlashSlip *f : previews())
            delete f;
        frmListView::setShownHook({});
        DbConnection::main().setWaitBounds(WaitBounds{});
        DbConnection::main().close();
        TestDb::connectMain();
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void printWaits_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("boundSeconds");
        QTest::addColumn<bool>("serverAway"); // the note comes first, then what could not be done
        QTest::newRow("slip table locked")
            << "table lock" << "Gave up after 4 s waiting for a lock held by another session (reading circ_slip)." << 4
            << false;
        QTest::newRow("rows never answered")
            << "reply held" << "The server did not answer within 5 s (reading circ_slip). The next action will try again."
            << 5 << true;
        QTest::newRow("frozen server")
            << "frozen" << "The server did not answer within 5 s (reading circ_slip). The next action will try again."
            << 5 << true;
    }
    void printWaits()
    {
        QFETCH(QString, fault);
        QFETCH(QString, note);
        QFETCH(int, boundSeconds);
        QFETCH(bool, serverAway);
        FaultProxy proxy(TestDb::port());
        connectMainTo(fault == "frozen" ? TestDb::localConnectionString() : proxy.connectionString(), bounds(5, 4));
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        w->findChild<QLineEdit *>("TxVehicleCode")->setText("V01");
        ScriptedMessages messages;

        std::unique_ptr<TableLock> lock;
        std::unique_ptr<ServerControl::Paused> frozen;
        if (fault == "table lock")
            lock = std::make_unique<TableLock>("circ_slip WRITE");
        else if (fault == "reply held")
            proxy.stallAfter("circ_slip");
        else
            frozen = std::make_unique<ServerControl::Paused>();
        Sample notice;
        notice.at(3700, [&host] { return waitNoticeText(&host.main); });
        QElapsedTimer clock;
        clock.start();
        click(w, "CmTripSheet");
        const qint64 waited = clock.elapsed();
        lock.reset();
        frozen.reset();
        proxy.setMode(FaultProxy::Mode::Pass);

        QVERIFY2(waited >= boundSeconds * 1000 - 600 && waited <= boundSeconds * 1000 + 1500,
                 qPrintable(QString("waited %1 ms").arg(waited)));
        QCOMPARE(messages.shown.size(), 1);
        const QString sentence = "The rows to print could not be read from the database.";
        // The server's own words where it answered; where the connection
        // went, what the driver said.
        QVERIFY2(messages.last().text.startsWith(serverAway ? note + "\n" + sentence + "\n\nThe driver said: "
                                                            : sentence + "\n\n" + note + "\nServer: "),
                 qPrintable(messages.last().text));
        QCOMPARE(messages.last().caption, QString("Slip Options"));
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        QVERIFY2(notice.text.startsWith("Waiting for the server: reading circ_slip (3 s, at most "),
                 qPrintable(notice.text));
        QCOMPARE(waitNoticeText(&host.main), QString());
        QVERIFY(previews().isEmpty());

        // Usable again: the same button prints (or finds nothing) as usual.
        messages.clear();
        click(w, "CmTripSheet");
        QTRY_COMPARE(messages.shown.size(), 1);
        QVERIFY2(!messages.last().text.startsWith("The rows to print"), qPrintable(messages.last().text));
    }

    // The wait label wraps between phrases: at any width the figures in
    // brackets stay on one line, and its text stays the plain text.
    void waitLabelKeepsItsFiguresTogether_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        const QString lock = "Waiting for the server: removing the previous slips of unit KTM and product DLY (12 s, at "
                             "most 60 s for a lock, 120 s in all)";
        const QString run = "Waiting for another run of unit KTM and product DLY (12 s, at most 60 s)";
        for (const int width : {200, 260, 330, 420}) {
            QTest::addRow("lock wait, %d px", width) << lock << width;
            QTest::addRow("run lock, %d px", width) << run << width;
        }
    }
    void waitLabelKeepsItsFiguresTogether()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        auto *label = w->findChild<QLabel *>("LbPercentage");
        label->setText(text);
        QCOMPARE(label->text(), text);
        // As the label lays it out: the brackets' figures broken only after a comma.
        QTextLayout layout(PhraseLabel::phrased(text), label->font());
        layout.beginLayout();
        QList<int> lineStarts;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lineStarts << line.textStart();
        }
        layout.endLayout();
        const int open = int(text.lastIndexOf(u'('));
        for (const int start : lineStarts)
            if (start > open)
                QVERIFY2(text.at(start - 2) == u',', qPrintable(QString("a line starts at \"%1\"").arg(text.mid(start))));
        QVERIFY(label->heightForWidth(width) >= label->fontMetrics().lineSpacing() * lineStarts.size());
    }

    // A generation while another session locks the slips, or while another
    // run of the same set holds its lock: the progress label says what the
    // run waits for, the message what it gave up on, the previous set
    // stays, and the next run works.
    void generateWaits_data()
    {
        QTest::addColumn<bool>("tableLock"); // else the run lock of KTM DLY
        QTest::addColumn<int>("sampleMs");
        QTest::addColumn<QString>("label"); // a pattern
        QTest::addColumn<QString>("message");
        // What the run waits for, in the words a clerk knows, and for how
        // long so far.
        QTest::newRow("slips locked by another session")
            << true << 3500
            << "^Waiting for the server: removing the previous slips of unit KTM and product DLY \\([0-9]+ s, at most 4 s "
               "for a lock, 6 s in all\\)$"
            << "\n\nGave up after 4 s waiting for a lock held by another session (removing the previous slips of unit "
               "KTM and product DLY).\nServer: ";
        QTest::newRow("another run of the set")
            << false << 2000 << "^Waiting for another run of unit KTM and product DLY \\([0-9]+ s, at most 4 s\\)$"
            << "waited 4 seconds for another run of unit KTM and product DLY";
    }
    void generateWaits()
    {
        QFETCH(bool, tableLock);
        QFETCH(int, sampleMs);
        QFETCH(QString, label);
        QFETCH(QString, message);
        connectMainTo(TestDb::localConnectionString(), bounds(6, 4));
        MdiHost host;
        auto *w = host.open<frmSlipOptions>();
        w->findChild<QLineEdit *>("TxMaxCopies")->setText("50");
        w->findChild<QLineEdit *>("TxMargin")->setText("10");
        ScriptedMessages messages;
        QSignalSpy finished(&w->runner(), &SlipRunner::finished);
        click(w, "CmGenerateSlip");
        QVERIFY(finished.wait(20000));
        const int before = ktmDailySlips();
        QVERIFY(before > 0);

        messages.clear();
        auto *percentage = w->findChild<QLabel *>("LbPercentage");
        Sample shown;
        shown.at(sampleMs, [percentage] { return percentage->text(); });
        // The long text wraps beside the bar and is read whole; the bar stays readable.
        // The buttons below stay where they were, however many lines it takes.
        auto *button = w->findChild<QPushButton *>("CmGenerateSlip");
        const QPoint buttonAt = button->mapTo(w, QPoint(0, 0));
        const int windowHeight = w->height();
        Sample layout;
        layout.at(sampleMs, [w, percentage, button] {
            const int bar = w->findChild<QProgressBar *>("PBar")->width();
            const bool whole = percentage->height() >= percentage->heightForWidth(percentage->width());
            return QString("%1 %2 %3 %4").arg(bar).arg(whole).arg(button->mapTo(w, QPoint(0, 0)).y()).arg(w->height());
        });
        {
            std::unique_ptr<TableLock> lock;
            std::unique_ptr<NamedLock> otherRun;
            if (tableLock)
                lock = std::make_unique<TableLock>("circ_slip WRITE");
            else
                otherRun = std::make_unique<NamedLock>(SlipSql::runLockName("KTM", "DLY"));
            click(w, "CmGenerateSlip");
            QVERIFY(finished.wait(20000));
        }
        QVERIFY2(shown.text.contains(QRegularExpression(label)), qPrintable(shown.text));
        // The lock bound is what ends such a wait: the label names it.
        if (tableLock)
            QVERIFY2(shown.text.endsWith("at most 4 s for a lock, 6 s in all)"), qPrintable(shown.text));
        QVERIFY2(layout.text.section(' ', 0, 0).toInt() >= SlipWindow::kReadableBarWidth, qPrintable(layout.text));
        QCOMPARE(layout.text.section(' ', 1, 1), QString("1"));
        QCOMPARE(layout.text.section(' ', 2, 2).toInt(), buttonAt.y());
        QCOMPARE(layout.text.section(' ', 3, 3).toInt(), windowHeight);
        // The wait's words gone, the failed run shows nothing done.
        QCOMPARE(percentage->text(), QString("0%"));
        QCOMPARE(w->findChild<QProgressBar *>("PBar")->value(), 0);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.last().icon, MsgIcon::Critical);
        QVERIFY2(messages.last().text.contains(message), qPrintable(messages.last().text));
        QCOMPARE(ktmDailySlips(), before);

        messages.clear();
        click(w, "CmGenerateSlip");
        QVERIFY(finished.wait(20000));
        QCOMPARE(messages.texts(), QStringList{"Slip generation completed !"});
    }

    // After the server went away and came back, every action works again
    // without restarting the program; while it is away each says so.
    void actionsAfterServerRestart()
    {
        connectMainTo(TestDb::localConnectionString(), bounds(5, 4));
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        ScriptedMessages messages;
        QVERIFY(ServerControl::stop());
        click(w, "CmFetch");
        click(w, "CmFetch");
        const QStringList whileDown = messages.texts();
        QVERIFY(ServerControl::start());
        QCOMPARE(whileDown.size(), 2);
        QVERIFY2(whileDown[0].startsWith("The connection to the server was lost (reading amendment), and a new one could "
                                         "not be made. The next action will try again.\nThe amendments could not be "
                                         "read from the server.\n\nThe driver said: "),
                 qPrintable(whileDown[0]));
        QVERIFY2(whileDown[1].startsWith("The server cannot be reached. The next action will try again.\nThe amendments "
                                         "could not be read from the server.\n\nThe driver said: "),
                 qPrintable(whileDown[1]));

        messages.clear();
        click(w, "CmFetch");
        QVERIFY(!w->agentCodes().isEmpty());
        ShownList shown;
        driveLists(&shown, [](frmListView &list) { QTest::keyClick(&list, Qt::Key_Escape); });
        QLineEdit *code = w->findChild<QLineEdit *>("TxAgentCode");
        code->setFocus();
        QTest::keyClick(code, Qt::Key_F1);
        QCOMPARE(shown.shows, 1);
        QVERIFY(messages.shown.isEmpty());
    }

    // With the server gone, every failure of a slip window says so first and
    // then what could not be done, under the window's own caption.
    void serverAwaySaysSoFirst_data()
    {
        QTest::addColumn<QString>("window");
        // Each action: what to press, then the sentence of its message.
        QTest::addColumn<QStringList>("actions");
        const QString list = "The list could not be read from the server.";
        const QString rows = "The rows to print could not be read from the database.";
        const QString start = "The slip generation could not start: the product could not be read.";
        QTest::newRow("Slip Options")
            << "frmSlipOptions"
            << QStringList{"F1 TxVehicleCode", list, "CmTripSheet", rows, "CmGenerateSlip", start};
        QTest::newRow("Generate Individual Slip")
            << "frmIndividualSlip"
            << QStringList{"CmFetch", "The amendments could not be read from the server.", "F1 TxAgentCode", list,
                           "CmPrint", rows, "CmGenerateSlip", start};
    }
    void serverAwaySaysSoFirst()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, actions);
        connectMainTo(TestDb::localConnectionString(), bounds(5, 4));
        MdiHost host;
        QWidget *w = window == "frmSlipOptions" ? static_cast<QWidget *>(host.open<frmSlipOptions>())
                                                : static_cast<QWidget *>(host.open<frmIndividualSlip>());
        w->findChild<QLineEdit *>("TxMaxCopies")->setText("10");
        w->findChild<QLineEdit *>("TxMargin")->setText("2");
        ScriptedMessages messages;
        QVERIFY(ServerControl::stop());
        const auto restart = qScopeGuard([] { QVERIFY(ServerControl::start()); });
        for (qsizetype i = 0; i + 1 < actions.size(); i += 2) {
            messages.clear();
            const QString action = actions[i];
            if (action.startsWith("F1 ")) {
                auto *box = w->findChild<QLineEdit *>(action.mid(3));
                box->setFocus();
                QTest::keyClick(box, Qt::Key_F1);
            } else {
                click(w, qPrintable(action));
            }
            QCOMPARE(messages.shown.size(), 1);
            const QStringList lines = messages.last().text.split('\n');
            QVERIFY2(lines.size() > 2 && lines[0].contains("server", Qt::CaseInsensitive), qPrintable(lines.join('|')));
            QCOMPARE(lines[1], actions[i + 1]);
            QCOMPARE(messages.last().caption, w->windowTitle());
            QCOMPARE(messages.last().icon, MsgIcon::Critical);
        }
    }

    // A slip window opened while the server is away says so once; its
    // product's name shows as soon as the clerk works in the window after
    // the server is back, without bringing it to the front again.
    void productNameOnceTheServerIsBack()
    {
        connectMainTo(TestDb::localConnectionString(), bounds(5, 4));
        MdiHost host;
        ScriptedMessages messages;
        QVERIFY(ServerControl::stop());
        auto restart = qScopeGuard([] { QVERIFY(ServerControl::start()); });
        auto *w = host.open<frmIndividualSlip>();
        auto *name = w->findChild<QLabel *>("LbProductName");
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(name->text(), QString());
        restart.dismiss();
        QVERIFY(ServerControl::start());
        auto *copies = w->findChild<QLineEdit *>("TxMaxCopies");
        auto *margin = w->findChild<QLineEdit *>("TxMargin");
        QTRY_VERIFY_WITH_TIMEOUT(((copies->hasFocus() ? margin : copies)->setFocus(), name->text() == "Daily"), 15000);
        QCOMPARE(messages.shown.size(), 1);
    }

    // A window closed while its own handler waits would be gone when the
    // handler carries on: closing waits for the answer.
    void closingWaitsForTheAnswer()
    {
        connectMainTo(TestDb::localConnectionString(), bounds(5, 3));
        MdiHost host;
        QPointer<frmSlipOptions> w = host.open<frmSlipOptions>();
        w->findChild<QLineEdit *>("TxVehicleCode")->setText("V01");
        ScriptedMessages messages;
        QTimer::singleShot(1000, [w] {
            if (w)
                w->parentWidget()->close();
        });
        {
            TableLock lock("circ_slip WRITE");
            click(w, "CmTripSheet");
        }
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(messages.shown.size(), 1);
        w->parentWidget()->close();
        QTRY_VERIFY(!w);
    }

    // A connection the server dropped is made again by the next action,
    // which then simply works.
    void dropIsInvisible()
    {
        FaultProxy proxy(TestDb::port());
        connectMainTo(proxy.connectionString(), WaitBounds{});
        MdiHost host;
        auto *w = host.open<frmIndividualSlip>();
        ScriptedMessages messages;
        proxy.dropAll();
        click(w, "CmFetch");
        QVERIFY(messages.shown.isEmpty());
        QVERIFY(!w->agentCodes().isEmpty());
    }
};

QTEST_MAIN(TestSlipWaits)
#include "test_slip_waits.moc"
