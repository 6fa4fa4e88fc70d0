#include "faultkit/ServerControl.h"

#include "support/TestDb.h"

#include <QFile>
#include <QProcess>

#include <csignal>

namespace ServerControl {
namespace {

QString serverDir()
{
    return qEnvironmentVariable("ORVANTA_BINARY_DIR") + QStringLiteral("/testdb");
}

pid_t serverPid()
{
    QFile f(serverDir() + QStringLiteral("/mariadbd.pid"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(f.readAll().trimmed().toLongLong());
}

bool harness(const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(TestDb::sourcePath(QStringLiteral("scripts/db.sh")), arguments);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

void pause()
{
    if (const pid_t pid = serverPid())
        ::kill(pid, SIGSTOP);
}

void resume()
{
    if (const pid_t pid = serverPid())
        ::kill(pid, SIGCONT);
}

bool stop()
{
    return harness({QStringLiteral("stop"), serverDir()});
}

bool start()
{
    return harness({QStringLiteral("start"), serverDir(), QString::number(TestDb::port())});
}

} // namespace ServerControl
