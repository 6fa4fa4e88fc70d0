#include "faultkit/FaultProxy.h"
#include "faultkit/ServerControl.h"
#include "faultkit/SideSession.h"
#include "support/TestDb.h"

#include "db/DbConnection.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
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

    // The rules on one statement of a transaction: what the client is told,
    // and what the server holds a few seconds later.
    void statementRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("target"); // "commit", or "select": a read before the COMMIT
        QTest::addColumn<int>("boundSeconds");
        QTest::addColumn<bool>("clientSeesError");
        QTest::addColumn<bool>("committed");
        QTest::addColumn<int>("atLeastMs"); // the client's wait
        QTest::newRow("no rule") << QString() << "commit" << 5 << false << true << 0;
        QTest::newRow("dropped before COMMIT") << "dropBefore" << "commit" << 5 << true << false << 0;
        QTest::newRow("dropped after COMMIT") << "dropAfter" << "commit" << 5 << true << true << 0;
        QTest::newRow("COMMIT held within the bound") << "holdFor 600" << "commit" << 5 << false << true << 600;
        QTest::newRow("COMMIT held past the bound arrives late") << "holdFor 2500" << "commit" << 1 << true << true << 900;
        QTest::newRow("COMMIT reply cut after 5 bytes") << "cutReplyAfter 5" << "commit" << 5 << true << true << 0;
        QTest::newRow("COMMIT reply lost, socket open") << "loseReply" << "commit" << 1 << true << true << 900;
        QTest::newRow("read cut after its first packet") << "cutAfterFirstPacket" << "select" << 5 << true << false << 0;
        QTest::newRow("read trickled a byte at a time") << "trickle 1 15" << "select" << 10 << false << true << 1000;
    }
    void statementRules()
    {
        QFETCH(QString, rule);
        QFETCH(QString, target);
        QFETCH(int, boundSeconds);
        QFETCH(bool, clientSeesError);
        QFETCH(bool, committed);
        QFETCH(int, atLeastMs);
        FaultProxy proxy(TestDb::port());
        const QString pattern = target == QLatin1String("commit") ? QStringLiteral("^\\s*commit")
                                                                  : QStringLiteral("^select 'kit read'");
        const QStringList words = rule.split(u' ');
        const int a = words.value(1).toInt();
        if (words[0] == QLatin1String("dropBefore"))
            proxy.dropBefore(pattern);
        else if (words[0] == QLatin1String("dropAfter"))
            proxy.dropAfter(pattern);
        else if (words[0] == QLatin1String("holdFor"))
            proxy.holdFor(pattern, a);
        else if (words[0] == QLatin1String("cutReplyAfter"))
            proxy.cutReplyAfter(pattern, a);
        else if (words[0] == QLatin1String("cutAfterFirstPacket"))
            proxy.cutAfterFirstPacket(pattern);
        else if (words[0] == QLatin1String("loseReply"))
            proxy.loseReply(pattern);
        else if (words[0] == QLatin1String("trickle"))
            proxy.trickle(pattern, a, words.value(2).toInt());

        DbConnection db(QStringLiteral("kit-rules"));
        WaitBounds bounds;
        bounds.statementSeconds = boundSeconds;
        db.setWaitBounds(bounds);
        db.open(proxy.connectionString());
        db.beginTransaction();
        db.execute(QStringLiteral("insert into circ_slip (unit_code,product_code,agent_code) values ('K','P','KIT')"));
        QElapsedTimer clock;
        clock.start();
        bool failed = false;
        try {
            if (target == QLatin1String("select")) {
                QSqlQuery q = db.query(QStringLiteral("select 'kit read'"));
                QVERIFY(q.next());
                QCOMPARE(q.value(0).toString(), QStringLiteral("kit read"));
            }
            db.commit();
        } catch (const DbError &e) {
            failed = true;
            QVERIFY2(e.connectionLost(), qPrintable(e.serverText()));
            db.rollback();
        }
        const qint64 took = clock.elapsed();
        QCOMPARE(failed, clientSeesError);
        QVERIFY2(took >= atLeastMs, qPrintable(QStringLiteral("took %1 ms").arg(took)));
        if (words[0] == QLatin1String("holdFor") && took < a)
            QCOMPARE(marked(), 0); // the client gave up; its COMMIT is still held
        if (committed)
            QTRY_COMPARE_WITH_TIMEOUT(marked(), 1, 5000);
        else
            QCOMPARE(marked(), 0);
        QVERIFY(proxy.statements().filter(QRegularExpression(QStringLiteral("^insert into circ_slip"))).size() == 1);
    }

    // What a program sees of the server when the proxy imitates MySQL 8.0.
    void imitatesMySql_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("answer"); // the first value, or the error text
        QTest::newRow("version()") << "select version()" << "8.0.36";
        QTest::newRow("@@version") << "select @@version" << "8.0.36";
        QTest::newRow("@@global.version") << "select @@global.version, 1" << "8.0.36";
        QTest::newRow("@@global.wsrep_on") << "select version(),connection_id(),@@global.wsrep_on"
                                           << "error: Unknown system variable 'wsrep_on'";
        QTest::newRow("@@wsrep_sync_wait") << "select @@wsrep_sync_wait" << "error: Unknown system variable 'wsrep_sync_wait'";
        QTest::newRow("set max_statement_time")
            << "SET SESSION lock_wait_timeout=5, innodb_lock_wait_timeout=5, max_statement_time=4.5"
            << "error: Unknown system variable 'max_statement_time'";
        QTest::newRow("set wsrep_sync_wait before max_statement_time")
            << "set wsrep_sync_wait=1, max_statement_time=2" << "error: Unknown system variable 'wsrep_sync_wait'";
        QTest::newRow("set max_execution_time taken") << "SET SESSION lock_wait_timeout=5, max_execution_time=4500"
                                                      << "";
        QTest::newRow("no wsrep status") << "show global status like 'wsrep%'" << "no rows";
        QTest::newRow("no wsrep variables")
            << "show global status where variable_name in ('wsrep_ready','wsrep_cluster_status')" << "no rows";
        QTest::newRow("other statements untouched") << "select 'version'" << "version";
    }
    void imitatesMySql()
    {
        QFETCH(QString, statement);
        QFETCH(QString, answer);
        FaultProxy proxy(TestDb::port());
        proxy.imitateMySql();
        QString got;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("kit-mysql"));
            db.setDatabaseName(proxy.connectionString());
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            if (!q.exec(statement)) {
                QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("1193"));
                got = QStringLiteral("error: ") + q.lastError().databaseText().section(u']', -1).trimmed();
            } else if (q.isSelect()) {
                got = q.next() ? q.value(0).toString() : QStringLiteral("no rows");
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("kit-mysql"));
        QCOMPARE(got, answer);
    }

    void imitatedGreetingIsMySql()
    {
        FaultProxy proxy(TestDb::port());
        proxy.imitateMySql();
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(proxy.port()));
        QVERIFY(s.waitForConnected(2000));
        QByteArray greeting;
        while (greeting.size() < 4 || greeting.size() < 4 + (uchar(greeting[0]) | uchar(greeting[1]) << 8))
            QVERIFY(s.waitForReadyRead(5000) && !(greeting += s.readAll()).isEmpty());
        QCOMPARE(greeting.mid(5, greeting.indexOf('\0', 5) - 5), QByteArray("8.0.36"));
        const qsizetype v = greeting.indexOf('\0', 5) + 1; // the connection id
        QVERIFY(uchar(greeting[v + 13]) & 0x01);                   // CLIENT_LONG_PASSWORD, which MySQL sets
        QCOMPARE(greeting.mid(v + 27, 4), QByteArray(4, '\0'));   // no MariaDB capabilities
    }

    // A rule fires on a query's prepare, on the execute after it, or on a
    // later statement that matches: the server counts what reached it.
    void ruleOnExecuteOrLaterMatch_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("skip");
        QTest::addColumn<QList<qint64>>("reached"); // prepares and executes the server saw
        QTest::newRow("on the prepare") << int(FaultProxy::At::Statement) << 0 << QList<qint64>{0, 0};
        QTest::newRow("on the execute") << int(FaultProxy::At::Execute) << 0 << QList<qint64>{1, 0};
        QTest::newRow("on the second match") << int(FaultProxy::At::Statement) << 1 << QList<qint64>{1, 1};
    }
    void ruleOnExecuteOrLaterMatch()
    {
        QFETCH(int, at);
        QFETCH(int, skip);
        QFETCH(QList<qint64>, reached);
        const auto counted = [] {
            const QList<QStringList> rows = TestDb::rows(QStringLiteral(
                "select variable_value from information_schema.global_status where variable_name in "
                "('Com_stmt_prepare','Com_stmt_execute') order by variable_name desc"));
            return QList<qint64>{rows.value(0).value(0).toLongLong(), rows.value(1).value(0).toLongLong()};
        };
        FaultProxy proxy(TestDb::port());
        DbConnection db(QStringLiteral("kit-execute"));
        db.open(proxy.connectionString());
        // What one count adds itself, taken off below.
        const QList<qint64> first = counted();
        const QList<qint64> before = counted();
        const QList<qint64> own{before.at(0) - first.at(0), before.at(1) - first.at(1)};
        proxy.inject(FaultProxy::Fault::DropBefore, QStringLiteral("^select 'kit'"), FaultProxy::At(at), skip);
        db.beginTransaction();
        bool failed = false;
        try {
            for (int i = 0; i <= skip; ++i)
                db.query(QStringLiteral("select 'kit'"));
        } catch (const DbError &e) {
            failed = e.connectionLost();
        }
        db.rollback();
        QVERIFY(failed);
        const QList<qint64> after = counted();
        QCOMPARE((QList<qint64>{after.at(0) - before.at(0) - own.at(0), after.at(1) - before.at(1) - own.at(1)}),
                 reached);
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
