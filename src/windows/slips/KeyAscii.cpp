#include "windows/slips/KeyAscii.h"

#include <QKeyEvent>
#include <QKeySequence>

int keyAscii(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Escape: return 27;
    // Focus moves and deleting type no character, whatever text the
    // platform gives them.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete: return -1;
    default: break;
    }
    // Ctrl+V types the character 22, as in the system's boxes; Shift+Insert
    // pastes without typing one.
    if (event->matches(QKeySequence::Paste))
        return event->key() == Qt::Key_V ? 22 : -1;
    const QString text = event->text();
    if (text.isEmpty())
        return -1;
    return text.at(0).unicode();
}
