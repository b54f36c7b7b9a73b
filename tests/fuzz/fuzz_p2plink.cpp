// The P2P server link's parser: every message type from the server, with its length, count and text fields.
#include "fuzzseeds.h"
#include "p2pfuzzsetup.h"

#include <string>
#include <vector>

// Gives the link's handler the whole input as one datagram that seems to come from the server's
// address. The handler gets a writable copy of exactly the input's length, since the fuzzer's own
// buffer must not be changed. The seeds are built from zeroed messages with a few fields filled
// in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const sockaddr_in server = FuzzServerAddress();
    std::vector<unsigned char> copy(data, data + size);
    P2pLinkHandleDatagram(copy.data(), int(copy.size()), server);
    return 0;
}

namespace {
// Sets magic at offset 0 and type at offset 2 over zeros, so size must be at least 4.
std::string message(uint16_t type, size_t size)
{
    std::string m(size, '\0');
    P2pPut16(reinterpret_cast<unsigned char *>(&m[0]), P2P_MAGIC);
    P2pPut16(reinterpret_cast<unsigned char *>(&m[2]), type);
    return m;
}
} // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    std::string list = message(P2P_LIST, 20 + 24);
    const char lines[] = "127.0.0.1:9\n127.0.0.2:9\n";
    // The length leaves out the closing NUL: two lines of 12 characters make the 24 bytes reserved
    // after the 20-byte head.
    P2pPut32(reinterpret_cast<unsigned char *>(&list[16]), sizeof(lines) - 1);
    memcpy(&list[20], lines, sizeof(lines) - 1);
    // Runs last, once the text it scrambles is in place.
    P2pScrambleField(reinterpret_cast<unsigned char *>(&list[0]), 20, 24);
    seeds.push_back(list);
    std::string probe = message(P2P_PROBE_REPLY, 32);
    memcpy(&probe[4], "127.0.0.2", 9);
    seeds.push_back(probe);
    std::string keepAlive = message(P2P_KEEPALIVE_REPLY, 8);
    keepAlive[4] = 10;
    seeds.push_back(keepAlive);
    seeds.push_back(message(P2P_KEEPALIVE_KEY_REPLY, 48));
    std::string id = message(P2P_ID_REPLY, 160);
    id[144] = 12;
    seeds.push_back(id);
    seeds.push_back(message(P2P_REGISTER_REPLY, 36));
    seeds.push_back(message(P2P_REPORT_REPLY, 36));
    std::string own = message(P2P_OWN_ID, 40);
    // Fills the message from offset 4 to its end at 40, leaving no NUL after the text.
    memset(&own[4], 'a', 36);
    seeds.push_back(own);
    std::string request = message(P2P_SESSION_REQUEST, 464);
    P2pPut32(reinterpret_cast<unsigned char *>(&request[4]), 77);
    memcpy(&request[8], "FUZZPEER", 8);
    seeds.push_back(request);
    seeds.push_back(message(P2P_SESSION_STATE, 12));
    return seeds;
}
