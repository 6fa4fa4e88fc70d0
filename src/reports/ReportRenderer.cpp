#include "reports/ReportRenderer.h"

#include "reports/ReportLayout.h"

#include <QFileInfo>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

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
    QPdfWriter writer(fileName);
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("Orvanta Slips"));
    writer.setTitle(layout.name());
    if (!render(layout, writer, error, afterPage)) {
        if (error)
            *error = QStringLiteral("The PDF file %1 could not be written.").arg(QFileInfo(fileName).fileName());
        return false;
    }
    return true;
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
