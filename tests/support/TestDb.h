#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class DbConnection;

// The private test server started by the "db" test fixture.
namespace TestDb {

int port();
QString sourcePath(const QString &relative);

// Points the settings store at a fresh temporary folder (once per process).
void isolateSettings();
QString settingsPath();

// Runs SQL files (paths relative to the source tree) with the mariadb client
// as root; fails the test on error.
bool loadSqlFiles(const QStringList &relativePaths);
// Empty schema: db/schema.sql again.
bool resetSchema();
// Empty schema plus the given fixtures under tests/fixtures/.
bool resetWith(const QStringList &fixtures);

// The usual start of a test program: its own settings store, the schema with
// the given fixtures, and DbConnection::main() open on the test server.
bool prepare(const QStringList &fixtures);

// Opens DbConnection::main() with the local form pointed at the test server.
void connectMain();
QString localConnectionString();
QString remoteConnectionString();

// Small helpers for checking what a statement left behind (root connection).
QVariant scalar(const QString &sql);
QList<QStringList> rows(const QString &sql);
void exec(const QString &sql);

} // namespace TestDb
