#ifndef ALARMLINKSOURCE_H
#define ALARMLINKSOURCE_H

#include "alarmtypelink.h"

#include <cstdint>
#include <map>
#include <memory>

// One alarm source, a video channel (channel type 0: alarm types 1, 2, 3)
// or an alarm input (channel type 1: alarm type 0), with one type link per
// alarm type that has rules. The source owns its type links. While a store
// holds the source its device id, channel and channel type must not change.
class AlarmLinkSource
{
public:
    AlarmLinkSource(int devId, int channel, int channelType);
    ~AlarmLinkSource();
    AlarmLinkSource(const AlarmLinkSource &) = delete;
    AlarmLinkSource &operator=(const AlarmLinkSource &) = delete;

    int GetDevID() const { return m_devId; }
    int GetChannel() const { return m_channel; }
    int GetChannelType() const { return m_channelType; }
    void SetKey(int devId, int channel, int channelType);

    bool HasAction(int type) const;
    // The source keeps the type link; null when none.
    AlarmTypeLink *GetAction(int type) const;
    // A new type link with its defaults under the type; one held there
    // before is deleted.
    AlarmTypeLink *AddAction(int type);
    int DeleteAction(int type);
    void ClearActions();

    // Replaces the device id, channel and type links with copies of the
    // other's; this source's channel type stays.
    int CopyFrom(const AlarmLinkSource *other);
    AlarmLinkSource *Clone() const;

private:
    int32_t m_devId;
    int16_t m_channel;
    int16_t m_channelType;
    std::map<int16_t, std::unique_ptr<AlarmTypeLink>> m_actions;
};

#endif
