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
            return QStringLiteral("%1 queued on %2 as job %3, but the printer is stopped%4: the job waits until "
                                  "it is started again.")
                .arg(title, where)
                .arg(jobId)
                .arg(because);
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

QueueJob print(const QString &queue, const QString &title, const Document &document, int waitSeconds)
{
    QueueJob job;
    job.title = title;
    job.queue = namesDefault(queue) ? QString() : queue.trimmed();
    job.waitSeconds = waitSeconds;
    job.server = serverAddress();
    CupsLink link(waitSeconds);
    const auto silent = [&](QueueJob::Outcome otherwise) {
        job.outcome = link.timedOut() ? QueueJob::Outcome::NoAnswer : otherwise;
        if (!link.timedOut())
            job.reason = lastCupsError();
        return job;
    };

    if (!link.begin()) {
        // libcups says "Host is down" for any address it cannot connect to:
        // the address itself says more.
        silent(QueueJob::Outcome::Unreachable);
        job.reason.clear();
        return job;
    }
    // Every queue with its state and defaults in one request; libcups's
    // look-up of one named queue asks again on a connection of its own,
    // without a bound, when the first answer does not come.
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(link.http(), &dests);
    const auto freeDests = qScopeGuard([&] { cupsFreeDests(count, dests); });
    if (link.timedOut() || (count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING
                            && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND))
        return silent(QueueJob::Outcome::Unreachable);
    const QByteArray name = job.queue.toUtf8();
    cups_dest_t *dest = cupsGetDest(job.queue.isEmpty() ? nullptr : name.constData(), nullptr, count, dests);
    if (!dest) {
        job.outcome = job.queue.isEmpty() ? QueueJob::Outcome::NoDefault : QueueJob::Outcome::NoQueue;
        job.queues = queueNames(dests, count);
        return job;
    }
    job.queue = QString::fromUtf8(dest->name);
    if (option(dest, "printer-is-accepting-jobs") == QLatin1String("false")) {
        job.outcome = QueueJob::Outcome::Refused;
        job.reason = stateMessage(link.http(), dest);
        return job;
    }
    job.stopped = option(dest, "printer-state").toInt() == IPP_PSTATE_STOPPED;
    if (job.stopped)
        job.reason = stateMessage(link.http(), dest);
    // What the queue's printer takes, for the job and its paper. The calls
    // below all go to this connection: those that take a queue's name look
    // it up again, without a bound.
    cups_dinfo_t *info = cupsCopyDestInfo(link.http(), dest);
    const auto freeInfo = qScopeGuard([&] { cupsFreeDestInfo(info); });
    if (!info) {
        silent(QueueJob::Outcome::Failed);
        if (!link.timedOut())
            job.reason = QStringLiteral("the print system did not describe the queue (%1)").arg(job.reason);
        return job;
    }
    const QPageSize paper = defaultPaper(link.http(), dest, info);
    if (link.timedOut())
        return silent(QueueJob::Outcome::NoAnswer);

    QString reason;
    const std::optional<QByteArray> pdf = document(paper, &reason);
    if (!pdf) {
        job.outcome = QueueJob::Outcome::Failed;
        job.reason = QStringLiteral("the pages could not be drawn (%1)").arg(reason);
        return job;
    }

    // Drawing may take a while; handing over has a bound of its own.
    link.begin();
    cups_option_t *options = nullptr;
    // One copy, whatever number of copies the queue takes by default.
    const int optionCount = cupsAddOption("copies", "1", 0, &options);
    const auto freeOptions = qScopeGuard([&] { cupsFreeOptions(optionCount, options); });
    const QByteArray jobName = title.toUtf8();
    if (cupsCreateDestJob(link.http(), dest, info, &job.jobId, jobName.constData(), optionCount, options)
            > IPP_STATUS_OK_CONFLICTING
        || job.jobId == 0) {
        job.jobId = 0;
        const ipp_status_t refusal = cupsLastError();
        silent(QueueJob::Outcome::Failed);
        // Taken out of service, or away, since it was found.
        if (refusal == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS && !link.timedOut()) {
            job.outcome = QueueJob::Outcome::Refused;
            job.reason = stateMessage(link.http(), dest);
        } else if (refusal == IPP_STATUS_ERROR_NOT_FOUND && !link.timedOut()) {
            job.outcome = QueueJob::Outcome::NoQueue;
            job.reason.clear();
            job.queues = queueNames(dests, count);
        } else if (!link.timedOut()) {
            job.reason = QStringLiteral("the print system did not take the job (%1)").arg(job.reason);
        }
        return job;
    }
    bool sent = cupsStartDestDocument(link.http(), dest, info, job.jobId, jobName.constData(), CUPS_FORMAT_PDF, 0,
                                      nullptr, 1)
                == HTTP_STATUS_CONTINUE;
    constexpr qsizetype kChunk = 64 * 1024;
    for (qsizetype at = 0; sent && at < pdf->size(); at += kChunk)
        sent = cupsWriteRequestData(link.http(), pdf->constData() + at, size_t(std::min(kChunk, pdf->size() - at)))
               == HTTP_STATUS_CONTINUE;
    const ipp_status_t finished = cupsFinishDestDocument(link.http(), dest, info);
    if (sent && finished <= IPP_STATUS_OK_CONFLICTING) {
        job.outcome = QueueJob::Outcome::Queued;
        return job;
    }
    silent(QueueJob::Outcome::Failed);
    if (!link.timedOut())
        job.reason = QStringLiteral("the job could not be handed over (%1)").arg(job.reason);
    job.cancelled = cancelJob(job.queue, job.jobId);
    return job;
}

QueueJob printReport(const ReportLayout &report, const QString &queue, int waitSeconds)
{
    return print(
        queue, report.title(),
        [&](const QPageSize &paper, QString *reason) -> std::optional<QByteArray> {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            if (!ReportRenderer::writePdf(report, buffer, reason, {}, paper))
                return std::nullopt;
            return buffer.data();
        },
        waitSeconds);
}

QueueJob printPdf(const QByteArray &pdf, const QString &title, const QString &queue, int waitSeconds)
{
    return print(queue, title, [&](const QPageSize &, QString *) { return std::optional<QByteArray>(pdf); },
                 waitSeconds);
}

} // namespace PrintQueue
