/*
 * Runs one slip generation at a time on a worker QThread, using a DbConnection of its own set up
 * from the main connection's settings. start copies those settings and resets the last result. It
 * then starts the thread and a one-second poll that reports what the worker's connection waits
 * for. The worker posts progress, which is merged so that at most one delivery is queued. At its
 * end, under m_connectionLock, the worker stores its result and the connection's last failure. On
 * the runner's thread, onThreadFinished releases the thread, delivers any pending progress, drops
 * the busy count and the hourglass, and emits finished.
 */
#include "windows/slips/SlipRunner.h"

#include "db/DbConnection.h"
#include "db/DbError.h"

#include <QAtomicInt>
#include <QEventLoop>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <exception>

namespace {
// Counts busy runs across every runner; start only raises it from 0 to 1, so it stays at most 1.
QAtomicInt busyRuns;
// Gives each worker connection a distinct name: slip-run-0, slip-run-1, and so on.
QAtomicInt connectionSerial;
} // namespace

SlipRunner::SlipRunner(QObject *parent) : QObject(parent), m_poll(new QTimer(this))
{
    m_poll->setInterval(1000);
    connect(m_poll, &QTimer::timeout, this, &SlipRunner::pollWaiting);
}

SlipRunner::~SlipRunner()
{
    // A run still going is waited for here, and start's count and cursor are undone directly, as
    // onThreadFinished would have done.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        busyRuns.deref();
        QGuiApplication::restoreOverrideCursor();
    }
}

bool SlipRunner::anyBusy()
{
    return busyRuns.loadAcquire() > 0;
}

bool SlipRunner::start(Kind kind, const SlipRunInput &input)
{
    // If any runner holds the count, this returns false before anything changes.
    if (m_thread || !busyRuns.testAndSetOrdered(0, 1))
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);

    // These are read on the calling thread; the worker gets copies captured by value.
    const QString connectionText = DbConnection::main().connectionText();
    const QList<ServerEndpoint> alternates = DbConnection::main().alternateServers();
    const WaitBounds bounds = DbConnection::main().waitBounds();
    const TlsSettings tls = DbConnection::main().tls();
    const QString name = QStringLiteral("slip-run-%1").arg(connectionSerial.fetchAndAddRelaxed(1));
    m_result = SlipRunResult{};
    m_failure.reset();
    m_progressPending = false;

    m_thread = QThread::create([this, kind, input, connectionText, alternates, bounds, tls, name] {
        SlipRunResult result;
        DbConnection db(name);
        {
            QMutexLocker lock(&m_connectionLock);
            // Published so pollWaiting can ask the connection; it is cleared under the same lock
            // before db goes out of scope.
            m_connection = &db;
        }
        try {
            db.setWaitBounds(bounds);
            db.setTls(tls);
            db.open(connectionText, alternates);
            const SlipProgressCallback progress = [this](const SlipProgress &p) { postProgress(p); };
            result = kind == Kind::Bulk ? GenerateSlips(db, input, progress)
                                        : GenerateIndividualSlips(db, input, progress);
        } catch (const DbError &e) {
            result.status = SlipRunStatus::Failed;
            result.message = QStringLiteral("The slip generation failed; no slips were changed.");
            result.detail = e.serverText();
        } catch (const std::exception &e) {
            result.status = SlipRunStatus::Failed;
            result.message = QStringLiteral("The slip generation failed; no slips were changed.");
            result.detail = QString::fromLocal8Bit(e.what());
        }
        // m_result and m_failure are written under the lock; the runner's thread reads them only
        // after the thread has finished.
        QMutexLocker lock(&m_connectionLock);
        m_connection = nullptr;
        m_failure = db.lastFailure();
        m_result = result;
        // Leaving the scope closes the connection: the server drops what a
        // failed transaction had written.
    });
    // A queued connection makes onThreadFinished run on the runner's own thread.
    connect(m_thread, &QThread::finished, this, &SlipRunner::onThreadFinished, Qt::QueuedConnection);
    m_thread->start();
    m_poll->start();
    return true;
}

void SlipRunner::pollWaiting()
{
    QString text;
    {
        QMutexLocker lock(&m_connectionLock);
        if (m_connection)
            text = m_connection->waitingText();
    }
    // Only a change is emitted, so the same text polled every second is sent once.
    if (text != m_waiting) {
        m_waiting = text;
        emit waiting(text);
    }
}

void SlipRunner::postProgress(const SlipProgress &progress)
{
    // Only the latest state matters: one delivery waits in the queue at most.
    QMutexLocker lock(&m_progressLock);
    // A notice is said once: it stays until delivered, whatever follows.
    const QString notice = !progress.notice.isEmpty() || !m_progressPending ? progress.notice : m_latest.notice;
    m_latest = progress;
    m_latest.notice = notice;
    if (m_progressPending)
        return;
    m_progressPending = true;
    QMetaObject::invokeMethod(this, &SlipRunner::deliverProgress, Qt::QueuedConnection);
}

void SlipRunner::deliverProgress()
{
    SlipProgress p;
    {
        QMutexLocker lock(&m_progressLock);
        // A delivery already flushed by onThreadFinished leaves this queued call with nothing to
        // do.
        if (!m_progressPending)
            return;
        p = m_latest;
        m_progressPending = false;
    }
    emit progressed(p);
}

void SlipRunner::onThreadFinished()
{
    if (!m_thread)
        return;
    // finished is emitted just before the thread ends, so it is waited for before deletion.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_poll->stop();
    if (!m_waiting.isEmpty()) {
        m_waiting.clear();
        emit waiting({});
    }
    // Progress posted last may still be queued; show it before the end.
    deliverProgress();
    busyRuns.deref();
    QGuiApplication::restoreOverrideCursor();
    emit finished(m_result);
}

void SlipRunner::waitForFinished()
{
    if (!m_thread)
        return;
    // The nested loop keeps events flowing, including the queued finished that runs
    // onThreadFinished and emits finished to quit it.
    QEventLoop loop;
    connect(this, &SlipRunner::finished, &loop, &QEventLoop::quit);
    loop.exec();
}
