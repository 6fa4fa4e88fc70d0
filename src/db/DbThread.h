#pragma once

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
// user input (the windows repaint, nothing can be clicked or closed) and
// tells the wait observer what it waits for.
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
    // While it waits in the local loop, waitingText() is passed to the wait
    // observer each second when it is not empty, and an empty text at the end.
    void call(const std::function<void()> &task, const std::function<QString()> &waitingText);
    bool isCurrent() const;

    // One for the program (the windows show the text).
    static void setWaitObserver(std::function<void(const QString &text)> observer);

    static constexpr int kBlockingMs = 200;

private:
    struct Task;
    void loop();
    void wait(Task &task, const std::function<QString()> &waitingText);

    QThread *m_thread = nullptr;
    mutable QMutex m_lock;
    QWaitCondition m_wake;
    QWaitCondition m_done;
    std::deque<Task *> m_queue;
    bool m_stop = false;
};
