/*
 * Turns the events of a form, its MDI area and the main window into three callbacks. The watcher
 * filters the form's events and, at the first Show, looks for a QMdiSubWindow as the form's
 * parent. Inside an MDI area, the area's subWindowActivated signal decides activation; outside
 * one, the form's own activate and deactivate events do. setActive calls onActivate only on a
 * change from inactive to active. m_activating stops a callback from being re-entered through
 * activation changes it causes itself.
 */
#include "windows/slips/ActivationWatcher.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

ActivationWatcher::ActivationWatcher(QWidget *form, std::function<void()> onFirstShow,
                                     std::function<void()> onActivate, std::function<void()> onReturn)
    : QObject(form), m_form(form), m_onFirstShow(std::move(onFirstShow)), m_onActivate(std::move(onActivate)),
      m_onReturn(std::move(onReturn))
{
    form->installEventFilter(this);
}

bool ActivationWatcher::eventFilter(QObject *watched, QEvent *event)
{
    // The main window is only filtered when onReturn was given; see attachToArea.
    if (watched == m_mainWindow && event->type() == QEvent::WindowActivate) {
        if (m_subWindow && m_subWindow->mdiArea() && m_subWindow->mdiArea()->currentSubWindow() == m_subWindow
            && !m_activating && m_onReturn) {
            m_activating = true;
            m_onReturn();
            m_activating = false;
        }
        // Returns false so the main window still handles its own activation.
        return false;
    }
    if (watched != m_form)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // Later Show events, such as a restore, do nothing.
        if (!m_shown) {
            m_shown = true;
            attachToArea();
            if (m_onFirstShow)
                m_onFirstShow();
            // The area may already have made this child active before the connection existed, so
            // that case is checked here.
            if (m_subWindow && m_subWindow->mdiArea() && m_subWindow->mdiArea()->activeSubWindow() == m_subWindow)
                setActive(true);
        }
        break;
    case QEvent::WindowActivate:
        // Inside an MDI area these events are ignored; the area's signal rules instead.
        if (!m_subWindow)
            setActive(true);
        break;
    case QEvent::WindowDeactivate:
        // A message box shown while the window refreshes itself takes the
        // activation for a moment; coming back from it is no new activation.
        if (!m_subWindow && !m_activating)
            setActive(false);
        break;
    default: break;
    }
    return false;
}

void ActivationWatcher::attachToArea()
{
    // Only a direct QMdiSubWindow parent counts; any other parent leaves the form top-level.
    m_subWindow = qobject_cast<QMdiSubWindow *>(m_form->parentWidget());
    if (!m_subWindow || !m_subWindow->mdiArea())
        return;
    if (m_onReturn) {
        m_mainWindow = m_subWindow->mdiArea()->window();
        m_mainWindow->installEventFilter(this);
    }
    connect(m_subWindow->mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *w) {
        // The area forgets its active child while the whole main window is
        // inactive (a message box); that is no change of the active child.
        if (w)
            setActive(w == m_subWindow);
    });
}

void ActivationWatcher::setActive(bool active)
{
    const bool becameActive = active && !m_active;
    m_active = active;
    // m_active is recorded even when no callback follows, so a repeated setActive(true) calls
    // nothing.
    if (!becameActive || m_activating || !m_onActivate)
        return;
    m_activating = true;
    m_onActivate();
    m_activating = false;
}
