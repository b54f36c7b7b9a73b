#ifndef P2PFUZZSETUP_H
#define P2PFUZZSETUP_H

// Brings the P2P client to a state where its parsers take datagrams from a fuzz target: the link resolved to a
// server on 127.0.0.1 (then stopped, so no thread races the target), every datagram kept on loopback.

#include "p2pserverlink.h"
#include "p2psession.h"
#include "p2putil.h"

#include <arpa/inet.h>
#include <cstring>

inline int FuzzFrameworkCallback(int, int, int, const void *, int)
{
    return 0;
}

// The address the link takes as its server.
inline sockaddr_in FuzzServerAddress()
{
    static sockaddr_in server = [] {
        P2pSetLoopbackOnly(true);
        P2pSetLocalAddresses("127.0.0.1");
        // A server port nobody answers on: the link resolves it and sends its list request there.
        int sink = P2pOpenSocket(P2P_SOCK_DGRAM);
        P2pBind(sink, 0, "127.0.0.1");
        const unsigned port = P2pLocalPort(sink);
        P2pSessionCallbacks cb{};
        cb.framedData = FuzzFrameworkCallback;
        P2pStartServerLink("127.0.0.1", port, nullptr, 0, &cb);
        sockaddr_in a{};
        for (int i = 0; i < 500 && !P2pLinkServerAddress(&a); ++i)
            PreciseSleep(10000);
        P2pStopServerLink();
        P2pCloseSocket(&sink);
        return a;
    }();
    return server;
}

#endif
