/*
 * Installs a filter handler that drops two Qt warnings and passes every other message to the
 * handler installed before it.
 */
#include "session/QtNotes.h"

#include <QtGlobal>
#include <QString>

namespace {

QtMessageHandler previousHandler = nullptr;

void quietQtNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && isQuietQtNote(message))
        return;
    previousHandler(type, context, message);
}

} // namespace

bool isQuietQtNote(const QString &message)
{
    // The first note is matched at the very start; the second only after trimming, so indented
    // copies match too.
    return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR"))
        || message.trimmed().startsWith(QLatin1String("OpenType support missing"));
}

void keepQtNotesQuiet()
{
    // Called again, it stays one link in the chain.
    const QtMessageHandler before = qInstallMessageHandler(quietQtNotes);
    // On a second call, the handler returned is this one; saving it would make the handler call
    // itself, so the first saved handler is kept.
    if (before != quietQtNotes)
        previousHandler = before;
}
