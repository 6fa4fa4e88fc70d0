#pragma once

#include <QByteArray>
#include <QImage>
#include <QPageSize>
#include <QString>

#include <functional>

class QIODevice;
class QPagedPaintDevice;
class ReportLayout;

// Draws a layout's pages onto a device, one page at a time: the printer, a
// PDF file, or an image for the preview. The painter is scaled so that the
// layout's points fill the device's page.
namespace ReportRenderer {

// Called after each page with the page number (1-based) and the page count.
using PageCallback = std::function<void(int page, int pages)>;

// Sets the layout's page on the device (A4, no margins) and draws every
// page. Returns false with a one-sentence reason when the device cannot be
// painted on. A valid paper replaces A4: each page is scaled to fit it whole
// and centred, so nothing falls off a sheet of another size.
bool render(const ReportLayout &layout, QPagedPaintDevice &device, QString *error = nullptr,
            const PageCallback &afterPage = {}, const QPageSize &paper = {});

// Writes the report as a PDF file titled with the report's title. The pages
// go to a temporary file beside the target, which replaces the target only
// once the whole file is written: a failed or interrupted export leaves the
// previous file as it was. The new file keeps the owner, group and mode of
// the file it replaces where this process may set them. A target that is a
// device or a pipe is written to directly. The error names the file and the
// reason; a write that failed on the way is a failure.
bool exportPdf(const ReportLayout &layout, const QString &fileName, QString *error = nullptr,
               const PageCallback &afterPage = {});

// The same for a PDF already drawn: the bytes take the file's place, as
// above.
bool exportPdf(const QByteArray &pdf, const QString &fileName, QString *error = nullptr);

// Writes the report as a PDF onto an open device (standard output, say),
// on A4 or the paper given. The error gives the reason only.
bool writePdf(const ReportLayout &layout, QIODevice &device, QString *error = nullptr,
              const PageCallback &afterPage = {}, const QPageSize &paper = {});

// The file name for a report: its title with the characters a file name
// cannot hold replaced, and ".pdf".
QString pdfFileName(const ReportLayout &layout);

// One page as an image, `scale` device pixels per point, on white.
QImage pageImage(const ReportLayout &layout, int page, qreal scale);

} // namespace ReportRenderer
