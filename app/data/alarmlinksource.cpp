/*
 * Holds an alarm source's type links in a map keyed by alarm type and hands them out as plain
 * pointers. Such a pointer lasts until its type is added again or deleted, or until the links are
 * cleared, which CopyFrom does too. Copying is deep, through each type link's own Clone.
 */
#include "alarmlinksource.h"

AlarmLinkSource::AlarmLinkSource(int devId, int channel, int channelType)
{
    SetKey(devId, channel, channelType);
}

AlarmLinkSource::~AlarmLinkSource()
{
    ClearActions();
}

void AlarmLinkSource::SetKey(int devId, int channel, int channelType)
{
    m_devId = devId;
    m_channel = static_cast<int16_t>(channel);
    m_channelType = static_cast<int16_t>(channelType);
}

bool AlarmLinkSource::HasAction(int type) const
{
    return m_actions.count(static_cast<int16_t>(type)) != 0;
}

AlarmTypeLink *AlarmLinkSource::GetAction(int type) const
{
    const auto it = m_actions.find(static_cast<int16_t>(type));
    return it == m_actions.end() ? nullptr : it->second.get();
}

AlarmTypeLink *AlarmLinkSource::AddAction(int type)
{
    // Indexing makes an empty slot when the type is new, so adding and replacing take the same
    // path.
    std::unique_ptr<AlarmTypeLink> &slot = m_actions[static_cast<int16_t>(type)];
    slot.reset(new AlarmTypeLink(type));
    return slot.get();
}

int AlarmLinkSource::DeleteAction(int type)
{
    return m_actions.erase(static_cast<int16_t>(type)) ? 0 : -1;
}

void AlarmLinkSource::ClearActions()
{
    m_actions.clear();
}

int AlarmLinkSource::CopyFrom(const AlarmLinkSource *other)
{
    if (!other)
        return -1;
    // Going on would clear the very map the loop below reads from.
    if (other == this)
        return 0;
    ClearActions();
    m_devId = other->m_devId;
    m_channel = other->m_channel;
    for (const auto &action : other->m_actions) {
        if (AlarmTypeLink *copy = action.second->Clone())
            m_actions[static_cast<int16_t>(copy->GetType())].reset(copy);
    }
    return 0;
}

AlarmLinkSource *AlarmLinkSource::Clone() const
{
    // The channel type is passed here because CopyFrom leaves it alone.
    AlarmLinkSource *copy = new AlarmLinkSource(m_devId, m_channel, m_channelType);
    if (copy->CopyFrom(this) < 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}
