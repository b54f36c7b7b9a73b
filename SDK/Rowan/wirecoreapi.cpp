/*
 * Turns the library's exported table into typed function pointers. LoadTable finds the table once
 * per process and hands out the same pointer and slot count on each call; Bind then copies the
 * wanted entries into one WirecoreApi object. The two are separate steps, so Bind also accepts a
 * table from elsewhere. A failed load yields a null table with count 0, which Bind turns into null
 * slots and an object that is not usable.
 */
#include "wirecoreapi.h"

#include "pluginfolder.h"

#include <dlfcn.h>
#include <mutex>

namespace {

// F is deduced from the slot, so each entry is cast to its own function type; ordinal and slot
// must therefore match in the Bind list. The ordinal is a zero-based index: with a count of 60,
// ordinal 59 can bind and 62 becomes null. A missing entry clears all, and nothing here sets it
// again, so one gap is enough to fail the binding.
template <typename F>
void Take(F &slot, const WirecoreProc *table, int count, int ordinal, bool &all)
{
    slot = (table && ordinal < count) ? reinterpret_cast<F>(table[ordinal]) : nullptr;
    if (!slot)
        all = false;
}

} // namespace

// Goes on after a missing entry, so the operations that are present still get bound. Callers can
// test a single slot, as the LAN search does with lanSearch.
bool WirecoreApi::Bind(const WirecoreProc *table, int count)
{
    bool all = true;
    Take(start, table, count, WIRECORE_ORD_START, all);
    Take(end, table, count, WIRECORE_ORD_END, all);
    Take(lastError, table, count, WIRECORE_ORD_LAST_ERROR, all);
    Take(connectTime, table, count, WIRECORE_ORD_CONNECT_TIME, all);
    Take(login, table, count, WIRECORE_ORD_LOGIN, all);
    Take(logout, table, count, WIRECORE_ORD_LOGOUT, all);
    Take(setMessageCallback, table, count, WIRECORE_ORD_MESSAGE_CALLBACK, all);
    Take(openAlarm, table, count, WIRECORE_ORD_OPEN_ALARM, all);
    Take(closeAlarm, table, count, WIRECORE_ORD_CLOSE_ALARM, all);
    Take(getConfig, table, count, WIRECORE_ORD_GET_CONFIG, all);
    Take(setConfig, table, count, WIRECORE_ORD_SET_CONFIG, all);
    Take(setConfigLan, table, count, WIRECORE_ORD_SET_CONFIG_LAN, all);
    Take(getList, table, count, WIRECORE_ORD_GET_LIST, all);
    Take(startLive, table, count, WIRECORE_ORD_START_LIVE, all);
    Take(stopLive, table, count, WIRECORE_ORD_STOP_LIVE, all);
    Take(setDataCallback, table, count, WIRECORE_ORD_SET_DATA_CALLBACK, all);
    Take(removeDataCallback, table, count, WIRECORE_ORD_REMOVE_DATA_CALLBACK, all);
    Take(findFiles, table, count, WIRECORE_ORD_FIND_FILES, all);
    Take(startPlayback, table, count, WIRECORE_ORD_START_PLAYBACK, all);
    Take(stopPlayback, table, count, WIRECORE_ORD_STOP_PLAYBACK, all);
    Take(playbackControl, table, count, WIRECORE_ORD_PLAYBACK_CONTROL, all);
    Take(startDownload, table, count, WIRECORE_ORD_START_DOWNLOAD, all);
    Take(stopDownload, table, count, WIRECORE_ORD_STOP_DOWNLOAD, all);
    Take(ptz, table, count, WIRECORE_ORD_PTZ, all);
    Take(deviceControl, table, count, WIRECORE_ORD_DEVICE_CONTROL, all);
    Take(lanSearch, table, count, WIRECORE_ORD_LAN_SEARCH, all);
    Take(startTalk, table, count, WIRECORE_ORD_START_TALK, all);
    Take(sendTalk, table, count, WIRECORE_ORD_SEND_TALK, all);
    Take(stopTalk, table, count, WIRECORE_ORD_STOP_TALK, all);
    Take(keyFrame, table, count, WIRECORE_ORD_KEY_FRAME, all);
    Take(getBlock, table, count, WIRECORE_ORD_GET_BLOCK, all);
    Take(lookupStatus, table, count, WIRECORE_ORD_LOOKUP_STATUS, all);
    Take(lookupRelease, table, count, WIRECORE_ORD_LOOKUP_RELEASE, all);
    Take(liveSound, table, count, WIRECORE_ORD_LIVE_SOUND, all);
    m_usable = all;
    return all;
}

const WirecoreProc *WirecoreApi::LoadTable(int *count)
{
    // Callers that arrive during the first load wait for it to finish. A failed load is not tried
    // again, because the lambda returns normally and that completes the flag.
    static std::once_flag once;
    static const WirecoreProc *table = nullptr;
    static int slots = 0;
    std::call_once(once, [] {
        // Stays loaded until the process ends, like the plug-in itself.
        void *lib = LoadBesidePlugin("libWirecore.so");
        if (!lib)
            return;
        typedef const WirecoreProc *(*TableFn)(int *);
        TableFn fn = reinterpret_cast<TableFn>(dlsym(lib, "Wirecore_OrdinalTable"));
        // The library reports its slot count through the pointer; without the function, table
        // stays null and slots 0.
        if (fn)
            table = fn(&slots);
    });
    if (count)
        *count = slots;
    return table;
}
