#ifndef FAKEHCNETSDK_H
#define FAKEHCNETSDK_H

// A scripted HCNetSDK and Sadp for the adapter tests: every call is logged as
// "Name arg arg ...", results come from the script, and the callbacks the
// adapter registers are kept so a test can call them.

#include "calllog.h"
#include "larchsdkapi.h"

#include <QByteArray>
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
    // Record search: FindNextFile_V30 answers busy (1002) findBusy times,
    // then 1000 with each of files, then findEnd.
    bool findFails = false;
    int nextFind = 0;
    int findBusy = 0;
    QList<HcFindData> files;
    int findEnd = HC_FILE_NO_MORE;
    // Playback and download.
    int nextPlay = 0;
    bool playFails = false;         // PlayBackByName/ByTime and GetFileByName
    bool startFails = false;        // control 1
    bool playControlFails = false;  // any other control
    bool stopPlayFails = false;
    std::map<int, int> downloadPos; // NET_DVR_GetDownloadPos by handle (default 0)
};

struct State {
    std::mutex lock;
    Script script;
    SdkTestKit::CallLog calls;
    HcMessageCallback messageCallback = nullptr;
    void *messageUser = nullptr;
    HcExceptionCallback exceptionCallback = nullptr;
    void *exceptionUser = nullptr;
    std::map<int, std::pair<HcRealDataCallback, void *>> dataCallbacks;
    std::map<int, std::pair<HcVoiceCallback, void *>> voiceCallbacks;
    std::map<int, std::pair<HcPlayDataCallback, void *>> playCallbacks;
    int findNextCalls = 0;
    int downloadPosCalls = 0;
};

State &Get();
void Reset();
QStringList Calls();
void ClearCalls();
HcNetSdkApi Api();
// Sets the position NET_DVR_GetDownloadPos gives for a download.
void SetDownloadPos(int download, int position);
// Calls the play-data callback set for a playback as the SDK would; false when none is set.
bool DeliverPlayData(int play, uint32_t dataType, const QByteArray &data);
// Calls the exception callback as the SDK's thread would on a lost connection; false when none is set.
bool RaiseException(uint32_t type, int login);
SadpApi Sadp();

} // namespace fakehc

#endif
