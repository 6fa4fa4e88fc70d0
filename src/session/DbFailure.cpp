#include "session/DbFailure.h"

#include "session/Messages.h"
#include "db/DbError.h"

QString failureDetails(const DbError &error)
{
    QString text;
    if (!error.note().isEmpty())
        text += error.note() + u'\n';
    if (!error.serverText().isEmpty())
        text += QStringLiteral("Server: ") + error.serverText() + u'\n';
    return text;
}

QString failureDetails(const QString &detail, const std::optional<DbError> &lastFailure)
{
    if (detail.isEmpty())
        return {};
    if (lastFailure && lastFailure->serverText() == detail)
        return failureDetails(*lastFailure);
    return detail + u'\n';
}

// The caller gives back any busy pointer it set before it calls this; a busy
// pointer of a run still going in another window stays, as that run's mark.
void showDbFailure(const QString &sentence, const DbError &error)
{
    QString text = sentence;
    const QString details = failureDetails(error);
    if (!details.isEmpty())
        text += QStringLiteral("\n\n") + details.chopped(1);
    showMessage(text, MsgIcon::Critical);
}
