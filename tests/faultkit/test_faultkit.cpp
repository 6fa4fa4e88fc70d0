#include "faultkit/FaultProxy.h"
#include "faultkit/ServerControl.h"
#include "faultkit/SideSession.h"
#include "support/TestDb.h"

#include "db/DbConnection.h"

#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>

#include <thread>

// The fault kit itself, against the real server: a kit that did not do what
// it says would make every fault test pass for nothing.
class TestFaultKit : public QObject
{
    Q_OBJECT

private:
    // Whether the server's greeting reaches a plain socket within ms.
    static bool greets(int port, int ms)
    {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        return s.waitForConnected(2000) && s.waitForReadyRead(ms);
    }

    static int marked()
    {
        return TestDb::scalar(QStringLiteral("select count(*) from circ_slip where agent_code='KIT'")).toInt();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TestDb::prepare({}));
    }

    void init()
    {
        TestDb::exec(QStringLiteral("delete from circ_slip"));
    }

    void commitRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<bool>("clientSeesError");
        QTest::addColumn<bool>("committed");
        QTest::newRow("no rule") << QString() << false << true;
        QTest::newRow("dropped before COMMIT") << QStringLiteral("dropBefore") << true << false;
        QTest::newRow("dropped after COMMIT") << QStringLiteral("dropAfter") << true << true;
    }
    void commitRules()
    {
        QFETCH(QString, rule);
        QFETCH(bool, clientSeesError);
        QFETCH(bool, committed);
        FaultProxy proxy(TestDb::port());
        if (rule == QLatin1String("dropBefore"))
            proxy.dropBefore(QStringLiteral("^\\s*commit"));
        else if (rule == QLatin1String("dropAfter"))
            proxy.dropAfter(QStringLiteral("^\\s*commit"));

        DbConnection db(QStringLiteral("kit-commit"));
        db.open(proxy.connectionString());
        db.beginTransaction();
        db.execute(QStringLiteral("insert into circ_slip (unit_code,product_code,agent_code) values ('K','P','KIT')"));
        bool failed = false;
        try {
            db.commit();
        } catch (const DbError &e) {
            failed = true;
            QVERIFY2(e.connectionLost(), qPrintable(e.serverText()));
        }
        QCOMPARE(failed, clientSeesError);
        QCOMPARE(marked(), committed ? 1 : 0);
        QVERIFY(proxy.statements().filter(QRegularExpression(QStringLiteral("^insert into circ_slip"))).size() == 1);
    }

    void holdBeforeKeepsTheStatementUntilReleased()
    {
        FaultProxy proxy(TestDb::port());
        proxy.holdBefore(QStringLiteral("values \\('K','P','KIT'\\)"));
        std::jthread client([&] {
            DbConnection db(QStringLiteral("kit-hold"));
            db.open(proxy.connectionString());
            db.execute(QStringLiteral("insert into circ_slip (unit_code,product_code,agent_code) values ('K','P','KIT')"));
        });
        QVERIFY(proxy.waitHeld(10000));
        QTest::qWait(300);
        QCOMPARE(marked(), 0);
        proxy.release();
        client.join();
        QCOMPARE(marked(), 1);
    }

    void stallAndSilentKeepTheGreeting()
    {
        FaultProxy proxy(TestDb::port());
        QVERIFY(greets(proxy.port(), 5000));
        proxy.setMode(FaultProxy::Mode::Silent);
        QVERIFY(!greets(proxy.port(), 500));
        proxy.setMode(FaultProxy::Mode::Stall);
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(proxy.port()));
        QVERIFY(s.waitForConnected(2000));
        QVERIFY(!s.waitForReadyRead(500));
        proxy.setMode(FaultProxy::Mode::Pass);
        QVERIFY(s.waitForReadyRead(5000)); // held, not lost
    }

    void stallAfterHoldsTheReply()
    {
        FaultProxy proxy(TestDb::port());
        DbConnection db(QStringLiteral("kit-stall"));
        db.open(proxy.connectionString());
        proxy.stallAfter(QStringLiteral("^select 42"));
        std::atomic<bool> answered = false;
        std::jthread client([&] {
            DbConnection own(QStringLiteral("kit-stall-client"));
            own.open(proxy.connectionString());
            own.query(QStringLiteral("select 42"));
            answered = true;
        });
        QTest::qWait(700);
        QVERIFY(!answered);
        proxy.setMode(FaultProxy::Mode::Pass);
        client.join();
        QVERIFY(answered);
    }

    void dropAllCutsOpenConnections()
    {
        FaultProxy proxy(TestDb::port());
        DbConnection db(QStringLiteral("kit-dropall"));
        db.open(proxy.connectionString());
        db.beginTransaction(); // no silent reopen inside a transaction
        db.query(QStringLiteral("select 1"));
        proxy.dropAll();
        QTest::qWait(100);
        try {
            db.query(QStringLiteral("select 1"));
            QFAIL("the statement should have failed");
        } catch (const DbError &e) {
            QVERIFY2(e.connectionLost(), qPrintable(e.serverText()));
        }
        db.rollback();
    }

    void pausedServerDoesNotGreet()
    {
        {
            ServerControl::Paused paused;
            QVERIFY(!greets(TestDb::port(), 500));
        }
        QVERIFY(greets(TestDb::port(), 5000));
    }

    void sideSessionHoldsATableLock()
    {
        {
            TableLock lock(QStringLiteral("circ_slip WRITE"));
            SideSession other;
            other.exec(QStringLiteral("set session lock_wait_timeout=1"));
            QVERIFY(!other.scalar(QStringLiteral("select count(*) from circ_slip")).isValid());
        }
        SideSession other;
        QCOMPARE(other.scalar(QStringLiteral("select count(*) from circ_slip")).toInt(), 0);
    }

    void namedLockAndIsolation()
    {
        NamedLock lock(QStringLiteral("orvanta-kit"));
        QVERIFY(lock.held());
        SideSession other;
        QCOMPARE(other.scalar(QStringLiteral("select GET_LOCK('orvanta-kit', 0)")).toInt(), 0);
        {
            GlobalIsolation rc(QStringLiteral("READ-COMMITTED"));
            SideSession fresh;
            QCOMPARE(fresh.scalar(QStringLiteral("select @@tx_isolation")).toString(), QStringLiteral("READ-COMMITTED"));
        }
        SideSession after;
        QCOMPARE(after.scalar(QStringLiteral("select @@tx_isolation")).toString(), QStringLiteral("REPEATABLE-READ"));
    }
};

QTEST_MAIN(TestFaultKit)
#include "test_faultkit.moc"
