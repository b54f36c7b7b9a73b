#ifndef FAKEHCNETSDK_H
#define FAKEHCNETSDK_H

// A scripted HCNetSDK and Sadp for the adapter tests: every call is logged as
// "Name arg arg ...", results come from the script, and the callbacks the
// adapter registers are kept so a test can call them.

#include "larchsdkapi.h"

#include <QList>
#include <QStringList>
#include <map>
#include <mutex>

namespace fakehc {

struct Script {
    int nextLogin = 0;           // handle of the next successful login (then counts up)
    bool loginFails = false;
    HcDeviceRecord device = {};
    int nextStream = 0;
    bool realPlayFails = false;
    bool stopFails = false;
    int nextTalk = 0;
    bool ptzFails = false;
    int nextAlarmChannel = 0;
    HcCruiseRecord cruise[33] = {};   // by tour number
    QList<SadpDeviceRecord> sadpDevices;  // reported at SADP_Start_V30
};

struct State {
    std::mutex lock;
    Script script;
    QStringList calls;
    HcMessageCallback messageCallback = nullptr;
    void *messageUser = nullptr;
    std::map<int, std::pair<HcRealDataCallback, void *>> dataCallbacks;
    std::map<int, std::pair<HcVoiceCallback, void *>> voiceCallbacks;
};

State &Get();
void Reset();
QStringList Calls();
void ClearCalls();
HcNetSdkApi Api();
SadpApi Sadp();

} // namespace fakehc

#endif
