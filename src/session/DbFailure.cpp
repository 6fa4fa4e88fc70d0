#include "session/DbFailure.h"

#include "session/Messages.h"
#include "db/DbError.h"

#include <QStringList>

namespace {

// The server's own text after "Server: "; but where the connection failed
// or broke, the text is the driver's and says nothing from the server, and
// "Server:" is the line that names the server in use: it is said as the
// driver's.
QString textLine(const DbError &error)
{
    if (error.serverText().isEmpty())
        return {};
    const bool driversOwn = error.connectionLost() || error.kind() == DbError::Kind::ConnectFailed
                         || error.kind() == DbError::Kind::Insecure;
    return driversOwn ? QStringLiteral("The driver said: ") + error.serverWords()
                      : QStringLiteral("Server: ") + error.serverText();
}

// The program's note, then the server's (or the driver's) text, a line
// each; empty when there is neither.
QString details(const DbError &error)
{
    QStringList lines;
    if (!error.note().isEmpty())
        lines << error.note();
    if (const QString text = textLine(error); !text.isEmpty())
        lines << text;
    return lines.join(u'\n');
}

} // namespace

QString failureDetails(const DbError &error)
{
    const QString lines = details(error);
    return lines.isEmpty() ? lines : lines + u'\n';
}

namespace {
// The connection's last failure, where it is the one a detail came from.
const DbError *failureOf(const QString &detail, const std::optional<DbError> &lastFailure)
{
    return lastFailure && !detail.isEmpty() && lastFailure->serverText() == detail ? &*lastFailure : nullptr;
}
} // namespace

QString failureDetails(const QString &detail, const std::optional<DbError> &lastFailure)
{
    if (const DbError *failure = failureOf(detail, lastFailure))
        return failureDetails(*failure);
    return detail.isEmpty() ? detail : detail + u'\n';
}

bool serverUnreachable(const DbError &error)
{
    switch (error.kind()) {
    case DbError::Kind::ConnectFailed:
    case DbError::Kind::ConnectionLost:
    case DbError::Kind::TimedOut: return error.connectionLost();
    default: return false;
    }
}

QString failureText(const QString &sentence, const DbError &error)
{
    if (serverUnreachable(error)) {
        // The note says how the server was not reached; without one the
        // program still says so first.
        QString text = error.note().isEmpty() ? QStringLiteral("The server could not be reached.") : error.note();
        text += u'\n' + sentence;
        if (const QString driver = textLine(error); !driver.isEmpty())
            text += QStringLiteral("\n\n") + driver;
        return text;
    }
    const QString below = details(error);
    return below.isEmpty() ? sentence : sentence + QStringLiteral("\n\n") + below;
}

QString failureText(const QString &sentence, const QString &detail, const std::optional<DbError> &lastFailure)
{
    if (const DbError *failure = failureOf(detail, lastFailure))
        return failureText(sentence, *failure);
    return detail.isEmpty() ? sentence : sentence + QStringLiteral("\n\n") + detail;
}

// The caller gives back any busy pointer it set before it calls this; a busy
// pointer of a run still going in another window stays, as that run's mark.
void showDbFailure(const QString &sentence, const DbError &error, const QString &caption)
{
    showMessage(failureText(sentence, error), MsgIcon::Critical, caption);
}
