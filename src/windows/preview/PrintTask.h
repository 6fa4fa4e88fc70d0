#pragma once

#include "reports/PrintQueue.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QThread;
class QWidget;
class ReportLayout;

// One print from the windows, drawn and handed to the print system on a
// thread of its own while every window stays usable. One print at a time in
// the program: while it is being prepared the print buttons are inactive, so
// a second click finds nothing to press and nothing is printed twice. Its
// progress ("page 12 of 430 drawn", then "sending to press") and then where
// it went are told in the status bar; a print that does not reach a queue is
// said in a message. A print whose preview was closed meanwhile still
// finishes, and is told all the same.
class PrintTask : public QObject
{
    Q_OBJECT
public:
    ~PrintTask() override;

    // Starts printing the report shown in `preview` on the settings'
    // queue; nothing when a print is already being prepared.
    static PrintTask *start(std::shared_ptr<const ReportLayout> report, QWidget *preview);
    // The print being prepared, or nullptr.
    static PrintTask *running();

    const QString &title() const { return m_title; }
    // What it does now, for the status bar.
    const QString &progress() const { return m_progress; }

signals:
    void progressed(const QString &text);
    // Once it has ended, after it was told.
    void finished(const QueueJob &job);

private:
    PrintTask(std::shared_ptr<const ReportLayout> report, QWidget *preview);
    void drawn(int page, int pages);
    void sending(const QString &queue);
    void ended(const QueueJob &job);
    void tell(const QueueJob &job);

    std::shared_ptr<const ReportLayout> m_report;
    QPointer<QWidget> m_preview;
    QString m_title;
    QString m_printer;
    QString m_progress;
    QThread *m_thread = nullptr;
    qint64 m_lastShown = -1;
};

// Tells the windows when a print starts being prepared and when it has
// ended, so they make their print buttons inactive meanwhile.
class PrintWatch : public QObject
{
    Q_OBJECT
public:
    static PrintWatch *instance();

signals:
    void busyChanged(bool busy);
};
