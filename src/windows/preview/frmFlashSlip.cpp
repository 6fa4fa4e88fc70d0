/*
 * A preview window holding one ReportViewer that fills it; the window is deleted once closed and
 * closes on Esc. showReport creates it, gives the viewer the report, and shows it through the main
 * window when there is one, else maximized on its own. focusNextPrevChild keeps Tab among the
 * window's own controls.
 */
#include "windows/preview/frmFlashSlip.h"

#include "windows/session/frmMain.h"
#include "windows/preview/ReportViewer.h"
#include "windows/WindowRoutines.h"
#include "reports/ReportLayout.h"

#include <QApplication>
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

bool frmFlashSlip::focusNextPrevChild(bool next)
{
    // Tab goes round the preview's own controls, inside the main window (whose
    // child window would keep it where it is) as on its own.
    QList<QWidget *> stops;
    // Collects, in focus-chain order, the enabled, visible, Tab-reachable widgets inside this
    // window, each replaced by the end of its focus-proxy chain and listed once.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !w->isEnabled() || !w->isVisibleTo(this) || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        QWidget *stop = w;
        while (stop->focusProxy())
            stop = stop->focusProxy();
        if (!stops.contains(stop))
            stops.append(stop);
    }
    if (stops.isEmpty())
        return false;
    QWidget *now = QApplication::focusWidget();
    qsizetype at = -1;
    // The stop that is or contains the focus widget; with none found, Tab starts at the first stop
    // and Shift+Tab at the last.
    for (qsizetype i = 0; i < stops.size(); ++i)
        if (now && (stops[i] == now || stops[i]->isAncestorOf(now)))
            at = i;
    // Going back adds size − 1 to wrap round: with 5 stops, back from stop 0 gives (0 + 4) % 5 =
    // 4.
    const qsizetype to = at < 0 ? (next ? 0 : stops.size() - 1) : (at + (next ? 1 : stops.size() - 1)) % stops.size();
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void frmFlashSlip::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Esc reaches Form_KeyPress as 27, the code it closes on; the close deletes the window.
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
