#ifndef XMLWINDOW_H
#define XMLWINDOW_H

#include "xmlchannel.h"

#include <cstddef>
#include <memory>
#include <vector>

// One pane of a tour: the channels it shows in turn. Two independent
// cursors: the read cursor for listing, the tour cursor for the runner.
class XMLWindow
{
public:
    explicit XMLWindow(int wndNo);
    virtual ~XMLWindow();
    XMLWindow(const XMLWindow &) = delete;
    XMLWindow &operator=(const XMLWindow &) = delete;

    int GetWndNo() const { return m_wndNo; }
    int ChannelCount() const { return static_cast<int>(m_channels.size()); }
    // Reads without moving either cursor.
    const XMLChannel *ChannelAt(int index) const
    {
        return index >= 0 && index < ChannelCount() ? m_channels[static_cast<size_t>(index)].get() : nullptr;
    }

    XMLChannel *AddChannel(int deviceId, int channelNo, int streamType, int staySeconds, int presetPos);
    // Takes ownership; -1 for null.
    int AddChannel(XMLChannel *channel);
    // Deletes the first channel with both values; -1 when none.
    int DeleteChannel(int deviceId, int channelNo);
    void ClearChannels();

    XMLChannel *FirstChannel();
    XMLChannel *NextChannel();
    // The runner's turn: with advance the next channel (the first again after
    // the last); without, the first channel, restarting the turn.
    XMLChannel *NextCyclicChannel(bool advance);
    void ResetCursors();

    XMLWindow *Clone() const;

private:
    int m_wndNo;
    std::vector<std::unique_ptr<XMLChannel>> m_channels;
    size_t m_readCursor = 0; // index of the next channel; size() is the end
    size_t m_tourCursor = 0; // index of the current channel; size() is the end
};

#endif
