#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

// Runs orvanta-slips as a user would, with a settings store of its own that
// points at the test server.
struct CliOutcome
{
    int exitCode = -1;
    QString out;
    QString err; // Qt's own start-up notes left out
};

class CliRunner
{
public:
    CliRunner();
    bool isValid() const { return m_valid; }
    // A value in the settings store the runs read, e.g. ("Timeouts",
    // "StatementSeconds", "3").
    void setSetting(const QString &section, const QString &key, const QString &value) const;
    const QTemporaryDir &configHome() const { return m_home; }

    // noDisplay: as on a server without any display.
    CliOutcome run(const QStringList &arguments, const QString &password, bool noDisplay = false) const;
    // For a run the test drives itself: the program and the environment.
    static QString program();
    void setUp(QProcess &process, const QString &password, bool noDisplay = false) const;

private:
    QTemporaryDir m_home;
    bool m_valid = false;
};
