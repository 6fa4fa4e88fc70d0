/*
 * Runs calls one at a time on a worker thread, which takes tasks held on the callers' stacks from
 * a queue guarded by one mutex. call() queues a Task and wait() blocks for kBlockingMs. On the
 * main thread it then runs a local event loop, with window closes filtered out and the observer
 * told each second. This lasts until loop() marks the task done, keeps any exception and quits
 * that loop through a queued call.
 */
#include "db/DbThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <exception>

namespace {

std::function<void(const QString &)> &observer()
{
    // One observer for every DbThread, set through setWaitObserver.
    static std::function<void(const QString &)> o;
    return o;
}

// A window closed while its own handler waits for the server would be gone
// when the handler carries on; closing waits for the answer instead.
class CloseGuard : public QObject
{
public:
    CloseGuard() { QCoreApplication::instance()->installEventFilter(this); }
    ~CloseGuard() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }
};

} // namespace

struct DbThread::Task
{
    // Refers to the caller's function: the Task lives on call()'s stack, which waits until it is
    // done.
    const std::function<void()> &run;
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr;
};

DbThread::DbThread(const QString &name)
{
    m_thread = QThread::create([this] { loop(); });
    m_thread->setObjectName(name);
    m_thread->start();
}

DbThread::~DbThread()
{
    {
        QMutexLocker lock(&m_lock);
        // Set under the lock so loop() cannot miss the wake; tasks still queued are not run after
        // this.
        m_stop = true;
        m_wake.wakeAll();
    }
    m_thread->wait();
    delete m_thread;
}

bool DbThread::isCurrent() const
{
    return QThread::currentThread() == m_thread;
}

void DbThread::setWaitObserver(std::function<void(const QString &)> o)
{
    observer() = std::move(o);
}

void DbThread::loop()
{
    for (;;) {
        Task *task = nullptr;
        {
            QMutexLocker lock(&m_lock);
            while (m_queue.empty() && !m_stop)
                m_wake.wait(&m_lock);
            if (m_stop)
                return;
            task = m_queue.front();
            m_queue.pop_front();
        }
        std::exception_ptr error;
        try {
            task->run();
        } catch (...) {
            error = std::current_exception();
        }
        QMutexLocker lock(&m_lock);
        task->error = error;
        task->done = true;
        // The quit is queued so it runs on the waiting thread's own loop.
        if (task->loop)
            QMetaObject::invokeMethod(task->loop, &QEventLoop::quit, Qt::QueuedConnection);
        m_done.wakeAll();
    }
}

void DbThread::call(const std::function<void()> &run, const std::function<QString()> &waitingText)
{
    // A call from the worker itself runs in place: queuing it would wait for itself.
    if (isCurrent()) {
        run();
        return;
    }
    Task task{run, {}, false, nullptr};
    {
        QMutexLocker lock(&m_lock);
        m_queue.push_back(&task);
        m_wake.wakeOne();
    }
    wait(task, waitingText);
    if (task.error)
        std::rethrow_exception(task.error);
}

void DbThread::wait(Task &task, const std::function<QString()> &waitingText)
{
    QMutexLocker lock(&m_lock);
    const QDeadlineTimer moment(kBlockingMs);
    while (!task.done && !moment.hasExpired())
        m_done.wait(&m_lock, moment);
    QCoreApplication *app = QCoreApplication::instance();
    // Other threads, or a program with no application, wait plainly; only the main thread gets the
    // event loop.
    if (task.done || !app || QThread::currentThread() != app->thread()) {
        while (!task.done)
            m_done.wait(&m_lock);
        return;
    }

    QEventLoop loop;
    // Set before the lock is released and after done was seen false, so the worker's finish finds
    // it and quits the loop.
    task.loop = &loop;
    lock.unlock();
    {
        CloseGuard guard;
        QTimer tick;
        bool told = false;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&waitingText, &told] {
            const QString text = waitingText();
            if (!text.isEmpty() && observer()) {
                observer()(text);
                told = true;
            }
        });
        tick.start(1000);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The loop may have been ended from elsewhere (the program quitting):
        // the call is still waited for.
        lock.relock();
        while (!task.done)
            m_done.wait(&m_lock);
        task.loop = nullptr;
        lock.unlock();
        // The text is cleared only if one was shown.
        if (told && observer())
            observer()(QString());
    }
}
