// PTZ requests of the configuration module: presets, cruises, movements and
// actions, each one adapter call, with the results mirrored into the data
// store under the channel's key.
#include "configuremdl.h"

#include "debugout.h"
#include "hubenvironment.h"

#include "data/datamanager.h"
#include "media/netsdkinterface.h"
#include "media/sdkmanager.h"

#include <cstring>
#include <memory>

namespace {

// Codes handed to the adapter's SendPtzCtrl. Requests 252 to 258 each map to one fixed code, while
// 11 and 14 arrive in word 1 of an action (261) and are named because HandleAction fills their
// parameters differently.
enum {
    PTZ_READ_PRESETS = 10,
    PTZ_GOTO_PRESET = 11,
    PTZ_SET_PRESET = 12,
    PTZ_CLEAR_PRESET = 13,
    PTZ_RUN_TOUR = 14,
    PTZ_READ_CRUISES = 36,
    PTZ_ADD_POINT = 37,
    PTZ_DELETE_POINT = 38,
    PTZ_CLEAR_CRUISE = 39
};

// Each request sets only the few fields its code uses, so the rest must reach the adapter as 0 and
// not as stack contents.
PtzParam ZeroParam()
{
    PtzParam p;
    std::memset(&p, 0, sizeof p);
    return p;
}

// Each argument is cut to one byte: a preset number of 256 would be stored as 0. Callers pass
// request words in here unchecked, so the range is theirs to keep.
PTZ_PRESET_INFO Point(int channel, int index, int preset, int setting3, int setting4)
{
    PTZ_PRESET_INFO point;
    std::memset(&point, 0, sizeof point);
    point.byHead[0] = uint8_t(channel);
    point.byHead[1] = uint8_t(index);
    point.byPresetNo = uint8_t(preset);
    point.byDwell = uint8_t(setting3);
    point.bySpeed = uint8_t(setting4);
    return point;
}

// The mode a successful action leaves the channel in; -1 leaves the run state as it is.
int RunModeAfter(int code, bool stop)
{
    // CDeviceHandle::PtzControl reads this stored mode to turn a repeated command into its stop:
    // 40 leaves 4, so the next 40 goes out as 41, and 41 leaves 0 again.
    switch (code) {
    case PTZ_RUN_TOUR:
        return stop ? 0 : 3;
    case 40:
        return 4;
    case 44:
        return 1;
    case 48:
        return 2;
    case 41:
    case 45:
    case 49:
        return 0;
    default:
        return -1;
    }
}

} // namespace

// Each case fills the parameters, makes one adapter call and touches the data store only after
// that call succeeded, so a refused command leaves the mirror as it was. Failures and unknown
// codes return -1 before Answer is reached.
int CConfigureMdl::HandlePtz(const MdlMessage &record, DEVICE_INFO *device, CNetSdkInterface *adapter)
{
    CDataManager *dm = CDataManager::GetInstance();
    const int login = device->LoginHandle;
    const int channel = record.param[0];
    const QByteArray key = CDataManager::ChannelKey(int(device->ID), channel);
    const int *w = record.param;
    PtzParam p = ZeroParam();
    switch (record.code) {
    case 252: {
        std::unique_ptr<PtzPresetList> list(new PtzPresetList());
        p.byFlag = 1;
        if (!adapter->SendPtzCtrl(login, channel, PTZ_READ_PRESETS, &p, list.get(), 1, false))
            return -1;
        // The count comes from the adapter and bounds the loop below, so it is held between 0 and
        // PTZ_MAX_PRESETS: -1 becomes 0, and a count above the limit reads no further than the
        // limit.
        const int count = qBound(0, list->nCount, int(PTZ_MAX_PRESETS));
        // With no presets the loop stores nothing, so an empty list is stored to record that the
        // channel has none.
        if (count == 0) {
            std::unique_ptr<PtzPresetList> empty(new PtzPresetList());
            dm->SetPtzPresetList(key, *empty);
        }
        for (int i = 0; i < count; ++i)
            dm->SetPtzPreset(key, list->presets[i]);
        break;
    }
    case 253: {
        // Word 7 is the preset number and words 1 and 2 its dwell and speed. The same point goes
        // to the adapter and then to the store, so both get the same name and numbers.
        PTZ_PRESET_INFO point = Point(channel, 0, w[7], w[1], w[2]);
        // The name has room for 31 characters and its terminator.
        std::memcpy(point.byRest, record.text1, qstrnlen(record.text1, sizeof point.byRest - 1));
        p.nValue1 = w[7];
        if (!adapter->SendPtzCtrl(login, channel, PTZ_SET_PRESET, &p, &point, 1, false))
            return -1;
        dm->SetPtzPreset(key, point);
        break;
    }
    case 254: {
        p.nValue1 = w[7];
        if (!adapter->SendPtzCtrl(login, channel, PTZ_CLEAR_PRESET, &p, nullptr, 1, false))
            return -1;
        const PTZ_PRESET_INFO point = Point(channel, 0, w[7], 0, 0);
        dm->DeletePtzPreset(key, point);
        // Cruise points refer to presets, so a cleared preset has to leave the stored cruises too,
        // not just the preset list.
        dm->RemovePresetFromCruises(key, point);
        break;
    }
    case 255: {
        std::unique_ptr<PtzCruiseList> list(new PtzCruiseList());
        p.byFlag = 1;
        if (!adapter->SendPtzCtrl(login, channel, PTZ_READ_CRUISES, &p, list.get(), 1, false))
            return -1;
        dm->SetCruiseList(key, *list);
        break;
    }
    case 256: {
        // Word 1 is the cruise, word 2 the preset and word 9 the place in the cruise. The same
        // words build the stored entry once the adapter has accepted the point.
        p.nValue0 = w[1];
        p.nValue1 = w[2];
        p.nValue2 = w[7];
        p.nTourSpeed = w[8];
        p.nPointIndex = w[9];
        if (!adapter->SendPtzCtrl(login, channel, PTZ_ADD_POINT, &p, nullptr, 1, false))
            return -1;
        PtzCruisePoint entry;
        std::memset(&entry, 0, sizeof entry);
        entry.byUnused[0] = uint8_t(channel);
        entry.wCruiseNo = uint16_t(w[1]);
        entry.point = Point(channel, w[9], w[2], w[8], w[7]);
        dm->AddCruisePoint(key, entry);
        break;
    }
    case 257: {
        p.nValue0 = w[1];
        p.nValue1 = w[2];
        p.nPointIndex = w[9];
        if (!adapter->SendPtzCtrl(login, channel, PTZ_DELETE_POINT, &p, nullptr, 1, false))
            return -1;
        PtzCruisePoint entry;
        std::memset(&entry, 0, sizeof entry);
        entry.wCruiseNo = uint16_t(w[1]);
        // The stored preset supplies the whole point. When the store does not know it, a point
        // holding just the preset number stands in, so the deletion still has a number to go by.
        if (!dm->FindPtzPreset(key, w[2], &entry.point))
            entry.point = Point(0, 0, w[2], 0, 0);
        dm->DeleteCruisePoint(key, entry, -1);
        break;
    }
    case 258:
        p.nValue0 = w[1];
        if (!adapter->SendPtzCtrl(login, channel, PTZ_CLEAR_CRUISE, &p, nullptr, 1, false))
            return -1;
        dm->DeleteCruise(key, w[1]);
        break;
    case 259:
        // Word 2, the speed, goes into both values for a direction, while 260 below sets the
        // second alone. Word 8 says whether to stop. A movement leaves nothing to mirror, so
        // neither case writes to the store.
        p.nValue0 = w[2];
        p.nValue1 = w[2];
        p.byStop = uint8_t(w[8]);
        OutputDebugText(SdkLog(), QStringLiteral("HandlePtzDirection-----loginID:%1,nChannel:%2,nDirection:%3,bStop:%4")
                            .arg(login).arg(channel).arg(w[1]).arg(w[8]));
        if (!adapter->SendPtzCtrl(login, channel, w[1], &p, nullptr, 0, false))
            return -1;
        break;
    case 260:
        p.nValue1 = w[2];
        p.byStop = uint8_t(w[8]);
        if (!adapter->SendPtzCtrl(login, channel, w[1], &p, nullptr, 0, false))
            return -1;
        break;
    default:
        return -1;
    }
    return Answer(record, 0);
}

// Sends one action code from word 1 and, when the adapter accepts it, records the run mode it
// leaves. Codes that appear in no branch below, such as 40 and 41, go out with all parameters 0.
int CConfigureMdl::HandleAction(const MdlMessage &record, DEVICE_INFO *device, CNetSdkInterface *adapter)
{
    CDataManager *dm = CDataManager::GetInstance();
    const int channel = record.param[0];
    const int code = record.param[1];
    const int value = record.param[2];
    const bool stop = record.param[8] != 0;
    PtzParam p = ZeroParam();
    if (code == PTZ_GOTO_PRESET) {
        p.nValue1 = value;
    } else if (code == PTZ_RUN_TOUR) {
        p.nValue0 = value;
        p.byStop = stop ? 1 : 0;
    } else if ((code >= 42 && code <= 49) || code == 53 || code == 54) {
        p.nValue0 = value;
    }
    if (!adapter->SendPtzCtrl(device->LoginHandle, channel, code, &p, nullptr, 0, false))
        return -1;
    // For code 14, word 8 set to 0 gives mode 3 and any other value gives 0. A code that changes
    // no mode, such as 11, gives -1 and skips the store.
    const int mode = RunModeAfter(code, stop);
    if (mode >= 0) {
        // Run state: int32 mode, two flag bytes, the device id at 8, int32.
        const QByteArray key = CDataManager::ChannelKey(int(device->ID), channel);
        // The stored state is read first and just the mode and the device id are overwritten, so
        // the flag bytes and the last number are carried over.
        uint8_t state[16] = {};
        dm->GetPtzRunState(key, state);
        const int32_t id = int32_t(device->ID);
        std::memcpy(state, &mode, 4);
        std::memcpy(state + 8, &id, 4);
        dm->SetPtzRunState(key, state);
    }
    return Answer(record, 0);
}
