#ifndef PLAYBACKSESSIONREGISTRY_H
#define PLAYBACKSESSIONREGISTRY_H

#include "playbackrecords.h"

#include <QByteArray>

#include <map>
#include <mutex>

// Scoped access to a record stored in the registry: the map's mutex stays locked until the access is let go, so
// nothing else changes or removes the record meanwhile. Make no other registry call on the same map inside it.
template <class T>
class CRegistryAccess
{
public:
    CRegistryAccess() = default;
    CRegistryAccess(std::unique_lock<std::mutex> lock, T *record) : m_lock(std::move(lock)), m_record(record)
    {
        if (!m_record && m_lock.owns_lock())
            m_lock.unlock();
    }
    explicit operator bool() const { return m_record != nullptr; }
    T *get() const { return m_record; }
    T *operator->() const { return m_record; }
    T &operator*() const { return *m_record; }
    void release()
    {
        m_record = nullptr;
        if (m_lock.owns_lock())
            m_lock.unlock();
    }

private:
    std::unique_lock<std::mutex> m_lock;
    T *m_record = nullptr;
};

// The process-wide store through which the user interface and the playback module share record queries, their
// result sets and the playback and download sessions, each under a key from CAppContext::NewSequenceId. It only
// stores, copies, finds and removes; every operation holds its map's mutex for its own length, and none takes two.
class CPlaybackSessionRegistry
{
public:
    // Created on first use; the first call comes from the GUI thread before any other thread uses it.
    static CPlaybackSessionRegistry *GetInstance();
    static void ReleaseInstance();

    // ---- Record queries and their result sets (0 done, -1 unknown key) ----
    int SetQuery(int key, const RecordQuery *query);
    int SetQueryStartTime(int key, int start);
    int GetQuery(int key, RecordQuery *out);
    int RemoveQuery(int key); // 0 whether or not it was there
    // Replaces the set of the key (the rows are shared, nothing leaks when a set is filed over another).
    int SetQueryResult(int key, const VG_Record_Result_Info *result);
    // The reader gets its own share of the rows: they stay valid after the set is removed or replaced.
    int GetQueryResult(int key, VG_Record_Result_Info *out);
    int RemoveQueryResult(int key);
    // The first set in ascending key order with at least one row whose first row is of the device and channel.
    bool HasChannelQueryResult(int deviceId, int channel);
    bool GetChannelQueryResult(int deviceId, int channel, VG_Record_Result_Info *out);

    // ---- File sessions ----
    int SetPlayInfo(int key, const Series_Play_Info_t *info);
    int SetPlayPort(int key, int factoryCode); // writes DecodeFac
    CRegistryAccess<Series_Play_Info_t> FindPlayInfo(int key);
    bool CopyPlayInfo(int key, Series_Play_Info_t *out);
    int RemovePlayInfo(int key);

    // ---- Time-span sessions ----
    int SetTimePlayInfo(int key, const TimePlaybackInfo *info);
    CRegistryAccess<TimePlaybackInfo> GetTimePlayInfo(int key);
    bool CopyTimePlayInfo(int key, TimePlaybackInfo *out);
    int RemoveTimePlayInfo(int key);

    // ---- Window records: nothing in the program files one, so GetWndRecord answers -1 ----
    void SetWndRecord(int key, const QByteArray &record);
    int GetWndRecord(int key, QByteArray *out);

private:
    CPlaybackSessionRegistry() = default;

    std::map<int, RecordQuery> m_queries;
    std::map<int, VG_Record_Result_Info> m_results;
    std::mutex m_queryMutex;
    std::map<int, Series_Play_Info_t> m_playInfos;
    std::mutex m_playInfoMutex;
    std::map<int, TimePlaybackInfo> m_timePlayInfos;
    std::mutex m_timePlayMutex;
    std::map<int, QByteArray> m_wndRecords;
    std::mutex m_wndMutex;
};

#endif
