/*
 * Drives DbConnection through real faults and checks what each failure reports. Faults come from
 * three sources: a proxy between the connection and the server, pausing or stopping the server
 * process, and locks taken in another session. Each fault test arms its fault, times one call, and
 * releases the fault before asserting. It then checks the error kind and note, the elapsed time
 * against the bound, and that the same object works again afterwards. Data-driven slots pair with
 * `_data` slots that fill QTest columns.
 */
#include "faultkit/FaultProxy.h"
#include "faultkit/ServerControl.h"
#include "faultkit/SideSession.h"
#include "support/TestDb.h"

#include "db/DbConnection.h"
#include "db/ServerAddress.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

// The connection against the real server and the fault kit: every wait ends
// within its bound and says what it waited for, a dropped connection is made
// again by the next call, and results handed over from the connection's own
// thread read exactly as the live query.
class TestConnection : public QObject
{
    Q_OBJECT

    enum class Fault {
        SilentServer,        // accepts, never greets
        StalledServer,       // greets nothing, forwards nothing
        FrozenServer,        // SIGSTOP
        StalledAfterConnect, // the proxy stops forwarding once connected
        FrozenAfterConnect,  // SIGSTOP once connected
        ReplyHeld,           // the statement reaches the server, its reply never comes back
        ReplyTrickled,       // the reply comes a byte at a time: each read is quick, the whole is not
        SetUpHeld,           // the session's set-up gets no reply
        TableLock,           // LOCK TABLES circ_slip WRITE in another session
        RowLock              // rows locked FOR UPDATE in another session's transaction
    };

    // These bounds are short so that each fault row ends in seconds. The expected notes in
    // `boundedWaits_data` and `serverEndedWaits_data` quote these numbers (2 s connect, 3 s
    // statement, 2 s lock), so changing one here means changing those texts and the `boundSeconds`
    // column too.
    static WaitBounds shortBounds()
    {
        WaitBounds b;
        b.connectSeconds = 2;
        b.statementSeconds = 3;
        b.lockWaitSeconds = 2;
        return b;
    }

    // Counts through TestDb's own session rather than the connection under test. A delete that was
    // interrupted or rolled back therefore shows up as an unchanged count.
    static int ktmSlips() { return TestDb::scalar("select count(*) from circ_slip where unit_code='KTM'").toInt(); }

private slots:
    void initTestCase()
    {
        // Later checks rely on this seeded data, for instance `GetCount` expecting 7 rows in
        // `productmaster`.
        QVERIFY(TestDb::prepare({"base.sql", "slip_run.sql"}));
    }

    void boundedWaits_data()
    {
        // Fault is stored as an int because the column carries the enum's value. It is cast back
        // with `Fault(fault)` in the test.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("statement"); // empty: the wait is the connect
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("note");
        // The time the failing call should take, compared against the measured wait with some
        // slack below and above.
        QTest::addColumn<int>("boundSeconds");
        const QString count = "select count(*) from circ_slip";
        // Matches `connectSeconds` in `shortBounds`.
        const QString connect = "The server did not answer within 2 s.";
        // Matches `statementSeconds` in `shortBounds`. The parenthesis names the table the
        // statement reads.
        const QString answer = "The server did not answer within 3 s (reading circ_slip). The next action will try again.";
        // Matches `lockWaitSeconds` in `shortBounds`. Both lock rows run the same delete, so they
        // expect the same note.
        const QString lock = "Gave up after 2 s waiting for a lock held by another session (removing rows from circ_slip).";
        QTest::newRow("silent server, connecting")
            << int(Fault::SilentServer) << QString() << int(DbError::Kind::ConnectFailed) << connect << 2;
        QTest::newRow("stalled server, connecting")
            << int(Fault::StalledServer) << QString() << int(DbError::Kind::ConnectFailed) << connect << 2;
        QTest::newRow("frozen server, connecting")
            << int(Fault::FrozenServer) << QString() << int(DbError::Kind::ConnectFailed) << connect << 2;
        QTest::newRow("stalled server, statement")
            << int(Fault::StalledAfterConnect) << count << int(DbError::Kind::TimedOut) << answer << 3;
        QTest::newRow("frozen server, statement")
            << int(Fault::FrozenAfterConnect) << count << int(DbError::Kind::TimedOut) << answer << 3;
        QTest::newRow("reply held") << int(Fault::ReplyHeld) << count << int(DbError::Kind::TimedOut) << answer << 3;
        QTest::newRow("reply trickled") << int(Fault::ReplyTrickled) << count << int(DbError::Kind::TimedOut)
                                        << answer << 3;
        // The session's set-up statement is held, so the error kind is `ConnectFailed`. The bound
        // is still the 3 s statement bound, not the 2 s connect bound.
        QTest::newRow("session set-up held")
            << int(Fault::SetUpHeld) << QString() << int(DbError::Kind::ConnectFailed)
            << "The server did not answer within 3 s (setting up the session)." << 3;
        // A delete is used so that the final `ktmSlips` check can show the server kept none of it.
        QTest::newRow("table lock") << int(Fault::TableLock) << "delete from circ_slip where unit_code='KTM'"
                                    << int(DbError::Kind::LockWait) << lock << 2;
        QTest::newRow("row lock") << int(Fault::RowLock) << "delete from circ_slip where unit_code='KTM'"
                                  << int(DbError::Kind::LockWait) << lock << 2;
    }
    void boundedWaits()
    {
        QFETCH(int, fault);
        QFETCH(QString, statement);
        QFETCH(int, kind);
        QFETCH(QString, note);
        QFETCH(int, boundSeconds);
        // Taken before any fault is armed, as the baseline for the last check.
        const int slipsBefore = ktmSlips();

        // A proxy is built for every row, but only the rows listed in `viaProxy` connect through
        // it.
        FaultProxy proxy(TestDb::port());
        // These are the faults the proxy plays itself. Pausing the server and holding locks act on
        // the server directly, so those rows connect without the proxy.
        const bool viaProxy = fault == int(Fault::SilentServer) || fault == int(Fault::StalledServer)
                           || fault == int(Fault::StalledAfterConnect) || fault == int(Fault::ReplyHeld)
                           || fault == int(Fault::ReplyTrickled) || fault == int(Fault::SetUpHeld);
        const QString text = viaProxy ? proxy.connectionString() : TestDb::localConnectionString();
        // The program's own connection lives on a thread of its own; so does this one.
        DbConnection db("under-test", DbConnection::Threading::OwnThread);
        // Set before any open, so that the connect bound already applies to the first connect.
        db.setWaitBounds(shortBounds());

        std::unique_ptr<ServerControl::Paused> frozen;
        std::unique_ptr<TableLock> tableLock;
        std::unique_ptr<SideSession> side;
        // The first switch arms faults that must exist before connecting. For those rows the
        // statement is empty, so the timed call below is the open itself. Every other row opens
        // here, so its fault hits only the statement.
        switch (Fault(fault)) {
        case Fault::SilentServer: proxy.setMode(FaultProxy::Mode::Silent); break;
        case Fault::StalledServer: proxy.setMode(FaultProxy::Mode::Stall); break;
        case Fault::FrozenServer: frozen = std::make_unique<ServerControl::Paused>(); break;
        // The anchored pattern matches only the session's set-up query. The connect itself
        // therefore succeeds and the wait falls on the set-up.
        case Fault::SetUpHeld: proxy.stallAfter("^select connection_id"); break;
        default: db.open(text); break;
        }
        // The second switch arms the faults that need a connection already open.
        switch (Fault(fault)) {
        case Fault::StalledAfterConnect: proxy.setMode(FaultProxy::Mode::Stall); break;
        case Fault::FrozenAfterConnect: frozen = std::make_unique<ServerControl::Paused>(); break;
        case Fault::ReplyHeld: proxy.stallAfter("circ_slip"); break;
        case Fault::ReplyTrickled: proxy.trickle("circ_slip", 1, 300); break;
        case Fault::TableLock: tableLock = std::make_unique<TableLock>("circ_slip WRITE"); break;
        case Fault::RowLock:
            side = std::make_unique<SideSession>();
            // Inside an open transaction the FOR UPDATE locks stay held until the side session is
            // reset. The delete below has to wait on them until the lock bound runs out.
            side->exec("START TRANSACTION");
            side->exec("SELECT * FROM circ_slip WHERE unit_code='KTM' FOR UPDATE");
            break;
        default: break;
        }

        // Started after the faults are armed, so that only the call under test is timed.
        QElapsedTimer clock;
        clock.start();
        std::optional<DbError> error;
        try {
            if (statement.isEmpty())
                db.open(text);
            else
                db.execute(statement);
        } catch (const DbError &e) {
            // Copied out so the checks can run after the faults are released below.
            error = e;
        }
        const qint64 waited = clock.elapsed();
        // The fault is lifted first (the server resumed, locks and side transaction ended, proxy
        // set back to passing). Only then do the checks run, so the recovery query further down
        // meets a working server.
        frozen.reset();
        tableLock.reset();
        side.reset();
        proxy.setMode(FaultProxy::Mode::Pass);
        proxy.clearRules();

        // Reaching here without an error means the call either completed despite the fault or
        // never started waiting.
        QVERIFY2(error, "the wait ended without an error");
        QCOMPARE(int(error->kind()), kind);
        QCOMPARE(error->note(), note);
        // The driver's text where a statement waited (a connect may have
        // waited in the program's own look at the server's encryption).
        QVERIFY(statement.isEmpty() || !error->serverText().isEmpty());
        // The window is 600 ms below to 1500 ms above the bound. For example, with a bound of 3 s
        // any wait from 2400 to 4500 ms passes.
        QVERIFY2(waited >= boundSeconds * 1000 - 600 && waited <= boundSeconds * 1000 + 1500,
                 qPrintable(QString("waited %1 ms, bound %2 s").arg(waited).arg(boundSeconds)));
        // The connection keeps its last failure, and it carries the same note that was thrown.
        QCOMPARE(db.lastFailure()->note(), note);

        // The fault gone, the next call works on the same connection object.
        QCOMPARE(db.query("select count(*) from productmaster").next(), true);
        // Whatever the server had begun was not kept.
        QCOMPARE(ktmSlips(), slipsBefore);
    }

    // After a drop the next call connects again; while the server is down
    // each call says so and that the next one will try again.
    void reconnectsAfterServerRestart()
    {
        DbConnection db("restart", DbConnection::Threading::OwnThread);
        db.setWaitBounds(shortBounds());
        db.open(TestDb::localConnectionString());
        // Seven rows are what the seeded `productmaster` holds.
        QCOMPARE(GetCount(db), 7);

        QVERIFY(ServerControl::stop());
        QStringList notes;
        // The first call finds its connection dropped and cannot make a new one. The second has no
        // connection and cannot reach the server. Their notes differ, as compared below.
        for (int i = 0; i < 2; ++i) {
            try {
                GetCount(db);
            } catch (const DbError &e) {
                QVERIFY(e.connectionLost());
                notes << e.note();
            }
        }
        // The server is restarted before the notes are compared, so a failed comparison does not
        // leave it down for the rest of the run.
        QVERIFY(ServerControl::start());
        QCOMPARE(notes,
                 (QStringList{"The connection to the server was lost (reading productmaster), and a new one could not "
                              "be made. The next action will try again.",
                              "The server cannot be reached. The next action will try again."}));
        QCOMPARE(GetCount(db), 7);
    }

    void reconnectsAfterDrop()
    {
        FaultProxy proxy(TestDb::port());
        DbConnection db("drop", DbConnection::Threading::OwnThread);
        db.open(proxy.connectionString());
        QCOMPARE(GetCount(db), 7);
        // Outside a transaction, the very next call reconnects by itself and returns the full
        // count.
        proxy.dropAll();
        QCOMPARE(GetCount(db), 7);
        // Two connects, each the program's own look at the encryption the
        // server offers (none, through the proxy) and the driver's.
        QCOMPARE(proxy.connections(), 4);
    }

    // A drop inside a transaction is reported, and no later statement of
    // that transaction runs on a new connection.
    void dropInsideTransaction()
    {
        FaultProxy proxy(TestDb::port());
        DbConnection db("transaction", DbConnection::Threading::OwnThread);
        db.open(proxy.connectionString());
        const int before = ktmSlips();
        const QString insert = "insert into circ_slip (unit_code,product_code,agent_code,slno) values "
                               "('KTM','DLY','DROP',9)";
        // The delete below is inside this transaction. If the server rolls it back with the lost
        // connection, the count stays as `before`.
        db.beginTransaction();
        db.execute("delete from circ_slip where unit_code='KTM'");
        proxy.dropAll();
        // The first statement after the drop fails instead of running on a new connection.
        QVERIFY_THROWS_EXCEPTION(DbError, db.execute(insert));
        // The object still counts itself inside the transaction, which is what stops it from
        // reconnecting.
        QVERIFY(db.inTransaction());
        // A second try gets the transaction-specific note, not a reconnect.
        try {
            db.execute(insert);
            QFAIL("a statement of the lost transaction ran");
        } catch (const DbError &e) {
            QCOMPARE(e.note(), QString("The connection to the server was lost during the transaction."));
        }
        // Commit is refused as well. Only rollback ends the lost transaction.
        QVERIFY_THROWS_EXCEPTION(DbError, db.commit());
        db.rollback();
        // The delete made before the drop was not kept by the server.
        QCOMPARE(ktmSlips(), before);
        // Once the transaction has ended, the next call connects again as usual.
        QCOMPARE(GetCount(db), 7);
    }

    // A closed connection stays closed: nothing connects behind the
    // program's back.
    void closedStaysClosed()
    {
        DbConnection db("closed", DbConnection::Threading::OwnThread);
        db.open(TestDb::localConnectionString());
        // After `close`, no later call may reopen the connection on its own.
        db.close();
        try {
            GetCount(db);
            QFAIL("a closed connection ran a statement");
        } catch (const DbError &e) {
            QCOMPARE(e.note(), QString("The connection to the server is not open."));
            // An empty server text shows the refusal came from the connection object, with no
            // driver call made.
            QVERIFY(e.serverText().isEmpty());
        }
    }

    // While the program's connection waits, the caller's events go on and the
    // observer is told for what it waits; at the end the text is taken back.
    void waitingIsShown()
    {
        WaitBounds bounds = shortBounds();
        // The lock wait (4 s) is shorter than the statement bound (6 s), so the query below ends
        // on the lock bound. The observer text shows both.
        bounds.statementSeconds = 6;
        bounds.lockWaitSeconds = 4;
        DbConnection db("shown", DbConnection::Threading::OwnThread);
        db.setWaitBounds(bounds);
        db.open(TestDb::localConnectionString());
        QStringList texts;
        // The observer is static, shared by every DbConnection, and receives each wait text.
        DbConnection::setWaitObserver([&texts](const QString &text) { texts << text; });
        int ticks = 0;
        QTimer tick;
        // Ticks run on this thread's event loop. They can only advance if the waiting call keeps
        // that loop running.
        connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
        tick.start(100);
        {
            TableLock lock("circ_slip WRITE");
            // The WRITE lock blocks even this read until the lock wait runs out. The lock is
            // released at the end of the block.
            QVERIFY_THROWS_EXCEPTION(DbError, db.query("select count(*) from circ_slip"));
        }
        // Cleared before the checks, so no later wait writes into `texts` after it goes out of
        // scope.
        DbConnection::setWaitObserver({});
        // At 100 ms each, 30 ticks means at least 3 s of the caller's events ran during the wait.
        QVERIFY2(ticks >= 30, qPrintable(QString::number(ticks)));
        QVERIFY(texts.size() >= 2);
        QCOMPARE(texts.first(), QString("Waiting for the server: reading circ_slip (2 s, at most 4 s for a lock, 6 s in all)"));
        // An empty text tells the observer that the wait is over.
        QCOMPARE(texts.last(), QString());
    }

    // Rows handed over from the connection's thread read as the live query.
    void rowSetReadsAsTheLiveQuery_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("nulls and numbers") << "select * from productmaster order by product_priority";
        QTest::newRow("Malayalam") << "select agent_code, agent_mal_name, agent_location, agent_slno from circ_agdetails "
                                      "inner join circ_agmaster on agent_slno=agent_serialno order by agent_code, "
                                      "agent_product_code";
        QTest::newRow("one value") << "select count(*) from circ_slip";
        QTest::newRow("no rows") << "select product_code from productmaster where product_code='NONE'";
    }
    void rowSetReadsAsTheLiveQuery()
    {
        QFETCH(QString, sql);
        // What callers have always read: the same rows through QtSql's own
        // ODBC driver.
        QSqlQuery expected;
        {
            // A separate, named QODBC connection reads the same rows, so the two results can be
            // compared directly.
            QSqlDatabase qodbc = QSqlDatabase::addDatabase("QODBC", "as-before");
            qodbc.setDatabaseName(TestDb::localConnectionString());
            QVERIFY(qodbc.open());
            expected = QSqlQuery(qodbc);
            // Forward-only matches the single pass made over `expected` below.
            expected.setForwardOnly(true);
            QVERIFY(expected.exec(sql));
        }
        // The query has to be released before `removeDatabase`, because Qt warns when a connection
        // is removed while a query still uses it.
        const auto done = qScopeGuard([&] {
            expected = QSqlQuery();
            QSqlDatabase::removeDatabase("as-before");
        });
        // `main()` is the program's shared connection. Its rows come over from that connection's
        // own thread.
        QSqlQuery actual = DbConnection::main().query(sql);
        const QSqlRecord record = expected.record();
        // Names and types; QODBC's table names carry stray bytes.
        QCOMPARE(actual.record().count(), record.count());
        for (int i = 0; i < record.count(); ++i) {
            QCOMPARE(actual.record().fieldName(i), record.fieldName(i));
            QCOMPARE(actual.record().field(i).metaType(), record.field(i).metaType());
        }
        int rows = 0;
        while (expected.next()) {
            QVERIFY(actual.next());
            // Row positions must match as well as values.
            QCOMPARE(actual.at(), expected.at());
            for (int i = 0; i < record.count(); ++i) {
                QCOMPARE(actual.value(i), expected.value(i));
                QCOMPARE(actual.isNull(i), expected.isNull(i));
                // Lookup by field name must give the same value as lookup by index.
                QCOMPARE(actual.value(record.fieldName(i)), expected.value(i));
            }
            QCOMPARE(actual.record().value(0), expected.record().value(0));
            ++rows;
        }
        // There must be no extra rows beyond the ones QODBC gave.
        QVERIFY(!actual.next());
        // `size` must be known and equal to the rows read, 0 for the "no rows" case.
        QCOMPARE(actual.size(), rows);
    }

    // A wait the server ends itself is named with its bound, whichever
    // server kind ended it.
    void serverEndedWaits_data()
    {
        // The proxy returns this server error code and text in place of the real reply.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("note");
        QTest::newRow("lock wait") << 1205 << "Lock wait timeout exceeded; try restarting transaction"
                                   << int(DbError::Kind::LockWait)
                                   << "Gave up after 2 s waiting for a lock held by another session (reading productmaster).";
        // MariaDB and MySQL report the statement time limit with different codes (1969 and 3024).
        // Both must map to the same `TimedOut` note.
        QTest::newRow("MariaDB's statement time") << 1969 << "Query execution was interrupted (max_statement_time exceeded)"
                                                  << int(DbError::Kind::TimedOut)
                                                  << "The server did not finish within 3 s (reading productmaster).";
        QTest::newRow("MySQL's statement time")
            << 3024 << "Query execution was interrupted, maximum statement execution time exceeded"
            << int(DbError::Kind::TimedOut) << "The server did not finish within 3 s (reading productmaster).";
    }
    void serverEndedWaits()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, note);
        FaultProxy proxy(TestDb::port());
        // Default threading, unlike the fault tests above that pass `OwnThread`.
        DbConnection db("server-waits");
        db.setWaitBounds(shortBounds());
        db.open(proxy.connectionString());
        // Only the count query gets the fake error. Open and set-up pass through untouched.
        proxy.answerError("^select count", code, text);
        try {
            GetCount(db);
            QFAIL("the statement went through");
        } catch (const DbError &e) {
            QCOMPARE(int(e.kind()), kind);
            QCOMPARE(e.note(), note);
            QVERIFY(e.serverText().contains(text));
            // The server ended the statement itself, so the connection is not treated as lost.
            QVERIFY(!e.connectionLost());
        }
    }

    void connectionErrors_data()
    {
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("lost");
        // The code column is the driver's native error code. It is empty where the driver gives
        // none.
        QTest::newRow("lost during query") << "Lost connection to server during query" << "2013" << true;
        QTest::newRow("gone away") << "Server has gone away" << "2006" << true;
        QTest::newRow("broken pipe") << "Write error: Broken pipe" << "" << true;
        QTest::newRow("refused") << "Can't connect to server on '127.0.0.1' (111)" << "2002" << true;
        // Even with no code, this driver text counts as a lost connection.
        QTest::newRow("driver without connection") << "Connection not open" << "" << true;
        QTest::newRow("lock wait") << "Lock wait timeout exceeded; try restarting transaction" << "1205" << false;
        QTest::newRow("refused statement") << "Table 'circ_slips' doesn't exist" << "1146" << false;
        QTest::newRow("access denied") << "Access denied for user 'lomarind'" << "1045" << false;
    }
    void connectionErrors()
    {
        QFETCH(QString, serverText);
        QFETCH(QString, code);
        QFETCH(bool, lost);
        // A driver tag comes before the server text, so the classification has to work on the text
        // after it.
        QCOMPARE(DbConnection::isConnectionError(QSqlError("QODBC: Unable to execute statement",
                                                           "[ma-3.1.15]" + serverText, QSqlError::StatementError, code)),
                 lost);
    }

    void serverAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("IPv4") << "127.0.0.1" << true;
        QTest::newRow("host name") << "localhost" << true;
        QTest::newRow("dotted host name") << "db-1.circulation.example" << true;
        QTest::newRow("IPv6 loopback") << "::1" << true;
        QTest::newRow("IPv6") << "fe80::20c:29ff:fe9c:1" << true;
        QTest::newRow("empty") << "" << false;
        // A semicolon separates keywords in an ODBC connection string, so an address containing
        // one is refused.
        QTest::newRow("driver keyword") << "127.0.0.1;DRIVER={Nope}" << false;
        QTest::newRow("blank inside") << "db server" << false;
        QTest::newRow("trailing blank") << "127.0.0.1 " << false;
        QTest::newRow("leading hyphen") << "-db" << false;
        QTest::newRow("octet above 255") << "10.0.0.256" << false;
        QTest::newRow("three octets") << "10.0.1" << false;
        QTest::newRow("underscore") << "db_1" << false;
        // A single colon is neither an IPv6 address nor allowed as host and port together.
        QTest::newRow("one colon") << "db:3306" << false;
    }
    void serverAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isServerAddress(text), valid);
    }

    void port_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("standard") << "3306" << 3306;
        QTest::newRow("lowest") << "1" << 1;
        QTest::newRow("highest") << "65535" << 65535;
        QTest::newRow("leading zero") << "03306" << 3306;
        // 0 is the result for every refused text, so 0 itself cannot be a valid port.
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("above range") << "65536" << 0;
        QTest::newRow("negative") << "-1" << 0;
        QTest::newRow("plus sign") << "+3306" << 0;
        // A port followed by a connection-string keyword is refused as a whole, not cut at the
        // semicolon.
        QTest::newRow("keyword") << "3306;SERVER=x" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void port()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        QCOMPARE(portNumber(text), port);
    }

private:
    // Returns -1 when the query gives no row. Callers compare the result against the seeded 7.
    static int GetCount(DbConnection &db)
    {
        QSqlQuery q = db.query("select count(*) from productmaster");
        return q.next() ? q.value(0).toInt() : -1;
    }
};

// Uses a core application with no GUI. Its event loop is what the QTimer in `waitingIsShown`
// relies on.
QTEST_GUILESS_MAIN(TestConnection)
#include "test_connection.moc"
