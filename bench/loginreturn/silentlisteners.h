// Devices that take the connection and never answer, hundreds of them at the cost of one thread: listening
// sockets on 127.0.0.1 whose connections are accepted, read and never written to, and closed once the other side
// closes them (a login that gave up).
#ifndef SILENTLISTENERS_H
#define SILENTLISTENERS_H

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class CSilentListeners
{
public:
    CSilentListeners() = default;
    ~CSilentListeners();
    CSilentListeners(const CSilentListeners &) = delete;
    CSilentListeners &operator=(const CSilentListeners &) = delete;

    // Listens on count ephemeral ports of 127.0.0.1 and starts the thread; false with *error on failure. spread:
    // each on an address of its own in 127.77.0.0/16, all on one port, so that a large site takes one port of the
    // machine's ephemeral range rather than thousands.
    bool Start(int count, std::string *error, bool spread = false);
    void Stop();

    const std::vector<int> &Ports() const { return m_ports; }
    const std::vector<std::string> &Addresses() const { return m_addresses; }
    // The descriptors these devices hold in this process now (listeners, connections, their own two).
    int Descriptors() const { return int(m_listeners.size()) + m_open.load() + 2; }
    // Ports that took at least one connection so far (a login's, or a check's that sends nothing).
    int Tried() const { return m_tried.load(); }
    // Ports whose connection sent something (a login asked) so far.
    int Asked() const { return m_asked.load(); }
    // Connections taken in all.
    long long Taken() const { return m_taken.load(); }
    // Connections held open now.
    int Open() const { return m_open.load(); }

private:
    void Run();
    void Accept(int index);

    int m_epoll = -1;
    int m_wake = -1; // eventfd that ends the thread
    std::vector<int> m_listeners;
    std::vector<int> m_ports;
    std::vector<std::string> m_addresses;
    std::vector<char> m_wasTried;
    std::atomic<int> m_tried{0};
    std::vector<char> m_wasAsked;
    std::atomic<int> m_asked{0};
    std::atomic<long long> m_taken{0};
    std::atomic<int> m_open{0};
    std::thread m_thread;
};

#endif
