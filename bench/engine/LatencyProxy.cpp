// A loopback TCP proxy that delays every chunk by a fixed time in each
// direction, to measure how a run behaves when the server is a LAN or WAN
// away. Order is kept; chunks in flight overlap, as on a real link: each is
// held for the delay from the moment it arrived, never behind the one before
// it, so the proxy adds latency and takes no bandwidth away.
// With --turns FILE it appends, as each connection closes, the round trips
// it carried: how often the client spoke again after the server had spoken,
// that is how often it waited for an answer (the greeting and login too).
// With --log FILE it appends a line for each chunk the client sends: the
// connection, * where it starts a round trip (+ where it goes on), and what it sent (a statement's text, a prepared statement's
// execute, the login), so a run's round trips can be told apart by phase.
//
//   orvanta-latency-proxy --listen PORT --target PORT [--delay-ms N] [--turns FILE] [--log FILE]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk
{
    Clock::time_point due;
    std::vector<char> data; // empty: the sender closed its side
};

class Pipe
{
public:
    void push(Chunk c)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_chunks.push_back(std::move(c));
        }
        m_ready.notify_one();
    }
    Chunk pop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_chunks.empty(); });
        Chunk c = std::move(m_chunks.front());
        m_chunks.pop_front();
        return c;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Chunk> m_chunks;
};

// Who spoke last on one connection, and how often the client spoke after
// the server.
struct Turns
{
    std::mutex mutex;
    bool serverSpokeLast = true;
    long count = 0;
    int connection = 0;
    FILE *log = nullptr;

    void spoke(bool client, const char *data, std::size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (client && serverSpokeLast)
            ++count;
        if (client && log)
            logTurn(data, size, serverSpokeLast);
        serverSpokeLast = !client;
    }

    // What the client sent: each packet's command and, for a statement,
    // the start of its text (a statement's close goes out with the next one).
    void logTurn(const char *data, std::size_t size, bool newTurn)
    {
        std::string what;
        std::size_t at = 0;
        while (at + 4 < size) {
            const std::size_t length = std::size_t(std::uint8_t(data[at])) | std::size_t(std::uint8_t(data[at + 1])) << 8
                                     | std::size_t(std::uint8_t(data[at + 2])) << 16;
            const char *packet = data + at + 4;
            const std::size_t inChunk = std::min(length, size - at - 4);
            if (!what.empty())
                what += " + ";
            if (data[at + 3] != 0) {
                what += "login";
            } else if (inChunk > 0) {
                const std::string text(packet + 1, std::min<std::size_t>(inChunk - 1, 100));
                switch (std::uint8_t(packet[0])) {
                case 0x03: what += "query " + text; break;
                case 0x16: what += "prepare " + text; break;
                case 0x17: what += "execute"; break;
                case 0x19: what += "close"; break;
                case 0x0e: what += "ping"; break;
                case 0x01: what += "quit"; break;
                default: what += "command " + std::to_string(std::uint8_t(packet[0]));
                }
            }
            at += 4 + length;
        }
        for (char &c : what)
            if (c == '\n' || c == '\r')
                c = ' ';
        std::fprintf(log, "%d %s %s\n", connection, newTurn ? "*" : "+", what.c_str());
        std::fflush(log);
    }
};

void setNoDelay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// from -> (delay) -> to
void forward(int from, int to, std::chrono::microseconds delay, Turns &turns, bool fromClient)
{
    auto pipe = std::make_shared<Pipe>();
    std::thread writer([pipe, to] {
        for (;;) {
            Chunk c = pipe->pop();
            std::this_thread::sleep_until(c.due);
            if (c.data.empty()) {
                shutdown(to, SHUT_WR);
                return;
            }
            std::size_t sent = 0;
            while (sent < c.data.size()) {
                const ssize_t n = send(to, c.data.data() + sent, c.data.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    // The other side is gone: drain until the reader ends.
                    for (;;)
                        if (pipe->pop().data.empty())
                            return;
                }
                sent += std::size_t(n);
            }
        }
    });
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = recv(from, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            pipe->push({Clock::now() + delay, {}});
            break;
        }
        turns.spoke(fromClient, buffer.data(), std::size_t(n));
        pipe->push({Clock::now() + delay, std::vector<char>(buffer.begin(), buffer.begin() + n)});
    }
    writer.join();
}

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    setNoDelay(fd);
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    int listenPort = 0, targetPort = 0;
    double delayMs = 1.0;
    std::string turnsFile, logFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--turns")
            turnsFile = argv[i + 1];
        else if (a == "--log")
            logFile = argv[i + 1];
        else if (a == "--listen")
            listenPort = std::atoi(argv[i + 1]);
        else if (a == "--target")
            targetPort = std::atoi(argv[i + 1]);
        else if (a == "--delay-ms")
            delayMs = std::atof(argv[i + 1]);
    }
    if (listenPort <= 0 || targetPort <= 0) {
        std::fprintf(stderr,
                     "usage: orvanta-latency-proxy --listen PORT --target PORT [--delay-ms N] [--turns FILE] [--log FILE]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const auto delay = std::chrono::microseconds(static_cast<long long>(delayMs * 1000.0));

    const int server = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(listenPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(server, 64) != 0) {
        std::perror("orvanta-latency-proxy");
        return 1;
    }
    FILE *log = logFile.empty() ? nullptr : std::fopen(logFile.c_str(), "a");
    int connections = 0;
    std::fprintf(stderr, "proxy 127.0.0.1:%d -> 127.0.0.1:%d, %.3g ms each way\n", listenPort, targetPort, delayMs);
    for (;;) {
        const int client = accept(server, nullptr, nullptr);
        if (client < 0)
            continue;
        setNoDelay(client);
        const int number = ++connections;
        std::thread([client, targetPort, delay, turnsFile, log, number] {
            const int upstream = connectTo(targetPort);
            if (upstream < 0) {
                close(client);
                return;
            }
            Turns turns;
            turns.connection = number;
            turns.log = log;
            std::thread back(forward, upstream, client, delay, std::ref(turns), false);
            forward(client, upstream, delay, turns, true);
            back.join();
            close(upstream);
            close(client);
            if (!turnsFile.empty()) {
                if (FILE *f = std::fopen(turnsFile.c_str(), "a")) {
                    std::fprintf(f, "%ld\n", turns.count);
                    std::fclose(f);
                }
            }
        }).detach();
    }
}
