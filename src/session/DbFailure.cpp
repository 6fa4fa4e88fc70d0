#include "session/DbFailure.h"

#include "session/Messages.h"
#include "db/DbError.h"

// The caller gives back any busy pointer it set before it calls this; a busy
// pointer of a run still going in another window stays, as that run's mark.
void showDbFailure(const QString &sentence, const DbError &error)
{
    QString text = sentence;
    if (!error.serverText().isEmpty())
        text += QStringLiteral("\n\n") + QStringLiteral("Server: ") + error.serverText();
    showMessage(text, MsgIcon::Critical);
}
