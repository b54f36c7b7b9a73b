#ifndef FAKEP2PSERVERS_H
#define FAKEP2PSERVERS_H

// Two P2P servers on loopback played by a test: it receives what the client sends and answers with
// datagrams it builds (p2pmessages.h).

#include "p2pmessages.h"
#include "rawudp.h"

#include <QTest>
#include <functional>
#include <memory>

class FakeP2pServers
{
public:
    using Handler = std::function<bool(int server, const QByteArray &m, const sockaddr_in &from)>;

    RawUdp &server(int i) { return *m_servers[i]; }
    QByteArray listLines() const
    {
        return QByteArray("127.0.0.1:") + QByteArray::number(m_servers[0]->port()) + "\n127.0.0.1:" +
               QByteArray::number(m_servers[1]->port()) + "\n";
    }

    // Receives on both servers until `handler` returns true or timeoutMs pass.
    bool pump(int timeoutMs, const Handler &handler)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            pollfd p[2] = {{m_servers[0]->fd(), POLLIN, 0}, {m_servers[1]->fd(), POLLIN, 0}};
            if (poll(p, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                const QByteArray m = m_servers[i]->receive(0, &from);
                if (!m.isEmpty() && handler(i, m, from))
                    return true;
            }
        }
        return false;
    }

    // Brings a started link to the registered state: list, probes (one public port), no NAT answer,
    // a keep-alive reply. `other` sees every other message.
    bool registerLink(const Handler &other = nullptr)
    {
        bool listed = false;
        return pump(20000, [&](int i, const QByteArray &m, const sockaddr_in &from) {
            switch (p2pmsg::type(m)) {
            case P2P_LIST_REQUEST:
                m_servers[i]->sendTo(p2pmsg::serverList(listLines()), from);
                listed = true;
                break;
            case P2P_PROBE:
                m_servers[i]->sendTo(p2pmsg::probeReply(m, "127.0.0.2", 40000), from);
                break;
            case P2P_KEEPALIVE:
                m_servers[i]->sendTo(p2pmsg::keepAliveReply(30), from);
                return listed;
            default:
                if (other)
                    other(i, m, from);
            }
            return false;
        }) && QTest::qWaitFor([] { return P2pGetLinkState() == 1; }, 5000);
    }

    // The server the link settled on (the first to answer a probe).
    int linkServer() const
    {
        sockaddr_in a{};
        P2pLinkServerAddress(&a);
        return ntohs(a.sin_port) == m_servers[0]->port() ? 0 : 1;
    }

private:
    std::unique_ptr<RawUdp> m_servers[2] = {std::make_unique<RawUdp>(), std::make_unique<RawUdp>()};
};

#endif
