/*
 * Runs at most one print at a time. start records the task in a file-level pointer, shows a first
 * note, and runs PrintQueue::printReport on a QThread. Page and queue reports and the final result
 * are posted back to the task's own thread. There drawn and sending update the status note and
 * emit progressed, and ended joins the thread, clears the pointer, tells PrintWatch the print is
 * over, reports the outcome, emits finished and schedules the task's deletion.
 */
#include "windows/preview/PrintTask.h"

#include "reports/ReportLayout.h"
#include "session/Messages.h"
#include "session/Settings.h"
#include "windows/WindowRoutines.h"
#include "windows/session/frmMain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QThread>

namespace {
// The task being prepared; start refuses while it is set and ended clears it.
PrintTask *current = nullptr;
// Pages come faster than anyone reads: the status bar changes at most this
// often.
constexpr qint64 kProgressMilliseconds = 100;
} // namespace

PrintWatch *PrintWatch::instance()
{
    // One watcher for the whole program, made on first use.
    static PrintWatch watch;
    return &watch;
}

PrintTask::PrintTask(std::shared_ptr<const ReportLayout> report, QWidget *preview)
    // The program's end waits for the print it started (see the destructor).
    : QObject(QCoreApplication::instance())
    , m_report(std::move(report))
    , m_preview(preview)
    , m_title(m_report->title())
    , m_printer(PrintQueue::configuredPrinter())
{
}

PrintTask::~PrintTask()
{
    // A thread is still held only when the task is destroyed before ended ran, as when the
    // application object deletes it.
    if (m_thread) {
        // Every wait of the print has a bound.
        m_thread->wait();
        delete m_thread;
    }
    // Cleared only when it still names this task.
    if (current == this)
        current = nullptr;
}

PrintTask *PrintTask::running()
{
    return current;
}

PrintTask *PrintTask::start(std::shared_ptr<const ReportLayout> report, QWidget *preview)
{
    // A running print or a null report gives nullptr and shows nothing.
    if (current || !report)
        return nullptr;
    auto *task = new PrintTask(std::move(report), preview);
    current = task;
    // Read on this thread before the print thread starts, and handed to it by value.
    const int waitSeconds = PrintQueue::waitSeconds();
    task->m_progress = QStringLiteral("Printing %1 on %2…")
                           .arg(task->m_title, task->m_printer.isEmpty() ? QStringLiteral("the default printer")
                                                                         : task->m_printer);
    showStatusNote(preview, task->m_progress);
    // The thread keeps the report: the preview may close meanwhile. What it
    // tells reaches the task on this thread, or nowhere once it is gone.
    task->m_thread = QThread::create([task, report = task->m_report, printer = task->m_printer, waitSeconds] {
        const QueueJob job = PrintQueue::printReport(
            *report, printer, waitSeconds,
            [task](int page, int pages) {
                QMetaObject::invokeMethod(task, [task, page, pages] { task->drawn(page, pages); }, Qt::QueuedConnection);
            },
            [task](const QString &queue) {
                QMetaObject::invokeMethod(task, [task, queue] { task->sending(queue); }, Qt::QueuedConnection);
            });
        // Posted last from the thread, so it reaches the task after every page and queue report
        // posted before it.
        QMetaObject::invokeMethod(task, [task, job] { task->ended(job); }, Qt::QueuedConnection);
    });
    task->m_thread->start();
    // Emitted once the thread runs, so windows make their print buttons inactive.
    emit PrintWatch::instance()->busyChanged(true);
    return task;
}

void PrintTask::drawn(int page, int pages)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Skips a report when one was shown under 100 ms ago, unless it is the last page: with pages
    // drawn at 0, 40, 90 and 130 ms, only the first and fourth are shown.
    if (page < pages && m_lastShown >= 0 && now - m_lastShown < kProgressMilliseconds)
        return;
    m_lastShown = now;
    m_progress = QStringLiteral("Printing %1: page %2 of %3 drawn…").arg(m_title).arg(page).arg(pages);
    // Once the preview is closed, the note goes to the main window's status bar.
    showStatusNote(m_preview ? m_preview.data() : frmMain::existing(), m_progress);
    emit progressed(m_progress);
}

void PrintTask::sending(const QString &queue)
{
    m_progress = QStringLiteral("Printing %1: sending to %2…").arg(m_title, queue);
    showStatusNote(m_preview ? m_preview.data() : frmMain::existing(), m_progress);
    emit progressed(m_progress);
}

void PrintTask::ended(const QueueJob &job)
{
    // The thread's last step posted this call, so the wait ends promptly; nulling the pointer
    // keeps the destructor from waiting again.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    // Cleared before the signals, so their handlers already see no print running.
    current = nullptr;
    emit PrintWatch::instance()->busyChanged(false);
    tell(job);
    emit finished(job);
    // Deleted later because this runs inside a call posted to the task itself.
    deleteLater();
}

void PrintTask::tell(const QueueJob &job)
{
    QWidget *where = m_preview ? m_preview.data() : frmMain::existing();
    // A queued print only changes the note; any other outcome clears the note and shows a message.
    if (job.queued()) {
        showStatusNote(where, job.sentence());
        return;
    }
    showStatusNote(where, QString());
    QString text = job.sentence();
    const QString settings =
        QDir::toNativeSeparators(Settings::fileOf(QStringLiteral("Printing"), QStringLiteral("Printer")));
    // Both hints name the settings file that holds the [Printing] Printer key.
    if (job.outcome == QueueJob::Outcome::NoDefault)
        text += QStringLiteral("\n\nSet a default printer, or name a print queue under [Printing] Printer in %1.")
                    .arg(settings);
    else if (job.outcome == QueueJob::Outcome::NoQueue)
        text += QStringLiteral("\n\nThe queue is named under [Printing] Printer in %1.").arg(settings);
    text += m_preview ? QStringLiteral("\n\nThe report stays open in the preview; use \"Export PDF…\" to save it.")
                      : QStringLiteral("\n\nIts preview was closed: print it again from the slip window once the "
                                       "printer is ready.");
    // A failed print shows as critical, every other unqueued outcome as a warning.
    showMessage(text, job.outcome == QueueJob::Outcome::Failed ? MsgIcon::Critical : MsgIcon::Warning);
}
