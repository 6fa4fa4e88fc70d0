/*
 * Reports a failed database step as one critical message, the sentence then any server text, after
 * popping every stacked override cursor in a GUI application.
 */
#include "app/DbFailure.h"

#include "app/Messages.h"
#include "db/DbError.h"

#include <QGuiApplication>

void showDbFailure(const QString &sentence, const DbError &error)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    QString text = sentence;
    if (!error.serverText().isEmpty())
        text += QStringLiteral("\n\n") + QStringLiteral("Server: ") + error.serverText();
    showMessage(text, MsgIcon::Critical);
}
