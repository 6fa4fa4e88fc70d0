/*
 * Keeps one program-wide list of guarded pointers to the registered windows, drops the destroyed
 * ones before each use, and answers name lookups from it. It also keeps one cut-to-fit note label
 * in a main window's status bar. A plain note clears itself after a minute unless replaced, and a
 * set note carries a unit and product key that dropStaleStatusNote compares with the session's.
 * CenterForm moves an MDI child within its area's viewport.
 */
#include "windows/WindowRoutines.h"

#include "session/Session.h"
#include "windows/ElidedLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <algorithm>

namespace {
QList<QPointer<QWidget>> &forms()
{
    // Made on first use; appending keeps the order in which windows were loaded.
    static QList<QPointer<QWidget>> list;
    return list;
}

void prune()
{
    // A QPointer reads null once its widget is destroyed, so this drops closed windows.
    forms().removeIf([](const QPointer<QWidget> &p) { return p.isNull(); });
}
} // namespace

void registerForm(QWidget *form)
{
    prune();
    // A second registration of the same window is ignored and the window keeps its first place.
    if (forms().contains(form))
        return;
    forms().append(form);
    // Every destroyed registered window prunes the list again.
    QObject::connect(form, &QObject::destroyed, [] { prune(); });
}

int loadedFormCount()
{
    prune();
    return int(forms().size());
}

bool IsFormLoaded(const QString &name)
{
    prune();
    // Both names are upper-cased, so "frmslip" finds "frmSlip".
    const QString wanted = name.toUpper();
    for (const QPointer<QWidget> &f : forms()) {
        const QString n = f->objectName().toUpper();
        // The main window is skipped whatever name is asked.
        if (n == QLatin1String("FRMMAIN"))
            continue;
        if (n == wanted)
            return true;
    }
    return false;
}

ElidedLabel *statusNoteLabel(QMainWindow *main)
{
    QStatusBar *bar = main->statusBar();
    // Looked up by object name, so every call on one window shares a single label.
    auto *note = bar->findChild<ElidedLabel *>(QStringLiteral("StatusNote"));
    if (!note) {
        note = new ElidedLabel(bar);
        note->setObjectName(QStringLiteral("StatusNote"));
        note->setContentsMargins(6, 0, 6, 0);
        // Stretch 1 gives the note all the room the other panels leave.
        bar->addWidget(note, 1);
    }
    return note;
}

namespace {
const char *const kSetProperty = "noteSet";

QString setKey(const QString &unitCode, const QString &productCode)
{
    // The separator keeps the two codes apart: "AB" and "C" give a different key than "A" and
    // "BC".
    return unitCode + u'\x1f' + productCode;
}

ElidedLabel *noteLabel(QWidget *from, bool create)
{
    auto *main = from ? qobject_cast<QMainWindow *>(from->window()) : nullptr;
    if (!main)
        return nullptr;
    // Readers pass false, so asking about a window without a note does not make one.
    if (create)
        return statusNoteLabel(main);
    return main->statusBar()->findChild<ElidedLabel *>(QStringLiteral("StatusNote"));
}
} // namespace

void showSetNote(QWidget *from, const QString &text, const QString &unitCode, const QString &productCode)
{
    showStatusNote(from, text);
    // showStatusNote empties the key, so the key is set only after it.
    if (ElidedLabel *note = noteLabel(from, false))
        note->setProperty(kSetProperty, setKey(unitCode, productCode));
}

void dropStaleStatusNote(QWidget *from)
{
    ElidedLabel *note = noteLabel(from, false);
    if (!note)
        return;
    const QString set = note->property(kSetProperty).toString();
    // An empty key marks a plain note, which the session's changes never clear.
    if (!set.isEmpty() && set != setKey(session().UnitCode, session().ProductCode)) {
        note->clear();
        note->setProperty(kSetProperty, QString());
    }
}

void showStatusNote(QWidget *from, const QString &text)
{
    ElidedLabel *note = noteLabel(from, true);
    if (!note)
        return;
    note->setText(text);
    // A plain note drops any earlier set key, so dropStaleStatusNote leaves it alone.
    note->setProperty(kSetProperty, QString());
    // A later note replaces this one; only this one's own minute clears it.
    const QString shown = text;
    // With "A" shown at 0 s and "B" at 30 s, the first timer finds "B" at 60 s and keeps it, and
    // "B" clears at 90 s. Because the note is the context, the call is dropped if the label is
    // destroyed first.
    QTimer::singleShot(60000, note, [note, shown] {
        if (note->text() == shown)
            note->clear();
    });
}

QString statusNote(QWidget *from)
{
    const ElidedLabel *note = noteLabel(from, false);
    return note ? note->text() : QString();
}

void SelectAllText(QLineEdit *box)
{
    box->setSelection(0, int(box->text().size()));
}

void CenterForm(QWidget *window)
{
    QWidget *frame = window;
    // The frame that moves is the MDI subwindow holding the form, whether the form itself or its
    // parent.
    QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(window);
    if (!sub && window->parentWidget())
        sub = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    if (sub)
        frame = sub;
    QMdiArea *area = sub ? sub->mdiArea() : nullptr;
    // A window outside an MDI area is left where it is.
    if (!area)
        return;
    const QSize inner = area->viewport()->size();
    // In an 800 by 600 viewport a 300 by 200 frame goes to (250, 200); a 900-wide frame gives -50,
    // which becomes 0.
    const float left = float(inner.width() - frame->width()) / 2.0f;
    const float top = float(inner.height() - frame->height()) / 2.0f;
    // A window larger than the area stays reachable at the top left.
    frame->move(std::max(0, int(left)), std::max(0, int(top)));
}
