/*
 * The constructor opens the listening socket and starts the thread, whose single poll loop accepts
 * clients, gives each its own connection to the server and copies bytes both ways. The byte count
 * is shared by all connections, so the limit holds for the whole proxy and not per client. Client
 * bytes are still forwarded after the limit is reached. The destructor ends the loop before it
 * closes the sockets.
 */
#pragma once
// A TCP relay on 127.0.0.1 in front of the test server, on a thread of its own, that goes
// silent: after StallAfter bytes from the server it passes nothing more to the client, as a
// server that stops sending (or sends a byte now and then) in the middle of a result would.
// POSIX sockets: the Windows build's tests skip what needs it.

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

class TStallingProxy {
public:
    TStallingProxy(quint16 ServerPort, qint64 StallAfter) : FServerPort(ServerPort), FStallAfter(StallAfter) {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port stays 0, so the system picks a free one; getsockname below reads it back for
        // Port().
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(FListen, 8);
        socklen_t n = sizeof a;
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &n);
        FPort = ntohs(a.sin_port);
        // Started last, because Relay() uses FListen. A client that connects before the first
        // accept waits in the listen backlog.
        FThread = std::thread([this] { Relay(); });
    }
    ~TStallingProxy() {
        // Relay() sees the flag within about one 50 ms poll timeout. The join must come before the
        // loop: the relay thread fills FOpen without a lock.
        FEnd = true;
        FThread.join();
        for (int fd : FOpen)
            ::close(fd);
        ::close(FListen);
    }
    TStallingProxy(const TStallingProxy&) = delete;
    TStallingProxy& operator=(const TStallingProxy&) = delete;

    quint16 Port() const { return FPort; }
    qint64 Passed() const { return FPassed; }

private:
    struct TPair {
        int Client, Server;
    };
    void Relay() {
        std::vector<TPair> pairs;
        char buffer[16384];
        while (!FEnd) {
            std::vector<pollfd> fds{{FListen, POLLIN, 0}};
            for (const TPair& p : pairs) {
                fds.push_back({p.Client, POLLIN, 0});
                // Silent: the server's bytes stay unread.
                fds.push_back({p.Server, static_cast<short>(FPassed < FStallAfter ? POLLIN : 0), 0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            // A pair accepted in this round has no entry in fds yet. Pair i sits at 1 + 2i and 2 +
            // 2i, so pair 1 is at 3 and 4.
            const size_t polled = pairs.size();
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(FListen, nullptr, nullptr);
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(FServerPort);
                ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
                pairs.push_back({client, server});
                FOpen.push_back(client);
                FOpen.push_back(server);
            }
            for (size_t i = 0; i < polled; ++i) {
                const pollfd& c = fds[1 + 2 * i];
                const pollfd& s = fds[2 + 2 * i];
                if (c.revents & (POLLIN | POLLHUP)) {
                    const ssize_t n = ::recv(pairs[i].Client, buffer, sizeof buffer, 0);
                    if (n > 0)
                        ::send(pairs[i].Server, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
                }
                if (s.revents & (POLLIN | POLLHUP)) {
                    // Caps the read so that FPassed never exceeds the limit: with StallAfter
                    // 20000, a full read of 16384 leaves 3616 for the next.
                    const qint64 room = FStallAfter - FPassed;
                    const ssize_t n = ::recv(pairs[i].Server, buffer,
                                             static_cast<size_t>(std::min<qint64>(room, sizeof buffer)), 0);
                    if (n > 0) {
                        FPassed += n;
                        ::send(pairs[i].Client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
                    }
                }
            }
        }
    }

    const quint16 FServerPort;
    const qint64 FStallAfter;
    int FListen = -1;
    quint16 FPort = 0;
    std::thread FThread;
    std::vector<int> FOpen;
    std::atomic<bool> FEnd{false};
    // Atomic because Passed() may be called while the relay thread is counting.
    std::atomic<qint64> FPassed{0};
};
#endif
