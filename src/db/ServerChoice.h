#pragma once

#include "db/ServerAddress.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Which server a connection uses: the connection text's own, then the
// alternates, tried in order from the one last used (after a failure the
// same server first, so a session there can be found and ended), each with
// a share of the connect bound, and all of them together never more.
class ServerChoice
{
public:
    // What one server gave: an empty reason when it is in use, else why
    // not, in words that follow its address ("cannot be reached", "is not
    // ready (Joining)", "offers no encryption").
    struct Tried
    {
        enum class Kind {
            Unreachable, // no connection was made
            RanOut,      // a bound ran out
            Refused,     // the server refused the login or the session
            Insecure,    // ... refused for the encryption asked for (never used plain)
            Failed       // the connection broke or a statement failed on the way
        };
        QString reason;
        Kind kind = Kind::Unreachable;
    };
    using TryOne = std::function<Tried(int index, int seconds)>;

    void setServers(const QList<ServerEndpoint> &servers);
    const QList<ServerEndpoint> &servers() const { return m_servers; }
    int current() const { return m_current; }
    // The server the next connect tries first.
    void setCurrent(int index) { m_current = index; }

    // Tries the servers; true when one is in use (current() says which).
    // What to say about it afterwards is in passedOver() and failure().
    bool connect(int connectSeconds, const TryOne &tryOne);

    // "a cannot be reached; b offers no encryption": every server passed
    // over on the way to the one in use, each with its reason; empty when
    // the first one tried answered.
    const QString &passedOver() const { return m_passedOver; }
    // Why no server could be used, in one sentence.
    const QString &failure() const { return m_failure; }
    // The last try ran out of a bound.
    bool ranOut() const { return m_ranOut; }
    // A server was refused for the encryption asked for.
    bool insecure() const { return m_insecure; }

private:
    QList<ServerEndpoint> m_servers;
    int m_current = 0;
    QString m_passedOver;
    QString m_failure;
    bool m_ranOut = false;
    bool m_insecure = false;
};
