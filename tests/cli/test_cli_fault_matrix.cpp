#include "faultkit/FaultProxy.h"
#include "faultkit/ServerControl.h"
#include "support/CliRunner.h"
#include "support/TestDb.h"

#include "db/DbConnection.h"
#include "slip/SlipEngine.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using Rows = QList<QStringList>;

namespace {

Rows set()
{
    return TestDb::rows("select agent_code,agent_current_copies,agent_max_copies,agent_current_bundles,"
                        "agent_max_bundles,created_by,slno from circ_slip where unit_code='KTM' and "
                        "product_code='DLY' order by slno");
}

const QStringList kGenerate{"generate", "--user", "clerk", "--unit", "KTM", "--product", "DLY",
                            "--max-copies", "50", "--margin", "10"};

struct Fault
{
    const char *name;
    FaultProxy::Fault kind;
    int a = 0;
    int b = 0;
};

// Each ends at once: the connection is gone.
const Fault kQuickFaults[] = {
    {"dropped before", FaultProxy::Fault::DropBefore},
    {"dropped after", FaultProxy::Fault::DropAfter},
    {"reply cut after 5 bytes", FaultProxy::Fault::CutReply, 5},
    {"reply cut after 30 bytes", FaultProxy::Fault::CutReply, 30},
    {"reply cut after 60 bytes", FaultProxy::Fault::CutReply, 60},
};
// Each runs into the statement bound; one of them a statement, in turn.
const Fault kSlowFaults[] = {
    {"reply lost", FaultProxy::Fault::LoseReply},
    {"held past the bound", FaultProxy::Fault::HoldFor, 1800},
    {"reply trickled", FaultProxy::Fault::Trickle, 1, 200},
};
constexpr int kStatementSeconds = 1;
constexpr int kConnectSeconds = 2;

} // namespace

// Every statement a run of orvanta-slips generate sends, its own and the
// ODBC driver's, on the run's connection and on the connection that checks
// a lost COMMIT reply, each faulted as a network or a server does it, at
// the statement and, for a query, at its execute: the program never
// crashes, every wait keeps its bound, and what it reports is what the
// table holds a few seconds later, once whatever was held has arrived.
class TestCliFaultMatrix : public QObject
{
    Q_OBJECT

    // What the proxy saw of a run: its statements in order, and for the
    // check, where the run's own end.
    QStringList m_run;
    QStringList m_check;
    int m_checkFrom = 0;
    Rows m_before;
    Rows m_new;

    CliOutcome generateThrough(FaultProxy &proxy, qint64 *took = nullptr) const
    {
        CliRunner cli;
        cli.setSetting("ServerIp", "ServerPort", QString::number(proxy.port()));
        cli.setSetting("Timeouts", "StatementSeconds", QString::number(kStatementSeconds));
        cli.setSetting("Timeouts", "ConnectSeconds", QString::number(kConnectSeconds));
        cli.setSetting("Timeouts", "LockWaitSeconds", "1");
        QElapsedTimer clock;
        clock.start();
        const CliOutcome o = cli.run(kGenerate, "clerk");
        if (took)
            *took = clock.elapsed();
        return o;
    }

    static void restoreBefore()
    {
        SlipRunInput in;
        in.unitCode = QStringLiteral("KTM");
        in.productCode = QStringLiteral("DLY");
        in.userId = QStringLiteral("2");
        in.maxCopiesText = QStringLiteral("40");
        in.marginText = QStringLiteral("10");
        QCOMPARE(GenerateSlips(DbConnection::main(), in).status, SlipRunStatus::Completed);
    }

    // The rule that picks statement k of a recording: its start, and how
    // many statements before it the same start matches.
    static std::pair<QString, int> target(const QStringList &recording, int k)
    {
        const QString pattern = u'^' + QRegularExpression::escape(recording.at(k).left(60));
        const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
        int skip = 0;
        for (int j = 0; j < k; ++j)
            skip += re.match(recording.at(j)).hasMatch() ? 1 : 0;
        return {pattern, skip};
    }

    static bool isQuery(const QString &statement)
    {
        static const QRegularExpression query(QStringLiteral("^\\s*(select|show)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
        return query.match(statement).hasMatch();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TestDb::prepare({"base.sql", "slip_run.sql"}));
        {
            FaultProxy proxy(TestDb::port());
            QCOMPARE(generateThrough(proxy).exitCode, 0);
            m_run = proxy.statements();
            m_new = set();
        }
        restoreBefore();
        m_before = set();
        QVERIFY(m_before != m_new);
        {
            FaultProxy proxy(TestDb::port());
            proxy.loseReply(QStringLiteral("^commit"));
            const CliOutcome o = generateThrough(proxy);
            QVERIFY2(o.exitCode == 0 && o.err.contains("the server was asked and holds the new slips"),
                     qPrintable(o.err));
            m_check = proxy.statements();
        }
        m_checkFrom = int(m_check.indexOf(QRegularExpression(QStringLiteral("^commit$"),
                                                               QRegularExpression::CaseInsensitiveOption)))
                    + 1;
        QVERIFY(m_checkFrom > 0 && m_checkFrom < m_check.size());
        QVERIFY(m_run.size() >= 20);
    }

    void init() { restoreBefore(); }

    void everyStatementEveryFault_data()
    {
        QTest::addColumn<bool>("check");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("fault"); // into kQuickFaults, or 100 + into kSlowFaults
        QTest::addColumn<int>("at");
        int slow = 0;
        const auto add = [&](bool check, int k) {
            const QString statement = (check ? m_check : m_run).at(k).left(48);
            QList<FaultProxy::At> ats{FaultProxy::At::Statement};
            if (isQuery(statement))
                ats << FaultProxy::At::Execute;
            for (FaultProxy::At at : ats) {
                const QString where = QString(check ? "check " : "run ") + QString::number(k) + u' '
                                    + (at == FaultProxy::At::Execute ? "execute of " : "") + statement + ", ";
                for (int f = 0; f < int(std::size(kQuickFaults)); ++f)
                    QTest::newRow(qPrintable(where + kQuickFaults[f].name)) << check << k << f << int(at);
            }
            // The slow faults in turn, at the execute where there is one.
            const int f = slow++ % int(std::size(kSlowFaults));
            QTest::newRow(qPrintable(QString(check ? "check " : "run ") + QString::number(k) + u' ' + statement + ", "
                                     + kSlowFaults[f].name))
                << check << k << 100 + f << int(ats.last());
        };
        for (int k = 0; k < m_run.size(); ++k)
            add(false, k);
        for (int k = m_checkFrom; k < m_check.size(); ++k)
            add(true, k);
    }
    void everyStatementEveryFault()
    {
        QFETCH(bool, check);
        QFETCH(int, index);
        QFETCH(int, fault);
        QFETCH(int, at);
        const Fault &f = fault >= 100 ? kSlowFaults[fault - 100] : kQuickFaults[fault];
        const auto [pattern, skip] = target(check ? m_check : m_run, index);

        qint64 took = 0;
        CliOutcome o;
        {
            FaultProxy proxy(TestDb::port());
            if (check)
                proxy.loseReply(QStringLiteral("^commit$"));
            proxy.inject(f.kind, pattern, FaultProxy::At(at), skip, f.a, f.b);
            o = generateThrough(proxy, &took);
            // Whatever was held reaches the server, or never will.
            const qint64 held = f.kind == FaultProxy::Fault::HoldFor ? f.a + 700 : 0;
            QTest::qWait(int(std::max<qint64>(100, held - took)));
        }
        const QString said = o.out + o.err;
        QVERIFY2(o.exitCode >= 0, "the program crashed");
        QVERIFY2(o.exitCode == 0 || o.exitCode == 2, qPrintable(QString::number(o.exitCode) + u' ' + said));
        QVERIFY2(!o.err.trimmed().isEmpty() || o.exitCode == 0, "a failure without a word");
        // Every wait within its bound: a statement's, then the check's.
        QVERIFY2(took < (kStatementSeconds + kConnectSeconds + 2) * 1000, qPrintable(QString::number(took)));

        const Rows now = set();
        if (o.exitCode == 0) {
            QVERIFY2(o.out.startsWith("Slip generation completed !"), qPrintable(said));
            QVERIFY2(now == m_new, qPrintable(said));
        } else if (said.contains("could not tell") || said.contains("cannot tell")) {
            QVERIFY2(now == m_new || now == m_before, qPrintable(said));
        } else {
            QVERIFY2(now == m_before, qPrintable(said));
        }
    }

    // A run that gives up on its connection leaves no session behind that
    // could commit late or hold its locks: it is ended from a new
    // connection on the server it lives on, reached by whatever address,
    // all within the connect bound after the statement bound; where it
    // cannot be reached, the server ends it itself soon after.
    void abandonedSessionEnded_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("the COMMIT held, the check at another address of the same server") << int(Abandoned::TwoAddresses);
        QTest::newRow("the COMMIT's reply lost, every kill held") << int(Abandoned::SlowKill);
        QTest::newRow("the server killed at the COMMIT and started again") << int(Abandoned::RestartAtCommit);
        QTest::newRow("a network cut at an INSERT the server never sees") << int(Abandoned::Partition);
        QTest::newRow("a network cut at an INSERT, and the server out of reach")
            << int(Abandoned::PartitionUnreachable);
        QTest::newRow("the COMMIT held past the check, the set's first run") << int(Abandoned::FirstRun);
    }
    void abandonedSessionEnded()
    {
        QFETCH(int, fault);
        const Abandoned kind = Abandoned(fault);
        const int connectSeconds = kind == Abandoned::RestartAtCommit ? 8 : 4;
        const int statementSeconds = 2;
        const int heldMs = (statementSeconds + connectSeconds + 2) * 1000;
        if (kind == Abandoned::FirstRun)
            TestDb::exec("delete from circ_slip_run where unit_code='KTM' and product_code='DLY'");

        FaultProxy proxy(TestDb::port());
        CliRunner cli;
        cli.setSetting("ServerIp", "ServerPort", QString::number(proxy.port()));
        cli.setSetting("Timeouts", "StatementSeconds", QString::number(statementSeconds));
        cli.setSetting("Timeouts", "ConnectSeconds", QString::number(connectSeconds));
        cli.setSetting("Timeouts", "LockWaitSeconds", "1");
        QStringList arguments = kGenerate;
        switch (kind) {
        case Abandoned::TwoAddresses:
            proxy.holdFor("^commit$", heldMs);
            arguments << "--server"
                      << QStringLiteral("127.0.0.1:%1,localhost:%2").arg(proxy.port()).arg(TestDb::port());
            break;
        case Abandoned::SlowKill:
            proxy.loseReply("^commit$");
            for (int i = 0; i < 40; ++i)
                proxy.holdFor("^kill connection", heldMs);
            break;
        case Abandoned::RestartAtCommit: proxy.holdBefore("^commit$"); break;
        case Abandoned::Partition:
        case Abandoned::PartitionUnreachable: proxy.partitionAfter("^insert into circ_slip "); break;
        case Abandoned::FirstRun: proxy.holdFor("^commit$", heldMs); break;
        }

        QProcess run;
        cli.setUp(run, "clerk");
        QElapsedTimer clock;
        clock.start();
        run.start(CliRunner::program(), arguments);
        const auto sent = [&](const QString &statement) {
            const QRegularExpression re(statement, QRegularExpression::CaseInsensitiveOption);
            const QStringList seen = proxy.statements();
            return std::any_of(seen.cbegin(), seen.cend(), [&](const QString &s) { return re.match(s).hasMatch(); });
        };
        if (kind == Abandoned::TwoAddresses) {
            // The first address takes no new connection once the COMMIT is
            // held there: the check reaches the server at the second.
            QTRY_VERIFY_WITH_TIMEOUT(sent("^commit$"), 20000);
            proxy.setMode(FaultProxy::Mode::Silent);
        } else if (kind == Abandoned::RestartAtCommit) {
            QVERIFY(proxy.waitHeld(20000));
            QVERIFY(ServerControl::crash());
            QVERIFY(ServerControl::start());
            proxy.release();
        } else if (kind == Abandoned::PartitionUnreachable) {
            QTRY_VERIFY_WITH_TIMEOUT(sent("^insert into circ_slip "), 20000);
            proxy.setMode(FaultProxy::Mode::Silent);
        }
        QVERIFY(run.waitForFinished(60000));
        const qint64 took = clock.elapsed();
        const QString err = QString::fromUtf8(run.readAllStandardError());
        const int exitCode = run.exitCode();
        const QString unchanged = "Slip generation failed while saving the slips (the connection to the server was "
                                  "lost); the previous slips of unit KTM and product DLY are unchanged.";

        switch (kind) {
        case Abandoned::TwoAddresses:
            // The first try's session was ended at the server itself: not
            // saved, and the run tried again there; the held COMMIT, when it
            // comes, saves nothing.
            QVERIFY2(exitCode == 0, qPrintable(err));
            QVERIFY2(err.contains("they were not saved") && err.contains("starting again (2 of 3)"), qPrintable(err));
            QVERIFY2(took < (statementSeconds + connectSeconds + 2 + 4) * 1000, qPrintable(QString::number(took)));
            break;
        case Abandoned::SlowKill:
            QCOMPARE(exitCode, 2);
            QVERIFY2(err.contains("the server could not tell whether they were saved ("), qPrintable(err));
            QVERIFY2(err.contains("otherwise the "), qPrintable(err));
            QVERIFY2(!err.contains("next action") && !err.contains("(saving the slips)"), qPrintable(err));
            break;
        case Abandoned::RestartAtCommit:
            QCOMPARE(exitCode, 2);
            QVERIFY2(err.contains(unchanged), qPrintable(err));
            QVERIFY2(!err.contains("cannot be reached"), qPrintable(err));
            break;
        case Abandoned::Partition:
        case Abandoned::PartitionUnreachable:
            QCOMPARE(exitCode, 2);
            QVERIFY2(err.contains("Slip generation failed while writing the slips") && err.contains("are unchanged."),
                     qPrintable(err));
            if (kind == Abandoned::PartitionUnreachable) {
                QVERIFY2(err.contains(QStringLiteral("could not be ended (")) && err.contains("the server ends it by itself within 7 s."),
                         qPrintable(err));
                // The server ends the session itself once it has been idle
                // that long (not after hours, the server's own default); a
                // loaded machine may take a few seconds more.
                const QString open = "select concat_ws(' ',t.trx_mysql_thread_id,t.trx_started,p.command,p.time,"
                                     "p.state,left(p.info,60)) from information_schema.innodb_trx t left join "
                                     "information_schema.processlist p on p.id=t.trx_mysql_thread_id";
                QElapsedTimer idle;
                idle.start();
                while (!TestDb::rows(open).isEmpty() && idle.elapsed() < (statementSeconds + 5) * 1000 + 8000)
                    QTest::qWait(200);
                QStringList left;
                for (const QStringList &row : TestDb::rows(open))
                    left << row.join(u' ');
                QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
            } else {
                QVERIFY2(!err.contains("could not be ended"), qPrintable(err));
                QCOMPARE(TestDb::scalar("select count(*) from information_schema.innodb_trx").toInt(), 0);
            }
            break;
        case Abandoned::FirstRun:
            QCOMPARE(exitCode, 2);
            QVERIFY2(err.contains(unchanged), qPrintable(err));
            break;
        }
        // The failure path: the statement bound, then the connect bound
        // (with the program's own start and login).
        if (kind != Abandoned::TwoAddresses)
            QVERIFY2(took < (statementSeconds + connectSeconds + 1) * 1000 + 1000, qPrintable(QString::number(took)));

        // Whatever was held reaches the server, or never will.
        QTest::qWait(int(std::max<qint64>(200, heldMs + 700 - clock.elapsed())));
        const Rows now = set();
        if (exitCode == 0)
            QCOMPARE(now, m_new);
        else if (err.contains("could not tell"))
            QVERIFY(now == m_new || now == m_before);
        else
            QCOMPARE(now, m_before);
        // And no run waits on a session left behind.
        QElapsedTimer next;
        next.start();
        CliRunner direct;
        const CliOutcome after = direct.run(kGenerate, "clerk");
        QVERIFY2(after.exitCode == 0, qPrintable(after.err));
        QVERIFY2(next.elapsed() < 3000, qPrintable(QString::number(next.elapsed())));
    }

private:
    enum class Abandoned { TwoAddresses, SlowKill, RestartAtCommit, Partition, PartitionUnreachable, FirstRun };
};

QTEST_GUILESS_MAIN(TestCliFaultMatrix)
#include "test_cli_fault_matrix.moc"
