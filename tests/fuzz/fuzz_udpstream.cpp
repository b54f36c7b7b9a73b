// The UDP stream's parser: handshakes, data, acknowledgements with missing lists, probes, MTU probes and
// replies, fed to a stream from its peer's address, then read out.
#include "fuzzseeds.h"
#include "p2putil.h"
#include "udpstream.h"

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps one stream on loopback alive from input to input and hands it each input as one datagram,
// so what an earlier input left in the stream shapes how the next is taken. The peer is a second
// socket bound to port 0, whose real port is read back only after the bind; the stream is told
// that address and the feed uses it too. Draining the stream and then writing to it runs the read
// and send sides on the state the input produced.
struct Fixture {
    int stream = 0;
    sockaddr_in peer{};
    Fixture()
    {
        P2pSetLoopbackOnly(true);
        int sink = P2pOpenSocket(P2P_SOCK_DGRAM);
        P2pBind(sink, 0, "127.0.0.1");
        P2pFillAddress(&peer, "127.0.0.1", P2pLocalPort(sink));
        int sock = P2pOpenSocket(P2P_SOCK_DGRAM);
        P2pBind(sock, 0, "127.0.0.1");
        stream = UdpStreamCreate(sock, 65536, 65536);
        UdpStreamSetPeer(stream, "127.0.0.1", ntohs(peer.sin_port));
    }
};

// The magic fills bytes 0 and 1 and the type bytes 2 and 3, so size must be at least 4; the rest
// stays zero for the caller to fill in.
std::string packet(uint16_t type, size_t size)
{
    std::string m(size, '\0');
    P2pPutN16(reinterpret_cast<unsigned char *>(&m[0]), UDPSTREAM_MAGIC);
    P2pPutN16(reinterpret_cast<unsigned char *>(&m[2]), type);
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture f;
    if (UdpStreamIsOpen(f.stream) != 1)
        f = Fixture(); // a close in the input ends the stream; the next input gets a fresh one
    // The feed takes a writable pointer, while the fuzzer's own buffer must not be changed.
    std::vector<unsigned char> copy(data, data + size);
    UdpStreamFeed(f.stream, copy.data(), int(copy.size()), f.peer);
    char buf[4096];
    while (UdpStreamRead(f.stream, buf, sizeof(buf)) > 0) {
    }
    UdpStreamWrite(f.stream, buf, 3000);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    std::string hs = packet(UDPSTREAM_HANDSHAKE, 20);
    hs[17] = 46;
    hs[19] = 46;
    seeds.push_back(hs);
    seeds.push_back(packet(UDPSTREAM_HANDSHAKE_REPLY, 20));
    std::string mtu = packet(UDPSTREAM_MTU_REPLY, 16);
    P2pPutN16(reinterpret_cast<unsigned char *>(&mtu[12]), 1272);
    seeds.push_back(mtu);
    std::string data = packet(UDPSTREAM_DATA, 16 + 8);
    P2pPutN32(reinterpret_cast<unsigned char *>(&data[4]), 1);
    P2pPutN16(reinterpret_cast<unsigned char *>(&data[8]), 8);
    data[10] = 1;
    data[12] = 1;
    seeds.push_back(data);
    // The 2 at offset 6 matches the two numbers, 1 and 2, at offsets 16 and 20, which fill the 8
    // bytes after the 16-byte head.
    std::string ack = packet(UDPSTREAM_ACK, 16 + 8);
    P2pPutN16(reinterpret_cast<unsigned char *>(&ack[6]), 2);
    P2pPutN32(reinterpret_cast<unsigned char *>(&ack[8]), 3);
    P2pPutN32(reinterpret_cast<unsigned char *>(&ack[16]), 1);
    P2pPutN32(reinterpret_cast<unsigned char *>(&ack[20]), 2);
    seeds.push_back(ack);
    std::string probe = packet(UDPSTREAM_PROBE, 16);
    P2pPutN32(reinterpret_cast<unsigned char *>(&probe[4]), 400);
    seeds.push_back(probe);
    seeds.push_back(packet(UDPSTREAM_MTU_PROBE, 600));
    seeds.push_back(packet(UDPSTREAM_CLOSE, 12));
    return seeds;
}
