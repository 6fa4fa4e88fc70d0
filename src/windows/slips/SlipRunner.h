#pragma once

#include "db/DbError.h"
#include "slip/SlipEngine.h"

#include <QMutex>
#include <QObject>
#include <QPointer>

#include <optional>

class DbConnection;
class QThread;
class QTimer;

// Runs a slip generation on a worker thread with a connection of its own, so
// the window keeps repainting and its progress bar moves. The run is the
// engine's one transaction: it ends committed or rolled back, never half
// written. One run at a time in the whole program, as the screen's busy
// pointer was the one busy mark; the pointer shows the hourglass meanwhile.
class SlipRunner : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Bulk, Individual };

    explicit SlipRunner(QObject *parent = nullptr);
    // Waits for a run still going: a window never leaves one behind.
    ~SlipRunner() override;

    static bool anyBusy();
    bool isBusy() const { return m_thread != nullptr; }

    // Starts a run; false (and nothing done) while any run is busy.
    bool start(Kind kind, const SlipRunInput &input);

    // Keeps the program responsive until the run has ended.
    void waitForFinished();

    // The last error of the run's connection, for the details of the
    // result's message.
    const std::optional<DbError> &lastFailure() const { return m_failure; }

signals:
    void progressed(const SlipProgress &progress);
    // What the run's connection waits for ("Waiting for the server: ..."),
    // empty when it no longer waits.
    void waiting(const QString &text);
    void finished(const SlipRunResult &result);

private:
    void postProgress(const SlipProgress &progress);
    void deliverProgress();
    void onThreadFinished();
    void pollWaiting();

    QThread *m_thread = nullptr;
    QTimer *m_poll = nullptr;
    QMutex m_connectionLock;
    DbConnection *m_connection = nullptr; // the run's, while it lives
    QString m_waiting;
    SlipRunResult m_result;
    std::optional<DbError> m_failure;
    QMutex m_progressLock;
    SlipProgress m_latest;
    bool m_progressPending = false;
};
