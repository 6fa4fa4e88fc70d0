/*
 * Shows a failed database step as a critical message, adding the server's text when there is one.
 */
#include "ui/DbFailure.h"

#include "app/Messages.h"
#include "db/DbError.h"

void showDbFailure(const QString &sentence, const DbError &error)
{
    QString text = sentence;
    if (!error.serverText().isEmpty())
        text += QStringLiteral("\n\n") + error.serverText();
    showMessage(text, MsgIcon::Critical);
}
