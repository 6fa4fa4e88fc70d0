#pragma once

#include <QElapsedTimer>
#include <QString>

// The terminal side of the command line: the password prompt and the
// progress bar, both on the controlling terminal only.
namespace CliTerminal {

// True when standard error is a terminal (progress bars are drawn there).
bool stderrIsTerminal();

// Asks on /dev/tty with echo off. Returns false when there is no terminal.
bool askPassword(const QString &prompt, QString &password);

// "\r 37 % [#######-------] 1234/5000" on standard error, drawn again only
// when the text changes, and at most every kRedrawMilliseconds until the end;
// finish() draws the last state and ends the line.
class ProgressBar
{
public:
    static constexpr int kRedrawMilliseconds = 250;

    explicit ProgressBar(bool enabled) : m_enabled(enabled) {}
    void show(int value, int maximum, const QString &percentage);
    void finish();

private:
    void draw();

    bool m_enabled;
    bool m_drawn = false;
    bool m_pending = false;
    QString m_last;
    QElapsedTimer m_clock;
};

} // namespace CliTerminal
