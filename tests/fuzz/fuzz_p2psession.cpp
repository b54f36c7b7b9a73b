// The P2P session's parser: punches, keep-alives, datagrams, message pieces and their acknowledgements, peer
// info, relay offers and the server's session messages, fed to a connected session from its peer's address.
#include "fuzzseeds.h"
#include "p2pfuzzsetup.h"

#include <string>
#include <vector>

namespace {

const int kPeerRequest = 4711;

std::string message(uint16_t type, size_t size)
{
    std::string m(size, '\0');
    P2pPut16(reinterpret_cast<unsigned char *>(&m[0]), P2P_MAGIC);
    P2pPut16(reinterpret_cast<unsigned char *>(&m[2]), type);
    return m;
}

sockaddr_in PeerAddress()
{
    static sockaddr_in peer = [] {
        int sink = P2pOpenSocket(P2P_SOCK_DGRAM);
        P2pBind(sink, 0, "127.0.0.1");
        sockaddr_in a{};
        P2pFillAddress(&a, "127.0.0.1", P2pLocalPort(sink));
        return a; // the socket stays open so answers to the peer land somewhere
    }();
    return peer;
}

// An incoming request from FUZZPEER and its punch reply: the session connects in datagram mode.
int ConnectedSession()
{
    for (int s = 1; s <= P2P_MAX_SESSIONS; ++s)
        if (P2pSessionState(s, nullptr) == 1)
            return s;
    const sockaddr_in server = FuzzServerAddress();
    P2pSetProtocolVersion(35);
    std::string request = message(P2P_SESSION_REQUEST, 464);
    auto *r = reinterpret_cast<unsigned char *>(&request[0]);
    P2pPut32(r + 4, kPeerRequest);
    memcpy(r + 8, "FUZZPEER", 8);
    P2pPut32(r + 356, 35);
    P2pSessionHandleServerMessage(r, int(request.size()), server);
    for (int s = 1; s <= P2P_MAX_SESSIONS; ++s) {
        std::string punch = message(P2P_PUNCH, 120);
        auto *p = reinterpret_cast<unsigned char *>(&punch[0]);
        P2pPut32(p + 4, kPeerRequest);
        memcpy(p + 8, "FUZZPEER", 8);
        P2pPut32(p + 116, 1);
        P2pSessionFeed(s, 0, p, int(punch.size()), PeerAddress());
        std::string reply = punch;
        auto *q = reinterpret_cast<unsigned char *>(&reply[0]);
        P2pPut16(q + 2, P2P_PUNCH_REPLY);
        P2pPut32(q + 112, 35);
        P2pPut32(q + 116, 0);
        P2pSessionFeed(s, 0, q, int(reply.size()), PeerAddress());
        if (P2pSessionState(s, nullptr) == 1)
            return s;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int session = ConnectedSession();
    if (session <= 0)
        return 0;
    std::vector<unsigned char> copy(data, data + size);
    P2pSessionFeed(session, 0, copy.data(), int(copy.size()), PeerAddress());
    // The same bytes as a server message.
    P2pSessionHandleServerMessage(copy.data(), int(copy.size()), FuzzServerAddress());
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    std::string piece = message(P2P_PIECE, 20 + 100);
    piece[6] = 1;
    piece[12] = 1;
    P2pPut32(reinterpret_cast<unsigned char *>(&piece[16]), 100);
    seeds.push_back(piece);
    std::string end = message(P2P_PIECE, 20);
    end[6] = 1;
    end[7] = 1;
    P2pPut32(reinterpret_cast<unsigned char *>(&end[16]), 100);
    seeds.push_back(end);
    std::string ack = message(P2P_PIECE_ACK, 10);
    ack[6] = 2;
    seeds.push_back(ack);
    std::string datagram = message(P2P_DATAGRAM, 12 + 10);
    datagram[4] = 3;
    datagram[6] = 10;
    seeds.push_back(datagram);
    seeds.push_back(message(P2P_SESSION_KEEPALIVE, 24));
    seeds.push_back(message(P2P_PEER_INFO, 72));
    seeds.push_back(message(P2P_PEER_INFO_ANSWER, 24));
    seeds.push_back(message(P2P_RELAY_OFFER, 8));
    seeds.push_back(message(P2P_GOODBYE, 24));
    return seeds;
}
