#include "reports/ReportRenderer.h"

#include "reports/ReportLayout.h"

#include <QDir>
#include <QFileInfo>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace ReportRenderer {

bool render(const ReportLayout &layout, QPagedPaintDevice &device, QString *error, const PageCallback &afterPage)
{
    device.setPageLayout(layout.pageLayout());
    const int pages = layout.pageCount();
    QPainter painter;
    if (!painter.begin(&device)) {
        if (error)
            *error = QStringLiteral("The report could not be started on the output device.");
        return false;
    }
    const QSizeF size = layout.pageSize();
    const qreal scale = std::min(device.width() / size.width(), device.height() / size.height());
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !device.newPage()) {
            painter.end();
            if (error)
                *error = QStringLiteral("Page %1 of the report could not be started.").arg(page + 1);
            return false;
        }
        painter.save();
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

bool exportPdf(const ReportLayout &layout, const QString &fileName, QString *error, const PageCallback &afterPage)
{
    auto failed = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("The PDF file %1 could not be written: %2")
                         .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), reason);
        return false;
    };
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    {
        QPdfWriter writer(&file);
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Orvanta Slips"));
        writer.setTitle(layout.title());
        QString reason;
        if (!render(layout, writer, &reason, afterPage)) {
            file.cancelWriting();
            return failed(file.error() != QFileDevice::NoError ? file.errorString() : reason);
        }
    }
    // A write that failed on the way (a full disk) shows here, and the
    // target stays as it was.
    if (!file.commit())
        return failed(file.errorString());
    return true;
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
