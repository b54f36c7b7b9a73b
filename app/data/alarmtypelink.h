#ifndef ALARMTYPELINK_H
#define ALARMTYPELINK_H

#include "alarmlinkpolicy.h"
#include "walkcursor.h"

#include <cstdint>
#include <vector>

// What happens when one alarm type arrives from a source: e-map, snapshot,
// sound and recording settings and an ordered list of policies. Copies are
// made with Clone or CopyFrom and share nothing with the original. No lock:
// one thread at a time (the store's are used under the data manager's
// alarm-link lock).
class AlarmTypeLink
{
public:
    // 0 alarm input, 1 motion detection, 2 video blind, 3 video loss.
    explicit AlarmTypeLink(int type);
    ~AlarmTypeLink();
    AlarmTypeLink(const AlarmTypeLink &) = delete;
    AlarmTypeLink &operator=(const AlarmTypeLink &) = delete;

    int GetType() const { return m_type; }

    bool HasPolicy(int devId, int channel) const;
    // True when another camera's policy already uses the window.
    bool IsWindowUsed(int devId, int channel, int window) const;
    // True when another camera's policy already uses that decoder output.
    bool IsDecoderChannelUsed(int devId, int channel, int decoder, int decoderChannel) const;
    // The first matching policy; out is untouched on -1.
    int FindPolicy(int devId, int channel, AlarmLinkPolicy &out) const;
    int AddPolicy(const AlarmLinkPolicy &policy);
    // Overwrites the first matching policy in its place; -1 when none.
    int ModifyPolicy(int devId, int channel, const AlarmLinkPolicy &policy);
    int DeletePolicy(int devId, int channel);
    void ClearPolicies();
    int GetFirstPolicy(AlarmLinkPolicy &out);
    int GetNextPolicy(AlarmLinkPolicy &out);
    bool IsPolicyListEmpty() const { return m_policies.empty(); }
    const std::vector<AlarmLinkPolicy> &Policies() const { return m_policies; }

    int CopyFrom(const AlarmTypeLink *other);
    AlarmTypeLink *Clone() const;

    int16_t Emap = 0;
    int16_t Capture = 0;
    int16_t Sound = 0;
    int16_t AlarmRecord = 0;
    int16_t TimeBefore = 10;
    int16_t TimeAfter = 60;

private:
    int FindIndex(int devId, int channel) const;

    int16_t m_type;
    std::vector<AlarmLinkPolicy> m_policies;
    WalkCursor m_cursor;
};

#endif
