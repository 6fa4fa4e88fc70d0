#pragma once

#include "session/Session.h"
#include "windows/slips/SlipWindow.h"
#include "windows/slips/frmListView.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>
#include <QTest>

#include <functional>

// A main window of the tests' own with an MDI area, standing in for the
// program's main window.
class MdiHost
{
public:
    MdiHost()
    {
        main.resize(1100, 750);
        main.setCentralWidget(area = new QMdiArea);
        main.show();
        main.activateWindow();
        (void)QTest::qWaitForWindowActive(&main);
    }

    template<class W> W *open()
    {
        auto *w = new W;
        QMdiSubWindow *sub = area->addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        area->setActiveSubWindow(sub);
        return w;
    }

    // The window comes to the front again, as after the clerk worked in
    // `other` for a while.
    void activateAgain(QWidget *w, QWidget *other)
    {
        area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(other->parentWidget()));
        area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
    }

    QMainWindow main;
    QMdiArea *area = nullptr;
};

inline void loginAs(const QString &unit, const QString &product, bool userType = false)
{
    Session &s = session();
    s.UserName = QStringLiteral("clerk");
    s.UserId = QStringLiteral("2");
    s.UserType = userType;
    s.UnitCode = unit;
    s.UnitName = unit;
    s.ProductCode = product;
    lookupResult().clear();
}

// A run from a slip window: its bundle inputs filled, Generate Slip pressed,
// and its end waited for; false when it did not end.
inline bool generateIn(SlipWindow *w, const QString &maxCopies = QStringLiteral("10"),
                       const QString &margin = QStringLiteral("2"))
{
    w->findChild<QLineEdit *>(QStringLiteral("TxMaxCopies"))->setText(maxCopies);
    w->findChild<QLineEdit *>(QStringLiteral("TxMargin"))->setText(margin);
    QSignalSpy done(&w->runner(), &SlipRunner::finished);
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("CmGenerateSlip")), Qt::LeftButton);
    return done.wait(60000);
}

// What a lookup list showed: its caption and the data rows, column 1 to 4.
struct ShownList
{
    int shows = 0;
    QString caption;
    QList<QStringList> rows;
};

// Drives the next lookup lists: records what they show, then runs the
// given keys on them (the keys must close the list).
inline void driveLists(ShownList *shown, std::function<void(frmListView &)> keys)
{
    frmListView::setShownHook([shown, keys](frmListView &form) {
        if (shown) {
            ++shown->shows;
            shown->caption = form.windowTitle();
            shown->rows.clear();
            auto *grid = form.findChild<QTableWidget *>(QStringLiteral("GrHelp"));
            for (int r = 0; r < grid->rowCount(); ++r) {
                auto text = [&](int c) { return grid->item(r, c) ? grid->item(r, c)->text() : QString(); };
                if (text(1).isEmpty() && text(2).isEmpty())
                    break;
                shown->rows << QStringList{text(1), text(2), text(3), text(4)};
            }
        }
        form.activateWindow();
        (void)QTest::qWaitForWindowActive(&form);
        keys(form);
        if (form.isVisible())
            form.reject();
    });
}

// Clicks the button beside a lookup box and escapes the list it opens.
struct LookupClick
{
    bool namesF1 = false; // its tooltip names the key it stands for
    int lists = 0;        // lists shown
};
inline LookupClick clickLookupButton(QWidget *window, const char *button)
{
    ShownList shown;
    driveLists(&shown, [](frmListView &f) {
        QTest::keyClick(f.findChild<QLineEdit *>(QStringLiteral("TxtSearch")), Qt::Key_Escape);
    });
    auto *b = window->findChild<QToolButton *>(QLatin1String(button));
    if (!b)
        return {};
    QTest::mouseClick(b, Qt::LeftButton);
    return {b->toolTip().contains(QLatin1String("F1")), shown.shows};
}
