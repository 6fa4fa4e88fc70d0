/*
 * Registers a callback with DbConnection that shows a wait text, or hides it when the text is
 * empty. When the main window is visible the text goes to its status bar; otherwise it goes on one
 * label, kept across calls, in the window in front. The label is made once per window under an
 * object name that waitNoticeText looks for. It is added as the last row of a vertical box or grid
 * layout, and otherwise laid by hand over the window's bottom edge.
 */
#include "windows/WaitNotice.h"

#include "db/DbConnection.h"
#include "windows/session/frmMain.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>

#include <algorithm>

namespace {

const QString kNoticeName = QStringLiteral("DbWaitNotice");

QWidget *windowInFront()
{
    // Looks first for a modal window, then the active one, then the first visible top-level widget
    // that is not a label.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<QLabel *>(w))
            return w;
    return nullptr;
}

void showNotice(const QString &text)
{
    // QPointer turns null when the label's window deletes it, so the next call makes a new one.
    static QPointer<QLabel> line;
    frmMain *main = frmMain::existing();
    if (main && main->isVisible()) {
        // An empty text clears the status bar too, so a finished wait leaves no message there.
        if (text.isEmpty())
            main->statusBar()->clearMessage();
        else
            main->statusBar()->showMessage(text);
    }
    if (text.isEmpty()) {
        if (line)
            line->hide();
        return;
    }
    // With the main window showing, the status bar alone is enough and no label is made.
    if (main && main->isVisible())
        return;
    QWidget *window = windowInFront();
    if (!window)
        return;
    // A different front window gets a new label; deleting a null pointer does nothing.
    if (!line || line->window() != window) {
        delete line;
        line = new QLabel(window);
        line->setObjectName(kNoticeName);
        line->setAutoFillBackground(true);
        line->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        line->setMargin(2);
        // Below the window's own controls, so it never covers a button: the
        // window makes room for it (and gives the room back afterwards), and
        // a long text wraps rather than widening the window.
        auto *column = qobject_cast<QBoxLayout *>(window->layout());
        auto *grid = qobject_cast<QGridLayout *>(window->layout());
        if ((column && column->direction() == QBoxLayout::TopToBottom) || grid) {
            line->setWordWrap(true);
            line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            if (grid)
                grid->addWidget(line, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
            else
                column->addWidget(line);
        }
    }
    line->setText(text);
    // With no layout, or one it could not join, the label is set across the bottom edge and raised
    // over the window's own widgets.
    if (!window->layout() || window->layout()->indexOf(line) < 0) {
        line->adjustSize();
        line->setGeometry(0, window->height() - line->height(), window->width(), line->height());
        line->raise();
    }
    line->show();
}

} // namespace

void installWaitNotice()
{
    DbConnection::setWaitObserver(showNotice);
}

QString waitNoticeText(QWidget *window)
{
    // For the main window the notice is its status bar message; for another window it is the named
    // label, and only while it is visible.
    if (auto *main = qobject_cast<frmMain *>(window))
        return main->statusBar()->currentMessage();
    const auto *line = window->findChild<QLabel *>(kNoticeName);
    return line && line->isVisible() ? line->text() : QString();
}
