/*
 * Starts orvanta-slips as a child process with its own temporary settings folder and collects its
 * exit code and output. The constructor writes an ini file that points the server at the loopback
 * address and the test database port. setSetting adds values to that same file. setUp gives the
 * child that folder as XDG_CONFIG_HOME, and run builds on setUp.
 */
#include "CliRunner.h"

#include "TestDb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

CliRunner::CliRunner()
{
    // If the temporary folder or the ini file cannot be made, m_valid stays false, and callers
    // check isValid before running.
    if (!m_home.isValid() || !QDir(m_home.path()).mkpath(QStringLiteral("Orvanta")))
        return;
    QFile ini(m_home.filePath(QStringLiteral("Orvanta/Orvanta.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return;
    ini.write(QStringLiteral("[ServerIp]\nServerIP=127.0.0.1\nServerPort=%1\n").arg(TestDb::port()).toUtf8());
    m_valid = true;
}

void CliRunner::setSetting(const QString &section, const QString &key, const QString &value) const
{
    QSettings ini(m_home.filePath(QStringLiteral("Orvanta/Orvanta.ini")), QSettings::IniFormat);
    ini.setValue(section + u'/' + key, value);
}

QString CliRunner::program()
{
    return qEnvironmentVariable("ORVANTA_BINARY_DIR") + QStringLiteral("/src/orvanta-slips");
}

void CliRunner::setUp(QProcess &p, const QString &password, bool noDisplay) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
    env.insert(QStringLiteral("ORVANTA_PASSWORD"), password);
    if (noDisplay) {
        // Without these variables the child cannot reach any display, as on a headless server.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    p.setProcessEnvironment(env);
}

CliOutcome CliRunner::run(const QStringList &arguments, const QString &password, bool noDisplay) const
{
    QProcess p;
    setUp(p, password, noDisplay);
    p.start(program(), arguments);
    // Closing stdin means a child that reads input gets end-of-file instead of waiting until the
    // timeout.
    p.closeWriteChannel();
    CliOutcome o;
    // After 60 s the outcome is returned as it was built: exitCode -1 and empty texts.
    if (!p.waitForFinished(60000))
        return o;
    // A crash is reported as -1, so it cannot be mistaken for a real exit code.
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    QStringList err = QString::fromUtf8(p.readAllStandardError()).split(u'\n');
    // Lines starting with "QStandardPaths:" are dropped, so tests can compare stderr without Qt's
    // own start-up notes.
    err.removeIf([](const QString &l) { return l.startsWith(QLatin1String("QStandardPaths:")); });
    o.err = err.join(u'\n');
    return o;
}
