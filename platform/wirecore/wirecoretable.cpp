// The one export of libWirecore: the table from ordinal to operation.
#include "wirecoreops.h"

namespace {

// F is named at each use instead of deduced, so the compiler checks the operation's signature
// against its published type before the cast erases it. Callers must cast the entry back to that
// same type before calling it.
template <class F> WirecoreProc P(F f) { return reinterpret_cast<WirecoreProc>(f); }

struct Table {
    // Starts all null, so an ordinal that is not assigned below reads as a null entry.
    WirecoreProc slots[WIRECORE_ORD_COUNT] = {};
    Table()
    {
        using namespace wirecore;
        // Entries are placed by ordinal, so the order of these lines does not matter.
        slots[WIRECORE_ORD_START] = P<WirecoreStartFn>(&Start);
        slots[WIRECORE_ORD_END] = P<WirecoreEndFn>(&End);
        slots[WIRECORE_ORD_LAST_ERROR] = P<WirecoreLastErrorFn>(&LastErrorOp);
        slots[WIRECORE_ORD_CONNECT_TIME] = P<WirecoreConnectTimeFn>(&ConnectTime);
        slots[WIRECORE_ORD_LOGIN] = P<WirecoreLoginFn>(&LoginDevice);
        slots[WIRECORE_ORD_LOGOUT] = P<WirecoreLogoutFn>(&Logout);
        slots[WIRECORE_ORD_MESSAGE_CALLBACK] = P<WirecoreSetMessageCallbackFn>(&SetMessageCallback);
        // Opening and closing share one type, so the compiler would not notice if the two were
        // swapped; the same goes for the other types used more than once below.
        slots[WIRECORE_ORD_OPEN_ALARM] = P<WirecoreAlarmChannelFn>(&OpenAlarm);
        slots[WIRECORE_ORD_CLOSE_ALARM] = P<WirecoreAlarmChannelFn>(&CloseAlarm);
        slots[WIRECORE_ORD_GET_CONFIG] = P<WirecoreGetConfigFn>(&GetConfig);
        slots[WIRECORE_ORD_SET_CONFIG] = P<WirecoreSetConfigFn>(&SetConfig);
        slots[WIRECORE_ORD_SET_CONFIG_LAN] = P<WirecoreSetConfigLanFn>(&SetConfigLan);
        slots[WIRECORE_ORD_GET_LIST] = P<WirecoreGetListFn>(&GetList);
        slots[WIRECORE_ORD_START_LIVE] = P<WirecoreStartLiveFn>(&StartLive);
        slots[WIRECORE_ORD_STOP_LIVE] = P<WirecoreStopLiveFn>(&StopLive);
        slots[WIRECORE_ORD_SET_DATA_CALLBACK] = P<WirecoreDataCallbackFn>(&SetDataCallback);
        slots[WIRECORE_ORD_REMOVE_DATA_CALLBACK] = P<WirecoreDataCallbackFn>(&RemoveDataCallback);
        slots[WIRECORE_ORD_FIND_FILES] = P<WirecoreFindFilesFn>(&FindFiles);
        slots[WIRECORE_ORD_START_PLAYBACK] = P<WirecoreStartPlaybackFn>(&StartPlayback);
        slots[WIRECORE_ORD_STOP_PLAYBACK] = P<WirecoreHandleFn>(&StopPlayback);
        slots[WIRECORE_ORD_PLAYBACK_CONTROL] = P<WirecorePlaybackControlFn>(&PlaybackControl);
        slots[WIRECORE_ORD_START_DOWNLOAD] = P<WirecoreStartDownloadFn>(&StartDownload);
        slots[WIRECORE_ORD_STOP_DOWNLOAD] = P<WirecoreHandleFn>(&StopDownload);
        slots[WIRECORE_ORD_PTZ] = P<WirecorePtzFn>(&Ptz);
        slots[WIRECORE_ORD_DEVICE_CONTROL] = P<WirecoreDeviceControlFn>(&DeviceControl);
        slots[WIRECORE_ORD_LAN_SEARCH] = P<WirecoreLanSearchFn>(&LanSearch);
        slots[WIRECORE_ORD_START_TALK] = P<WirecoreStartTalkFn>(&StartTalk);
        slots[WIRECORE_ORD_SEND_TALK] = P<WirecoreSendTalkFn>(&SendTalk);
        slots[WIRECORE_ORD_STOP_TALK] = P<WirecoreHandleFn>(&StopTalk);
        slots[WIRECORE_ORD_KEY_FRAME] = P<WirecoreKeyFrameFn>(&KeyFrame);
        slots[WIRECORE_ORD_GET_BLOCK] = P<WirecoreGetBlockFn>(&GetBlock);
        slots[WIRECORE_ORD_LOOKUP_STATUS] = P<WirecoreLookupFn>(&LookupStatus);
        slots[WIRECORE_ORD_LOOKUP_RELEASE] = P<WirecoreLookupFn>(&LookupRelease);
        slots[WIRECORE_ORD_LIVE_SOUND] = P<WirecoreLiveSoundFn>(&LiveSound);
    }
};

} // namespace

// count may be null. When given it receives the number of slots, and a caller must keep its
// ordinal below that number before indexing.
extern "C" const WirecoreProc *Wirecore_OrdinalTable(int *count)
{
    // Built on the first call, once even if several threads arrive together. It is const and
    // static, so all callers share one table and the pointer stays valid for the life of the
    // process.
    static const Table table;
    if (count)
        *count = WIRECORE_ORD_COUNT;
    return table.slots;
}
