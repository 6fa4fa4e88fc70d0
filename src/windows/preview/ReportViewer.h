#pragma once

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QToolButton;
class ReportLayout;

// Shows a report one page at a time, as it prints: page navigation, zoom
// (fit width, fit page, fixed steps), printing one copy and export to PDF.
// Only the page on screen is drawn; the viewer keeps the report (and with
// it its rows) until it is destroyed.
class ReportViewer : public QWidget
{
    Q_OBJECT
public:
    enum class ZoomMode { FitWidth, FitPage, Fixed };

    explicit ReportViewer(QWidget *parent = nullptr);
    ~ReportViewer() override;

    void setReportSource(std::shared_ptr<const ReportLayout> report);
    const ReportLayout *report() const { return m_report.get(); }

    int currentPage() const { return m_page; } // 0-based
    int pageCount() const;
    void showPage(int page);

    ZoomMode zoomMode() const { return m_mode; }
    qreal zoomFactor() const { return m_factor; } // 1.0 = actual size
    void setZoom(ZoomMode mode, qreal factor = 1.0);
    void zoomIn();
    void zoomOut();

    // One copy on the queue of the settings' [Printing] Printer, else the
    // default destination, handed to the print system as the PDF Export PDF…
    // writes, drawn on the queue's paper, away from the screen (PrintTask):
    // the window stays usable, the status bar shows the pages drawn and
    // then names the queue and the job; a print that does not reach the
    // queue is said in a message. False when nothing was started: no report,
    // or a print is being prepared already (Print is inactive meanwhile).
    bool printReport();
    // Prints on a printer the caller set up; false with a message on failure.
    bool printTo(QPrinter &printer);
    // Writes the report as a PDF; false with a message on failure.
    bool exportPdf(const QString &fileName);
    // Asks for a file name, proposing suggestedPdfPath(), then exports and
    // remembers the folder (settings "[Export] PdfFolder").
    void exportPdfWithDialog();
    // pdfFolder() and the name of what the report holds.
    QString suggestedPdfPath() const;
    // The folder of the last export while it exists, else the documents
    // folder when there is one, else the home folder: never the folder the
    // program happened to start in.
    static QString pdfFolder();

    const QPixmap &pagePixmap() const { return m_pixmap; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void updateControls();
    qreal pixelsPerPoint() const;

    std::shared_ptr<const ReportLayout> m_report;
    int m_page = 0;
    ZoomMode m_mode = ZoomMode::FitWidth;
    qreal m_factor = 1.0;
    QPixmap m_pixmap;

    QToolButton *m_first;
    QToolButton *m_previous;
    QSpinBox *m_pageBox;
    QLabel *m_pageCount;
    QToolButton *m_next;
    QToolButton *m_last;
    QToolButton *m_zoomOut;
    QComboBox *m_zoom;
    QToolButton *m_zoomIn;
    QToolButton *m_print;
    QToolButton *m_export;
    QScrollArea *m_scroll;
    QLabel *m_pageLabel;
};
