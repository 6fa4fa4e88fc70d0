/*
 * Drives the private test server process from the outside. The pause, resume and crash calls send
 * signals to the process id read from the server's pid file, then poll /proc until the threads are
 * stopped or the process is gone. The stop and start calls run scripts/db.sh through harness. A
 * certificate swap copies files into tls/in-use and then asks the server to reload them with flush
 * ssl.
 */
#include "faultkit/ServerControl.h"

#include "support/TestDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QProcess>

#include <csignal>

namespace ServerControl {
namespace {

QString serverDir()
{
    return qEnvironmentVariable("ORVANTA_BINARY_DIR") + QStringLiteral("/testdb");
}

// Returns 0 when the pid file cannot be read or does not hold a number. On 0, pause and resume do
// nothing and crash returns false.
pid_t serverPid()
{
    QFile f(serverDir() + QStringLiteral("/mariadbd.pid"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(f.readAll().trimmed().toLongLong());
}

// Waits up to 120 s for the script and forwards its stderr. Returns false on timeout, on an
// abnormal exit or on a nonzero exit code. With tls false, the script sees ORVANTA_DB_TLS=off.
bool harness(const QStringList &arguments, bool tls = true)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!tls) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTA_DB_TLS"), QStringLiteral("off"));
        p.setProcessEnvironment(env);
    }
    p.start(TestDb::sourcePath(QStringLiteral("scripts/db.sh")), arguments);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// Every thread of the server stopped: the signal is only a request, and a
// thread busy on another core stops a moment later.
static bool allStopped(pid_t pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // the thread is gone
        const QByteArray text = stat.readAll();
        // The state letter sits two bytes after the command name's closing parenthesis, as in
        // "(name) T". Searching from the last ')' copes with names that contain spaces or
        // parentheses.
        const qsizetype close = text.lastIndexOf(')');
        const char state = close >= 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
        if (state != 'T' && state != 't')
            return false;
    }
    // An empty task list, when the process is gone or /proc is unreadable, counts as not stopped.
    return !ids.isEmpty();
}

void pause()
{
    if (const pid_t pid = serverPid()) {
        ::kill(pid, SIGSTOP);
        QElapsedTimer clock;
        clock.start();
        // After 5 s it gives up without reporting, and the server may still be partly running.
        while (!allStopped(pid) && clock.elapsed() < 5000)
            QThread::msleep(10);
    }
}

void resume()
{
    if (const pid_t pid = serverPid())
        ::kill(pid, SIGCONT);
}

// Running, not gone nor a zombie no one has reaped yet.
static bool alive(pid_t pid)
{
    // Signal 0 only tests whether the process exists. A zombie still passes this test, so its
    // state is read next.
    if (::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    // An unreadable stat file counts as gone.
    return !(close >= 0 && close + 2 < text.size() && text.at(close + 2) == 'Z');
}

bool crash()
{
    const pid_t pid = serverPid();
    if (!pid || ::kill(pid, SIGKILL) != 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    // Polls every 10 ms for up to 10 s.
    while (alive(pid) && clock.elapsed() < 10000)
        QThread::msleep(10);
    return !alive(pid);
}

bool stop()
{
    return harness({QStringLiteral("stop"), serverDir()});
}

bool start(bool tls)
{
    return harness({QStringLiteral("start"), serverDir(), QString::number(TestDb::port())}, tls);
}

bool presentCertificate(const QString &name)
{
    const QDir tls(serverDir() + QStringLiteral("/tls"));
    for (const auto &[from, to] : {std::pair{name + QStringLiteral(".pem"), QStringLiteral("in-use/cert.pem")},
                                   std::pair{name + QStringLiteral(".key"), QStringLiteral("in-use/key.pem")}}) {
        // The old file is removed first because QFile::copy does not overwrite an existing target.
        QFile::remove(tls.filePath(to));
        if (!QFile::copy(tls.filePath(from), tls.filePath(to)))
            return false;
    }
    // The server picks up the new files only on flush ssl. Its result is not checked.
    TestDb::exec(QStringLiteral("flush ssl"));
    return true;
}

QString authorityFile(const QString &name)
{
    return serverDir() + QStringLiteral("/tls/") + name + QStringLiteral(".pem");
}

} // namespace ServerControl
