/*
 * Drives the three-node Galera test cluster through scripts/cluster.sh and talks to single nodes
 * through the mariadb command-line client. start, stop and the per-node fault methods each run one
 * script command with its own time limit. exec parses the client's batch output into rows of text.
 * agreedRows compares causal reads across nodes. m_owned records whether start brought the cluster
 * up from nothing; only then does the destructor stop it.
 */
#include "GaleraCluster.h"

#include "support/TestDb.h"

#include "db/DbConnection.h"

#include <QFile>
#include <QProcess>
#include <QtGlobal>

namespace {

QString defaultDir()
{
    const QString dir = qEnvironmentVariable("ORVANTA_CLUSTER_DIR");
    // ORVANTA_CLUSTER_DIR wins when set; otherwise the folder is testcluster under
    // ORVANTA_BINARY_DIR.
    return dir.isEmpty() ? qEnvironmentVariable("ORVANTA_BINARY_DIR") + QStringLiteral("/testcluster") : dir;
}

int defaultBasePort()
{
    // An unset, unparsable or non-positive value gives 0 or less, which falls back to 3440.
    const int p = qEnvironmentVariableIntValue("ORVANTA_CLUSTER_PORT");
    return p > 0 ? p : 3440;
}

// mariadb --batch writes a tab, a newline and a backslash in a value as
// \t, \n and \\.
QString unescaped(const QString &field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        // A lone backslash at the end of a field is kept as it is.
        if (c != u'\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const QChar next = field.at(++i);
        if (next == u't')
            out += u'\t';
        else if (next == u'n')
            out += u'\n';
        else if (next == u'0')
            out += QChar(0);
        else
            out += next;
    }
    return out;
}

bool finished(QProcess &p, int seconds)
{
    // This counts as success only for a normal exit with code 0. On timeout the process is killed
    // and given up to 5 s to end, so it does not outlive the test.
    if (p.waitForFinished(seconds * 1000))
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    p.kill();
    p.waitForFinished(5000);
    return false;
}

QString rowsText(const QList<QStringList> &rows)
{
    QStringList lines;
    for (const QStringList &row : rows)
        lines << row.join(u'|');
    // More than six rows are summarised as a count, to keep failure messages short.
    return lines.size() > 6 ? QStringLiteral("%1 rows").arg(lines.size()) : u'[' + lines.join(u"; ") + u']';
}

} // namespace

GaleraCluster::GaleraCluster()
    : GaleraCluster(defaultDir(), defaultBasePort())
{
}

GaleraCluster::GaleraCluster(const QString &dir, int basePort)
    : m_dir(dir)
    , m_basePort(basePort)
{
}

GaleraCluster::~GaleraCluster()
{
    if (m_owned)
        stop();
}

bool GaleraCluster::start()
{
    // Only a cluster this object brought up from nothing is its to stop; one
    // the fixture started stays for the next test program.
    const bool noneRunning = !QFile::exists(m_dir + QStringLiteral("/baseport"))
                             || status().count(QStringLiteral(" down\n")) == nodeCount;
    const bool ok = script({QStringLiteral("start"), m_dir, QString::number(m_basePort)}, 400);
    // Ownership is never cleared here, so calling start again on a cluster this object started
    // keeps it responsible for stopping it.
    m_owned = m_owned || noneRunning;
    return ok;
}

bool GaleraCluster::stop()
{
    // Ownership is cleared before the script runs, so the destructor does not stop the cluster a
    // second time.
    m_owned = false;
    return script({QStringLiteral("stop"), m_dir}, 120);
}

bool GaleraCluster::kill(int n)
{
    return node(QStringLiteral("kill"), n, 30);
}

bool GaleraCluster::freeze(int n)
{
    return node(QStringLiteral("freeze"), n, 30);
}

bool GaleraCluster::thaw(int n)
{
    return node(QStringLiteral("thaw"), n, 30);
}

bool GaleraCluster::restart(int n)
{
    return node(QStringLiteral("restart"), n, 300);
}

bool GaleraCluster::isolate(int n)
{
    return node(QStringLiteral("isolate"), n, 60);
}

bool GaleraCluster::rejoin(int n)
{
    return node(QStringLiteral("rejoin"), n, 120);
}

bool GaleraCluster::waitSynced(int n, int seconds, int clusterSize)
{
    // The script's own limit is 30 s more than the wait it is asked for, so the script can report
    // failure itself before it is killed.
    return script({QStringLiteral("wait"), m_dir, QString::number(n), QString::number(seconds),
                   QString::number(clusterSize)},
                  seconds + 30);
}

QString GaleraCluster::status() const
{
    QString out;
    script({QStringLiteral("status"), m_dir}, 60, &out);
    return out;
}

int GaleraCluster::port(int n) const
{
    Q_ASSERT(n >= 1 && n <= nodeCount);
    // Nodes take consecutive ports: with base 3440, node 3 is on 3442.
    return m_basePort + n - 1;
}

QString GaleraCluster::address(int n) const
{
    return QStringLiteral("127.0.0.1:%1").arg(port(n));
}

QString GaleraCluster::servers() const
{
    QStringList all;
    for (int n = 1; n <= nodeCount; ++n)
        all << address(n);
    return all.join(u',');
}

QString GaleraCluster::connectionString(int n) const
{
    return DbConnection::connectionString(QStringLiteral("127.0.0.1"), QString::number(port(n)));
}

GaleraCluster::Reply GaleraCluster::exec(int n, const QString &sql, int seconds) const
{
    QProcess p;
    // --batch with --skip-column-names makes stdout plain tab-separated rows, one per line,
    // without a header line.
    p.start(QStringLiteral("mariadb"),
            {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=TCP"), QStringLiteral("-h127.0.0.1"),
             QStringLiteral("-P%1").arg(port(n)), QStringLiteral("-uroot"), QStringLiteral("-p5731"),
             QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("--connect-timeout=5"),
             QStringLiteral("--batch"), QStringLiteral("--skip-column-names"), QStringLiteral("-e"), sql});
    Reply reply;
    if (!p.waitForStarted(10000)) {
        reply.error = QStringLiteral("the mariadb client did not start");
        return reply;
    }
    if (!finished(p, seconds)) {
        // On failure the client's stderr is the error. If there is none, as after a kill on
        // timeout, a message naming the node and the time limit is used instead.
        reply.error = QString::fromUtf8(p.readAllStandardError()).trimmed();
        if (reply.error.isEmpty())
            reply.error = QStringLiteral("node %1 (%2) gave no answer within %3 s").arg(n).arg(address(n)).arg(seconds);
        return reply;
    }
    reply.ok = true;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        QStringList row;
        for (const QString &field : line.split(u'\t'))
            row << unescaped(field);
        reply.rows << row;
    }
    return reply;
}

GaleraCluster::Reply GaleraCluster::causalRead(int n, const QString &sql, int seconds) const
{
    // The SET runs in the same session as the query, so the read waits until this node has applied
    // every write the cluster committed.
    return exec(n, QStringLiteral("SET SESSION wsrep_sync_wait=1; ") + sql, seconds);
}

std::optional<QList<QStringList>> GaleraCluster::agreedRows(const QString &sql, const QList<int> &nodes,
                                                            QString *why) const
{
    std::optional<QList<QStringList>> agreed;
    QStringList seen;
    bool same = true;
    // The first successful reply becomes the reference. Any failure or any differing reply clears
    // "same", yet every node is still queried so *why can list them all. An empty node list gives
    // nullopt and an empty *why.
    for (int n : nodes) {
        const Reply r = causalRead(n, sql);
        if (!r.ok) {
            seen << QStringLiteral("node %1: %2").arg(n).arg(r.error);
            same = false;
            continue;
        }
        seen << QStringLiteral("node %1: %2").arg(n).arg(rowsText(r.rows));
        if (!agreed)
            agreed = r.rows;
        else if (*agreed != r.rows)
            same = false;
    }
    if (same && agreed)
        return agreed;
    if (why)
        *why = seen.join(QStringLiteral("\n"));
    return std::nullopt;
}

bool GaleraCluster::resetWith(const QStringList &fixtures, int n) const
{
    // The schema is loaded first, then the fixtures in the given order, each fed to the client on
    // stdin. Loading stops at the first file that fails.
    QStringList files{QStringLiteral("db/schema.sql")};
    for (const QString &f : fixtures)
        files << QStringLiteral("tests/fixtures/") + f;
    for (const QString &rel : files) {
        QProcess p;
        p.setStandardInputFile(TestDb::sourcePath(rel));
        p.start(QStringLiteral("mariadb"),
                {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=TCP"), QStringLiteral("-h127.0.0.1"),
                 QStringLiteral("-P%1").arg(port(n)), QStringLiteral("-uroot"), QStringLiteral("-p5731"),
                 QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("--connect-timeout=5")});
        if (!finished(p, 300)) {
            qWarning("loading %s on node %d failed: %s", qPrintable(rel), n, p.readAllStandardError().constData());
            return false;
        }
    }
    return true;
}

bool GaleraCluster::script(const QStringList &arguments, int seconds, QString *output) const
{
    QProcess p;
    // The script's stderr goes straight to the test's stderr, while stdout is captured for
    // status().
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(TestDb::sourcePath(QStringLiteral("scripts/cluster.sh")), arguments);
    const bool ok = finished(p, seconds);
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    // The warning fires only when the script did not exit normally, that is when it was killed on
    // timeout or crashed. A non-zero exit code only returns false.
    if (!ok && p.exitStatus() != QProcess::NormalExit)
        qWarning("cluster.sh %s did not finish within %d s", qPrintable(arguments.join(u' ')), seconds);
    return ok;
}

bool GaleraCluster::node(const QString &command, int n, int seconds)
{
    // Per-node commands take the folder and the node number as arguments.
    return script({command, m_dir, QString::number(n)}, seconds);
}
