#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The three-node Galera cluster of the cluster tests (scripts/cluster.sh):
// brought up or back to three Synced nodes by start(), and the faults a
// node can have. Nodes are numbered 1 to 3. The "cluster" test fixture
// starts it; a program run on its own starts it here and stops it again.
class GaleraCluster
{
public:
    static constexpr int nodeCount = 3;

    // What one statement on one node gave: its rows (text, NULL as "NULL"),
    // or the client's error, e.g. "ERROR 1047 (08S01) at line 1: WSREP has
    // not yet prepared node for application use".
    struct Reply
    {
        bool ok = false;
        QString error;
        QList<QStringList> rows;
    };

    // Folder and base port from ORVANTA_CLUSTER_DIR and ORVANTA_CLUSTER_PORT.
    GaleraCluster();
    GaleraCluster(const QString &dir, int basePort);
    // Stops the nodes if this object found none running when it started them.
    ~GaleraCluster();
    GaleraCluster(const GaleraCluster &) = delete;
    GaleraCluster &operator=(const GaleraCluster &) = delete;

    // All three nodes Synced in one primary component of 3: started from the
    // seed when none runs, otherwise killed nodes started again, frozen ones
    // thawed and cut-off ones let back.
    bool start();
    bool stop();

    bool kill(int n);    // kill -9, state-transfer helpers included
    bool freeze(int n);  // SIGSTOP: sockets stay open, nothing answers
    bool thaw(int n);    // SIGCONT only; waitSynced(n, ...) waits until it is back in
    bool restart(int n); // started again (killed first if it runs), waited for until Synced
    bool isolate(int n); // cut off; returns when the two others hold the primary component
    bool rejoin(int n);  // back in, waited for until all three are Synced
    // Node n Synced in a primary component of clusterSize nodes, the same
    // one the other answering nodes are in (a node just thawed still reports
    // the view it had when it was frozen).
    bool waitSynced(int n, int seconds, int clusterSize = nodeCount);
    // One line per node: wsrep_ready, state, cluster status and size, or
    // "down" / "frozen" / "no answer".
    QString status() const;

    int port(int n) const;
    QString address(int n) const; // "127.0.0.1:PORT"
    QString servers() const;      // all three addresses, comma-separated
    QString connectionString(int n) const;
    QString dir() const { return m_dir; }

    // Runs the statements on node n as root; a causal read first sets
    // wsrep_sync_wait=1, so it sees every write the cluster committed.
    Reply exec(int n, const QString &sql, int seconds = 60) const;
    Reply causalRead(int n, const QString &sql, int seconds = 60) const;
    // The rows of a causal read on each given node when all agree;
    // otherwise nothing, and *why names the nodes and what they gave.
    std::optional<QList<QStringList>> agreedRows(const QString &sql, const QList<int> &nodes,
                                                 QString *why = nullptr) const;

    // db/schema.sql and then tests/fixtures/<fixture> through node n; the
    // statements replicate to the others.
    bool resetWith(const QStringList &fixtures, int n = 1) const;

private:
    bool script(const QStringList &arguments, int seconds, QString *output = nullptr) const;
    bool node(const QString &command, int n, int seconds);

    QString m_dir;
    int m_basePort;
    bool m_owned = false;
};
