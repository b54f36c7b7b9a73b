#ifndef WIRECOREAPI_H
#define WIRECOREAPI_H

// The Wirecore operations Rowan uses, bound by ordinal from the library's one
// exported table. A missing library or operation leaves its slot null and the
// binding not usable; every Rowan call then fails by its own result.

#include "wirecore.h"

struct WirecoreApi {
    WirecoreStartFn start = nullptr;                        // 1
    WirecoreEndFn end = nullptr;                            // 2
    WirecoreLastErrorFn lastError = nullptr;                // 3
    WirecoreConnectTimeFn connectTime = nullptr;            // 4
    WirecoreLoginFn login = nullptr;                        // 5
    WirecoreLogoutFn logout = nullptr;                      // 6
    WirecoreSetMessageCallbackFn setMessageCallback = nullptr; // 7
    WirecoreAlarmChannelFn openAlarm = nullptr;             // 8
    WirecoreAlarmChannelFn closeAlarm = nullptr;            // 9
    WirecoreGetConfigFn getConfig = nullptr;                // 10
    WirecoreSetConfigFn setConfig = nullptr;                // 11
    WirecoreSetConfigLanFn setConfigLan = nullptr;          // 12
    WirecoreGetListFn getList = nullptr;                    // 13
    WirecoreStartLiveFn startLive = nullptr;                // 14
    WirecoreStopLiveFn stopLive = nullptr;                  // 15
    WirecoreDataCallbackFn setDataCallback = nullptr;       // 19
    WirecoreDataCallbackFn removeDataCallback = nullptr;    // 20
    WirecoreFindFilesFn findFiles = nullptr;                // 21
    WirecoreStartPlaybackFn startPlayback = nullptr;        // 25
    WirecoreHandleFn stopPlayback = nullptr;                // 26
    WirecorePlaybackControlFn playbackControl = nullptr;    // 27
    WirecoreStartDownloadFn startDownload = nullptr;        // 28
    WirecoreHandleFn stopDownload = nullptr;                // 30
    WirecorePtzFn ptz = nullptr;                            // 35
    WirecoreDeviceControlFn deviceControl = nullptr;        // 36
    WirecoreLanSearchFn lanSearch = nullptr;                // 37
    WirecoreStartTalkFn startTalk = nullptr;                // 38
    WirecoreSendTalkFn sendTalk = nullptr;                  // 39
    WirecoreHandleFn stopTalk = nullptr;                    // 40
    WirecoreKeyFrameFn keyFrame = nullptr;                  // 56
    WirecoreGetBlockFn getBlock = nullptr;                  // 59
    WirecoreLookupFn lookupStatus = nullptr;                // 62
    WirecoreLookupFn lookupRelease = nullptr;               // 63
    WirecoreLiveSoundFn liveSound = nullptr;                // 67

    // Fills the slots from an ordinal table of count slots; true when every
    // slot Rowan uses is present.
    bool Bind(const WirecoreProc *table, int count);
    bool IsUsable() const { return m_usable; }

    // The table of libWirecore.so in the folder of this plug-in, loaded once
    // per process and kept loaded; null when it cannot be loaded.
    static const WirecoreProc *LoadTable(int *count);

private:
    bool m_usable = false;
};

#endif
