/*
 * Keeps the policies in the order they were added and finds them by a linear search for the
 * camera. Finding, modifying and deleting all go through FindIndex, so they agree on which policy
 * is meant. The first/next walk keeps its place in one cursor per type link, so two walks over the
 * same link cannot be interleaved.
 */
#include "alarmtypelink.h"

AlarmTypeLink::AlarmTypeLink(int type)
    : m_type(static_cast<int16_t>(type))
{
}

AlarmTypeLink::~AlarmTypeLink() = default;

int AlarmTypeLink::FindIndex(int devId, int channel) const
{
    for (size_t i = 0; i < m_policies.size(); ++i) {
        if (m_policies[i].Matches(devId, channel))
            return static_cast<int>(i);
    }
    return -1;
}

bool AlarmTypeLink::HasPolicy(int devId, int channel) const
{
    return FindIndex(devId, channel) >= 0;
}

bool AlarmTypeLink::IsWindowUsed(int devId, int channel, int window) const
{
    // The camera's own policy is skipped so that it does not clash with itself: with camera 5
    // channel 0 on window 2, asking for that camera gives false, asking for camera 6 gives true.
    for (const AlarmLinkPolicy &p : m_policies) {
        if (p.window == static_cast<int16_t>(window) && !p.Matches(devId, channel))
            return true;
    }
    return false;
}

bool AlarmTypeLink::IsDecoderChannelUsed(int devId, int channel, int decoder, int decoderChannel) const
{
    for (const AlarmLinkPolicy &p : m_policies) {
        if (p.Decoder == decoder && p.DecoderChanner == static_cast<int16_t>(decoderChannel)
            && !p.Matches(devId, channel))
            return true;
    }
    return false;
}

int AlarmTypeLink::FindPolicy(int devId, int channel, AlarmLinkPolicy &out) const
{
    const int i = FindIndex(devId, channel);
    if (i < 0)
        return -1;
    out = m_policies[size_t(i)];
    return 0;
}

int AlarmTypeLink::AddPolicy(const AlarmLinkPolicy &policy)
{
    // Duplicates are not refused: a second policy for the same camera stays hidden from FindPolicy
    // until the first is deleted.
    m_policies.push_back(policy);
    return 0;
}

int AlarmTypeLink::ModifyPolicy(int devId, int channel, const AlarmLinkPolicy &policy)
{
    const int i = FindIndex(devId, channel);
    if (i < 0)
        return -1;
    m_policies[size_t(i)] = policy;
    return 0;
}

int AlarmTypeLink::DeletePolicy(int devId, int channel)
{
    const int i = FindIndex(devId, channel);
    if (i < 0)
        return -1;
    m_policies.erase(m_policies.begin() + i);
    // Later policies have moved down one place (with index 1 erased, the one at 2 is now at 1), so
    // the cursor is told which index went.
    m_cursor.Removed(size_t(i));
    return 0;
}

void AlarmTypeLink::ClearPolicies()
{
    m_policies.clear();
    m_cursor.Reset();
}

int AlarmTypeLink::GetFirstPolicy(AlarmLinkPolicy &out)
{
    if (!m_cursor.First(m_policies.size()))
        return -1;
    out = m_policies[m_cursor.Pos()];
    return 0;
}

int AlarmTypeLink::GetNextPolicy(AlarmLinkPolicy &out)
{
    if (!m_cursor.Next(m_policies.size()))
        return -1;
    out = m_policies[m_cursor.Pos()];
    return 0;
}

int AlarmTypeLink::CopyFrom(const AlarmTypeLink *other)
{
    if (!other)
        return -1;
    if (other == this)
        return 0;
    // The type is copied too, so a link held by a source would no longer match its map key if the
    // types differ.
    m_type = other->m_type;
    m_policies = other->m_policies;
    Emap = other->Emap;
    Capture = other->Capture;
    Sound = other->Sound;
    AlarmRecord = other->AlarmRecord;
    TimeBefore = other->TimeBefore;
    TimeAfter = other->TimeAfter;
    // The old positions mean nothing in the new list.
    m_cursor.Reset();
    return 0;
}

AlarmTypeLink *AlarmTypeLink::Clone() const
{
    AlarmTypeLink *copy = new AlarmTypeLink(m_type);
    copy->CopyFrom(this);
    return copy;
}
