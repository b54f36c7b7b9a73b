// A scripted TEKSDK and libdads for the adapter tests: every call is logged as
// "Name arg arg ...", results come from the script, and the data callbacks the
// adapter registers are kept so a test can feed packets through them.
#pragma once

#include "calllog.h"
#include "sprucesdkapi.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <map>
#include <mutex>

namespace faketek {

struct Found {
    QByteArray mac;
    QByteArray address;
    int port = 0;
};

struct Script {
    int loginAnswer = 0;          // the next login's handle (then counts up), or -1 / -2 as it stands
    uint32_t loginError = TEK_ERR_NONE; // what TEK_GetLastError answers
    TekDeviceRecord device = {};
    int nextStream = 0;
    bool realPlayFails = false;
    bool stopFails = false;
    QList<int> ptzResults;        // results of the next PTZ calls in order; 1 once used up
    QList<Found> found;           // reported at DAD_StartService
};

struct State {
    std::mutex lock;
    Script script;
    SdkTestKit::CallLog calls;
    std::map<int, std::pair<TekDataCallback, void *>> dataCallbacks;
    TekMessageCallback messageCallback = nullptr;
    void *messageUser = nullptr;
};

State &Get();
void Reset();
QStringList Calls();
void ClearCalls();
TekSdkApi Api();
DadsApi Dads();
// Hands one block to the stream's data callback as the SDK's thread would; false without a callback.
bool Feed(int sdkStream, uint32_t dataType, const QByteArray &block);
// Calls the message callback as the SDK's thread would; false without a callback.
bool Message(int login, uint32_t message);

} // namespace faketek
