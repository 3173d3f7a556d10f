#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on a free loopback port in front of another server, served by threads of its own, so that it works
// while the test waits for the program. The first `dropFirst` connections are closed at once without a word, as a
// server that is still starting or a network that hiccups would; every later one is relayed both ways.
class TcpRelay
{
public:
    TcpRelay(const QString& targetHost, int targetPort, int dropFirst);
    ~TcpRelay();

    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // False, with lastError(), when no port could be opened.
    bool start();
    int port() const { return listeningPort; }
    // Connections accepted so far, the dropped ones included.
    int connections() const { return accepted.load(); }
    QString lastError() const { return error; }

private:
    void acceptLoop();
    void relay(int client);

    QString host;
    int targetPort;
    int dropFirst;
    int listeningPort = 0;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::atomic<int> accepted{0};
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::mutex relaysLock;
    std::vector<std::thread> relays;
    QString error;
};
