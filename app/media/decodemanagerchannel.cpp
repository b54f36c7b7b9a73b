// The one accessor of the decode manager that the sessions and the playback controller use.
#include "decodemanager.h"

CDecodeChannel *CDecodeManager::GetChannel(int channel)
{
    // No lock: the table does not change between CreateChannels and ReleaseInstance.
    if (channel < 0 || channel >= m_channelCount)
        return nullptr;
    return m_channels[channel];
}
