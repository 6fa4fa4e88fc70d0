/*
 * Runs slip generation while other sessions, the network and the server interfere, and checks the
 * status, message and saved rows of each run. Before each test, init reloads base.sql and
 * slip_run.sql, so every test starts from the same slips and agents. FaultProxy sits between a
 * connection and the server, where it holds or drops chosen statements and records the statements
 * that pass. BackgroundRun runs a generation on its own thread so that a second run can meet it
 * while it is held. SideSession changes data or server settings from outside the run under test.
 */
#include "faultkit/FaultProxy.h"
#include "faultkit/SideSession.h"
#include "support/TestDb.h"

#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "slip/SlipEngine.h"
#include "slip/SlipStatements.h"

#include <QAtomicInt>
#include <QMutex>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <memory>

using Rows = QList<QStringList>;
// Registered so that SlipRunStatus can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(SlipRunStatus)

namespace {
// The engine ends its failure messages with this sentence, and the tests compare the full message
// text.
const QString kUnchanged = QStringLiteral("the previous slips of unit KTM and product DLY are unchanged.");

// The columns a run writes, ordered by slno so that two sets compare row by row; created_by is at
// index 5, which lostCommitReply rewrites.
Rows set(const QString &unit = QStringLiteral("KTM"), const QString &product = QStringLiteral("DLY"))
{
    return TestDb::rows("select agent_code,agent_current_copies,agent_max_copies,agent_current_bundles,"
                        "agent_max_bundles,created_by,slno from circ_slip where unit_code='" + unit
                        + "' and product_code='" + product + "' order by slno");
}

// The same max copies (50) and margin (10) for every run, so runs on the same data produce the
// same rows; the user id is what the run writes as created_by.
SlipRunInput input(const QString &user, const QString &unit = QStringLiteral("KTM"),
                   const QString &product = QStringLiteral("DLY"))
{
    SlipRunInput in;
    in.unitCode = unit;
    in.productCode = product;
    in.userId = user;
    in.maxCopiesText = "50";
    in.marginText = "10";
    return in;
}

// A run on a thread of its own, with its own connection, as the windows run
// it; what it waited for is kept.
class BackgroundRun
{
public:
    // The connection is created and opened inside the thread, so it is used only there; the atomic
    // counter gives each BackgroundRun a distinct connection name even when two exist at once.
    BackgroundRun(const QString &connectionText, const SlipRunInput &in)
    {
        static QAtomicInt serial;
        const QString name = QStringLiteral("background-%1").arg(serial.fetchAndAddRelaxed(1));
        m_thread.reset(QThread::create([this, connectionText, in, name] {
            DbConnection db(name);
            db.open(connectionText);
            // The progress callback runs on the background thread; it keeps only non-empty waits,
            // under the mutex, because the main thread polls them through waitingFor().
            m_result = GenerateSlips(db, in, [this](const SlipProgress &p) {
                if (!p.waitingFor.isEmpty()) {
                    QMutexLocker lock(&m_mutex);
                    m_waitingFor = p.waitingFor;
                }
            });
        }));
        m_thread->start();
    }
    // Waiting here keeps the thread from writing m_result or taking m_mutex after they are
    // destroyed, even when a test returns early.
    ~BackgroundRun() { m_thread->wait(); }
    // After wait() the thread has finished, so m_result holds the run's outcome and needs no lock.
    SlipRunResult result()
    {
        m_thread->wait();
        return m_result;
    }
    // Polled from the test thread, for example by QTRY_COMPARE, while the run is still going.
    QString waitingFor()
    {
        QMutexLocker lock(&m_mutex);
        return m_waitingFor;
    }

private:
    std::unique_ptr<QThread> m_thread;
    QMutex m_mutex;
    // The last non-empty waitingFor the run reported; it stays empty if the run never waited.
    QString m_waitingFor;
    // Holds a default result until the thread assigns the run's outcome.
    SlipRunResult m_result;
};
} // namespace

// Runs against what other sessions, the network and the server do meanwhile.
class TestSlipFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestDb::isolateSettings(); }

    void init()
    {
        // The reset happens before every test function, so no test sees slips or settings left by
        // another.
        QVERIFY(TestDb::resetWith({"base.sql", "slip_run.sql"}));
        TestDb::connectMain();
    }

    // The run's transaction reads committed data whatever the server's
    // default, and what changes after its one read does not reach its slips.
    void oneStateWhateverTheDefault_data()
    {
        QTest::addColumn<QString>("serverDefault");
        QTest::newRow("repeatable read") << "REPEATABLE-READ";
        QTest::newRow("serializable") << "SERIALIZABLE";
        QTest::newRow("read committed") << "READ-COMMITTED";
    }
    void oneStateWhateverTheDefault()
    {
        QFETCH(QString, serverDefault);
        // A first run on unchanged data gives the set that the later run must reproduce despite
        // the side changes.
        QCOMPARE(GenerateSlips(DbConnection::main(), input("2")).status, SlipRunStatus::Completed);
        const Rows expected = TestDb::rows("select agent_code,agent_current_bundles,slno from circ_slip where "
                                           "unit_code='KTM' and product_code='DLY' order by slno");
        // GlobalIsolation changes the server's default, so the connection must be opened after it
        // to start under that default.
        GlobalIsolation isolation(serverDefault);
        DbConnection db(QStringLiteral("isolation"));
        db.open(TestDb::localConnectionString());
        // The connection id finds this run's own transaction in information_schema.innodb_trx.
        const QString id = GetScalar(QStringLiteral("select connection_id()"), db);
        SideSession side;
        QString level;
        const SlipRunResult r = GenerateSlips(db, input("2"), [&](const SlipProgress &p) {
            // Only the report with value 0 acts, so the side changes happen once, while the run is
            // under way.
            if (p.value != 0)
                return;
            // The server refreshes its list of transactions at most every
            // 0.1 s: an earlier look may still be what it shows.
            QThread::msleep(200);
            level = side.scalar("select trx_isolation_level from information_schema.innodb_trx where "
                                "trx_mysql_thread_id=" + id).toString();
            // Disabling two agents and adding 500 copies would change the slips if they reached
            // the run; the comparison below requires that they do not.
            side.exec("update circ_agdetails set agent_disabled=1 where agent_code in ('AG001','AG003')");
            side.exec("insert into circ_ag_copy (agent_serialno,agent_code,agent_product_code,agent_copy_type,"
                      "agent_current_copy) values (102,'AG002','DLY','CP00000001',500)");
        });
        QCOMPARE(r.status, SlipRunStatus::Completed);
        // The run's transaction reports READ COMMITTED under each of the three server defaults.
        QCOMPARE(level, QString("READ COMMITTED"));
        QCOMPARE(TestDb::rows("select agent_code,agent_current_bundles,slno from circ_slip where unit_code='KTM' "
                              "and product_code='DLY' order by slno"),
                 expected);
    }

    void sameSetRunsTakeTurns()
    {
        FaultProxy proxy(TestDb::port());
        // The first run stops just before its COMMIT, still holding the set's run lock.
        proxy.holdBefore(QStringLiteral("^commit"));
        BackgroundRun first(proxy.connectionString(), input("2"));
        QVERIFY(proxy.waitHeld(20000));
        // The second run connects directly, so the proxy's hold does not apply to it.
        BackgroundRun second(TestDb::localConnectionString(), input("7"));
        // The second run must report that it waits for the held run before the hold is released.
        QTRY_COMPARE_WITH_TIMEOUT(second.waitingFor(), QString("another run of unit KTM and product DLY"), 20000);
        // Once the first run commits, the second goes ahead and replaces the whole set.
        proxy.release();
        const SlipRunResult a = first.result(), b = second.result();
        QCOMPARE(a.status, SlipRunStatus::Completed);
        QCOMPARE(b.status, SlipRunStatus::Completed);
        // Both runs read the same data, so they produce the same number of rows.
        QCOMPARE(b.rows, a.rows);
        // The set is the second run's, whole: its user on every row, 1..n.
        QCOMPARE(TestDb::rows("select count(*),min(slno),max(slno),min(created_by),max(created_by) from circ_slip "
                              "where unit_code='KTM' and product_code='DLY'"),
                 (Rows{{QString::number(b.rows), "1", QString::number(b.rows), "7", "7"}}));
    }

    void waitForAnotherRunIsBounded()
    {
        const Rows before = set();
        // Holding the engine's lock name for KTM and DLY stands for a run that never finishes.
        NamedLock other(SlipSql::runLockName("KTM", "DLY"));
        QVERIFY(other.held());
        SlipRunOptions options;
        // With a 1-second bound, the message reads "waited 1 seconds".
        options.lockWaitSeconds = 1;
        QStringList waits;
        const SlipRunResult r = GenerateSlips(DbConnection::main(), input("2"), [&](const SlipProgress &p) {
            if (!p.waitingFor.isEmpty())
                waits << p.waitingFor;
        }, options);
        QCOMPARE(r.status, SlipRunStatus::Failed);
        QCOMPARE(r.message, "Slip generation waited 1 seconds for another run of unit KTM and product DLY to "
                            "finish, and gave up; " + kUnchanged);
        // The wait is reported once, and the set is left as it was.
        QCOMPARE(waits, QStringList{"another run of unit KTM and product DLY"});
        QCOMPARE(set(), before);
    }

    // A run of DLY holds its transaction open at its commit; runs of other
    // sets go through meanwhile. Lock waits are cut short, so a run that
    // waited would fail rather than finish late.
    void otherSetsDoNotWait_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("product");
        QTest::addColumn<SlipRunStatus>("status");
        QTest::newRow("another product") << "KTM" << "FSH" << SlipRunStatus::Completed;
        QTest::newRow("another unit") << "EKM" << "DLY" << SlipRunStatus::Completed;
    }
    void otherSetsDoNotWait()
    {
        QFETCH(QString, unit);
        QFETCH(QString, product);
        QFETCH(SlipRunStatus, status);
        SideSession side;
        // The server-wide timeout is saved so it can be restored for later tests.
        const int previousTimeout = side.scalar("select @@global.innodb_lock_wait_timeout").toInt();
        // At 2 seconds, a run blocked by the held DLY transaction fails quickly instead of
        // finishing late.
        side.exec("set global innodb_lock_wait_timeout=2");
        FaultProxy proxy(TestDb::port());
        proxy.holdBefore(QStringLiteral("^commit"));
        BackgroundRun daily(proxy.connectionString(), input("2"));
        QVERIFY(proxy.waitHeld(20000));
        DbConnection db(QStringLiteral("other-set"));
        db.open(TestDb::localConnectionString());
        // This run happens on the test thread while the DLY run sits at its commit.
        const SlipRunResult other = GenerateSlips(db, input("7", unit, product));
        proxy.release();
        const SlipRunResult held = daily.result();
        // The timeout is restored before the checks, because a failing check returns at once and
        // would otherwise leave it at 2.
        side.exec("set global innodb_lock_wait_timeout=" + QString::number(previousTimeout));
        QVERIFY2(other.status == status, qPrintable(other.message + " " + other.detail));
        QCOMPARE(held.status, SlipRunStatus::Completed);
        // Every row of the other set must come from this run (user 7).
        QCOMPARE(TestDb::scalar("select count(*) from circ_slip where unit_code='" + unit + "' and product_code='"
                                + product + "' and created_by<>7").toInt(),
                 0);
    }

    // The connection drops at the COMMIT: the run asks the server what the
    // set holds and says so.
    void lostCommitReply_data()
    {
        QTest::addColumn<QString>("dropAfter");
        QTest::addColumn<QString>("dropBefore");
        QTest::addColumn<int>("checksDropped");
        QTest::addColumn<SlipRunStatus>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("newSet");
        QTest::addColumn<bool>("nobody"); // no agent qualifies: the emptied set is what is saved
        QTest::newRow("reply lost, committed") << "^commit" << "" << 0 << SlipRunStatus::Completed
                                               << "Slip generation completed !" << true << false;
        QTest::newRow("reply lost, empty set committed") << "^commit" << "" << 0 << SlipRunStatus::NoRecords
                                                         << "No Records Found.   " << true << true;
        QTest::newRow("dropped before the commit")
            << "" << "^commit" << 0 << SlipRunStatus::Failed
            << "Slip generation failed while saving the slips (the connection to the server was lost); " + kUnchanged
            << false << false;
        QTest::newRow("reply lost, the check cut twice, tried again")
            << "^commit" << "" << 2 << SlipRunStatus::Completed << "Slip generation completed !" << true << false;
        QTest::newRow("reply lost, and every check cut")
            << "^commit" << "" << 1000 << SlipRunStatus::Failed
            << "Slip generation lost its answer while saving the slips (the connection to the server was lost), and "
               "the server could not tell whether they were saved ("
            << true << false;
    }
    void lostCommitReply()
    {
        QFETCH(QString, dropAfter);
        QFETCH(QString, dropBefore);
        QFETCH(int, checksDropped);
        QFETCH(SlipRunStatus, status);
        QFETCH(QString, message);
        QFETCH(bool, newSet);
        QFETCH(bool, nobody);
        QCOMPARE(GenerateSlips(DbConnection::main(), input("2")).status, SlipRunStatus::Completed);
        const Rows old = set();
        // With every KTM agent disabled, no agent qualifies, so the committed set is empty.
        if (nobody)
            TestDb::exec("update circ_agdetails set agent_disabled=1 where unit_code='KTM'");
        FaultProxy proxy(TestDb::port());
        DbConnection db(QStringLiteral("lost-commit"));
        // Both bounds are 3 s; the elapsed-time check below allows their sum, 6000 ms.
        WaitBounds bounds;
        bounds.connectSeconds = 3;
        bounds.statementSeconds = 3;
        db.setWaitBounds(bounds);
        db.open(proxy.connectionString());
        // dropAfter lets the COMMIT reach the server and loses its reply; dropBefore cuts the
        // connection before the server sees the COMMIT.
        if (!dropAfter.isEmpty())
            proxy.dropAfter(dropAfter);
        if (!dropBefore.isEmpty())
            proxy.dropBefore(dropBefore);
        // Each call cuts one of the run's checks, which start with "kill connection": 2 cuts leave
        // a later check to succeed, and 1000 cut every check.
        for (int i = 0; i < checksDropped; ++i)
            proxy.dropBefore(QStringLiteral("^kill connection"));
        QElapsedTimer clock;
        clock.start();
        const SlipRunResult r = GenerateSlips(db, input("7"));
        // The check, cut or not, within the connect bound.
        QVERIFY2(clock.elapsed() < (bounds.statementSeconds + bounds.connectSeconds) * 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(r.status, status);
        QVERIFY2(r.message.startsWith(message), qPrintable(r.message));
        // When no check gets through, the message tells the user how to recognise a saved set: 7
        // rows numbered 1 to 7, by user 7.
        if (status == SlipRunStatus::Failed && checksDropped > 0)
            QVERIFY2(r.message.contains("). Check the slips of unit KTM and product DLY: saved, they are 7 rows "
                                        "numbered 1 to 7, created by user 7 between"),
                     qPrintable(r.message));
        // The same data give the same rows, so the new set is the old one with created_by (index
        // 5) set to 7, or no rows when nobody qualifies.
        Rows expected = nobody ? Rows{} : old;
        for (QStringList &row : expected)
            row[5] = "7";
        QCOMPARE(set(), newSet ? expected : old);
    }

    // A set past 32,767 rows is numbered 1 to N in the order it is written
    // where circ_slip.slno holds the number. A 16-bit column refuses it from
    // what the run read, before anything is deleted or written, and names
    // the column; the previous set stays as it was.
    void rowsPastSixteenBits_data()
    {
        QTest::addColumn<QString>("slnoType");
        QTest::addColumn<QString>("limitedBy"); // empty: the set is written
        QTest::addColumn<int>("most");
        QTest::newRow("int") << "int" << QString() << 0;
        QTest::newRow("smallint") << "smallint" << "the column circ_slip.slno is a smallint" << 32767;
        QTest::newRow("smallint unsigned") << "smallint unsigned" << "the column circ_slip.slno is a smallint unsigned"
                                           << 32767;
        // Narrower still: the server would have refused or clipped the
        // numbers past 127 in the middle of the writing.
        QTest::newRow("tinyint") << "tinyint" << "the column circ_slip.slno is a tinyint" << 127;
    }
    void rowsPastSixteenBits()
    {
        QFETCH(QString, slnoType);
        QFETCH(QString, limitedBy);
        QFETCH(int, most);
        // slno's type is changed before any run, so even the first set is written into the
        // narrowed column.
        TestDb::exec("alter table circ_slip modify slno " + slnoType + " not null default 0");
        QCOMPARE(GenerateSlips(DbConnection::main(), input("2")).status, SlipRunStatus::Completed);
        const Rows before = TestDb::rows("select * from circ_slip order by slip_id");
        // With max copies 1, each copy is a bundle of its own, so these two agents alone need at
        // least 40,000 rows, past 32,767.
        TestDb::exec("update circ_ag_copy set agent_current_copy=20000 where agent_code in ('AG001','AG002') and "
                     "agent_copy_type='CP00000001' and agent_product_code='DLY'");
        // The set is written on the account the sites use, which reads the
        // column's type from the catalogue as well as root does.
        FaultProxy proxy(TestDb::port());
        DbConnection db(QStringLiteral("past-16-bits"));
        // The unrefused case uses the sites' account; the refused cases go through the proxy so
        // that its recorded statements show what was sent.
        db.open(limitedBy.isEmpty() ? TestDb::remoteConnectionString() : proxy.connectionString());
        SlipRunInput in = input("3");
        in.maxCopiesText = "1";
        in.marginText = "0.5";
        QStringList progress;
        // Progress texts are collected to show that a refused run reports none.
        const SlipRunResult r = GenerateSlips(db, in, [&](const SlipProgress &p) { progress << p.percentageText; });
        if (limitedBy.isEmpty()) {
            QVERIFY2(r.status == SlipRunStatus::Completed, qPrintable(r.message + ' ' + r.detail));
            QCOMPARE(r.rows, 40203);
            QStringList numbers;
            // The expected numbering is 1 to 40203, in the order the rows were written (slip_id).
            for (int i = 1; i <= 40203; ++i)
                numbers << QString::number(i);
            QStringList written;
            for (const QStringList &row : TestDb::rows("select slno from circ_slip where unit_code='KTM' and "
                                                       "product_code='DLY' order by slip_id"))
                written << row.first();
            QCOMPARE(written, numbers);
            // One copy a bundle: each agent's rows run on without a gap, as
            // many as its copies.
            QCOMPARE(TestDb::rows("select agent_code,count(*)>20000,max(slno)-min(slno)+1=count(*),"
                                  "sum(agent_current_copies)=max(agent_max_copies) from circ_slip where agent_code in "
                                  "('AG001','AG002') group by agent_code order by 1"),
                     (Rows{{"AG001", "1", "1", "1"}, {"AG002", "1", "1", "1"}}));
            return;
        }
        // Refused, with the focus on max copies, the input whose increase lowers the row count.
        QCOMPARE(r.status, SlipRunStatus::Refused);
        QCOMPARE(r.message, "The agents of unit KTM and product DLY need 40203 slip rows, more than the "
                                + QString::number(most) + " one set can number (" + limitedBy
                                + "); no slips were generated and the previous slips are unchanged. More copies in "
                                  "a bundle need fewer rows.   ");
        QCOMPARE(r.focus, SlipInputFocus::MaxCopies);
        QCOMPARE(progress, QStringList{});
        // No delete or insert reached the server, which shows that the refusal came from what the
        // run read.
        for (const QString &statement : proxy.statements())
            QVERIFY2(!statement.startsWith("delete", Qt::CaseInsensitive)
                         && !statement.startsWith("insert", Qt::CaseInsensitive),
                     qPrintable(statement));
        QCOMPARE(TestDb::rows("select * from circ_slip order by slip_id"), before);
        // The run let go of its lock: the next run of the set, in bundles
        // the column can number, goes ahead.
        SlipRunInput fewer = input("2");
        // 1000 copies a bundle bring the rows under the column's limit, and success shows that the
        // refused run released the set's lock.
        fewer.maxCopiesText = "1000";
        QCOMPARE(GenerateSlips(db, fewer).status, SlipRunStatus::Completed);
    }
};

QTEST_GUILESS_MAIN(TestSlipFaults)
#include "test_slip_faults.moc"
