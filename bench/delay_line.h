#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kuv::bench {

// A stand-in for an office's network between workstations and the data
// server: it accepts TCP connections on one port per delay, connects each
// to the server, and holds every chunk it relays, either way, for that
// one-way delay before passing it on. The kernel here has no delaying
// queue discipline, so the delay is ours.
//
// It runs on a thread of its own inside the network namespace named (the
// server's), listens on `address` and connects only to `server`:`serverPort`,
// both addresses of that namespace: nothing it relays leaves the namespaces
// the benchmark made.
class DelayLine {
public:
    struct Port {
        int port;
        int delayMicroseconds;
    };
    // Started and listening when it returns; false with `error` otherwise.
    bool Start(const std::string& netnsName, const std::string& address, const std::vector<Port>& ports,
               const std::string& server, int serverPort, std::string& error);
    void Stop();
    ~DelayLine() { Stop(); }

    // Turns of the conversation seen so far: each time a client speaks after
    // the server (or first), which is a round trip the client waits for.
    long Turns() const { return turns_.load(); }

private:
    void Run(std::vector<int> listeners, std::vector<int> delays, std::uint32_t serverAddress, int serverPort);
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> turns_{0};
};

}  // namespace kuv::bench
