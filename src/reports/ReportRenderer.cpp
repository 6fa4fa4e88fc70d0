#include "reports/ReportRenderer.h"

#include "reports/ReportLayout.h"
#include "reports/ReportText.h"

#include <QDir>
#include <QFileInfo>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

namespace ReportRenderer {

bool render(const ReportLayout &layout, QPagedPaintDevice &device, QString *error, const PageCallback &afterPage,
            const QPageSize &paper)
{
    device.setPageLayout(paper.isValid()
                             ? QPageLayout(paper, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point)
                             : layout.pageLayout());
    // The texts laid out for the pages are used again on every page.
    const ReportText::ShapingScope scope;
    const int pages = layout.pageCount();
    QPainter painter;
    if (!painter.begin(&device)) {
        if (error)
            *error = QStringLiteral("The report could not be started on the output device.");
        return false;
    }
    const QSizeF size = layout.pageSize();
    const qreal scale = std::min(device.width() / size.width(), device.height() / size.height());
    const QPointF offset((device.width() - size.width() * scale) / 2, (device.height() - size.height() * scale) / 2);
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !device.newPage()) {
            painter.end();
            if (error)
                *error = QStringLiteral("Page %1 of the report could not be started.").arg(page + 1);
            return false;
        }
        painter.save();
        painter.translate(offset);
        painter.scale(scale, scale);
        layout.renderPage(painter, page);
        painter.restore();
        if (afterPage)
            afterPage(page + 1, pages);
    }
    if (!painter.end()) {
        if (error)
            *error = QStringLiteral("The report could not be finished on the output device.");
        return false;
    }
    return true;
}

namespace {

// Draws the report as a PDF onto an open device. Returns false with the
// reason when the drawing or a write on the way failed.
bool drawPdf(const ReportLayout &layout, QIODevice &device, QString *reason, const PageCallback &afterPage,
             const QPageSize &paper = {})
{
    {
        QPdfWriter writer(&device);
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Orvanta Slips"));
        writer.setTitle(layout.title());
        if (!render(layout, writer, reason, afterPage, paper))
            return false;
    }
    // The writer does not look at what its writes returned: a full disk or a
    // closed pipe shows on the device.
    auto *file = qobject_cast<QFileDevice *>(&device);
    if (file && (!file->flush() || file->error() != QFileDevice::NoError)) {
        *reason = file->errorString();
        return false;
    }
    return true;
}

// The file a PDF replaces keeps its owner, group and permission bits, as far
// as this process may set them; a new file gets the umask's mode.
void keepOwnerAndMode(QSaveFile &file, const QString &target)
{
    struct stat old;
    if (::stat(QFile::encodeName(target).constData(), &old) != 0 || !S_ISREG(old.st_mode))
        return;
    const int fd = file.handle();
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0) {
        // Neither owner nor group may be given away: the file stays ours.
    }
    ::fchmod(fd, old.st_mode & 0777);
}

} // namespace

bool writePdf(const ReportLayout &layout, QIODevice &device, QString *error, const PageCallback &afterPage,
              const QPageSize &paper)
{
    QString reason;
    if (drawPdf(layout, device, &reason, afterPage, paper))
        return true;
    if (error)
        *error = reason;
    return false;
}

namespace {

using Draw = std::function<bool(QIODevice &device, QString *reason)>;

bool writeFile(const QString &fileName, const Draw &draw, QString *error)
{
    auto failed = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("The PDF file %1 could not be written: %2")
                         .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), reason);
        return false;
    };
    const QFileInfo target(fileName);
    QString reason;
    if (target.exists() && !target.isFile() && !target.isDir()) {
        // A device or a pipe cannot be replaced, only written to.
        QFile device(fileName);
        if (!device.open(QIODevice::WriteOnly))
            return failed(device.errorString());
        return draw(device, &reason) || failed(reason);
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    if (!draw(file, &reason)) {
        file.cancelWriting();
        return failed(reason);
    }
    keepOwnerAndMode(file, fileName);
    // A write that failed on the way (a full disk) shows here too, and the
    // target stays as it was.
    if (!file.commit())
        return failed(file.errorString());
    return true;
}

} // namespace

bool exportPdf(const ReportLayout &layout, const QString &fileName, QString *error, const PageCallback &afterPage)
{
    return writeFile(
        fileName, [&](QIODevice &device, QString *reason) { return drawPdf(layout, device, reason, afterPage); },
        error);
}

bool exportPdf(const QByteArray &pdf, const QString &fileName, QString *error)
{
    return writeFile(
        fileName,
        [&](QIODevice &device, QString *reason) {
            if (device.write(pdf) == pdf.size())
                return true;
            *reason = device.errorString();
            return false;
        },
        error);
}

QString pdfFileName(const ReportLayout &layout)
{
    QString name = layout.title();
    for (QChar &c : name)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'-';
    name = name.trimmed();
    if (name.startsWith(u'.'))
        name.prepend(u'_');
    return name + QStringLiteral(".pdf");
}

QImage pageImage(const ReportLayout &layout, int page, qreal scale)
{
    const QSizeF size = layout.pageSize() * scale;
    QImage image(size.toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    layout.renderPage(painter, page);
    return image;
}

} // namespace ReportRenderer
