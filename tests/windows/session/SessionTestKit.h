#pragma once

// Small helpers shared by the session window tests.

#include "session/Session.h"
#include "windows/session/frmMain.h"
#include "windows/session/frmProductList.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <functional>

namespace SessionTestKit {

// Lets queued calls and deferred deletions happen, as the event loop would.
inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

inline void setSession(const QString &userName, const QString &userId, bool userType, const QString &unitCode,
                       const QString &unitName, const QString &groupCode = QStringLiteral("G01"))
{
    Session &s = session();
    s = Session{};
    s.UserName = userName;
    s.UserId = userId;
    s.UserType = userType;
    s.UserGroupCode = groupCode;
    s.UnitCode = unitCode;
    s.UnitName = unitName;
}

// Closes every window the session windows may have left open.
inline void closeAllForms()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!w->parentWidget())
            w->deleteLater();
    settle();
}

// Whether an action asks the program to end. Runs the event loop around it;
// the loop is ended afterwards either way.
struct QuitSpy : QObject
{
    bool quitRequested = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Quit)
            quitRequested = true;
        return false;
    }
};

inline bool asksProgramToEnd(const std::function<void()> &action)
{
    QuitSpy spy;
    qApp->installEventFilter(&spy);
    QTimer::singleShot(0, qApp, [&] {
        action();
        QCoreApplication::exit(42);
    });
    QCoreApplication::exec();
    qApp->removeEventFilter(&spy);
    return spy.quitRequested;
}

} // namespace SessionTestKit
