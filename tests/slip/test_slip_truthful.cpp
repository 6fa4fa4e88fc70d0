#include "faultkit/FaultProxy.h"
#include "support/TestDb.h"

#include "db/DbConnection.h"
#include "slip/SlipEngine.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <memory>

using Rows = QList<QStringList>;
Q_DECLARE_METATYPE(SlipRunStatus)

namespace {

Rows set()
{
    return TestDb::rows("select agent_code,agent_current_copies,agent_max_copies,agent_current_bundles,"
                        "agent_max_bundles,created_by,created_time,slno from circ_slip where unit_code='KTM' and "
                        "product_code='DLY' order by slno");
}

SlipRunInput input(const QString &user, const QString &maxCopies = QStringLiteral("50"))
{
    SlipRunInput in;
    in.unitCode = QStringLiteral("KTM");
    in.productCode = QStringLiteral("DLY");
    in.userId = user;
    in.maxCopiesText = maxCopies;
    in.marginText = QStringLiteral("10");
    return in;
}

} // namespace

// What the network does to a run between the program and the server, and
// what the run then reports: each case holds the report against what the
// table holds a few seconds later, when every held or trickled packet has
// had its chance to arrive.
class TestSlipTruthful : public QObject
{
    Q_OBJECT

    enum class Fault {
        CommitLate,           // the COMMIT reaches the server after the statement bound
        CommitNeverSent,      // the COMMIT never reaches the server
        CommitNeverSentSameSecond, // ... and the previous run wrote the same rows in the same second
        CommitReplyLost,      // the COMMIT is carried out, its reply is lost, the socket stays
        CommitReplyDropped,   // the COMMIT is carried out, the connection closes before its reply
        AgentReadTrickled,    // the agent read's reply arrives a byte at a time
        AgentReadCut,         // the agent read's reply stops after its first packet
        LockReplyCut,         // the run lock's reply stops after its first packet
    };

    static WaitBounds shortBounds()
    {
        WaitBounds b;
        b.connectSeconds = 3;
        b.statementSeconds = 3;
        b.lockWaitSeconds = 2;
        return b;
    }

private slots:
    void initTestCase() { QVERIFY(TestDb::prepare({"base.sql", "slip_run.sql"})); }

    void outcomeIsWhatTheTableHolds_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<SlipRunStatus>("status");
        QTest::addColumn<QString>("message"); // the start of the run's message
        QTest::addColumn<QString>("detail");  // a part of the detail, or empty
        QTest::addColumn<bool>("runTable");   // the site keeps circ_slip_run; else the rows alone tell
        const QString unchanged = "the previous slips of unit KTM and product DLY are unchanged.";
        const QString lostAtSave = "Slip generation failed while saving the slips (the connection to the server was "
                                   "lost); " + unchanged;
        QTest::newRow("commit arrives late") << int(Fault::CommitLate) << SlipRunStatus::Failed << lostAtSave
                                             << QString() << true;
        QTest::newRow("commit never sent") << int(Fault::CommitNeverSent) << SlipRunStatus::Failed << lostAtSave
                                           << QString() << true;
        QTest::newRow("commit never sent, same rows a moment before")
            << int(Fault::CommitNeverSentSameSecond) << SlipRunStatus::Failed << lostAtSave << QString() << true;
        QTest::newRow("commit reply lost") << int(Fault::CommitReplyLost) << SlipRunStatus::Completed
                                           << "Slip generation completed !"
                                           << "The reply to saving the slips was lost; the server was asked" << true;
        QTest::newRow("commit reply dropped") << int(Fault::CommitReplyDropped) << SlipRunStatus::Completed
                                              << "Slip generation completed !"
                                              << "The reply to saving the slips was lost; the server was asked" << true;
        QTest::newRow("agent read trickled")
            << int(Fault::AgentReadTrickled) << SlipRunStatus::Failed
            << "Slip generation failed while reading the agents (the connection to the server was lost); " + unchanged
            << "The server did not answer within 3 s (reading the agents of unit KTM and product DLY)." << true;
        QTest::newRow("agent read cut") << int(Fault::AgentReadCut) << SlipRunStatus::Failed
                                        << "Slip generation failed while reading the agents" << QString() << true;
        QTest::newRow("lock reply cut") << int(Fault::LockReplyCut) << SlipRunStatus::Failed
                                        << "Slip generation failed while waiting for another run" << QString() << true;
        QTest::newRow("commit never sent, no run table")
            << int(Fault::CommitNeverSent) << SlipRunStatus::Failed << lostAtSave << QString() << false;
        QTest::newRow("commit reply lost, no run table")
            << int(Fault::CommitReplyLost) << SlipRunStatus::Completed << "Slip generation completed !"
            << "The reply to saving the slips was lost; the server was asked" << false;
    }
    void outcomeIsWhatTheTableHolds()
    {
        QFETCH(int, fault);
        QFETCH(SlipRunStatus, status);
        QFETCH(QString, message);
        QFETCH(QString, detail);
        QFETCH(bool, runTable);
        if (!runTable)
            TestDb::exec("rename table circ_slip_run to circ_slip_run_kept");
        const auto restore = qScopeGuard([runTable] {
            if (!runTable)
                TestDb::exec("rename table circ_slip_run_kept to circ_slip_run");
        });

        // The set before: user 2's run with 40 copies a bundle (the faulty
        // run writes 50), or with the same rows when the case needs them.
        const bool sameRows = Fault(fault) == Fault::CommitNeverSentSameSecond;
        QCOMPARE(GenerateSlips(DbConnection::main(), input(sameRows ? "7" : "2", sameRows ? "50" : "40")).status,
                 SlipRunStatus::Completed);
        const Rows before = set();

        FaultProxy proxy(TestDb::port());
        DbConnection db(QStringLiteral("truthful"));
        db.setWaitBounds(shortBounds());
        db.open(proxy.connectionString());
        const QString agentRead = QStringLiteral("agents\\.agent_code");
        switch (Fault(fault)) {
        case Fault::CommitLate:
            proxy.holdFor(QStringLiteral("^commit"), 6000);
            break;
        case Fault::CommitNeverSent:
        case Fault::CommitNeverSentSameSecond:
            proxy.dropBefore(QStringLiteral("^commit"));
            break;
        case Fault::CommitReplyLost:
            proxy.loseReply(QStringLiteral("^commit"));
            break;
        case Fault::CommitReplyDropped:
            proxy.dropAfter(QStringLiteral("^commit"));
            break;
        case Fault::AgentReadTrickled:
            proxy.trickle(agentRead, 1, 200);
            break;
        case Fault::AgentReadCut:
            proxy.cutAfterFirstPacket(agentRead);
            break;
        case Fault::LockReplyCut:
            proxy.cutAfterFirstPacket(QStringLiteral("get_lock"));
            break;
        }
        QElapsedTimer clock;
        clock.start();
        const SlipRunResult r = GenerateSlips(db, input("7"));
        const qint64 took = clock.elapsed();

        QCOMPARE(r.status, status);
        QVERIFY2(r.message.startsWith(message), qPrintable(r.message));
        const std::optional<DbError> last = db.lastFailure();
        const QString said = r.detail + u' ' + (last ? last->note() : QString());
        QVERIFY2(detail.isEmpty() || said.contains(detail), qPrintable(said));
        // Every wait within its bound: the statement's, then the check's.
        QVERIFY2(took < (shortBounds().statementSeconds + shortBounds().connectSeconds + 2) * 1000,
                 qPrintable(QString::number(took)));

        // Whatever was held or trickled has arrived, or never will.
        QTest::qWait(7000 - int(std::min<qint64>(took, 5000)));
        const Rows after = set();
        if (status == SlipRunStatus::Failed) {
            QCOMPARE(after, before);
        } else {
            QVERIFY(after != before);
            for (const QStringList &row : after)
                QCOMPARE(row.at(5), QString("7"));
        }
    }

    // A statement the server answers with a conflict ended the whole
    // transaction, and a COMMIT so answered was not saved: the run says so,
    // starts again from the start and saves a whole set.
    void conflictStartsAgain_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::newRow("at the COMMIT") << "^commit";
        QTest::newRow("at an INSERT") << "^insert into circ_slip ";
        QTest::newRow("at the DELETE") << "^delete from circ_slip";
    }
    void conflictStartsAgain()
    {
        QFETCH(QString, statement);
        FaultProxy proxy(TestDb::port());
        DbConnection db(QStringLiteral("truthful-conflict"));
        db.setWaitBounds(shortBounds());
        db.open(proxy.connectionString());
        proxy.answerError(statement, 1213,
                          QStringLiteral("Deadlock found when trying to get lock; try restarting transaction"));
        QStringList notices;
        const SlipRunResult r = GenerateSlips(db, input("7", "45"), [&](const SlipProgress &p) {
            if (!p.notice.isEmpty())
                notices << p.notice;
        });
        QCOMPARE(r.status, SlipRunStatus::Completed);
        // One server: the run lock keeps runs of the set apart, so what
        // conflicted was some other transaction.
        QCOMPARE(notices, QStringList{"Another transaction on the slips of unit KTM and product DLY conflicted with "
                                      "this run; starting again (2 of 3)"});
        const Rows after = set();
        QVERIFY(!after.isEmpty());
        for (qsizetype i = 0; i < after.size(); ++i) {
            QCOMPARE(after.at(i).at(5), QString("7"));
            QCOMPARE(after.at(i).at(7), QString::number(i + 1)); // one whole set, numbered once
        }
    }

    // Run A's COMMIT is carried out or never arrives, its reply is lost, and
    // run B of the same set saves just before A's check reads the set: A
    // says what became of its slips where the set's history tells, and
    // names both states where it cannot.
    void anotherRunSavesBeforeTheCheck_data()
    {
        QTest::addColumn<bool>("commitArrives");
        QTest::addColumn<QString>("table"); // "history", "no history column", "no table"
        QTest::addColumn<SlipRunStatus>("status");
        QTest::addColumn<QString>("said"); // in A's message or detail
        const QString replaced = "The reply to saving the slips was lost; the server was asked: the new slips were "
                                 "saved, then replaced by user 9's run at ";
        const QString notSaved = "Slip generation failed while saving the slips (the connection to the server was "
                                 "lost); the new slips were not saved, and the slips of unit KTM and product DLY hold ";
        const QString bothStates = "Slip generation lost its answer while saving the slips (the connection to the "
                                   "server was lost), and the server cannot tell whether they were saved before ";
        QTest::newRow("saved, then replaced") << true << "history" << SlipRunStatus::Completed << replaced;
        QTest::newRow("not saved, then another run") << false << "history" << SlipRunStatus::Failed << notSaved;
        QTest::newRow("saved, no history column") << true << "no history column" << SlipRunStatus::Failed
                                                  << bothStates + "user 9's run at ";
        QTest::newRow("not saved, no history column") << false << "no history column" << SlipRunStatus::Failed
                                                      << bothStates + "user 9's run at ";
        QTest::newRow("saved, no run table") << true << "no table" << SlipRunStatus::Failed
                                             << bothStates + "another run replaced the set";
        QTest::newRow("not saved, no run table") << false << "no table" << SlipRunStatus::Failed
                                                 << bothStates + "another run replaced the set";
    }
    void anotherRunSavesBeforeTheCheck()
    {
        QFETCH(bool, commitArrives);
        QFETCH(QString, table);
        QFETCH(SlipRunStatus, status);
        QFETCH(QString, said);
        if (table == "no history column")
            TestDb::exec("alter table circ_slip_run drop column run_history");
        else if (table == "no table")
            TestDb::exec("rename table circ_slip_run to circ_slip_run_kept");
        const auto restore = qScopeGuard([table] {
            if (table == "no history column")
                TestDb::exec("alter table circ_slip_run add column run_history varchar(1000) not null default ''");
            else if (table == "no table")
                TestDb::exec("rename table circ_slip_run_kept to circ_slip_run");
        });
        QCOMPARE(GenerateSlips(DbConnection::main(), input("2", "40")).status, SlipRunStatus::Completed);

        FaultProxy proxy(TestDb::port());
        if (commitArrives)
            proxy.loseReply(QStringLiteral("^commit"));
        else
            proxy.dropBefore(QStringLiteral("^commit"));
        // The check's read of the set waits until run B has saved.
        proxy.holdBefore(table == "no table" ? QStringLiteral("concat\\('=',slno\\)") : QStringLiteral("^select run_token"));
        SlipRunResult a;
        std::unique_ptr<QThread> runA(QThread::create([&] {
            DbConnection db(QStringLiteral("truthful-a"));
            db.setWaitBounds(shortBounds());
            db.open(proxy.connectionString());
            a = GenerateSlips(db, input("7"));
        }));
        runA->start();
        // Without the table the rows are read inside the run too: the hold
        // must fall on the check's read, the third.
        if (table == "no table") {
            for (int read = 0; read < 2; ++read) {
                QVERIFY(proxy.waitHeld(15000));
                proxy.holdBefore(QStringLiteral("concat\\('=',slno\\)"));
                proxy.release();
            }
        }
        QVERIFY(proxy.waitHeld(15000));
        const SlipRunResult b = GenerateSlips(DbConnection::main(), input("9", "45"));
        proxy.release();
        QVERIFY(runA->wait(20000));
        QCOMPARE(b.status, SlipRunStatus::Completed);

        QCOMPARE(a.status, status);
        QVERIFY2((a.message + u' ' + a.detail).contains(said), qPrintable(a.message + " | " + a.detail));
        for (const QStringList &row : set())
            QCOMPARE(row.at(5), QString("9"));
    }

    // A run that starts again on another server says both why it starts
    // again and which server it left for which.
    void retryNoticeKeepsItsReason()
    {
        FaultProxy first(TestDb::port());
        const QString a = "127.0.0.1:" + QString::number(first.port());
        const QString b = "127.0.0.1:" + QString::number(TestDb::port());
        DbConnection db(QStringLiteral("truthful-retry"));
        db.setWaitBounds(shortBounds());
        db.open(first.connectionString(), {ServerEndpoint{"127.0.0.1", QString::number(TestDb::port())}});
        first.dropBefore(QStringLiteral("^insert into circ_slip "));
        QStringList notices;
        const SlipRunResult r = GenerateSlips(db, input("7"), [&](const SlipProgress &p) {
            // From the last agent on, the first server takes no new connection.
            if (p.maximum > 0 && p.value == p.maximum)
                first.setMode(FaultProxy::Mode::Silent);
            if (!p.notice.isEmpty())
                notices << p.notice;
        });
        QCOMPARE(r.status, SlipRunStatus::Completed);
        QCOMPARE(notices, QStringList{"The connection to " + a + " was lost while writing the slips; " + a
                                      + " did not answer within 1 s; going on with " + b + "; starting again (2 of 3)"});
    }

    // An account that may not write the set's mark (or not even read it)
    // still saves the slips, on one server; the run says once what is lost
    // by it, and every later run keeps quiet about it.
    void markNotWritableIsSaidOnce_data()
    {
        QTest::addColumn<QString>("revoked");
        QTest::addColumn<QString>("refusal"); // the server's words in the notice
        QTest::newRow("select only") << "insert, update" << "(INSERT, UPDATE command denied to user 'lomarind'";
        QTest::newRow("no grant") << "select, insert, update" << "(SELECT command denied to user 'lomarind'";
    }
    void markNotWritableIsSaidOnce()
    {
        QFETCH(QString, revoked);
        QFETCH(QString, refusal);
        const QStringList accounts{"'lomarind'@'localhost'", "'lomarind'@'127.0.0.1'", "'lomarind'@'%'"};
        for (const QString &account : accounts)
            TestDb::exec("revoke " + revoked + " on circulation1213.circ_slip_run from " + account);
        const auto restore = qScopeGuard([&] {
            for (const QString &account : accounts)
                TestDb::exec("grant " + revoked + " on circulation1213.circ_slip_run to " + account);
        });
        QStringList notices;
        const auto collect = [&](const SlipProgress &p) {
            if (!p.notice.isEmpty())
                notices << p.notice;
        };
        {
            // A run that is not saved says nothing of what a saved one lacks.
            FaultProxy proxy(TestDb::port());
            DbConnection failing(QStringLiteral("truthful-grants-failing"));
            failing.setWaitBounds(shortBounds());
            failing.open(DbConnection::connectionString("localhost", QString::number(proxy.port())));
            proxy.dropBefore(QStringLiteral("^commit"));
            QCOMPARE(GenerateSlips(failing, input("7", "45"), collect).status, SlipRunStatus::Failed);
            QCOMPARE(notices, QStringList());
        }
        DbConnection db(QStringLiteral("truthful-grants"));
        db.open(TestDb::remoteConnectionString());
        QCOMPARE(GenerateSlips(db, input("7", "45"), collect).status, SlipRunStatus::Completed);
        QCOMPARE(GenerateSlips(db, input("7", "40"), collect).status, SlipRunStatus::Completed);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().startsWith("The slips are saved, but the table circ_slip_run cannot be read or "
                                            "written ("),
                 qPrintable(notices.first()));
        QVERIFY2(notices.first().contains(refusal), qPrintable(notices.first()));
        QVERIFY2(notices.first().endsWith("a run whose reply to saving was lost tells whether its slips were saved "
                                          "by counting the rows alone."),
                 qPrintable(notices.first()));
        QCOMPARE(set().size(), 8); // 40 copies a bundle: the second run's set, whole
        // The session's time-outs, bounded during the runs, are the server's
        // own again.
        QSqlQuery q = db.query("select @@session.wait_timeout=@@global.wait_timeout and "
                               "@@session.net_read_timeout=@@global.net_read_timeout and "
                               "@@session.net_write_timeout=@@global.net_write_timeout");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }

    // The check after a lost reply has the connect bound: a server that
    // cannot be reached any more is not waited for twice over, and the run
    // says it could not tell.
    void checkStaysWithinItsBound()
    {
        FaultProxy proxy(TestDb::port());
        DbConnection db(QStringLiteral("truthful-bound"));
        db.setWaitBounds(shortBounds());
        db.open(proxy.connectionString());
        proxy.loseReply(QStringLiteral("^commit"));
        QElapsedTimer clock;
        clock.start();
        const SlipRunResult r = GenerateSlips(db, input("7"), [&](const SlipProgress &p) {
            // The last agent written: from now on no new connection gets through.
            if (p.maximum > 0 && p.value == p.maximum)
                proxy.setMode(FaultProxy::Mode::Silent);
        });
        const qint64 took = clock.elapsed();
        proxy.setMode(FaultProxy::Mode::Pass);
        QCOMPARE(r.status, SlipRunStatus::Failed);
        QVERIFY2(r.message.startsWith("Slip generation lost its answer while saving the slips (the connection to "
                                      "the server was lost), and the server could not tell whether they were saved"),
                 qPrintable(r.message));
        QVERIFY2(took < (shortBounds().statementSeconds + shortBounds().connectSeconds + 2) * 1000,
                 qPrintable(QString::number(took)));
    }
};

QTEST_GUILESS_MAIN(TestSlipTruthful)
#include "test_slip_truthful.moc"
