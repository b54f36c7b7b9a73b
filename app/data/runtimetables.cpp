/*
 * Answers lookups from in-memory maps guarded by mutexes, which an accessor holds for its whole
 * lookup and copy, so no reference into a table gets out. Device tables are keyed by the id alone
 * and channel tables by text keys whose common prefix lets ForDeviceKeys reach one device's
 * channels as a single run of the sorted map. The recording-flag and adapter walks go through
 * Step, which remembers the last key instead of an iterator; a walk begins with the First call and
 * goes on with Next until -1.
 */
#include "runtimetables.h"

#include <cstring>

namespace {

// The colon belongs to the prefix: id 1 gives "1:", which "1:0" begins with and "12:0" does not,
// so a scan for device 1 leaves device 12 alone.
QByteArray DevicePrefix(int id)
{
    return QByteArray::number(id) + ':';
}

// Calls fn on every entry whose key begins with the device's prefix.
template <class Map, class Fn> void ForDeviceKeys(Map &map, int id, Fn fn)
{
    const QByteArray prefix = DevicePrefix(id);
    // Keys sort bytewise, so those sharing the prefix stand together and lower_bound finds the
    // first of them. fn returns the iterator to go on from, which lets it erase the entry it was
    // given.
    for (auto it = map.lower_bound(prefix); it != map.end() && it->first.startsWith(prefix);)
        it = fn(it);
}

// One step of a shared-cursor walk: the entry after the one last handed out.
template <class Map, class Cursor, class Out> int Step(Map &map, Cursor &cursor, bool first, Out out)
{
    // upper_bound takes the first key greater than the last one, so the walk goes on even when
    // that entry has been erased: with last at 5 and keys 3 and 8 left, the next is 8. A next step
    // with no walk begun gets the end.
    auto it = first ? map.begin() : (cursor.started ? map.upper_bound(cursor.last) : map.end());
    if (it == map.end()) {
        // An empty table also ends any earlier walk. A next step that runs off the end keeps the
        // cursor, so a later one can still pick up a key added beyond the last.
        if (first)
            cursor.started = false;
        return -1;
    }
    cursor.started = true;
    cursor.last = it->first;
    out(it);
    return 0;
}

// Clamps to 0..max: with max 4, a count of -1 gives 0, 3 stays 3 and 9 gives 4.
int BoundedCount(int32_t count, int max)
{
    return count < 0 ? 0 : (count > max ? max : count);
}

} // namespace

// Built on DevicePrefix so that ForDeviceKeys can find the key again: id 7, channel 0 gives "7:0".
// The channel's range is not checked here.
QByteArray CRunTimeTables::ChannelKey(int id, int channel)
{
    return DevicePrefix(id) + QByteArray::number(channel);
}

// ---- channel states ----

bool CRunTimeTables::GetChannelState(const QByteArray &key, ChannelStateValues *out)
{
    std::lock_guard<std::mutex> lock(m_channelStateMutex);
    auto it = m_channelStates.find(key);
    if (it == m_channelStates.end())
        return false;
    // A null out turns the call into a test for presence.
    if (out)
        *out = it->second;
    return true;
}

void CRunTimeTables::SetChannelState(const QByteArray &key, const ChannelStateValues &values)
{
    std::lock_guard<std::mutex> lock(m_channelStateMutex);
    m_channelStates[key] = values;
}

void CRunTimeTables::SetDeviceChannelStates(int id, const ChannelStateValues &values)
{
    // One lock spans the whole run, so no read falls between two channels of the same device. Only
    // values change, so stepping the iterator stays valid.
    std::lock_guard<std::mutex> lock(m_channelStateMutex);
    ForDeviceKeys(m_channelStates, id, [&](auto it) {
        it->second = values;
        return ++it;
    });
}

// ---- recording flags ----

uint8_t CRunTimeTables::IsChannelRecording(const QByteArray &key)
{
    std::lock_guard<std::mutex> lock(m_recordingMutex);
    auto it = m_recordingFlags.find(key);
    // An unknown channel reads as 0, just like a stored 0. find is used because operator[] would
    // add an entry that the walk then hands out.
    return it == m_recordingFlags.end() ? 0 : it->second;
}

int CRunTimeTables::SetChannelRecording(const QByteArray &key, uint8_t flag)
{
    std::lock_guard<std::mutex> lock(m_recordingMutex);
    // A flag of 0 is stored and not erased, so the walk still visits the channel and reports 0.
    m_recordingFlags[key] = flag;
    return 0;
}

// Keys come in text order, not by number: "1:10" is handed out before "1:2". Starting here again
// moves the cursor for a walk already under way.
int CRunTimeTables::GetFirstRecordingFlag(uint8_t *flag, QByteArray *key)
{
    std::lock_guard<std::mutex> lock(m_recordingMutex);
    return Step(m_recordingFlags, m_recordingCursor, true, [&](auto it) {
        if (flag)
            *flag = it->second;
        if (key)
            *key = it->first;
    });
}

int CRunTimeTables::GetNextRecordingFlag(uint8_t *flag, QByteArray *key)
{
    std::lock_guard<std::mutex> lock(m_recordingMutex);
    return Step(m_recordingFlags, m_recordingCursor, false, [&](auto it) {
        if (flag)
            *flag = it->second;
        if (key)
            *key = it->first;
    });
}

// ---- talk formats ----

int CRunTimeTables::SetStreamInfo(int id, const TalkFormatList *list)
{
    // A null list is no error: the stored one stays and the result is 0.
    if (!list)
        return 0;
    std::lock_guard<std::mutex> lock(m_streamInfoMutex);
    m_streamInfo[id] = *list;
    return 0;
}

int CRunTimeTables::GetStreamInfo(int id, TalkFormatList *out)
{
    std::lock_guard<std::mutex> lock(m_streamInfoMutex);
    auto it = m_streamInfo.find(id);
    if (it == m_streamInfo.end())
        return -1;
    // The list goes out as it was stored, nCount included; the clamping is done in
    // GetStreamInfoEntry alone.
    if (out)
        *out = it->second;
    return 0;
}

int CRunTimeTables::GetStreamInfoEntry(int id, int encodeType, TalkFormat *out)
{
    std::lock_guard<std::mutex> lock(m_streamInfoMutex);
    auto it = m_streamInfo.find(id);
    if (it == m_streamInfo.end())
        return -1;
    // The count comes from the device: never past the list's room.
    const TalkFormatList &list = it->second;
    const int count = BoundedCount(list.nCount, KOVO_TALK_MAX_FORMATS);
    if (count == 0)
        return -1;
    // Index 0 is the fallback when no entry has the type. The result is 0 either way, so a caller
    // that needs exactly this type compares nEncodeType in what it got.
    int found = 0;
    for (int i = 0; i < count; ++i) {
        if (list.formats[i].nEncodeType == encodeType) {
            found = i;
            break;
        }
    }
    if (out)
        *out = list.formats[found];
    return 0;
}

// ---- channel names ----

int CRunTimeTables::SetChannelNames(int id, const ChannelNameBlock *block)
{
    if (!block)
        return 0;
    std::lock_guard<std::mutex> lock(m_channelNameMutex);
    m_channelNames[id] = *block;
    return 0;
}

int CRunTimeTables::GetChannelNames(int id, ChannelNameBlock *out)
{
    std::lock_guard<std::mutex> lock(m_channelNameMutex);
    auto it = m_channelNames.find(id);
    if (it == m_channelNames.end())
        return -1;
    if (out)
        *out = it->second;
    return 0;
}

QString CRunTimeTables::GetChannelName(int id, int channel)
{
    // Checked before the lock because channel indexes a fixed array below.
    if (channel < 0 || channel >= KOVO_NAME_CHANNELS)
        return QString();
    // The entry is copied out so that the UTF-8 decoding runs after the mutex is released.
    ChannelNameEntry entry;
    {
        std::lock_guard<std::mutex> lock(m_channelNameMutex);
        auto it = m_channelNames.find(id);
        if (it == m_channelNames.end())
            return QString();
        entry = it->second.entries[channel];
    }
    // strnlen stops at the field's end, so a name that fills szName with no terminator is still
    // read within bounds.
    return QString::fromUtf8(entry.szName, int(strnlen(entry.szName, sizeof entry.szName)));
}

// ---- PTZ run state ----

int CRunTimeTables::GetPtzRunState(const QByteArray &key, uint8_t out[16])
{
    std::lock_guard<std::mutex> lock(m_ptzRunMutex);
    auto it = m_ptzRunStates.find(key);
    if (it == m_ptzRunStates.end())
        return -1;
    // The size is taken from the stored array: out is a pointer here in spite of its [16], and its
    // sizeof would be a pointer's.
    if (out)
        memcpy(out, it->second.bytes, sizeof it->second.bytes);
    return 0;
}

int CRunTimeTables::SetPtzRunState(const QByteArray &key, const uint8_t state[16])
{
    if (!state)
        return 0;
    std::lock_guard<std::mutex> lock(m_ptzRunMutex);
    memcpy(m_ptzRunStates[key].bytes, state, sizeof(PtzRunState::bytes));
    return 0;
}

// ---- decoding information ----

void CRunTimeTables::SetPaneRestoreInfo(int id, int channel, const DecodeInfoBlock &block)
{
    std::lock_guard<std::mutex> lock(m_decodeInfoMutex);
    m_decodeInfo[ChannelKey(id, channel)] = block;
}

int CRunTimeTables::GetPaneRestoreInfo(int id, int channel, DecodeInfoBlock *out)
{
    std::lock_guard<std::mutex> lock(m_decodeInfoMutex);
    auto it = m_decodeInfo.find(ChannelKey(id, channel));
    if (it == m_decodeInfo.end())
        return -1;
    if (out)
        *out = it->second;
    return 0;
}

// ---- TV wall ----

int CRunTimeTables::GetDecoderDivision(int id)
{
    // Asked before the lock is taken: GetLoginState is virtual, and whatever an override locks
    // must not be nested inside m_decoderMutex. A stored division outlives a logout and shows
    // again once the state is back at 2.
    if (GetLoginState(id) != 2)
        return 0;
    std::lock_guard<std::mutex> lock(m_decoderMutex);
    auto it = m_decoderDivisions.find(id);
    return it == m_decoderDivisions.end() ? 0 : it->second;
}

void CRunTimeTables::SetDecoderDivision(int id, int division)
{
    std::lock_guard<std::mutex> lock(m_decoderMutex);
    m_decoderDivisions[id] = division;
}

// Clears the divisions only; the list set by SetDecoders stays.
void CRunTimeTables::ClearDecoderDivisions()
{
    std::lock_guard<std::mutex> lock(m_decoderMutex);
    m_decoderDivisions.clear();
}

void CRunTimeTables::SetDecoders(const std::vector<int> &ids)
{
    std::lock_guard<std::mutex> lock(m_decoderMutex);
    m_decoders = ids;
}

std::vector<int> CRunTimeTables::GetDecoders()
{
    std::lock_guard<std::mutex> lock(m_decoderMutex);
    // The copy is made before the lock is released, so the caller can walk it while SetDecoders
    // replaces the original.
    return m_decoders;
}

// ---- adapters ----

void CRunTimeTables::AddNetSdkInfo(int factory, const NetSdkInfo &info)
{
    std::lock_guard<std::mutex> lock(m_netSdkMutex);
    // A second record under the same factory code replaces the first.
    m_netSdkInfo[factory] = info;
}

int CRunTimeTables::GetNetSdkInfo(int factory, NetSdkInfo *out)
{
    std::lock_guard<std::mutex> lock(m_netSdkMutex);
    auto it = m_netSdkInfo.find(factory);
    if (it == m_netSdkInfo.end())
        return -1;
    if (out)
        *out = it->second;
    return 0;
}

int CRunTimeTables::GetFirstNetSdkInfo(NetSdkInfo *out)
{
    std::lock_guard<std::mutex> lock(m_netSdkMutex);
    return Step(m_netSdkInfo, m_netSdkCursor, true, [&](auto it) {
        if (out)
            *out = it->second;
    });
}

int CRunTimeTables::GetNextNetSdkInfo(NetSdkInfo *out)
{
    std::lock_guard<std::mutex> lock(m_netSdkMutex);
    return Step(m_netSdkInfo, m_netSdkCursor, false, [&](auto it) {
        if (out)
            *out = it->second;
    });
}

// ---- removal ----

void CRunTimeTables::RemoveDeviceTables(int id)
{
    {
        // The inner scopes release each mutex before the next is taken. A reader in between can
        // find the talk formats gone and the channel states still there.
        std::lock_guard<std::mutex> lock(m_streamInfoMutex);
        m_streamInfo.erase(id);
    }
    {
        std::lock_guard<std::mutex> lock(m_channelNameMutex);
        m_channelNames.erase(id);
    }
    std::lock_guard<std::mutex> lock(m_channelStateMutex);
    // erase returns the entry after the removed one, which is where ForDeviceKeys goes on.
    ForDeviceKeys(m_channelStates, id, [&](auto it) { return m_channelStates.erase(it); });
}
