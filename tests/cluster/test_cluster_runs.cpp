#include "faultkit/FaultProxy.h"
#include "support/CliRunner.h"
#include "support/GaleraCluster.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// Runs of orvanta-slips against a three-node Galera cluster while nodes go:
// each case checks the exit code, what the command said, and that every
// surviving node, read causally, holds one whole set.
class TestClusterRuns : public QObject
{
    Q_OBJECT

    enum class Fault {
        FirstDown,         // the first listed server is down
        FirstFrozen,       // ... frozen: it accepts and never answers
        KillAtRead,        // the node in use is killed while the agents are read
        KillAtDelete,      // ... while the old set is deleted
        KillAtInsert,      // ... while the new set is written
        KillBeforeCommit,  // ... with the COMMIT on its way, before the write set left
        KillAfterCommit,   // ... after the COMMIT was carried out, before its reply came
        KillAfterCommitRemote, // ... the same on the remote account, which may not read the cluster's members
        KillAfterCommitShortBound, // ... the same with a statement bound shorter than the cluster takes to drop a node
        CommitNotPrimary,  // the COMMIT is refused: the node is not in the primary component
        CutOff,            // the first node is cut off from the two others
        VerifiedNodes,     // every node reached with its certificate checked, the first one down
        TwoNodesFromEmpty, // one set run on two nodes at once, the set empty
        TwoNodesFromFull,  // ... the set full
        TableUpgraded,     // circ_slip_run gets its history column on another node during the run
    };

    static const QString &setRows()
    {
        static const QString sql = QStringLiteral(
            "select agent_code,agent_current_copies,agent_max_copies,agent_current_bundles,agent_max_bundles,"
            "created_by,slno from circulation1213.circ_slip where unit_code='KTM' and product_code='DLY' order by slno");
        return sql;
    }

    static QStringList generate(const QString &servers)
    {
        return {"generate", "--user", "clerk", "--unit", "KTM", "--product", "DLY", "--max-copies", "50",
                "--margin", "10", "--server", servers};
    }

    GaleraCluster m_cluster;
    CliRunner m_cli;
    QList<QStringList> m_expected; // the set a run writes

    // The surviving nodes agree on the set, and it is the whole new one (or
    // the whole old one when oldAllowed).
    void checkWhole(const QList<int> &nodes, const QList<QStringList> &old = {})
    {
        QString why;
        const std::optional<QList<QStringList>> rows = m_cluster.agreedRows(setRows(), nodes, &why);
        QVERIFY2(rows, qPrintable(why));
        QVERIFY2(*rows == m_expected || (!old.isEmpty() && *rows == old),
                 qPrintable(QString("%1 rows on the nodes, %2 expected").arg(rows->size()).arg(m_expected.size())));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cli.isValid());
        QVERIFY(m_cluster.start());
        QVERIFY(m_cluster.resetWith({"base.sql", "ui_slips.sql"}));
        m_cli.setSetting("Timeouts", "ConnectSeconds", "30");
        m_cli.setSetting("Timeouts", "StatementSeconds", "20");
        m_cli.setSetting("Timeouts", "LockWaitSeconds", "10");
        const CliOutcome first = m_cli.run(generate(m_cluster.servers()), "clerk");
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        const GaleraCluster::Reply set = m_cluster.causalRead(1, setRows());
        QVERIFY(set.ok);
        QVERIFY(!set.rows.isEmpty());
        m_expected = set.rows;
    }

    void init()
    {
        QVERIFY(m_cluster.start());
        // A cluster that had to be started afresh has lost the fixtures.
        const GaleraCluster::Reply users = m_cluster.exec(1, "select count(*) from orvanta.userdetails");
        if (!users.ok || users.rows.value(0).value(0) == "0")
            QVERIFY(m_cluster.resetWith({"base.sql", "ui_slips.sql"}));
    }

    void runsStayWhole_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // a part of standard error; empty: anything
        const QString onSecond = "Server: 127.0.0.1:%2";
        QTest::newRow("first server down") << int(Fault::FirstDown) << 0 << onSecond;
        QTest::newRow("first server frozen") << int(Fault::FirstFrozen) << 0 << onSecond;
        QTest::newRow("node killed during the read") << int(Fault::KillAtRead) << 0 << "starting again (2 of 3)";
        QTest::newRow("node killed during the delete") << int(Fault::KillAtDelete) << 0 << "starting again (2 of 3)";
        QTest::newRow("node killed during the inserts") << int(Fault::KillAtInsert) << 0 << "starting again (2 of 3)";
        QTest::newRow("node killed at COMMIT, before the write set left")
            << int(Fault::KillBeforeCommit) << 0 << "starting again (2 of 3)";
        QTest::newRow("node killed at COMMIT, after the write set left")
            << int(Fault::KillAfterCommit) << 0 << "The reply to saving the slips was lost; the server was asked";
        QTest::newRow("node killed at COMMIT, after the write set left, remote account")
            << int(Fault::KillAfterCommitRemote) << 0 << "The reply to saving the slips was lost; the server was asked";
        // The check's reads of the membership answer at once, not after the
        // cluster has caught up with the node that is gone.
        QTest::newRow("node killed at COMMIT, after the write set left, statement bound 3 s")
            << int(Fault::KillAfterCommitShortBound) << 0 << "The reply to saving the slips was lost; the server was asked";
        QTest::newRow("COMMIT refused, not in the primary component")
            << int(Fault::CommitNotPrimary) << 0
            << "The server 127.0.0.1:%3 said \"Not connected to Primary Component\" while saving the slips; starting "
               "again (2 of 3)";
        QTest::newRow("first node cut off")
            << int(Fault::CutOff) << 0 << "127.0.0.1:%1 is cut off from its cluster; going on with 127.0.0.1:%2.";
        QTest::newRow("nodes over verified TLS, the first server down")
            << int(Fault::VerifiedNodes) << 0 << "Server: 127.0.0.1:%2 (MariaDB *, TLSv1.3)";
        // The upgrade's ALTER TABLE ends the run's transaction: no other run
        // saved, and the try after it writes the mark with its history.
        QTest::newRow("the run table upgraded during the run")
            << int(Fault::TableUpgraded) << 0
            << "Another change on the cluster conflicted with this run of unit KTM and product DLY; starting again "
               "(2 of 3)";
        QTest::newRow("two nodes at once, empty set") << int(Fault::TwoNodesFromEmpty) << 0 << QString();
        QTest::newRow("two nodes at once, full set") << int(Fault::TwoNodesFromFull) << 0 << QString();
    }
    void runsStayWhole()
    {
        QFETCH(int, fault);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        const QList<QStringList> old = m_cluster.causalRead(1, setRows()).rows;

        // Node 1 is reached through a proxy where a statement must be caught
        // on its way: the test holds it, kills the node, then lets it go.
        // "localhost" chooses the remote account.
        FaultProxy proxy(m_cluster.port(1));
        said.replace("%1", QString::number(m_cluster.port(1)))
            .replace("%2", QString::number(m_cluster.port(2)))
            .replace("%3", QString::number(proxy.port()));
        const bool remote = Fault(fault) == Fault::KillAfterCommitRemote;
        const QString host = remote ? "localhost:" : "127.0.0.1:";
        const QString viaProxy = host + QString::number(proxy.port()) + "," + host
                               + QString::number(m_cluster.port(2)) + "," + host + QString::number(m_cluster.port(3));
        QString hold;
        switch (Fault(fault)) {
        case Fault::KillAtRead: hold = "agents\\.agent_code"; break;
        case Fault::KillAtDelete: hold = "^delete from circ_slip"; break;
        case Fault::KillAtInsert: hold = "^insert into circ_slip "; break;
        case Fault::KillBeforeCommit: hold = "^commit"; break;
        default: break;
        }

        CliOutcome o;
        QList<int> survivors{1, 2, 3};
        switch (Fault(fault)) {
        case Fault::FirstDown:
            QVERIFY(m_cluster.kill(1));
            survivors = {2, 3};
            o = m_cli.run(generate(m_cluster.servers()), "clerk");
            break;
        case Fault::VerifiedNodes:
            QVERIFY(m_cluster.kill(1));
            survivors = {2, 3};
            o = m_cli.run(generate(m_cluster.servers())
                              + QStringList{"--tls", "verify-identity", "--tls-ca", m_cluster.dir() + "/tls/ca.pem"},
                          "clerk");
            break;
        case Fault::FirstFrozen:
            QVERIFY(m_cluster.freeze(1));
            survivors = {2, 3};
            o = m_cli.run(generate(m_cluster.servers()), "clerk");
            QVERIFY(m_cluster.thaw(1));
            break;
        case Fault::CutOff:
            QVERIFY(m_cluster.isolate(1));
            survivors = {2, 3};
            o = m_cli.run(generate(m_cluster.servers()), "clerk");
            QVERIFY(m_cluster.rejoin(1));
            break;
        case Fault::KillAtRead:
        case Fault::KillAtDelete:
        case Fault::KillAtInsert:
        case Fault::KillBeforeCommit:
        case Fault::KillAfterCommit:
        case Fault::KillAfterCommitRemote:
        case Fault::KillAfterCommitShortBound: {
            const bool shortBound = Fault(fault) == Fault::KillAfterCommitShortBound;
            m_cli.setSetting("Timeouts", "StatementSeconds", shortBound ? "3" : "20");
            if (!hold.isEmpty())
                proxy.holdBefore(hold);
            else
                proxy.stallAfter("^commit");
            QProcess run;
            m_cli.setUp(run, "clerk");
            run.start(CliRunner::program(), generate(viaProxy));
            if (!hold.isEmpty()) {
                QVERIFY(proxy.waitHeld(60000));
            } else {
                // The COMMIT went through; give the write set a moment to reach the others.
                QTRY_VERIFY_WITH_TIMEOUT(
                    proxy.statements().filter(QRegularExpression("^commit", QRegularExpression::CaseInsensitiveOption))
                            .size()
                        > 0,
                    60000);
                QTest::qWait(1500);
            }
            QVERIFY(m_cluster.kill(1));
            proxy.release();
            survivors = {2, 3};
            QVERIFY(run.waitForFinished(180000));
            m_cli.setSetting("Timeouts", "StatementSeconds", "20");
            o.exitCode = run.exitCode();
            o.err = QString::fromUtf8(run.readAllStandardError());
            o.out = QString::fromUtf8(run.readAllStandardOutput());
            break;
        }
        case Fault::CommitNotPrimary:
            proxy.answerError("^commit$", 1047, "Not connected to Primary Component");
            o = m_cli.run(generate(viaProxy), "clerk");
            break;
        case Fault::TableUpgraded: {
            QVERIFY(m_cluster.exec(1, "alter table circulation1213.circ_slip_run drop column run_history").ok);
            proxy.holdBefore("^insert into circ_slip ");
            QProcess run;
            m_cli.setUp(run, "clerk");
            run.start(CliRunner::program(), generate(viaProxy));
            QVERIFY(proxy.waitHeld(60000));
            QVERIFY(m_cluster.exec(2, "alter table circulation1213.circ_slip_run add column run_history "
                                      "varchar(1000) not null default ''")
                        .ok);
            proxy.release();
            QVERIFY(run.waitForFinished(180000));
            o.exitCode = run.exitCode();
            o.err = QString::fromUtf8(run.readAllStandardError());
            const GaleraCluster::Reply mark = m_cluster.causalRead(
                3, "select run_history from circulation1213.circ_slip_run where unit_code='KTM' and product_code='DLY'");
            QVERIFY(mark.ok);
            QVERIFY2(!mark.rows.value(0).value(0).isEmpty(), "the retried run's mark has no history");
            break;
        }
        case Fault::TwoNodesFromEmpty:
        case Fault::TwoNodesFromFull: {
            if (Fault(fault) == Fault::TwoNodesFromEmpty)
                QVERIFY(m_cluster.exec(1, "delete from circulation1213.circ_slip").ok);
            QProcess a, b;
            m_cli.setUp(a, "clerk");
            m_cli.setUp(b, "clerk");
            a.start(CliRunner::program(), generate(m_cluster.address(1)));
            b.start(CliRunner::program(), generate(m_cluster.address(2)));
            QVERIFY(a.waitForFinished(180000));
            QVERIFY(b.waitForFinished(180000));
            const QString errA = QString::fromUtf8(a.readAllStandardError());
            const QString errB = QString::fromUtf8(b.readAllStandardError());
            QVERIFY2(a.exitCode() == exitCode && b.exitCode() == exitCode, qPrintable(errA + "\n" + errB));
            o.exitCode = exitCode;
            o.err = errA + errB;
            break;
        }
        }

        QVERIFY2(o.exitCode == exitCode, qPrintable(QString::number(o.exitCode) + "\n" + o.err + o.out));
        // "*" stands for the server's version.
        const QRegularExpression expected(QRegularExpression::escape(said).replace("\\*", "[^,]*"));
        QVERIFY2(said.isEmpty() || o.err.contains(expected), qPrintable(o.err));
        checkWhole(survivors, exitCode == 0 ? QList<QStringList>{} : old);
    }

    // A read on another node right after a run sees the new set: the
    // manifest's sums on node 3 straight after a run on node 1, with each
    // run writing other bundles than the one before.
    void readOnAnotherNodeSeesTheRun()
    {
        for (const QString &maxCopies : {QStringLiteral("40"), QStringLiteral("30"), QStringLiteral("50")}) {
            QStringList args = generate(m_cluster.address(1));
            args[args.indexOf("--max-copies") + 1] = maxCopies;
            const CliOutcome run = m_cli.run(args, "clerk");
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            const CliOutcome csv = m_cli.run({"manifest", "--user", "clerk", "--unit", "KTM", "--product", "DLY",
                                              "--csv", "-", "--server", m_cluster.address(3)},
                                             "clerk");
            QVERIFY2(csv.exitCode == 0, qPrintable(csv.err));
            int bundles = 0;
            const QStringList lines = csv.out.split(u'\n', Qt::SkipEmptyParts).mid(1);
            for (const QString &line : lines)
                bundles += line.section(u',', -2, -2).toInt();
            const GaleraCluster::Reply set = m_cluster.causalRead(
                1, "select count(*) from circulation1213.circ_slip where unit_code='KTM' and product_code='DLY'");
            QVERIFY(set.ok);
            QCOMPARE(bundles, set.rows.value(0).value(0).toInt());
        }
    }

    void cleanupTestCase() { m_cluster.start(); }
};

QTEST_GUILESS_MAIN(TestClusterRuns)
#include "test_cluster_runs.moc"
