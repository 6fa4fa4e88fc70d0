#include "windows/preview/frmFlashSlip.h"

#include "windows/session/frmMain.h"
#include "windows/preview/ReportViewer.h"
#include "windows/WindowRoutines.h"
#include "reports/ReportLayout.h"

#include <QKeyEvent>

frmFlashSlip::frmFlashSlip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmFlashSlip"));
    setWindowTitle(QStringLiteral("Flash Slip"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_viewer = new ReportViewer(this);
    setFocusProxy(m_viewer);
    resize(900, 700);
    registerForm(this);
}

frmFlashSlip *frmFlashSlip::showReport(std::shared_ptr<const ReportLayout> report)
{
    auto *form = new frmFlashSlip;
    form->m_viewer->setReportSource(std::move(report));
    if (frmMain *main = frmMain::existing()) {
        main->showPreview(form);
    } else {
        form->showMaximized();
    }
    form->setFocus();
    return form;
}

void frmFlashSlip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmFlashSlip::Form_Resize()
{
    m_viewer->move(0, 0);
    m_viewer->resize(width(), height());
}

void frmFlashSlip::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Form_KeyPress(27);
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmFlashSlip::Form_KeyPress(int keyAscii)
{
    if (keyAscii == 27)
        close();
}
