/*
 * Listens on a free loopback port and, on an acceptor thread, gives each accepted connection after
 * the first dropFirst its own relay thread. That thread connects onward to the target and copies
 * bytes both ways. The pipe `wake` stops everything: the destructor sets `stopping` and writes one
 * byte, which wakes every thread that is polling the read end. The acceptor is joined before the
 * relays, so no thread is added while they are joined, and the descriptors close only after every
 * thread has ended.
 */
#include "tcprelay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int connectTo(const QString& host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    // inet_pton takes a numeric IPv4 address only, so a host name fails here and the relay drops
    // the client.
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1
        || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything of `count` bytes, or false when the peer went away.
bool sendAll(int fd, const char* data, ssize_t count)
{
    while (count > 0) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of a SIGPIPE that would end the
        // test process.
        const ssize_t sent = ::send(fd, data, size_t(count), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // Zero or an error ends the relay; a partial send moves on to the remaining bytes.
        if (sent <= 0)
            return false;
        data += sent;
        count -= sent;
    }
    return true;
}

} // namespace

TcpRelay::TcpRelay(const QString& targetHost, int targetPort, int dropFirst)
    : host(targetHost),
      targetPort(targetPort),
      dropFirst(dropFirst)
{
}

TcpRelay::~TcpRelay()
{
    stopping = true;
    if (wake[1] >= 0) {
        const char byte = 0;
        // The byte is never read, so the pipe stays readable and every thread polling it sees the
        // wake-up, not just one.
        const ssize_t written = ::write(wake[1], &byte, 1);
        (void)written;
    }
    if (acceptor.joinable())
        acceptor.join();
    {
        std::lock_guard<std::mutex> guard(relaysLock);
        for (std::thread& running : relays)
            running.join();
    }
    // Closed only after the joins, so no thread is still polling a descriptor that has been
    // closed.
    for (int fd : {listener, wake[0], wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool TcpRelay::start()
{
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the zeroed address, so the kernel picks a free one, which getsockname
    // then reads back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, 16) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    listeningPort = ntohs(address.sin_port);
    acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void TcpRelay::acceptLoop()
{
    while (!stopping) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        // Any poll error other than an interruption ends the acceptor.
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (stopping || (waits[1].revents & POLLIN))
            return;
        if (!(waits[0].revents & POLLIN))
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // fetch_add returns the earlier count: with dropFirst 2, connections 0 and 1 are closed
        // and the third is relayed.
        if (accepted.fetch_add(1) < dropFirst) {
            ::close(client);
            continue;
        }
        // Takes the lock the destructor holds while it joins the relays.
        std::lock_guard<std::mutex> guard(relaysLock);
        relays.emplace_back([this, client] { relay(client); });
    }
}

// Both directions until either side closes; then both connections go.
void TcpRelay::relay(int client)
{
    // The target is only contacted once a client has been accepted and not dropped; if it cannot
    // be reached, the client is closed.
    const int server = connectTo(host, targetPort);
    if (server < 0) {
        ::close(client);
        return;
    }
    char buffer[16384];
    bool open = true;
    while (open && !stopping) {
        pollfd waits[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(waits, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (waits[2].revents & POLLIN)
            break;
        for (int side = 0; side < 2 && open; ++side) {
            // A hang-up or error also leads to recv, which then returns 0 or -1 and closes both
            // sides.
            if (!(waits[side].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t count = ::recv(waits[side].fd, buffer, sizeof buffer, 0);
            if (count < 0 && errno == EINTR)
                continue;
            // A count of 0 is an orderly close by that side, and it ends both directions.
            open = count > 0 && sendAll(waits[1 - side].fd, buffer, count);
        }
    }
    ::close(client);
    ::close(server);
}
