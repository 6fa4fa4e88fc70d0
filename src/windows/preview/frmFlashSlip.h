#pragma once

#include <QWidget>

#include <memory>

class ReportLayout;
class ReportViewer;

// The preview of one printed report, whatever the report: the viewer fills
// the window, Esc closes it. Every print opens its own.
class frmFlashSlip : public QWidget
{
    Q_OBJECT
public:
    explicit frmFlashSlip(QWidget *parent = nullptr);

    ReportViewer *CRViewer1() const { return m_viewer; }

    // Creates a window for the report and shows it maximized: a child of the
    // main window when there is one, else on its own.
    static frmFlashSlip *showReport(std::shared_ptr<const ReportLayout> report);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void Form_Resize();
    void Form_KeyPress(int keyAscii);

    ReportViewer *m_viewer;
};
