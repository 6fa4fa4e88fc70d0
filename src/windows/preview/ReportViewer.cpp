/*
 * Draws one page of a report at a time into a label inside a scroll area, under a toolbar for
 * pages, zoom, printing and PDF export. Every change of report, page or zoom goes through refresh,
 * which renders the current page at pixelsPerPoint and then calls updateControls to bring the
 * toolbar in line with m_page, m_mode and m_factor. In the fit modes the scale follows the
 * viewport, so a resize renders the page again. Printing is handed to PrintTask, and the Print
 * button follows PrintWatch's busy signal.
 */
#include "windows/preview/ReportViewer.h"

#include "session/Messages.h"
#include "session/Settings.h"
#include "windows/WindowRoutines.h"
#include "windows/preview/PrintTask.h"
#include "reports/ReportLayout.h"
#include "reports/ReportRenderer.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace {

// The fixed zoom factors, smallest to largest, 1.0 being actual size: they fill the zoom box after
// its two fit entries, bound setZoom's factor and give zoomIn and zoomOut their stops.
const qreal kSteps[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
// Space around the page inside the label, counted on both sides when the fit modes measure the
// room.
constexpr int kPageMargin = 16;

QToolButton *button(QWidget *parent, const QString &name, const QString &text, const QString &tip)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    // Reached by Tab; a click leaves the focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QFrame *separator(QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

// Keeps the normal pointer over a message while printing shows the busy one.
class BusyPointer
{
public:
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { release(); }
    void release()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
        m_active = false;
    }

private:
    // Cleared by the first release, so the destructor does not pop a second override cursor and
    // the cursor stack stays balanced.
    bool m_active = true;
};

} // namespace

ReportViewer::ReportViewer(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CRViewer1"));

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ViewerToolbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 3, 6, 3);
    // Flat buttons show no focus of their own: the one Tab reached is framed.
    bar->setStyleSheet(QStringLiteral("QToolButton:focus { border: 1px solid palette(highlight); border-radius: 3px; }"));
    row->setSpacing(2);

    m_first = button(bar, QStringLiteral("FirstPage"), QStringLiteral("|◀"), tr("First page"));
    m_previous = button(bar, QStringLiteral("PreviousPage"), QStringLiteral("◀"), tr("Previous page"));
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setObjectName(QStringLiteral("PageNumber"));
    m_pageBox->setMinimum(1);
    m_pageBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageBox->setAlignment(Qt::AlignRight);
    // Without keyboard tracking the page changes once the typed number is confirmed, not at each
    // digit: typing 12 does not show page 1 first.
    m_pageBox->setKeyboardTracking(false);
    m_pageCount = new QLabel(bar);
    m_pageCount->setObjectName(QStringLiteral("PageCount"));
    // The page number and count keep one width whatever the count, so the
    // buttons after them stay where the hand expects them.
    const QString widest = QStringLiteral("99999");
    // At least 56 pixels, or the text width of five digits plus room for the frame.
    m_pageBox->setFixedWidth(std::max(56, m_pageBox->fontMetrics().horizontalAdvance(widest) + 16));
    m_pageCount->setFixedWidth(m_pageCount->fontMetrics().horizontalAdvance(tr("of %1").arg(widest)) + 4);
    m_next = button(bar, QStringLiteral("NextPage"), QStringLiteral("▶"), tr("Next page"));
    m_last = button(bar, QStringLiteral("LastPage"), QStringLiteral("▶|"), tr("Last page"));
    m_zoomOut = button(bar, QStringLiteral("ZoomOut"), QStringLiteral("−"), tr("Zoom out"));
    m_zoom = new QComboBox(bar);
    m_zoom->setObjectName(QStringLiteral("Zoom"));
    m_zoom->addItem(tr("Fit width"));
    m_zoom->addItem(tr("Fit page"));
    // Each step's factor is kept as item data, so 0.75 shows as "75 %"; the two fit entries carry
    // no data.
    for (qreal s : kSteps)
        m_zoom->addItem(QStringLiteral("%1 %").arg(qRound(s * 100)), s);
    m_zoom->setFocusPolicy(Qt::TabFocus);
    m_zoomIn = button(bar, QStringLiteral("ZoomIn"), QStringLiteral("+"), tr("Zoom in"));
    m_print = button(bar, QStringLiteral("PrintReport"), tr("Print"), tr("Print one copy"));
    m_export = button(bar, QStringLiteral("ExportPdf"), tr("Export PDF…"), tr("Save the report as a PDF file"));
    m_print->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_export->setToolButtonStyle(Qt::ToolButtonTextOnly);

    row->addWidget(m_first);
    row->addWidget(m_previous);
    row->addSpacing(4);
    row->addWidget(new QLabel(tr("Page"), bar));
    row->addWidget(m_pageBox);
    row->addWidget(m_pageCount);
    row->addSpacing(4);
    row->addWidget(m_next);
    row->addWidget(m_last);
    row->addWidget(separator(bar));
    row->addWidget(m_zoomOut);
    row->addWidget(m_zoom);
    row->addWidget(m_zoomIn);
    row->addWidget(separator(bar));
    row->addWidget(m_print);
    row->addWidget(m_export);
    row->addStretch(1);

    m_pageLabel = new QLabel;
    m_pageLabel->setObjectName(QStringLiteral("PageImage"));
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setMargin(kPageMargin);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("PageArea"));
    m_scroll->setWidget(m_pageLabel);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setFrameShape(QFrame::NoFrame);
    setFocusProxy(m_scroll);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_scroll, 1);

    connect(m_first, &QToolButton::clicked, this, [this] { showPage(0); });
    connect(m_previous, &QToolButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(m_last, &QToolButton::clicked, this, [this] { showPage(pageCount() - 1); });
    // The box counts pages from 1, m_page from 0.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int v) { showPage(v - 1); });
    connect(m_zoomIn, &QToolButton::clicked, this, &ReportViewer::zoomIn);
    connect(m_zoomOut, &QToolButton::clicked, this, &ReportViewer::zoomOut);
    // Indexes 0 and 1 are the fit entries; any later index carries its factor as item data.
    connect(m_zoom, &QComboBox::activated, this, [this](int i) {
        if (i == 0)
            setZoom(ZoomMode::FitWidth);
        else if (i == 1)
            setZoom(ZoomMode::FitPage);
        else
            setZoom(ZoomMode::Fixed, m_zoom->itemData(i).toReal());
    });
    // The pages by keyboard, wherever the focus is in the viewer.
    const std::pair<QKeySequence, std::function<void()>> keys[] = {
        {QKeySequence(Qt::Key_PageDown), [this] { showPage(m_page + 1); }},
        {QKeySequence(Qt::Key_PageUp), [this] { showPage(m_page - 1); }},
        {QKeySequence(Qt::Key_Home), [this] { showPage(0); }},
        {QKeySequence(Qt::Key_End), [this] { showPage(pageCount() - 1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { showPage(0); }},
        {QKeySequence(Qt::CTRL | Qt::Key_End), [this] { showPage(pageCount() - 1); }},
    };
    for (const auto &[key, go] : keys) {
        auto *shortcut = new QShortcut(key, this);
        // WidgetWithChildrenShortcut keeps these keys to this viewer, so two open previews do not
        // both react to one key.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, go);
    }
    connect(m_print, &QToolButton::clicked, this, &ReportViewer::printReport);
    // One print at a time: Print waits while any print is being prepared.
    connect(PrintWatch::instance(), &PrintWatch::busyChanged, this, &ReportViewer::updateControls);
    connect(m_export, &QToolButton::clicked, this, &ReportViewer::exportPdfWithDialog);
    updateControls();
}

ReportViewer::~ReportViewer() = default;

void ReportViewer::setReportSource(std::shared_ptr<const ReportLayout> report)
{
    m_report = std::move(report);
    m_page = 0;
    refresh();
}

int ReportViewer::pageCount() const
{
    return m_report ? m_report->pageCount() : 0;
}

void ReportViewer::showPage(int page)
{
    // Any page is clamped into range, and an empty report gives 0: on the last of 5 pages (index
    // 4), Next asks for 5 and stays at 4.
    const int clamped = std::clamp(page, 0, std::max(0, pageCount() - 1));
    // The same page with an image already drawn needs no new render, only the controls, such as
    // the page box after a clamped request.
    if (clamped == m_page && !m_pixmap.isNull())
        return updateControls();
    m_page = clamped;
    refresh();
    // A newly shown page starts at its top.
    m_scroll->verticalScrollBar()->setValue(0);
}

void ReportViewer::setZoom(ZoomMode mode, qreal factor)
{
    m_mode = mode;
    if (mode == ZoomMode::Fixed)
        m_factor = std::clamp(factor, kSteps[0], kSteps[std::size(kSteps) - 1]);
    refresh();
}

void ReportViewer::zoomIn()
{
    // The current scale as a factor of actual size, in the fit modes too: a fit width of 1.1 makes
    // zoomIn go to 1.25 and zoomOut to 1.0. The 0.01 margin skips the step already shown: at 1.0,
    // zoomIn goes to 1.25, not to 1.0 again.
    const qreal now = pixelsPerPoint() / (logicalDpiX() / 72.0);
    for (qreal s : kSteps)
        if (s > now + 0.01)
            return setZoom(ZoomMode::Fixed, s);
    // Past the largest step the zoom stays at 4.0.
    setZoom(ZoomMode::Fixed, kSteps[std::size(kSteps) - 1]);
}

void ReportViewer::zoomOut()
{
    const qreal now = pixelsPerPoint() / (logicalDpiX() / 72.0);
    for (int i = int(std::size(kSteps)) - 1; i >= 0; --i)
        if (kSteps[i] < now - 0.01)
            return setZoom(ZoomMode::Fixed, kSteps[i]);
    setZoom(ZoomMode::Fixed, kSteps[0]);
}

qreal ReportViewer::pixelsPerPoint() const
{
    // Screen pixels per point at actual size: a 96-dpi screen gives 96 / 72 ≈ 1.33.
    const qreal actual = logicalDpiX() / 72.0;
    // Without a report the fit modes have no page to measure and fall back on the fixed factor.
    if (!m_report || m_mode == ZoomMode::Fixed)
        return m_factor * actual;
    const QSizeF page = m_report->pageSize();
    // The viewport at its largest, less the page margin on each side.
    const QSize room = m_scroll->maximumViewportSize() - QSize(2 * kPageMargin, 2 * kPageMargin);
    // Fit width leaves room for the vertical scroll bar, as a tall page scrolls, and keeps at
    // least 40 pixels. With a 900-pixel viewport, 32 of margin and a 17-pixel bar, a page 595 wide
    // gets (900 − 32 − 17) / 595 ≈ 1.43.
    const qreal byWidth = std::max(40, room.width() - m_scroll->verticalScrollBar()->sizeHint().width()) / page.width();
    if (m_mode == ZoomMode::FitWidth)
        return byWidth;
    // Fit page takes the smaller of the two ratios so the whole page shows, and never goes below
    // 0.05.
    return std::max(0.05, std::min(room.width() / page.width(), room.height() / page.height()));
}

void ReportViewer::refresh()
{
    if (!m_report) {
        m_pixmap = QPixmap();
        m_pageLabel->clear();
        updateControls();
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const qreal scale = pixelsPerPoint();
    // The page is rendered in device pixels and tagged with the ratio, so on a screen with ratio 2
    // it stays sharp at the same size on screen.
    QImage image = ReportRenderer::pageImage(*m_report, m_page, scale * dpr);
    image.setDevicePixelRatio(dpr);
    m_pixmap = QPixmap::fromImage(image);
    m_pageLabel->setPixmap(m_pixmap);
    updateControls();
}

void ReportViewer::updateControls()
{
    const int pages = pageCount();
    const bool has = pages > 0;
    m_first->setEnabled(has && m_page > 0);
    m_previous->setEnabled(has && m_page > 0);
    m_next->setEnabled(has && m_page < pages - 1);
    m_last->setEnabled(has && m_page < pages - 1);
    // Signals are blocked so setting the value does not call showPage back; the maximum stays at
    // least 1, the box's minimum.
    m_pageBox->blockSignals(true);
    m_pageBox->setMaximum(std::max(1, pages));
    m_pageBox->setValue(m_page + 1);
    m_pageBox->blockSignals(false);
    m_pageBox->setEnabled(has);
    m_pageCount->setText(tr("of %1").arg(pages));
    m_print->setEnabled(has && !PrintTask::running());
    m_export->setEnabled(has);
    m_zoom->blockSignals(true);
    if (m_mode == ZoomMode::FitWidth)
        m_zoom->setCurrentIndex(0);
    else if (m_mode == ZoomMode::FitPage)
        m_zoom->setCurrentIndex(1);
    else {
        // A fixed factor between steps matches no entry, and the box keeps its previous choice.
        const int i = m_zoom->findData(m_factor);
        if (i >= 0)
            m_zoom->setCurrentIndex(i);
    }
    m_zoom->blockSignals(false);
}

void ReportViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the fit modes depend on the viewport size; a fixed zoom needs no new render.
    if (m_mode != ZoomMode::Fixed)
        refresh();
}

bool ReportViewer::printReport()
{
    // PrintTask::start decides whether a print can begin; with no report nothing is started.
    return m_report && PrintTask::start(m_report, this);
}

bool ReportViewer::printTo(QPrinter &printer)
{
    if (!m_report)
        return false;
    // The renderer draws on the whole sheet, one copy, with the report's title as the job name.
    printer.setFullPage(true);
    printer.setCopyCount(1);
    printer.setDocName(m_report->title());
    BusyPointer busy;
    QString error;
    if (!ReportRenderer::render(*m_report, printer, &error)) {
        // The pointer is back to normal before the message appears; the destructor then restores
        // nothing more.
        busy.release();
        // A printer with no name is called "the printer" in the message.
        showMessage(tr("The report could not be printed on %1.\n\n%2")
                        .arg(printer.printerName().isEmpty() ? tr("the printer") : printer.printerName(), error),
                    MsgIcon::Critical);
        return false;
    }
    return true;
}

bool ReportViewer::exportPdf(const QString &fileName)
{
    if (!m_report)
        return false;
    BusyPointer busy;
    QString error;
    if (!ReportRenderer::exportPdf(*m_report, fileName, &error)) {
        busy.release();
        showMessage(error, MsgIcon::Critical);
        return false;
    }
    return true;
}

QString ReportViewer::pdfFolder()
{
    // A remembered folder that no longer exists is passed over.
    const QString last = Settings::read(QStringLiteral("Export"), QStringLiteral("PdfFolder"));
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString ReportViewer::suggestedPdfPath() const
{
    if (!m_report)
        return {};
    return QDir(pdfFolder()).filePath(ReportRenderer::pdfFileName(*m_report));
}

void ReportViewer::exportPdfWithDialog()
{
    if (!m_report)
        return;
    QString fileName =
        QFileDialog::getSaveFileName(this, tr("Export PDF"), suggestedPdfPath(), tr("PDF files (*.pdf)"));
    // An empty name means the dialog was cancelled.
    if (fileName.isEmpty())
        return;
    // The extension is added only when missing in any letter case: "slip.PDF" is kept, "slip"
    // becomes "slip.pdf".
    if (!fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".pdf");
    // The folder is remembered only after a successful export.
    if (exportPdf(fileName))
        Settings::write(QStringLiteral("Export"), QStringLiteral("PdfFolder"), QFileInfo(fileName).absolutePath());
}
