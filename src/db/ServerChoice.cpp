/*
 * Tries each server once, starting from m_current and wrapping around, and splits what is left of
 * the connect bound among the tries not yet made. The first try that gives an empty reason becomes
 * current; otherwise the reasons are joined into the failure text.
 */
#include "db/ServerChoice.h"

#include <QElapsedTimer>

#include <algorithm>

void ServerChoice::setServers(const QList<ServerEndpoint> &servers)
{
    m_servers = servers;
    m_current = 0;
}

bool ServerChoice::connect(int connectSeconds, const TryOne &tryOne)
{
    m_passedOver.clear();
    m_failure.clear();
    m_ranOut = false;
    m_insecure = false;
    QElapsedTimer total;
    total.start();
    const int n = int(m_servers.size());
    const int first = m_current;
    QStringList reasons;
    Tried last;
    for (int k = 0; k < n; ++k) {
        // Whole seconds left, rounded down.
        const int left = int((connectSeconds * 1000 - total.elapsed()) / 1000);
        if (k > 0 && left < 1)
            break;
        // With 10 s and 3 servers, the first try gets 10/3 = 3 s. The last try gets everything
        // left, and every try gets at least 1 s.
        const int share = k == n - 1 ? std::max(1, left) : std::max(1, left / (n - k));
        const int index = (first + k) % n;
        last = tryOne(index, share);
        // This stays set once any try is refused for encryption, even if a later one succeeds.
        m_insecure = m_insecure || last.kind == Tried::Kind::Insecure;
        if (last.reason.isEmpty()) {
            m_current = index;
            m_passedOver = reasons.join(QStringLiteral("; "));
            return true;
        }
        reasons << m_servers.at(index).text() + u' ' + last.reason;
    }
    // Only the last try decides this.
    m_ranOut = last.kind == Tried::Kind::RanOut;
    if (n == 1) {
        // One server: "the server", in the program's words where they say
        // more than the driver's text.
        m_failure = QStringLiteral("The server ") + last.reason + u'.';
    } else {
        m_failure = QStringLiteral("No server could be used: ") + reasons.join(QStringLiteral("; ")) + u'.';
    }
    return false;
}
