#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QMdiSubWindow;
class QWidget;

// Calls back each time a window becomes the active window: the active child
// window when it sits in the main window's MDI area, the active top-level
// window otherwise. The first showing also calls onFirstShow (where a
// child window centres itself, once it knows its MDI area). onReturn is
// called when the main window becomes active again while this child is its
// active one (coming back from another top-level window such as the product
// list).
class ActivationWatcher : public QObject
{
    Q_OBJECT
public:
    ActivationWatcher(QWidget *form, std::function<void()> onFirstShow, std::function<void()> onActivate,
                      std::function<void()> onReturn = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attachToArea();
    void setActive(bool active);

    QWidget *m_form;
    std::function<void()> m_onFirstShow;
    std::function<void()> m_onActivate;
    std::function<void()> m_onReturn;
    QPointer<QWidget> m_mainWindow;
    QPointer<QMdiSubWindow> m_subWindow;
    bool m_shown = false;
    bool m_active = false;
    bool m_activating = false;
};
