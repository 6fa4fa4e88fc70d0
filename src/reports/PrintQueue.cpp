#include "reports/PrintQueue.h"

#include "reports/ReportLayout.h"
#include "reports/ReportRenderer.h"
#include "session/Settings.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QScopeGuard>

#include <cups/cups.h>

#include <algorithm>

namespace {

constexpr int kDefaultWaitSeconds = 30;
constexpr int kMaximumWaitSeconds = 120;
// A job left half handed over is cancelled on a fresh connection, briefly.
constexpr int kCancelSeconds = 3;

// One connection to the print system on which every wait ends at a deadline.
// libcups on its own waits for ever on a scheduler that took a request and
// never answers.
class CupsLink
{
public:
    explicit CupsLink(int seconds)
        : m_seconds(seconds)
    {
    }
    ~CupsLink()
    {
        if (m_http)
            httpClose(m_http);
    }
    CupsLink(const CupsLink &) = delete;
    CupsLink &operator=(const CupsLink &) = delete;

    // Starts an exchange: its bound counts from here. False when the print
    // system cannot be reached.
    bool begin()
    {
        m_deadline = QDeadlineTimer(std::chrono::seconds(m_seconds));
        m_timedOut = false;
        if (m_http)
            return true;
        m_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, m_seconds * 1000,
                              nullptr);
        if (!m_http) {
            m_timedOut = m_deadline.hasExpired();
            return false;
        }
        // Asked every half second whether to go on waiting.
        httpSetTimeout(m_http, 0.5, &CupsLink::keepWaiting, this);
        return true;
    }
    http_t *http() const { return m_http; }
    bool timedOut() const { return m_timedOut; }

private:
    static int keepWaiting(http_t *, void *self)
    {
        auto *link = static_cast<CupsLink *>(self);
        if (!link->m_deadline.hasExpired())
            return 1;
        link->m_timedOut = true;
        return 0;
    }

    int m_seconds;
    http_t *m_http = nullptr;
    QDeadlineTimer m_deadline;
    bool m_timedOut = false;
};

QString lastCupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

QString serverAddress()
{
    const QString server = QString::fromUtf8(cupsServer());
    return server.startsWith(u'/') ? server : QStringLiteral("%1:%2").arg(server).arg(ippPort());
}

QString option(const cups_dest_t *dest, const char *name)
{
    return QString::fromUtf8(cupsGetOption(name, dest->num_options, dest->options));
}

// The queues of the print system, by name.
QStringList queueNames(const cups_dest_t *dests, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        if (!dests[i].instance)
            names << QString::fromUtf8(dests[i].name);
    names.sort(Qt::CaseInsensitive);
    return names;
}

// Why a queue refuses jobs or is stopped, in the words its administrator
// gave (cupsreject -r, cupsdisable -r) or the print system's own.
QString stateMessage(http_t *http, const cups_dest_t *dest)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 cupsGetOption("printer-uri-supported", dest->num_options, dest->options));
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state-message");
    ipp_t *response = cupsDoRequest(http, request, "/");
    ipp_attribute_t *message = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT);
    const QString text = message ? QString::fromUtf8(ippGetString(message, 0, nullptr)) : QString();
    ippDelete(response);
    return text;
}

// The paper the queue prints on by default: its media option (a raw queue
// has only that), else what the print system reports for its printer; A4
// when neither names one.
QPageSize defaultPaper(http_t *http, cups_dest_t *dest, cups_dinfo_t *info)
{
    const auto fromPwg = [](const char *name) {
        const pwg_media_t *media = name ? pwgMediaForPWG(name) : nullptr;
        if (!media || media->width <= 0 || media->length <= 0)
            return QPageSize();
        return QPageSize(QSizeF(media->width / 100.0, media->length / 100.0), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyMatch);
    };
    QPageSize paper = fromPwg(cupsGetOption("media", dest->num_options, dest->options));
    if (!paper.isValid()) {
        cups_size_t size;
        if (cupsGetDestMediaDefault(http, dest, info, 0, &size))
            paper = fromPwg(size.media);
    }
    return paper.isValid() ? paper : QPageSize(QPageSize::A4);
}

// A job the print system stopped answering about: cancelled when it answers
// again within a moment, so that it cannot print after the clerk was told
// it did not.
bool cancelJob(const QString &queue, int jobId)
{
    CupsLink link(kCancelSeconds);
    return link.begin() && cupsCancelJob2(link.http(), queue.toUtf8().constData(), jobId, 0) == IPP_STATUS_OK;
}

} // namespace

QString QueueJob::sentence() const
{
    const QString where = queue.isEmpty() ? QStringLiteral("the default printer") : queue;
    const QString printers = queues.isEmpty() ? QStringLiteral("The print system has no printers.")
                                              : QStringLiteral("Printers: %1.").arg(queues.join(QStringLiteral(", ")));
    const QString because = reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason);
    switch (outcome) {
    case Outcome::Queued:
        if (stopped)
            return QStringLiteral("Printer %1 is stopped%2: %3 waits there as job %4 until it is started again.")
                .arg(where, because, title)
                .arg(jobId);
        return QStringLiteral("%1 sent to %2 as job %3.").arg(title, where).arg(jobId);
    case Outcome::Unreachable:
        return QStringLiteral("%1 was not printed on %2: the print system (CUPS) cannot be reached at %3%4.")
            .arg(title, where, server, because);
    case Outcome::NoAnswer:
        return QStringLiteral("%1 was not printed on %2: the print system (CUPS) did not answer within %3 s.%4")
            .arg(title, where)
            .arg(waitSeconds)
            .arg(leftBehind());
    case Outcome::NoDefault:
        return QStringLiteral("%1 was not printed: no default printer is set%2. %3").arg(title, because, printers);
    case Outcome::NoQueue:
        return QStringLiteral("%1 was not printed: there is no printer queue named %2. %3").arg(title, where, printers);
    case Outcome::Refused:
        return QStringLiteral("%1 was not printed: %2 does not accept jobs%3.").arg(title, where, because);
    case Outcome::Failed:
        return QStringLiteral("%1 was not printed on %2: %3.%4").arg(title, where, reason, leftBehind());
    }
    return {};
}

QString QueueJob::leftBehind() const
{
    if (!jobId)
        return {};
    if (cancelled)
        return QStringLiteral(" Job %1 was cancelled.").arg(jobId);
    return QStringLiteral(" Job %1 may still print: look at the queue before printing again.").arg(jobId);
}

namespace PrintQueue {

bool namesDefault(const QString &queue)
{
    return queue.trimmed().isEmpty() || queue.trimmed().compare(QLatin1String("default"), Qt::CaseInsensitive) == 0;
}

int waitSeconds()
{
    bool ok = false;
    const int seconds = Settings::read(QStringLiteral("Printing"), QStringLiteral("WaitSeconds")).trimmed().toInt(&ok);
    return ok && seconds >= 1 && seconds <= kMaximumWaitSeconds ? seconds : kDefaultWaitSeconds;
}

QString configuredPrinter()
{
    return Settings::read(QStringLiteral("Printing"), QStringLiteral("Printer")).trimmed();
}

// The queue with its state and what its printer takes, and the connection
// it was found on.
struct Destination::Found
{
    explicit Found(int seconds)
        : link(seconds)
        , seconds(seconds)
    {
    }
    ~Found()
    {
        cupsFreeDestInfo(info);
        cupsFreeDests(count, dests);
    }

    // A job for this print system, named `title`, before anything happened.
    QueueJob job(const QString &title, const QString &queue) const
    {
        QueueJob j;
        j.title = title;
        j.queue = queue;
        j.waitSeconds = seconds;
        j.server = serverAddress();
        return j;
    }
    // An exchange that failed: no answer within the bound, or `otherwise`
    // in the print system's own words.
    void failedExchange(QueueJob &j, QueueJob::Outcome otherwise) const
    {
        j.outcome = link.timedOut() ? QueueJob::Outcome::NoAnswer : otherwise;
        j.reason = link.timedOut() ? QString() : lastCupsError();
    }

    bool findQueue(QueueJob &j);
    bool describeQueue(QueueJob &j);
    bool createJob(QueueJob &j);
    bool streamDocument(const QueueJob &j, const QByteArray &pdf);

    CupsLink link;
    int seconds;
    cups_dest_t *dests = nullptr;
    int count = 0;
    cups_dest_t *dest = nullptr;
    cups_dinfo_t *info = nullptr;
    QPageSize paper;
    bool stopped = false;
    QString stateReason;
};

// The queue among all of them, read in one request: libcups's look-up of one
// named queue asks again on a connection of its own, without a bound, when
// the first answer does not come. A queue that does not accept jobs is
// refused here, with the reason its administrator gave.
bool Destination::Found::findQueue(QueueJob &j)
{
    if (!link.begin()) {
        // libcups says "Host is down" for any address it cannot connect to:
        // the address itself says more.
        failedExchange(j, QueueJob::Outcome::Unreachable);
        j.reason.clear();
        return false;
    }
    count = cupsGetDests2(link.http(), &dests);
    if (link.timedOut() || (count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING
                            && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)) {
        failedExchange(j, QueueJob::Outcome::Unreachable);
        return false;
    }
    const QByteArray name = j.queue.toUtf8();
    dest = cupsGetDest(j.queue.isEmpty() ? nullptr : name.constData(), nullptr, count, dests);
    if (!dest) {
        j.outcome = j.queue.isEmpty() ? QueueJob::Outcome::NoDefault : QueueJob::Outcome::NoQueue;
        j.queues = queueNames(dests, count);
        return false;
    }
    j.queue = QString::fromUtf8(dest->name);
    if (option(dest, "printer-is-accepting-jobs") == QLatin1String("false")) {
        j.outcome = QueueJob::Outcome::Refused;
        j.reason = stateMessage(link.http(), dest);
        return false;
    }
    stopped = option(dest, "printer-state").toInt() == IPP_PSTATE_STOPPED;
    if (stopped)
        stateReason = stateMessage(link.http(), dest);
    return true;
}

// What the queue's printer takes, for the jobs and their paper. The calls
// after this one all go to this connection: those that take a queue's name
// look it up again, without a bound.
bool Destination::Found::describeQueue(QueueJob &j)
{
    info = cupsCopyDestInfo(link.http(), dest);
    if (!info) {
        failedExchange(j, QueueJob::Outcome::Failed);
        if (!link.timedOut())
            j.reason = QStringLiteral("the print system did not describe the queue (%1)").arg(j.reason);
        return false;
    }
    paper = defaultPaper(link.http(), dest, info);
    if (link.timedOut()) {
        failedExchange(j, QueueJob::Outcome::NoAnswer);
        return false;
    }
    return true;
}

// Creates the job: one copy, whatever number of copies the queue takes by
// default.
bool Destination::Found::createJob(QueueJob &j)
{
    cups_option_t *options = nullptr;
    const int optionCount = cupsAddOption("copies", "1", 0, &options);
    const auto freeOptions = qScopeGuard([&] { cupsFreeOptions(optionCount, options); });
    const QByteArray jobName = j.title.toUtf8();
    if (cupsCreateDestJob(link.http(), dest, info, &j.jobId, jobName.constData(), optionCount, options)
            <= IPP_STATUS_OK_CONFLICTING
        && j.jobId != 0)
        return true;
    j.jobId = 0;
    const ipp_status_t refusal = cupsLastError();
    failedExchange(j, QueueJob::Outcome::Failed);
    if (link.timedOut())
        return false;
    // Taken out of service, or away, since it was found.
    if (refusal == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS) {
        j.outcome = QueueJob::Outcome::Refused;
        j.reason = stateMessage(link.http(), dest);
    } else if (refusal == IPP_STATUS_ERROR_NOT_FOUND) {
        j.outcome = QueueJob::Outcome::NoQueue;
        j.reason.clear();
        j.queues = queueNames(dests, count);
    } else {
        j.reason = QStringLiteral("the print system did not take the job (%1)").arg(j.reason);
    }
    return false;
}

// Streams the PDF into the job made for it, a piece at a time, each write
// bounded.
bool Destination::Found::streamDocument(const QueueJob &j, const QByteArray &pdf)
{
    const QByteArray jobName = j.title.toUtf8();
    bool sent = cupsStartDestDocument(link.http(), dest, info, j.jobId, jobName.constData(), CUPS_FORMAT_PDF, 0,
                                      nullptr, 1)
                == HTTP_STATUS_CONTINUE;
    constexpr qsizetype kChunk = 64 * 1024;
    for (qsizetype at = 0; sent && at < pdf.size(); at += kChunk)
        sent = cupsWriteRequestData(link.http(), pdf.constData() + at, size_t(std::min(kChunk, pdf.size() - at)))
               == HTTP_STATUS_CONTINUE;
    const ipp_status_t finished = cupsFinishDestDocument(link.http(), dest, info);
    return sent && finished <= IPP_STATUS_OK_CONFLICTING;
}

Destination::Destination(std::unique_ptr<Found> found)
    : d(std::move(found))
{
}

Destination::~Destination() = default;

std::unique_ptr<Destination> Destination::find(const QString &queue, int waitSeconds, QueueJob *refusal)
{
    auto found = std::make_unique<Found>(waitSeconds);
    QueueJob j = found->job(refusal->title, namesDefault(queue) ? QString() : queue.trimmed());
    if (!found->findQueue(j) || !found->describeQueue(j)) {
        *refusal = j;
        return nullptr;
    }
    return std::unique_ptr<Destination>(new Destination(std::move(found)));
}

QString Destination::name() const
{
    return QString::fromUtf8(d->dest->name);
}

QPageSize Destination::paper() const
{
    return d->paper;
}

QueueJob Destination::send(const QByteArray &pdf, const QString &title)
{
    QueueJob j = d->job(title, name());
    j.stopped = d->stopped;
    if (j.stopped)
        j.reason = d->stateReason;
    // Drawing may have taken a while; handing over has a bound of its own.
    d->link.begin();
    if (!d->createJob(j))
        return j;
    if (d->streamDocument(j, pdf)) {
        j.outcome = QueueJob::Outcome::Queued;
        return j;
    }
    d->failedExchange(j, QueueJob::Outcome::Failed);
    if (!d->link.timedOut())
        j.reason = QStringLiteral("the job could not be handed over (%1)").arg(j.reason);
    j.cancelled = cancelJob(j.queue, j.jobId);
    return j;
}

QueueJob print(const QString &queue, const QString &title, const Document &document, int waitSeconds,
               const Sending &sending)
{
    QueueJob job;
    job.title = title;
    const std::unique_ptr<Destination> destination = Destination::find(queue, waitSeconds, &job);
    if (!destination)
        return job;
    QString reason;
    const std::optional<QByteArray> pdf = document(destination->paper(), &reason);
    if (!pdf) {
        job.outcome = QueueJob::Outcome::Failed;
        job.queue = destination->name();
        job.reason = QStringLiteral("the pages could not be drawn (%1)").arg(reason);
        return job;
    }
    if (sending)
        sending(destination->name());
    return destination->send(*pdf, title);
}

QueueJob printReport(const ReportLayout &report, const QString &queue, int waitSeconds,
                     const std::function<void(int page, int pages)> &afterPage, const Sending &sending)
{
    return print(
        queue, report.title(),
        [&](const QPageSize &paper, QString *reason) -> std::optional<QByteArray> {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            if (!ReportRenderer::writePdf(report, buffer, reason, afterPage, paper))
                return std::nullopt;
            return buffer.data();
        },
        waitSeconds, sending);
}

} // namespace PrintQueue
