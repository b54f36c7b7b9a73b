// devsim's P2P server: two or more UDP server addresses on 127.0.0.1 that answer the P2P client's server list,
// probe, NAT probe, keep-alive, registration, id query and session requests, so the tunnel runs on loopback.
//
// Settings (devsimconfig.h): p2p-port (the first server's port), p2p-servers (how many), p2p-nat (the NAT class the
// clients should find: 1 no NAT, 2..4 answered NAT probe sockets, 5 differing public ports), p2p-key (the key the
// keep-alives must carry; empty takes any), p2p-interval (keep-alive interval sent back).
// Control (simserver.h): "p2p-server silent|back", "p2p-server refuse-key on|off".
#ifndef P2PSIMSERVER_H
#define P2PSIMSERVER_H

#include <netinet/in.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DevsimP2pConfig {
    int port = -1; // -1: no P2P server
    int servers = 2;
    int nat = 2;
    QString key;
    int interval = 30;
};

// Reads one "p2p-..." global key of the config; false for an unknown key or a bad value.
bool ParseP2pKey(DevsimP2pConfig *config, const QString &key, const QString &value);

class CP2pSimServer
{
public:
    explicit CP2pSimServer(const DevsimP2pConfig &config);
    ~CP2pSimServer();
    bool Start(QString *error);
    void Stop();
    // "p2p 127.0.0.1 <port>" for each server address.
    QStringList PortsLines() const;
    int Port() const { return m_ports.empty() ? 0 : m_ports[0]; }
    // Handles "p2p-server ..." commands; false when the line is not one.
    bool Command(const QStringList &args, QStringList *answer);

private:
    void Run();
    void Handle(int index, unsigned char *m, int length, const sockaddr_in &from);
    void Register(const std::string &id, const sockaddr_in &from);
    void Send(int index, const void *data, size_t length, const sockaddr_in &to);

    DevsimP2pConfig m_config;
    std::vector<int> m_socks;
    std::vector<int> m_ports;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_refuseKey{false};
    std::mutex m_lock;
    std::map<std::string, sockaddr_in> m_registered; // id -> link address
    std::map<uint32_t, sockaddr_in> m_requests;      // request id -> the session socket that asked
};

#endif // P2PSIMSERVER_H
