#pragma once

#include <QByteArray>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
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
    // "Slips DLY V01 2026-12-07 sent to press as job 12."; a stopped
    // printer is said first, so a short line still shows it.
    QString sentence() const;

private:
    // What became of a job made and then not handed over whole.
    QString leftBehind() const;
};

namespace PrintQueue {

// "default" (any letter case) names the default destination; so does an
// empty name for the windows, whose settings may name none.
bool namesDefault(const QString &queue);

// The settings' [Printing] WaitSeconds: how long one exchange with the print
// system may take, 1 to 120 seconds; 30 when not set.
int waitSeconds();
// The settings' [Printing] Printer: the queue the windows print on; empty
// for the default destination.
QString configuredPrinter();

// A queue of the print system, found and ready to take jobs, on a connection
// of its own whose every exchange ends within the bound.
class Destination
{
public:
    ~Destination();
    Destination(const Destination &) = delete;
    Destination &operator=(const Destination &) = delete;

    // Finds the queue (the default destination for namesDefault()), refuses
    // one that does not exist or does not accept jobs, and reads the paper
    // it prints on. Nothing when it cannot take a job: `refusal` then says
    // why (its title left as it was).
    static std::unique_ptr<Destination> find(const QString &queue, int waitSeconds, QueueJob *refusal);

    // The queue's name (the default destination's, when that was asked for).
    QString name() const;
    // Its default paper; A4 where it names none.
    QPageSize paper() const;

    // Hands a PDF over as one copy named `title`. A job half handed over
    // when the print system falls silent is cancelled where it still can be;
    // nothing is tried again, so nothing is printed twice.
    QueueJob send(const QByteArray &pdf, const QString &title);

private:
    struct Found;
    explicit Destination(std::unique_ptr<Found> found);
    std::unique_ptr<Found> d;
};

// Draws the document on the queue's paper; nothing (and the reason) when it
// cannot be drawn.
using Document = std::function<std::optional<QByteArray>(const QPageSize &paper, QString *reason)>;
// Told when the drawn pages start going to the queue, with its name.
using Sending = std::function<void(const QString &queue)>;

// Finds the queue, has the document drawn on its paper once the queue is
// known to accept jobs, and hands it over as one copy named `title`.
QueueJob print(const QString &queue, const QString &title, const Document &document, int waitSeconds,
               const Sending &sending = {});

// The report drawn on the queue's paper; `afterPage` hears of each page drawn.
QueueJob printReport(const ReportLayout &report, const QString &queue, int waitSeconds,
                     const std::function<void(int page, int pages)> &afterPage = {}, const Sending &sending = {});

} // namespace PrintQueue
