#ifndef FAKEDHNETSDK_H
#define FAKEDHNETSDK_H

// A scripted dhnetsdk for the adapter tests: every call is logged as "ordinal arg arg ...", answers come from the
// script, and the callbacks the adapter registers are kept so a test can call them.

#include "calllog.h"
#include "dhsdkapi.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <map>
#include <mutex>

namespace fakedh {

struct Script {
    int login = 0;                      // what ordinal 5 answers
    DhDeviceRecord device = {};
    bool configFails = false;
    DhDeviceConfig deviceConfig = {};
    QByteArray channelRecords;          // ordinal 72 command 1 with a channel
    QByteArray netRecord;               // ordinal 72 command 2
    int netReturned = 1852;             // returned size of command 2
    DhTalkFormats talkFormats = {};
    int realPlay = 0;                   // what ordinal 88 answers
    bool dataCallbackFails = false;
    bool stopFails = false;
    bool talkModeFails = false;
    int talk = 0;
    QList<DhSearchRecord> found;        // reported while ordinal 213 runs
    int search = 1;
};

struct State {
    std::mutex lock;
    Script script;
    SdkTestKit::CallLog calls;
    QByteArray lastSetConfig;
    QByteArray lastTalkEncode;
    DhDisconnectCallback disconnect = nullptr;
    DhMessageCallback message = nullptr;
    void *user = nullptr;
    std::map<int, std::pair<DhDataCallback, void *>> dataCallbacks;
};

State &Get();
void Reset();
QStringList Calls();
DhNetSdkApi Api();
// Ordinal 5's channel records for names given in the code page.
QByteArray ChannelRecords(const QList<QByteArray> &names);

} // namespace fakedh

#endif
