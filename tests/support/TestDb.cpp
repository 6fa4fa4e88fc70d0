/*
 * Prepares the test database server and the settings store for a test program. SQL files are piped
 * through the mariadb client, and the settings store is redirected to a temporary folder once per
 * process. DbConnection::main() and a separate checking connection are opened on the server's
 * port. prepare() runs these in order: settings first, then schema and fixtures, then the main
 * connection.
 */
#include "TestDb.h"

#include "db/DbConnection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace TestDb {

int port()
{
    // An unset or non-numeric variable reads as 0 and falls back to the default port.
    const int p = qEnvironmentVariableIntValue("ORVANTA_TEST_PORT");
    return p > 0 ? p : 3390;
}

QString sourcePath(const QString &relative)
{
    QString root = qEnvironmentVariable("ORVANTA_SOURCE_DIR");
    if (root.isEmpty())
        root = QDir::currentPath();
    return QDir(root).filePath(relative);
}

QString settingsPath()
{
    // Created on the first call and kept until the process exits, so every call returns the same
    // folder.
    static QTemporaryDir dir;
    return dir.path();
}

void isolateSettings()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsPath());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsPath());
}

bool loadSqlFiles(const QStringList &relativePaths)
{
    for (const QString &rel : relativePaths) {
        QProcess p;
        // Each file is fed as standard input; --no-defaults keeps local option files from changing
        // the connection.
        p.setStandardInputFile(sourcePath(rel));
        p.start(QStringLiteral("mariadb"),
                {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=TCP"), QStringLiteral("-h127.0.0.1"),
                 QStringLiteral("-P%1").arg(port()), QStringLiteral("-uroot"), QStringLiteral("-p5731"),
                 QStringLiteral("--default-character-set=utf8mb4")});
        // Stops at the first failing file, allowing up to 120 s per file; files loaded before it
        // stay loaded.
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            qWarning("loading %s failed: %s", qPrintable(rel), p.readAllStandardError().constData());
            return false;
        }
    }
    return true;
}

bool resetSchema()
{
    return loadSqlFiles({QStringLiteral("db/schema.sql")});
}

bool resetWith(const QStringList &fixtures)
{
    // The schema always comes first, then the fixtures in the order given.
    QStringList files{QStringLiteral("db/schema.sql")};
    for (const QString &f : fixtures)
        files << QStringLiteral("tests/fixtures/") + f;
    return loadSqlFiles(files);
}

bool prepare(const QStringList &fixtures)
{
    isolateSettings();
    if (!resetWith(fixtures))
        return false;
    connectMain();
    return true;
}

QString localConnectionString()
{
    return DbConnection::connectionString(QStringLiteral("127.0.0.1"), QString::number(port()));
}

QString remoteConnectionString()
{
    return DbConnection::connectionString(QStringLiteral("localhost"), QString::number(port()));
}

void connectMain()
{
    DbConnection &db = DbConnection::main();
    // A main connection already open on the same text is reused, so repeated prepare() calls do
    // not reconnect.
    if (db.isOpen() && db.connectionText() == localConnectionString())
        return;
    db.open(localConnectionString());
}

namespace {
DbConnection &checker()
{
    // Created once and never deleted, and reopened whenever it has closed. Its own name keeps it
    // apart from the main connection.
    static DbConnection *c = new DbConnection(QStringLiteral("test-checker"));
    if (!c->isOpen())
        c->open(localConnectionString());
    return *c;
}
} // namespace

QVariant scalar(const QString &sql)
{
    QSqlQuery q = checker().query(sql);
    // Returns the first column of the first row; an empty result gives a null QVariant.
    return q.next() ? q.value(0) : QVariant();
}

QList<QStringList> rows(const QString &sql)
{
    QSqlQuery q = checker().query(sql);
    QList<QStringList> out;
    while (q.next()) {
        QStringList row;
        // Every column comes out as text, so a NULL becomes an empty string.
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i).toString();
        out << row;
    }
    return out;
}

void exec(const QString &sql)
{
    checker().execute(sql);
}

} // namespace TestDb
