#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <deque>
#include <functional>

class QThread;

// The thread a connection lives on, so that a statement the server is slow
// to answer never freezes the windows. A call from the application's main
// thread waits blocked for a short moment, so quick statements behave as if
// run in place; after that it waits in a local event loop that takes no
// user input (the windows repaint, nothing can be clicked or closed) and,
// from the second second on, tells the wait observer what it waits for.
// Calls from any other thread simply wait. Every wait ends, because every
// call ends within the bounds the connection applies.
class DbThread
{
public:
    explicit DbThread(const QString &name);
    ~DbThread();
    DbThread(const DbThread &) = delete;
    DbThread &operator=(const DbThread &) = delete;

    // Runs the task on the thread and waits for it; rethrows what it threw.
    void call(const std::function<void()> &task);
    bool isCurrent() const;

    // On the thread: what the task is doing now, for the waiting text.
    void setPhase(const QString &what, int boundSeconds);

    // Receives "Waiting for the server: <what> (N s, at most B s)" while a
    // call waits, and an empty text when it has ended. One for the program.
    static void setWaitObserver(std::function<void(const QString &text)> observer);

    static constexpr int kBlockingMs = 200;
    static constexpr int kSilentSeconds = 2;

private:
    struct Task;
    void loop();
    void wait(Task &task);
    QString waitingText() const;

    QThread *m_thread = nullptr;
    mutable QMutex m_lock;
    QWaitCondition m_wake;
    QWaitCondition m_done;
    std::deque<Task *> m_queue;
    bool m_stop = false;
    QString m_phase;
    int m_phaseBound = 0;
    QElapsedTimer m_phaseClock;
};
