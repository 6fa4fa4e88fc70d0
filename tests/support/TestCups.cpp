/*
 * Drives the private CUPS scheduler through scripts/cups.sh and reads what its capture backend
 * wrote. Jobs are found by number in the capture folder. freeze and thaw send signals to the
 * scheduler process named by its pid file.
 */
#include "TestCups.h"

#include "TestDb.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace TestCups {

namespace {
QString script()
{
    return TestDb::sourcePath(QStringLiteral("scripts/cups.sh"));
}

pid_t schedulerPid()
{
    QFile pid(QDir(folder()).filePath(QStringLiteral("cupsd.pid")));
    // A missing or unreadable pid file, or one without a number, gives 0.
    return pid.open(QIODevice::ReadOnly) ? pid_t(pid.readAll().trimmed().toInt()) : 0;
}

void signal(int number)
{
    // Only a positive pid is signalled; kill with 0 would reach the whole process group.
    if (const pid_t pid = schedulerPid(); pid > 0)
        ::kill(pid, number);
}
} // namespace

QString folder()
{
    return qEnvironmentVariable("ORVANTA_TEST_CUPS");
}

std::optional<Captured> job(int id)
{
    const QDir capture(QDir(folder()).filePath(QStringLiteral("capture")));
    const QString options = capture.filePath(QStringLiteral("job-%1.options").arg(id));
    // The backend writes the options last, once the data is complete.
    for (QDeadlineTimer deadline(20000); !QFile::exists(options);) {
        // Polls every 50 ms, letting events run in between, for up to 20 s; nullopt if the options
        // file never appears.
        if (deadline.hasExpired())
            return std::nullopt;
        QTest::qWait(50);
    }
    QFile file(options);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Captured c;
    c.id = id;
    // The data path is built here, not checked.
    c.pdf = capture.filePath(QStringLiteral("job-%1.pdf").arg(id));
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString key = line.section(u'=', 0, 0);
        // Everything after the first '=' is the value, so a title holding '=' survives. Unknown
        // keys are skipped, and a non-numeric copies value reads as 0.
        const QString value = line.section(u'=', 1);
        if (key == QLatin1String("queue"))
            c.queue = value;
        else if (key == QLatin1String("title"))
            c.title = value;
        else if (key == QLatin1String("copies"))
            c.copies = value.toInt();
    }
    return c;
}

QList<int> capturedJobs()
{
    QList<int> ids;
    const QDir capture(QDir(folder()).filePath(QStringLiteral("capture")));
    for (const QString &name : capture.entryList({QStringLiteral("job-*.options")}, QDir::Files))
        ids << name.section(u'-', 1).section(u'.', 0, 0).toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // A 30 s timeout, a crash or a nonzero exit all count as failure. Merged channels put both
    // outputs into the warning.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(u' ')), p.readAll().constData());
        return false;
    }
    return true;
}

bool start()
{
    return run(script(), {QStringLiteral("start"), folder()});
}

bool stop()
{
    return run(script(), {QStringLiteral("stop"), folder()});
}

void freeze()
{
    signal(SIGSTOP);
}

void thaw()
{
    signal(SIGCONT);
}

} // namespace TestCups
