/*
 * Probes a server speaking the MySQL protocol for TLS before the driver connects: it opens its own
 * TCP connection, reads the greeting to see whether TLS is offered, sends the request to switch,
 * runs an OpenSSL handshake that accepts any certificate, then judges the certificate by the TLS
 * mode and the pinned fingerprints. One deadline, set from the caller's milliseconds, bounds every
 * step, and SIGPIPE is held back for the whole probe. Encrypted results can be kept per host, port
 * and settings until the certificate expires, and pinnedDriverKeywords() turns one into driver
 * keywords that pin the certificate seen.
 */
#include "db/TlsHandshake.h"

#include "db/OpenSslHandles.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The MySQL protocol's capability flags that matter here.
constexpr quint32 kClientProtocol41 = 0x00000200;
constexpr quint32 kClientSsl = 0x00000800;
constexpr quint32 kClientSecureConnection = 0x00008000;
// Collation id written into the character-set byte of the TLS request.
constexpr int kUtf8mb4GeneralCi = 45;


// OpenSSL writes with write(): a peer that has gone would raise SIGPIPE and
// end the program. Held back on this thread while it looks, and one raised
// meanwhile is taken away.
class SigPipeHeld
{
public:
    // Notes whether SIGPIPE was already pending before blocking it, so the destructor only takes
    // away one raised during the probe.
    SigPipeHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_pendingBefore = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    // sigtimedwait() with a zero timeout consumes the pending SIGPIPE without waiting; it must run
    // before the old mask is restored, or the signal would be delivered on unblocking.
    ~SigPipeHeld()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!m_pendingBefore && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{0, 0};
            sigtimedwait(&m_pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigPipeHeld(const SigPipeHeld &) = delete;
    SigPipeHeld &operator=(const SigPipeHeld &) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_pendingBefore = false;
};

// Owns the descriptor and closes it on destruction, so every early return from checkServerTls()
// closes the probe's connection.
class Socket
{
public:
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

TlsPeer outcome(TlsPeer::Outcome o, const QString &reason = {})
{
    TlsPeer p;
    p.outcome = o;
    p.reason = reason;
    return p;
}

// Waits until fd is ready for events, or the deadline: false when it ran
// out (or poll failed).
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    // Waits in slices of at most one second, recomputing the time left each pass, and a poll
    // interrupted by a signal is retried: with 2500 ms left it waits 1000, 1000, then 500.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

enum class Io { Done, Closed, RanOut, Failed };

// The socket is non-blocking, so it waits only on EAGAIN; recv() returning 0 means the peer closed
// before n bytes came, even after part of them.
Io readExactly(int fd, char *into, size_t n, Clock::time_point deadline)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, into + got, n - got, 0);
        if (r > 0) {
            got += size_t(r);
            continue;
        }
        if (r == 0)
            return Io::Closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Io::Failed;
        if (!waitFor(fd, POLLIN, deadline))
            return Io::RanOut;
    }
    return Io::Done;
}

// MSG_NOSIGNAL keeps send() itself from raising SIGPIPE; a zero return falls through to waiting
// for POLLOUT.
Io writeAll(int fd, const char *from, size_t n, Clock::time_point deadline)
{
    size_t sent = 0;
    while (sent < n) {
        const ssize_t r = ::send(fd, from + sent, n - sent, MSG_NOSIGNAL);
        if (r > 0) {
            sent += size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Io::Failed;
        if (!waitFor(fd, POLLOUT, deadline))
            return Io::RanOut;
    }
    return Io::Done;
}

// A TCP connection to the first of the host's addresses that takes one.
TlsPeer connectTcp(const QString &host, int port, Clock::time_point deadline, Socket &socket)
{
    // AF_UNSPEC lets getaddrinfo return IPv4 and IPv6 addresses, which are tried in its order;
    // Encrypted here only means connected.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (::getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0 || !found)
        return outcome(TlsPeer::Outcome::Unreachable);
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    for (addrinfo *a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // The request for TLS and the handshake's first message go one
        // after the other: held back for an acknowledgement, the second
        // would wait a round trip or the peer's delayed ACK.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            socket.fd = fd;
            return outcome(TlsPeer::Outcome::Encrypted);
        }
        // A non-blocking connect finishes later: writability marks the end and SO_ERROR tells
        // whether it worked. Running out of time returns at once, without the remaining addresses;
        // a refused address moves on to the next.
        if (errno == EINPROGRESS) {
            if (!waitFor(fd, POLLOUT, deadline)) {
                ::close(fd);
                return outcome(TlsPeer::Outcome::RanOut);
            }
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0) {
                socket.fd = fd;
                return outcome(TlsPeer::Outcome::Encrypted);
            }
        }
        ::close(fd);
    }
    return outcome(TlsPeer::Outcome::Unreachable);
}

// The server's greeting: whether it offers TLS. Outcome Encrypted stands
// for "offered" here.
TlsPeer readGreeting(int fd, Clock::time_point deadline)
{
    char header[4];
    Io io = readExactly(fd, header, 4, deadline);
    if (io == Io::Done) {
        // Three little-endian length bytes, then a sequence byte: header 4a 00 00 00 announces a
        // 74-byte payload.
        const size_t length = size_t(quint8(header[0])) | size_t(quint8(header[1])) << 8
                            | size_t(quint8(header[2])) << 16;
        if (length == 0 || length > 65536)
            return outcome(TlsPeer::Outcome::ServerError, QStringLiteral("does not speak the server's protocol"));
        QByteArray payload(qsizetype(length), '\0');
        io = readExactly(fd, payload.data(), length, deadline);
        if (io == Io::Done) {
            // An error instead of a greeting: its code (2), then its text.
            if (quint8(payload.at(0)) == 0xff)
                return outcome(TlsPeer::Outcome::ServerError,
                               QStringLiteral("refused the connection (%1)")
                                   .arg(QString::fromUtf8(payload.mid(3)).trimmed()));
            // Protocol 10: version, NUL, thread id (4), scramble (8),
            // filler (1), then the capability flags' lower two bytes.
            if (quint8(payload.at(0)) != 10)
                return outcome(TlsPeer::Outcome::ServerError, QStringLiteral("does not speak the server's protocol"));
            const qsizetype end = payload.indexOf('\0', 1);
            // Example: version "8.0.36" fills bytes 1–6 and its NUL is at 7, so the flags start at
            // 7+1+4+8+1 = 21 and bytes 21 and 22 must exist; kClientSsl lies in these lower two
            // bytes.
            const qsizetype flags = end + 1 + 4 + 8 + 1;
            if (end < 0 || flags + 2 > payload.size())
                return outcome(TlsPeer::Outcome::ServerError, QStringLiteral("does not speak the server's protocol"));
            const quint32 capabilities = quint8(payload.at(flags)) | quint32(quint8(payload.at(flags + 1))) << 8;
            return outcome((capabilities & kClientSsl) ? TlsPeer::Outcome::Encrypted : TlsPeer::Outcome::NoOffer);
        }
    }
    // A closed connection and a failed read both count as unreachable.
    if (io == Io::RanOut)
        return outcome(TlsPeer::Outcome::RanOut);
    return outcome(TlsPeer::Outcome::Unreachable);
}

// The 32-byte request to switch to TLS, as the first packet of the client.
Io askForTls(int fd, Clock::time_point deadline)
{
    // Four header bytes (length 32, sequence 1, the greeting having been 0), client flags from
    // byte 4, maximum packet from byte 8, collation at byte 12, then 23 zero bytes of filler: 36
    // in all.
    char packet[36] = {};
    packet[0] = 32;
    packet[3] = 1; // sequence number
    const quint32 flags = kClientProtocol41 | kClientSsl | kClientSecureConnection;
    for (int i = 0; i < 4; ++i)
        packet[4 + i] = char((flags >> (8 * i)) & 0xff);
    // 16 MiB, little-endian like every integer here.
    const quint32 maxPacket = 0x01000000;
    for (int i = 0; i < 4; ++i)
        packet[8 + i] = char((maxPacket >> (8 * i)) & 0xff);
    packet[12] = char(kUtf8mb4GeneralCi);
    return writeAll(fd, packet, sizeof packet, deadline);
}

QString openSslText(unsigned long code)
{
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    // "error:0A000126:SSL routines::unexpected eof while reading": the
    // reason, the part a reader can use.
    const QString all = QString::fromLatin1(text);
    // The text after the last colon is kept; text with no colon is returned whole.
    const qsizetype last = all.lastIndexOf(u':');
    return last >= 0 ? all.mid(last + 1) : all;
}

// Why a handshake failed, in words that follow the server's address.
QString handshakeFailure(int sslError, unsigned long code, bool clientCertificate)
{
    // Version failures are named first; certificate alerts are blamed on the workstation's
    // certificate only when one is configured, else they fall to the generic text: an
    // unknown-authority alert without a client certificate reads "could not set up an encrypted
    // connection (...)".
    const int reason = ERR_GET_REASON(code);
    const QString library = code ? openSslText(code) : QString();
    if (reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION || reason == SSL_R_UNSUPPORTED_PROTOCOL
        || reason == SSL_R_NO_PROTOCOLS_AVAILABLE || reason == SSL_R_VERSION_TOO_LOW)
        return QStringLiteral("offers only an outdated encryption protocol (older than TLS 1.2; %1)").arg(library);
    if (clientCertificate
        && (reason == SSL_R_TLSV1_ALERT_UNKNOWN_CA || reason == SSL_R_SSLV3_ALERT_BAD_CERTIFICATE
            || reason == SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN || reason == SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED
            || reason == SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED || reason == SSL_R_TLSV1_ALERT_ACCESS_DENIED
            || reason == SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE))
        return QStringLiteral("refused the workstation's certificate (%1)").arg(library);
    if (reason == SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED)
        return QStringLiteral("asks for a workstation's certificate (%1)").arg(library);
    if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN || reason == SSL_R_UNEXPECTED_EOF_WHILE_READING
        || reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG
        || reason == SSL_R_RECORD_LENGTH_MISMATCH)
        return QStringLiteral("broke off the connection while the encryption was being set up%1")
            .arg(library.isEmpty() ? QString() : QStringLiteral(" (") + library + u')');
    return QStringLiteral("could not set up an encrypted connection%1")
        .arg(library.isEmpty() ? QString() : QStringLiteral(" (") + library + u')');
}

// Why a certificate did not pass the checks the mode asks for.
QString certificateFailure(long result, bool ownAuthority)
{
    // With a configured authority file the failure names that authority; otherwise it names the
    // system's trust store and adds OpenSSL's text for the result.
    switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return QStringLiteral("has a certificate that has expired");
    case X509_V_ERR_CERT_NOT_YET_VALID: return QStringLiteral("has a certificate that is not yet valid");
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return QStringLiteral("has a certificate that names another host");
    case X509_V_ERR_INVALID_PURPOSE: return QStringLiteral("has a certificate that is not made for a server");
    default: break;
    }
    return ownAuthority ? QStringLiteral("has a certificate that is not signed by the configured authority")
                        : QStringLiteral("has a certificate that is not signed by an authority the system trusts (%1)")
                              .arg(QString::fromLatin1(X509_verify_cert_error_string(result)));
}

QString digest(X509 *certificate, const EVP_MD *kind)
{
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, kind, bytes, &length) != 1)
        return {};
    // Upper-case hex, 64 digits for SHA-256; empty when the digest cannot be made.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), int(length)).toHex().toUpper());
}

OpenSsl::Context contextFor(const TlsSettings &tls, QString *problem)
{
    OpenSsl::Context ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) {
        *problem = QStringLiteral("could not set up an encrypted connection (no TLS context)");
        return nullptr;
    }
    // Servers offering only older protocols fail the handshake here, and handshakeFailure() names
    // them outdated.
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // The handshake goes on whatever the certificate; its checks are read
    // afterwards, so that each failure is named.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    // Modes ordered at or above VerifyCa load trust: the configured authority file, or the
    // system's default paths when none is set.
    if (tls.mode >= TlsMode::VerifyCa) {
        const bool loaded = tls.ca.isEmpty()
                              ? SSL_CTX_set_default_verify_paths(ctx.get()) == 1
                              : SSL_CTX_load_verify_locations(ctx.get(), QFile::encodeName(tls.ca).constData(), nullptr)
                                    == 1;
        if (!loaded) {
            *problem = QStringLiteral("could not be checked: the authority's certificates cannot be read");
            return nullptr;
        }
    }
    // A client certificate is only set when both its file and its key are given.
    if (!tls.cert.isEmpty() && !tls.key.isEmpty()) {
        if (SSL_CTX_use_certificate_chain_file(ctx.get(), QFile::encodeName(tls.cert).constData()) != 1
            || SSL_CTX_use_PrivateKey_file(ctx.get(), QFile::encodeName(tls.key).constData(), SSL_FILETYPE_PEM) != 1) {
            *problem = QStringLiteral("could not be shown the workstation's certificate: it cannot be read");
            return nullptr;
        }
    }
    // Leftover errors from loading would otherwise be the ones ERR_peek_last_error() reports
    // later.
    ERR_clear_error();
    return ctx;
}

// What the certificate must name, for verify-identity: an address against
// the certificate's IP entries only, a name against its DNS entries.
bool expectIdentity(SSL *ssl, const QString &host)
{
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    // The subject's common name is never consulted, and a wildcard must be a whole label.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    QString bare = host;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    const QByteArray text = bare.toLatin1();
    unsigned char address[16];
    if (inet_pton(AF_INET, text.constData(), address) == 1 || inet_pton(AF_INET6, text.constData(), address) == 1)
        return X509_VERIFY_PARAM_set1_ip_asc(param, text.constData()) == 1;
    const QByteArray name = bare.toUtf8();
    return X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size())) == 1;
}

QString pinList(const QStringList &pins)
{
    QStringList shown;
    for (const QString &p : pins)
        shown << QStringLiteral("sha256:") + tlsFingerprintText(p);
    return shown.join(QStringLiteral(", "));
}

} // namespace

// listenMilliseconds, when above 0, waits after the handshake for a refusal the server sends once
// the client's side is done, such as an alert about the workstation's certificate; it never
// extends the overall deadline.
TlsPeer checkServerTls(const QString &host, int port, const TlsSettings &tls, int milliseconds, int listenMilliseconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    const SigPipeHeld quiet;
    Socket socket;
    // connectTcp() and readGreeting() report Encrypted to mean "go on"; anything else is the
    // probe's result.
    if (TlsPeer reached = connectTcp(host, port, deadline, socket); reached.outcome != TlsPeer::Outcome::Encrypted)
        return reached;
    if (TlsPeer greeted = readGreeting(socket.fd, deadline); greeted.outcome != TlsPeer::Outcome::Encrypted)
        return greeted;

    QString problem;
    const OpenSsl::Context ctx = contextFor(tls, &problem);
    if (!ctx)
        return outcome(TlsPeer::Outcome::Refused, problem);
    // The SSL object uses the descriptor without owning it; `socket` still closes it.
    const OpenSsl::Session ssl(SSL_new(ctx.get()));
    if (!ssl || SSL_set_fd(ssl.get(), socket.fd) != 1)
        return outcome(TlsPeer::Outcome::Refused, QStringLiteral("could not set up an encrypted connection"));
    // Set before the handshake so the verify result read afterwards includes the name check.
    if (tls.mode == TlsMode::VerifyIdentity && !expectIdentity(ssl.get(), host))
        return outcome(TlsPeer::Outcome::Refused, QStringLiteral("has a certificate that names another host"));
    // Makes a certificate not meant for servers show as X509_V_ERR_INVALID_PURPOSE in the verify
    // result.
    X509_VERIFY_PARAM_set_purpose(SSL_get0_param(ssl.get()), X509_PURPOSE_SSL_SERVER);

    // The request goes in plain text before SSL_connect(); a closed connection and a failed write
    // both read as broken off.
    switch (askForTls(socket.fd, deadline)) {
    case Io::Done: break;
    case Io::RanOut: return outcome(TlsPeer::Outcome::RanOut);
    default:
        return outcome(TlsPeer::Outcome::Refused,
                       QStringLiteral("broke off the connection while the encryption was being set up"));
    }
    // Clears the queue so ERR_peek_last_error() sees only this handshake's error.
    ERR_clear_error();
    // On the non-blocking socket SSL_connect() returns whenever it would block; each WANT_READ or
    // WANT_WRITE waits under the same deadline and tries again.
    for (;;) {
        const int r = SSL_connect(ssl.get());
        if (r == 1)
            break;
        const int error = SSL_get_error(ssl.get(), r);
        const bool wantsRead = error == SSL_ERROR_WANT_READ;
        if (wantsRead || error == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(socket.fd, wantsRead ? POLLIN : POLLOUT, deadline))
                return outcome(TlsPeer::Outcome::RanOut);
            continue;
        }
        const unsigned long code = ERR_peek_last_error();
        ERR_clear_error();
        return outcome(TlsPeer::Outcome::Refused, handshakeFailure(error, code, !tls.cert.isEmpty()));
    }

    TlsPeer peer = outcome(TlsPeer::Outcome::Encrypted);
    peer.protocol = QString::fromLatin1(SSL_get_version(ssl.get()));
    const OpenSsl::Certificate certificate(SSL_get1_peer_certificate(ssl.get()));
    if (!certificate)
        return outcome(TlsPeer::Outcome::Refused, QStringLiteral("showed no certificate"));
    if (listenMilliseconds > 0) {
        const Clock::time_point until = std::min(deadline, Clock::now() + std::chrono::milliseconds(listenMilliseconds));
        if (waitFor(socket.fd, POLLIN, until)) {
            char byte;
            ERR_clear_error();
            const int r = SSL_read(ssl.get(), &byte, 1);
            // WANT_READ means no application data and no error yet, which passes; a byte actually
            // read passes too.
            if (r <= 0) {
                const int error = SSL_get_error(ssl.get(), r);
                const unsigned long code = ERR_peek_last_error();
                ERR_clear_error();
                if (error != SSL_ERROR_WANT_READ)
                    return outcome(TlsPeer::Outcome::Refused, handshakeFailure(error, code, !tls.cert.isEmpty()));
            }
        }
    }
    // SHA-1 goes to the driver's keywords, SHA-256 to pins and facts.
    peer.sha1 = digest(certificate.get(), EVP_sha1());
    peer.sha256 = digest(certificate.get(), EVP_sha256());
    // The expiry in seconds since 1970, UTC; a date that cannot be read leaves 0, so knownPeer()
    // never returns this peer.
    if (tm end{}; ASN1_TIME_to_tm(X509_get0_notAfter(certificate.get()), &end) == 1)
        peer.validUntil = qint64(timegm(&end));
    // Close this look politely; the driver makes the session itself.
    SSL_shutdown(ssl.get());

    // With SSL_VERIFY_NONE the handshake went on regardless, but OpenSSL still recorded the
    // outcome of the chain, name and purpose checks, read here.
    if (tls.mode >= TlsMode::VerifyCa) {
        if (const long result = SSL_get_verify_result(ssl.get()); result != X509_V_OK)
            return outcome(TlsPeer::Outcome::Refused, certificateFailure(result, !tls.ca.isEmpty()));
    }
    // Pins are compared as exact strings against the upper-case hex SHA-256; a single pin is
    // called "the one expected".
    if (!tls.pins.isEmpty() && !tls.pins.contains(peer.sha256))
        return outcome(TlsPeer::Outcome::Refused,
                       QStringLiteral("has a certificate with the fingerprint sha256:%1, not %2 (%3)")
                           .arg(tlsFingerprintText(peer.sha256),
                                tls.pins.size() == 1 ? QStringLiteral("the one expected")
                                                     : QStringLiteral("one of those expected"),
                                pinList(tls.pins)));
    return peer;
}

namespace {

QString peerKey(const QString &host, int port, const TlsSettings &tls)
{
    // Every setting is part of the key, joined by newlines, so any change of mode, files or pins
    // looks up a separate entry.
    return QStringList{host, QString::number(port), QString::number(int(tls.mode)), tls.ca, tls.cert, tls.key,
                       tls.pins.join(u',')}
        .join(u'\n');
}

// Guards the map behind peers() in knownPeer(), keepPeer() and forgetPeer().
QMutex peersLock;
QHash<QString, TlsPeer> &peers()
{
    static QHash<QString, TlsPeer> known;
    return known;
}

} // namespace

std::optional<TlsPeer> knownPeer(const QString &host, int port, const TlsSettings &tls)
{
    QMutexLocker lock(&peersLock);
    const auto found = peers().constFind(peerKey(host, port, tls));
    // An expired entry is reported as unknown but stays in the map until replaced or forgotten.
    if (found == peers().constEnd() || found->validUntil <= QDateTime::currentSecsSinceEpoch())
        return std::nullopt;
    return *found;
}

void keepPeer(const QString &host, int port, const TlsSettings &tls, const TlsPeer &peer)
{
    // Only encrypted results are kept; a later one for the same key replaces the earlier.
    if (peer.outcome != TlsPeer::Outcome::Encrypted)
        return;
    QMutexLocker lock(&peersLock);
    peers().insert(peerKey(host, port, tls), peer);
}

void forgetPeer(const QString &host, int port, const TlsSettings &tls)
{
    QMutexLocker lock(&peersLock);
    peers().remove(peerKey(host, port, tls));
}

QString pinnedDriverKeywords(const TlsPeer &peer, const TlsSettings &tls)
{
    // Nothing without an encrypted result and its SHA-1, so the driver is never told to force TLS
    // without a fingerprint to hold it to.
    if (peer.outcome != TlsPeer::Outcome::Encrypted || peer.sha1.isEmpty())
        return {};
    QStringList k{QStringLiteral("FORCETLS=1"), QStringLiteral("TLSPEERFP=") + peer.sha1};
    if (!tls.cert.isEmpty())
        k << QStringLiteral("SSLCERT=") + tls.cert;
    if (!tls.key.isEmpty())
        k << QStringLiteral("SSLKEY=") + tls.key;
    return k.join(u';');
}
