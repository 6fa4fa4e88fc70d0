#pragma once

#include <QString>

// The private test server as a fault: frozen (SIGSTOP, as a machine that
// stops answering while its sockets stay open) or stopped and started again
// with the same data.
namespace ServerControl {

void pause();
void resume();
// Stops the server cleanly and starts it again on the same data; both wait
// until it is down or answers again. Return false when that failed.
bool stop();
// Kills the server at once (SIGKILL, as a power cut or an out-of-memory
// kill would) and waits until it is gone; start() brings it back.
bool crash();
bool start(bool tls = true); // false: the server offers no TLS at all

// The certificate the server presents to clients from now on, one of those
// scripts/tls-certs.sh made ("server", "expired", "foreign", "othername").
bool presentCertificate(const QString &name);
// A file of those certificates ("ca", "client", ...), with ".pem".
QString authorityFile(const QString &name);

// Frozen while it lives.
class Paused
{
public:
    Paused() { pause(); }
    ~Paused() { resume(); }
    Paused(const Paused &) = delete;
    Paused &operator=(const Paused &) = delete;
};

} // namespace ServerControl
