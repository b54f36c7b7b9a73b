/*
 * Keeps queries, result sets and sessions in maps by key, and hands them out either as copies or,
 * for sessions, as a locked access to the stored record itself. Queries and results share one
 * mutex, while file sessions, time-span sessions and window records have one each. The mutexes are
 * not recursive, so a thread holding an access must let it go before calling anything that uses
 * the same map. A typical session is filed with a Set call, read or changed by key while it runs,
 * and removed at its end.
 */
#include "playbacksessionregistry.h"

#include <cstring>

namespace {
CPlaybackSessionRegistry *g_registry = nullptr;
}

// The creation itself takes no lock, which is why the first call must come before other threads
// start using the registry.
CPlaybackSessionRegistry *CPlaybackSessionRegistry::GetInstance()
{
    if (!g_registry)
        g_registry = new CPlaybackSessionRegistry;
    return g_registry;
}

// Pointers from earlier GetInstance calls dangle after this, so no other thread may still be using
// the registry. A later GetInstance starts again with an empty one.
void CPlaybackSessionRegistry::ReleaseInstance()
{
    delete g_registry;
    g_registry = nullptr;
}

int CPlaybackSessionRegistry::SetQuery(int key, const RecordQuery *query)
{
    if (!query)
        return -1;
    std::lock_guard<std::mutex> lock(m_queryMutex);
    m_queries[key] = *query;
    return 0;
}

// Changes nothing but nStart. The playback window derives the day of its 24-hour bar from that
// field, so a new start can move the bar to another day.
int CPlaybackSessionRegistry::SetQueryStartTime(int key, int start)
{
    std::lock_guard<std::mutex> lock(m_queryMutex);
    auto it = m_queries.find(key);
    if (it == m_queries.end())
        return -1;
    it->second.nStart = start;
    return 0;
}

int CPlaybackSessionRegistry::GetQuery(int key, RecordQuery *out)
{
    std::lock_guard<std::mutex> lock(m_queryMutex);
    auto it = m_queries.find(key);
    if (it == m_queries.end())
        return -1;
    if (out)
        *out = it->second;
    return 0;
}

int CPlaybackSessionRegistry::RemoveQuery(int key)
{
    std::lock_guard<std::mutex> lock(m_queryMutex);
    m_queries.erase(key);
    return 0;
}

int CPlaybackSessionRegistry::SetQueryResult(int key, const VG_Record_Result_Info *result)
{
    if (!result)
        return -1;
    std::lock_guard<std::mutex> lock(m_queryMutex);
    m_results[key] = *result;
    return 0;
}

int CPlaybackSessionRegistry::GetQueryResult(int key, VG_Record_Result_Info *out)
{
    std::lock_guard<std::mutex> lock(m_queryMutex);
    auto it = m_results.find(key);
    if (it == m_results.end())
        return -1;
    // Copying the set copies the shared pointer, not the rows, so the lock is held briefly even
    // for a large result.
    if (out)
        *out = it->second;
    return 0;
}

int CPlaybackSessionRegistry::RemoveQueryResult(int key)
{
    VG_Record_Result_Info dropped; // its rows are let go after the mutex, off the lock
    std::lock_guard<std::mutex> lock(m_queryMutex);
    auto it = m_results.find(key);
    if (it == m_results.end())
        return -1;
    dropped = std::move(it->second);
    m_results.erase(it);
    return 0;
}

bool CPlaybackSessionRegistry::HasChannelQueryResult(int deviceId, int channel)
{
    return GetChannelQueryResult(deviceId, channel, nullptr);
}

bool CPlaybackSessionRegistry::GetChannelQueryResult(int deviceId, int channel, VG_Record_Result_Info *out)
{
    std::lock_guard<std::mutex> lock(m_queryMutex);
    for (const auto &entry : m_results) {
        const VG_Record_Result_Info &set = entry.second;
        // Row(0) is null for an empty set, so a channel that was searched without finding anything
        // counts as having no result.
        const RecordRow *first = set.Row(0);
        if (!first)
            continue;
        if (first->nTag == deviceId && first->byChannel == uint8_t(channel)) {
            if (out)
                *out = set;
            return true;
        }
    }
    return false;
}

int CPlaybackSessionRegistry::SetPlayInfo(int key, const Series_Play_Info_t *info)
{
    if (!info)
        return -1;
    std::lock_guard<std::mutex> lock(m_playInfoMutex);
    m_playInfos[key] = *info;
    return 0;
}

int CPlaybackSessionRegistry::SetPlayPort(int key, int factoryCode)
{
    std::lock_guard<std::mutex> lock(m_playInfoMutex);
    auto it = m_playInfos.find(key);
    if (it == m_playInfos.end())
        return -1;
    it->second.DecodeFac = factoryCode;
    return 0;
}

// The lock moves into the returned access, and the pointer is good only as long as that access
// lives. For an unknown key the access unlocks at once and tests false.
CRegistryAccess<Series_Play_Info_t> CPlaybackSessionRegistry::FindPlayInfo(int key)
{
    std::unique_lock<std::mutex> lock(m_playInfoMutex);
    auto it = m_playInfos.find(key);
    Series_Play_Info_t *record = it == m_playInfos.end() ? nullptr : &it->second;
    return CRegistryAccess<Series_Play_Info_t>(std::move(lock), record);
}

bool CPlaybackSessionRegistry::CopyPlayInfo(int key, Series_Play_Info_t *out)
{
    // The access holds the lock until the function returns, so the copy, including the Files
    // vector, can't mix two states of the record. Locking m_playInfoMutex here as well would
    // deadlock.
    auto access = FindPlayInfo(key);
    if (!access)
        return false;
    if (out)
        *out = *access;
    return true;
}

int CPlaybackSessionRegistry::RemovePlayInfo(int key)
{
    std::lock_guard<std::mutex> lock(m_playInfoMutex);
    // For a map, erase by key returns 1 or 0, turned here into 0 for removed and -1 for unknown.
    return m_playInfos.erase(key) ? 0 : -1;
}

int CPlaybackSessionRegistry::SetTimePlayInfo(int key, const TimePlaybackInfo *info)
{
    if (!info)
        return -1;
    std::lock_guard<std::mutex> lock(m_timePlayMutex);
    m_timePlayInfos[key] = *info;
    return 0;
}

// Works as FindPlayInfo does, but under the time-span mutex, so holding one kind of access doesn't
// block the other kind.
CRegistryAccess<TimePlaybackInfo> CPlaybackSessionRegistry::GetTimePlayInfo(int key)
{
    std::unique_lock<std::mutex> lock(m_timePlayMutex);
    auto it = m_timePlayInfos.find(key);
    TimePlaybackInfo *record = it == m_timePlayInfos.end() ? nullptr : &it->second;
    return CRegistryAccess<TimePlaybackInfo>(std::move(lock), record);
}

bool CPlaybackSessionRegistry::CopyTimePlayInfo(int key, TimePlaybackInfo *out)
{
    auto access = GetTimePlayInfo(key);
    if (!access)
        return false;
    if (out)
        *out = *access;
    return true;
}

int CPlaybackSessionRegistry::RemoveTimePlayInfo(int key)
{
    std::lock_guard<std::mutex> lock(m_timePlayMutex);
    return m_timePlayInfos.erase(key) ? 0 : -1;
}

void CPlaybackSessionRegistry::SetWndRecord(int key, const QByteArray &record)
{
    std::lock_guard<std::mutex> lock(m_wndMutex);
    m_wndRecords[key] = record;
}

int CPlaybackSessionRegistry::GetWndRecord(int key, QByteArray *out)
{
    std::lock_guard<std::mutex> lock(m_wndMutex);
    auto it = m_wndRecords.find(key);
    if (it == m_wndRecords.end())
        return -1;
    if (out)
        *out = it->second;
    return 0;
}
