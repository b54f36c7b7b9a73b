#ifndef FAKEWIRECORE_H
#define FAKEWIRECORE_H

// A scripted Wirecore ordinal table and Portrelay for driving the Rowan adapter
// object without devices: it journals every call and answers as scripted.

#include "portrelayapi.h"
#include "wirecore.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fake {

struct Call {
    int op;                  // Wirecore ordinal, or 1000+ for Portrelay operations
    std::vector<int> args;
    std::string text;
    std::vector<unsigned char> data;   // the block a set wrote
};

enum { PR_CREATE = 1000, PR_ADD = 1001, PR_DELETE = 1002 };

struct Script {
    int startResult = 1;
    int loginResult = 41;
    int loginError = 0;
    WirecoreDeviceInfo device = {};
    int startLiveResult = 100;
    int setDataCallbackResult = 1;
    int removeDataCallbackResult = 1;
    int stopLiveResult = 1;
    int closeAlarmResult = 1;
    int lookupStatus = 0;
    int lastError = WIRECORE_ERR_NONE;
    std::vector<WirecoreSearchRecord> searchRecords;
    int portrelayServer = 7;      // what create answers (0: failure)
    int addPortResult = 0;
    unsigned short nextPort = 40000;
    // Configuration: blocks by (command, channel) that gets copy out (zeros
    // where none), the gets that fail, and what sets answer.
    std::map<std::pair<int, int>, std::vector<unsigned char>> blocks;
    std::set<int> failGets;
    std::map<int, int> getsBeforeFail;   // by command: gets that succeed, then every one fails
    std::vector<int> setSequence;        // results of the next sets, in turn, before the rules below
    int setResult = 1;
    std::map<int, int> setResults;   // by command
    int deviceControlResult = 1;
    int getListResult = 1;
    int getBlockResult = 1;
    // Record search: called for every find request; by default no files.
    std::function<int(const WirecoreFileQuery &, WirecoreFileRecord *, int *)> findFiles;
    int startPlaybackResult = 500;
    int startDownloadResult = 600;
    int playbackControlResult = 1;
};

extern Script script;

void Reset();
std::vector<Call> Calls();
std::vector<Call> CallsOf(int op);
const WirecoreProc *Table(int *count);
PortrelayApi Portrelay();

// Calls the callbacks the adapter registered, as Wirecore's threads would.
void SendMessage(int login, int channel, int kind, int status);
void SendDisconnect(int login, int reason, int reserved);
void SendFrame(int stream, int type, const unsigned char *data, int length);

// Stores a block for the gets of command and channel.
template <class T> void SetBlock(int command, int channel, const T &block)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&block);
    script.blocks[{command, channel}] = std::vector<unsigned char>(p, p + sizeof block);
}

} // namespace fake

#endif
