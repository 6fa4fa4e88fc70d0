/*
 * Checks the three-node Galera cluster that other cluster tests use. It checks that each node
 * carries the grants and data of the lomarind account, and that a write on one node reads back
 * causally on another. It also checks that a killed, isolated or frozen node refuses work and then
 * catches up. m_cluster is shared by every test: initTestCase starts it and creates harness.note
 * through node 1, init runs before each test, and cleanupTestCase drops the database at the end.
 */
#include "support/GaleraCluster.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// The cluster the cluster tests stand on: every node carries the accounts,
// a write on one is read causally on the others, and a killed, frozen or
// cut-off node behaves as on a real cluster and comes back.
class TestClusterHarness : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QElapsedTimer t;
        t.start();
        // The start-up time is logged so that a slow cluster shows up in the test output.
        QVERIFY(m_cluster.start());
        qInfo("cluster up in %.1f s", t.elapsed() / 1000.0);
        // The table is created through node 1 only, and the other nodes reach it through the
        // cluster, as the reads on nodes 2 and 3 below require.
        QVERIFY(m_cluster.exec(1, "DROP DATABASE IF EXISTS harness; CREATE DATABASE harness;"
                                  "CREATE TABLE harness.note (id INT PRIMARY KEY, text VARCHAR(40) NOT NULL)")
                    .ok);
    }

    // What an earlier test did to a node is undone before the next.
    void init()
    {
        QVERIFY(m_cluster.start());
        QVERIFY(m_cluster.exec(1, "DELETE FROM harness.note").ok);
    }

    void cleanupTestCase() { m_cluster.exec(1, "DROP DATABASE IF EXISTS harness"); }

    void accountsOnEveryNode()
    {
        QString why;
        // agreedRows runs the query on nodes 1, 2 and 3 and gives a result only when they agree.
        // Otherwise it is empty and why holds the reason.
        const auto rows = m_cluster.agreedRows("SELECT Host, Db, Table_name, Table_priv, Column_priv FROM mysql.tables_priv "
                                               "WHERE User = 'lomarind' ORDER BY Host, Db, Table_name",
                                               {1, 2, 3}, &why);
        QVERIFY2(rows, qPrintable(why));
        QVERIFY(rows->contains(QStringList{"127.0.0.1", "circulation1213", "circ_slip", "Select,Insert,Delete", ""}));
        // The account logs in to each node over TCP with the mariadb client. --no-defaults keeps
        // option files out, and -N -B print bare values, so the output can be compared byte for
        // byte.
        for (int n = 1; n <= GaleraCluster::nodeCount; ++n) {
            QProcess p;
            p.start("mariadb", {"--no-defaults", "--protocol=TCP", "-h127.0.0.1", QStringLiteral("-P%1").arg(m_cluster.port(n)),
                                "-ulomarind", "-pamberharvest", "-N", "-B", "-e",
                                "SELECT version_code FROM circulation0809.versionmaster"});
            // A node that hangs fails the test after 30 seconds instead of blocking it.
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.readAllStandardOutput(), QByteArray("V1.4\n"));
        }
    }

    void causalRead_data()
    {
        QTest::addColumn<int>("writer");
        QTest::addColumn<int>("reader");
        // Across the three rows, each node is the writer once and the reader once.
        QTest::newRow("1 to 3") << 1 << 3;
        QTest::newRow("3 to 2") << 3 << 2;
        QTest::newRow("2 to 1") << 2 << 1;
    }
    void causalRead()
    {
        QFETCH(int, writer);
        QFETCH(int, reader);
        // Twenty rounds use ids 0 to 19, which cannot clash because init emptied the table.
        for (int i = 0; i < 20; ++i) {
            // In SQL, \t and \n inside the literal become a real tab and newline, so the compare
            // below checks that these characters come back whole through the reply.
            QVERIFY(m_cluster.exec(writer, QStringLiteral("INSERT INTO harness.note VALUES (%1, 'tab\\tnewline\\nend')").arg(i)).ok);
            // The read on the other node follows the write with no wait in between.
            const auto r = m_cluster.causalRead(reader, QStringLiteral("SELECT id, text FROM harness.note WHERE id = %1").arg(i));
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.rows, (QList<QStringList>{{QString::number(i), "tab\tnewline\nend"}}));
        }
    }

    void killedNodeRejoins_data()
    {
        QTest::addColumn<bool>("breakDatadir");
        QTest::newRow("datadir as the kill left it") << false;
        // A history ahead of the cluster's makes the node abort at start-up,
        // as a state transfer cut short does; it is wiped and copied anew.
        QTest::newRow("datadir it cannot start from") << true;
    }
    void killedNodeRejoins()
    {
        QFETCH(bool, breakDatadir);
        QVERIFY(m_cluster.exec(1, "INSERT INTO harness.note VALUES (1, 'before')").ok);
        QVERIFY(m_cluster.kill(2));
        // A killed node must refuse even a trivial query.
        QVERIFY(!m_cluster.exec(2, "SELECT 1").ok);
        if (breakDatadir) {
            QFile state(m_cluster.dir() + "/node2/data/grastate.dat");
            QVERIFY(state.open(QIODevice::ReadOnly));
            QString text = QString::fromUtf8(state.readAll());
            state.close();
            // Any seqno value in the state file is set to 999999: for example, "seqno: -1" becomes
            // "seqno: 999999".
            text.replace(QRegularExpression("seqno: *-?\\d+"), "seqno: 999999");
            // The file is reopened with Truncate so that the new text replaces the old completely.
            QVERIFY(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
            state.write(text.toUtf8());
        }
        QElapsedTimer t;
        t.start();
        // The writes below are made only after both survivors report back.
        QVERIFY(m_cluster.waitSynced(1, 30, 2));
        QVERIFY(m_cluster.waitSynced(3, 30, 2));
        qInfo("the survivors dropped node 2 in %.1f s", t.elapsed() / 1000.0);
        // Rows 2 and 3 are written on different survivors while node 2 is down, so node 2 must
        // receive both when it comes back.
        QVERIFY(m_cluster.exec(3, "INSERT INTO harness.note VALUES (2, 'without 2')").ok);
        QVERIFY(m_cluster.exec(1, "INSERT INTO harness.note VALUES (3, 'without 2')").ok);
        t.restart();
        QVERIFY(m_cluster.restart(2));
        qInfo("node 2 back and Synced in %.1f s", t.elapsed() / 1000.0);
        QString why;
        // All three nodes, including the one that came back, must hold the same three rows.
        const auto rows = m_cluster.agreedRows("SELECT id, text FROM harness.note ORDER BY id", {1, 2, 3}, &why);
        QVERIFY2(rows, qPrintable(why));
        QCOMPARE(*rows, (QList<QStringList>{{"1", "before"}, {"2", "without 2"}, {"3", "without 2"}}));
    }

    void isolatedNodeRefuses()
    {
        QElapsedTimer t;
        t.start();
        QVERIFY(m_cluster.isolate(3));
        qInfo("node 3 cut off in %.1f s", t.elapsed() / 1000.0);
        const auto refused = m_cluster.exec(3, "SELECT COUNT(*) FROM harness.note");
        QVERIFY(!refused.ok);
        // This text is the Galera refusal of a node that is outside the primary component.
        QVERIFY2(refused.error.contains("WSREP has not yet prepared node for application use"), qPrintable(refused.error));
        // The write happens while node 3 is out, so only its rejoin can bring the row to it.
        QVERIFY(m_cluster.exec(1, "INSERT INTO harness.note VALUES (1, 'while 3 was out')").ok);
        t.restart();
        QVERIFY(m_cluster.rejoin(3));
        qInfo("node 3 back and Synced in %.1f s", t.elapsed() / 1000.0);
        const auto r = m_cluster.causalRead(3, "SELECT text FROM harness.note WHERE id = 1");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.rows, (QList<QStringList>{{"while 3 was out"}}));
    }

    // A write elsewhere waits until the others have dropped the frozen node.
    void frozenNodeComesBack()
    {
        QVERIFY(m_cluster.freeze(2));
        QVERIFY(!m_cluster.exec(2, "SELECT 1", 3).ok);
        // status() names the frozen node by its address.
        QVERIFY(m_cluster.status().contains(m_cluster.address(2) + " frozen"));
        QElapsedTimer t;
        t.start();
        QVERIFY(m_cluster.exec(1, "INSERT INTO harness.note VALUES (1, 'while 2 was frozen')").ok);
        qInfo("a write on node 1 took %.1f s with node 2 frozen", t.elapsed() / 1000.0);
        // Node 1 must settle without node 2 before the thaw.
        QVERIFY(m_cluster.waitSynced(1, 30, 2));
        QVERIFY(m_cluster.thaw(2));
        t.restart();
        // The thawed node gets 60 seconds, twice the wait used elsewhere.
        QVERIFY(m_cluster.waitSynced(2, 60));
        qInfo("node 2 back and Synced %.1f s after the thaw", t.elapsed() / 1000.0);
        const auto r = m_cluster.causalRead(2, "SELECT text FROM harness.note WHERE id = 1");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.rows, (QList<QStringList>{{"while 2 was frozen"}}));
    }

private:
    // The state left by each test carries over to the next, which is why init restarts the cluster
    // and empties the table.
    GaleraCluster m_cluster;
};

// The tests run with no GUI, under a core application.
QTEST_GUILESS_MAIN(TestClusterHarness)
#include "test_cluster_harness.moc"
