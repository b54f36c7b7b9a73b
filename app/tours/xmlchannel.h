#ifndef XMLCHANNEL_H
#define XMLCHANNEL_H

// One channel of a tour window: shown in its pane for its stay time, then the
// next channel of the window follows.
class XMLChannel
{
public:
    XMLChannel() = default;
    XMLChannel(int deviceId, int channelNo, int streamType, int staySeconds, int presetPos)
        : m_deviceId(deviceId), m_channelNo(channelNo), m_streamType(streamType),
          m_staySeconds(staySeconds), m_presetPos(presetPos)
    {
    }
    virtual ~XMLChannel() = default;

    XMLChannel *Clone() const { return new XMLChannel(*this); }

    int m_deviceId = 0;     // device id in the data store
    int m_channelNo = -1;   // zero-based
    int m_streamType = 0;   // 1 main stream, 2 sub stream (as the editor stores it)
    int m_staySeconds = 0;
    int m_presetPos = -1;   // kept and written; the runner does not use it
};

#endif
