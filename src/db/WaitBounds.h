#pragma once

#include <QString>

// How long the program waits for the server before it gives up with a
// message naming what it waited for. Every wait has a bound of at most
// 120 seconds; the settings store may shorten them (section "Timeouts",
// keys "ConnectSeconds", "StatementSeconds", "LockWaitSeconds"), which is how
// the tests run in seconds.
struct WaitBounds
{
    int connectSeconds = 120;   // opening a connection
    int statementSeconds = 120; // one statement, from sending it to its last row
    int lockWaitSeconds = 60;   // a row, table or run lock held by another session

    static constexpr int kMaximumSeconds = 120;
};

// What a run says while it waits for a lock of its own (another run of the
// same unit and product): "Waiting for <what> (at most N s)", or with the
// seconds waited so far, "Waiting for <what> (12 s, at most N s)".
inline QString lockWaitingText(const QString &what, const WaitBounds &bounds, qint64 seconds = -1)
{
    if (seconds >= 0)
        return QStringLiteral("Waiting for %1 (%2 s, at most %3 s)").arg(what).arg(seconds).arg(bounds.lockWaitSeconds);
    return QStringLiteral("Waiting for %1 (at most %2 s)").arg(what).arg(bounds.lockWaitSeconds);
}
