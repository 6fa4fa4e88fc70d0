#pragma once

#include <QByteArray>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ReportLayout;

// What became of one print handed to the print system (CUPS).
struct QueueJob
{
    enum class Outcome {
        Queued,      // the queue took the job
        Unreachable, // no print system at its address
        NoAnswer,    // the print system did not answer within the bound
        NoDefault,   // no queue named and no default destination
        NoQueue,     // no queue of that name
        Refused,     // the queue does not accept jobs, or refused this one
        Failed,      // the pages could not be drawn, or the job not handed over
    };

    Outcome outcome = Outcome::Failed;
    QString title;       // what the job holds, its name in the queue
    QString queue;       // as named; once found, the default destination's name
    int jobId = 0;       // Queued; also a job made and then not handed over whole
    bool stopped = false;   // Queued on a printer that is stopped
    bool cancelled = false; // the job not handed over whole was cancelled
    int waitSeconds = 0;
    QString server;      // where the print system was asked: its socket, or host:port
    QString reason;      // the print system's own words
    QStringList queues;  // NoDefault, NoQueue: the queues there are

    bool queued() const { return outcome == Outcome::Queued; }
    // What became of the print, naming what it holds and the queue:
    // "Slips DLY V01 2026-12-07 sent to press as job 12."
    QString sentence() const;

private:
    // What became of a job made and then not handed over whole.
    QString leftBehind() const;
};

namespace PrintQueue {

// An empty name and "default" (any letter case) name the default destination.
bool namesDefault(const QString &queue);

// The settings' [Printing] WaitSeconds: how long one exchange with the print
// system may take, 1 to 120 seconds; 30 when not set.
int waitSeconds();
// The settings' [Printing] Printer: the queue the windows print on; empty
// for the default destination.
QString configuredPrinter();

// Draws the document on the queue's paper; nothing (and the reason) when it
// cannot be drawn.
using Document = std::function<std::optional<QByteArray>(const QPageSize &paper, QString *reason)>;

// Finds the queue (the default destination for namesDefault()), has the
// document drawn once the queue is known to accept jobs, and hands it over as
// one copy of a PDF named `title`. Each exchange with the print system
// (finding the queue, handing the job over) ends within waitSeconds; a job
// half handed over when the print system falls silent is cancelled where it
// still can be. Nothing is tried again, so nothing is printed twice.
QueueJob print(const QString &queue, const QString &title, const Document &document, int waitSeconds);

// The report on the queue's default paper (A4 where the queue names none).
QueueJob printReport(const ReportLayout &report, const QString &queue, int waitSeconds);
// A PDF as it was drawn.
QueueJob printPdf(const QByteArray &pdf, const QString &title, const QString &queue, int waitSeconds);

} // namespace PrintQueue
