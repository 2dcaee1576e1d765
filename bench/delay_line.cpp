/*
 * Relays TCP connections from listening ports to one server address and holds each chunk it reads
 * for its port's delay before passing it on. Start runs a thread that enters the named network
 * namespace and opens one listener per Port. The thread reports success or failure through a
 * promise, then stays in Run's poll loop until Stop sets stop_. Each accepted client gets a Link
 * of two Ways, one per direction. Take queues what a Way reads, stamped with a due time; Give
 * sends the due chunks and passes on a half-close once the queue has drained.
 */
#include "delay_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <list>

namespace kuv::bench {

namespace {

using Clock = std::chrono::steady_clock;

// What one side may have waiting before it is read no more: a client
// streaming rows waits for the line as it would for a slow network.
constexpr std::size_t kMostQueued = 8 << 20;

// A chunk's due time is its read time plus the delay. `sent` counts the bytes already written, so
// a partial send resumes from there.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    std::size_t sent = 0;
};

// One direction of a connection.
struct Way {
    int from = -1, to = -1;
    std::chrono::microseconds delay{0};
    std::deque<Chunk> queue;
    // Sum of the sizes of the queued chunks, lowered only when a chunk is fully sent. Reading
    // stops while it is at least kMostQueued (8 << 20 = 8388608 bytes).
    std::size_t queued = 0;
    bool ended = false;    // the sender closed its side
    bool shutDown = false; // ... and that was passed on
};

struct Link {
    Way up, down;  // client to server, server to client
    // True from the client's first send until the server next sends; turns_ is counted only when
    // this goes from false to true.
    bool clientSpokeLast = false;
    // Set when a read or send fails with an error other than a retry; the link is then closed in
    // the same loop pass.
    bool broken = false;
};

// Non-blocking, so Take and Give return on EAGAIN instead of stalling the single loop. TCP_NODELAY
// sends small chunks as soon as they are due.
void NonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Reads what has arrived and holds it for the delay; false when the side is
// broken.
bool Take(Way& way, bool& gotSome) {
    char buffer[65536];
    for (;;) {
        // Checked before each read, so a queue can pass kMostQueued by at most one buffer (64
        // KiB).
        if (way.queued >= kMostQueued) return true;
        const ssize_t n = ::read(way.from, buffer, sizeof buffer);
        if (n > 0) {
            // With a 2000 us delay, a chunk read at time t becomes due at t + 2 ms.
            way.queue.push_back({Clock::now() + way.delay, std::string(buffer, static_cast<std::size_t>(n))});
            way.queued += static_cast<std::size_t>(n);
            gotSome = true;
            continue;
        }
        if (n == 0) {
            way.ended = true;
            return true;
        }
        // EAGAIN means nothing more has arrived for now. After EINTR, the next loop pass reads
        // again.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// Passes on what is due; false when the receiving side is broken.
bool Give(Way& way, Clock::time_point now) {
    while (!way.queue.empty() && way.queue.front().due <= now) {
        Chunk& c = way.queue.front();
        const ssize_t n = ::send(way.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.sent += static_cast<std::size_t>(n);
        // The socket buffer is full. The chunk stays at the front with its offset, and the loop
        // waits for POLLOUT.
        if (c.sent < c.bytes.size()) return true;
        way.queued -= c.bytes.size();
        way.queue.pop_front();
    }
    // The half-close goes out only after every byte read before EOF, so the receiver sees the data
    // and then the end, in that order.
    if (way.ended && way.queue.empty() && !way.shutDown) {
        ::shutdown(way.to, SHUT_WR);
        way.shutDown = true;
    }
    return true;
}

}  // namespace

bool DelayLine::Start(const std::string& netnsName, const std::string& address, const std::vector<Port>& ports,
                      const std::string& server, int serverPort, std::string& error) {
    in_addr listenAt{}, serverAt{};
    if (::inet_pton(AF_INET, address.c_str(), &listenAt) != 1 || ::inet_pton(AF_INET, server.c_str(), &serverAt) != 1) {
        error = "not IPv4 addresses: " + address + ", " + server;
        return false;
    }
    // The thread sets an empty string once all listeners are open, or an error message; Start
    // blocks on the future until then.
    std::promise<std::string> ready;
    std::future<std::string> started = ready.get_future();
    thread_ = std::thread([this, netnsName, listenAt, serverAt, serverPort, ports, &ready] {
        // Only this thread enters the server's namespace: its sockets live
        // there, the rest of the process stays on the workstation.
        const int ns = ::open(("/run/netns/" + netnsName).c_str(), O_RDONLY | O_CLOEXEC);
        // setns changes the namespace of the calling thread only.
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
            ready.set_value("cannot enter network namespace " + netnsName + ": " + std::strerror(errno));
            if (ns >= 0) ::close(ns);
            return;
        }
        ::close(ns);
        // delays[i] belongs to listeners[i]; Run pairs them by index.
        std::vector<int> listeners, delays;
        for (const Port& p : ports) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr = listenAt;
            at.sin_port = htons(static_cast<std::uint16_t>(p.port));
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 64) != 0) {
                ready.set_value("cannot listen on port " + std::to_string(p.port) + ": " + std::strerror(errno));
                for (int l : listeners) ::close(l);
                if (fd >= 0) ::close(fd);
                return;
            }
            NonBlocking(fd);
            listeners.push_back(fd);
            delays.push_back(p.delayMicroseconds);
        }
        ready.set_value("");
        Run(std::move(listeners), std::move(delays), serverAt.s_addr, serverPort);
    });
    error = started.get();
    if (!error.empty()) {
        thread_.join();
        return false;
    }
    return true;
}

void DelayLine::Stop() {
    // Run notices stop_ within one ppoll timeout, at most 100 ms.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void DelayLine::Run(std::vector<int> listeners, std::vector<int> delays, std::uint32_t serverAddress, int serverPort) {
    std::list<Link> links;
    std::vector<pollfd> fds;
    while (!stop_) {
        fds.clear();
        // The listeners fill the first fds entries in order; the accept loop below reads fds[i]
        // relying on this.
        for (int l : listeners) {
            fds.push_back({l, POLLIN, 0});
        }
        // The loop wakes at least every 100 ms to check stop_, or sooner when a queued chunk falls
        // due.
        Clock::time_point next = Clock::now() + std::chrono::milliseconds(100);
        for (Link& link : links)
            for (Way* w : {&link.up, &link.down}) {
                short events = 0;
                if (!w->ended && w->queued < kMostQueued) events |= POLLIN;
                if (!w->queue.empty()) {
                    const Chunk& c = w->queue.front();
                    // A partly sent or due chunk waits for the socket to be writable. A chunk not
                    // yet due instead shortens the timeout to its due time.
                    if (c.sent > 0 || c.due <= Clock::now()) {
                        fds.push_back({w->to, POLLOUT, 0});
                    } else if (c.due < next) {
                        next = c.due;
                    }
                }
                if (events) {
                    fds.push_back({w->from, events, 0});
                }
            }
        // Clamped, because a due time that has already passed makes the difference negative.
        const auto wait = std::max(std::chrono::nanoseconds(0), next - Clock::now());
        timespec t{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
        if (::ppoll(fds.data(), fds.size(), &t, nullptr) < 0 && errno != EINTR) break;

        for (std::size_t i = 0; i < listeners.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            const int client = ::accept4(listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int toServer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = serverAddress;
            at.sin_port = htons(static_cast<std::uint16_t>(serverPort));
            // connect runs while the socket is still blocking, so the loop waits until the server
            // answers or refuses.
            if (toServer < 0 || ::connect(toServer, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
                ::close(client);
                if (toServer >= 0) ::close(toServer);
                continue;
            }
            NonBlocking(client);
            NonBlocking(toServer);
            Link& link = links.emplace_back();
            // `up` reads the client and writes the server; `down` does the reverse over the same
            // two descriptors.
            link.up.from = link.down.to = client;
            link.up.to = link.down.from = toServer;
            link.up.delay = link.down.delay = std::chrono::microseconds(delays[i]);
        }
        for (Link& link : links) {
            bool clientSpoke = false, serverSpoke = false;
            // Every link is read on each pass, whatever its revents; a read with no data waiting
            // just returns EAGAIN.
            if (!Take(link.up, clientSpoke) || !Take(link.down, serverSpoke)) link.broken = true;
            if (serverSpoke) link.clientSpokeLast = false;
            // If the client sends (turn 1), the server replies, and the client sends again, that
            // is turn 2. Several client chunks with no reply between them count once.
            if (clientSpoke && !link.clientSpokeLast) {
                ++turns_;
                link.clientSpokeLast = true;
            }
            const auto now = Clock::now();
            // Giving after taking lets a zero-delay chunk go out in the same pass.
            if (!Give(link.up, now) || !Give(link.down, now)) link.broken = true;
        }
        for (auto it = links.begin(); it != links.end();) {
            // A link ends when it is broken or both directions are drained and half-closed.
            const bool done = it->broken || (it->up.shutDown && it->down.shutDown);
            if (!done) {
                ++it;
                continue;
            }
            ::close(it->up.from);
            ::close(it->up.to);
            it = links.erase(it);
        }
    }
    // Links still open at stop are closed without sending what they still hold.
    for (Link& link : links) {
        ::close(link.up.from);
        ::close(link.up.to);
    }
    for (int l : listeners) ::close(l);
}

}  // namespace kuv::bench
