#include "faultkit/FaultProxy.h"
#include "support/TestDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Both programs hold passwords while they run: a crash leaves no core file,
// and no other process of the same user may read their memory. Each is
// caught waiting for a server that never answers, run as an ordinary user.
class TestCoreDumps : public QObject
{
    Q_OBJECT
private slots:
    void noCoreDumps_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("orvanta-slips") << "orvanta-slips"
                                       << QStringList{"vehicles", "--user", "clerk", "--unit", "KTM", "--product",
                                                      "DLY", "--server", "127.0.0.1", "--port", "%1"};
        QTest::newRow("orvanta") << "orvanta" << QStringList{};
    }
    void noCoreDumps()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        if (::geteuid() != 0)
            QSKIP("running the programs as another user takes root");
        FaultProxy proxy(TestDb::port());
        proxy.setMode(FaultProxy::Mode::Silent);
        arguments.replaceInStrings("%1", QString::number(proxy.port()));

        // A settings file the other user can read, pointing at the proxy.
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("Orvanta"));
        QFile ini(home.filePath("Orvanta/Orvanta.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QString("[ServerIp]\nServerIP=127.0.0.1\nServerPort=%1\n[Timeouts]\nConnectSeconds=20\n")
                      .arg(proxy.port())
                      .toUtf8());
        ini.close();
        for (const QString &path : {home.path(), home.filePath("Orvanta"), ini.fileName()})
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), path == ini.fileName() ? 0644 : 0755), 0);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path());
        env.insert("HOME", home.path());
        env.insert("ORVANTA_PASSWORD", "clerk");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home.path());
        p.setChildProcessModifier([] {
            // Core files allowed as far as they go, and run as nobody, who
            // could otherwise read the process's memory: the program itself
            // must take both back.
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_CORE, &unlimited) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(126);
        });
        p.start(qEnvironmentVariable("ORVANTA_BINARY_DIR") + "/src/" + program, arguments);
        QVERIFY(p.waitForStarted());
        const QString proc = QString("/proc/%1/").arg(p.processId());

        // Both are set first thing in main(); wait for the program to get there.
        QString coreLimit;
        QElapsedTimer clock;
        clock.start();
        while (p.state() == QProcess::Running && clock.elapsed() < 10000) {
            QFile limits(proc + "limits");
            if (limits.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : limits.readAll().split('\n'))
                    if (line.startsWith("Max core file size"))
                        coreLimit = QString::fromLatin1(line.mid(26)).simplified();
            }
            if (coreLimit.startsWith("0 0"))
                break;
            QTest::qWait(20);
        }
        struct stat status;
        const bool statted = ::stat(QFile::encodeName(proc + "status").constData(), &status) == 0;
        const bool running = p.state() == QProcess::Running;
        p.kill();
        p.waitForFinished(10000);
        QVERIFY2(running, qPrintable(program + " ended early: " + p.readAllStandardError()));
        QCOMPARE(coreLimit, QString("0 0 bytes"));
        // The files of a process that is not dumpable belong to root.
        QVERIFY(statted);
        QCOMPARE(uint(status.st_uid), 0u);
    }
};

QTEST_GUILESS_MAIN(TestCoreDumps)
#include "test_core_dumps.moc"
