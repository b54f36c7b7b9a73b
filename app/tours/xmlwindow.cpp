/*
 * Keeps a window's channels in order, with two independent positions: one for reading the list
 * once through, one for the endless tour. A position equal to the channel count means the end for
 * reading and not started for the tour. Adding and deleting correct both positions.
 */
#include "xmlwindow.h"

XMLWindow::XMLWindow(int wndNo)
    : m_wndNo(wndNo)
{
}

XMLWindow::~XMLWindow() = default;

XMLChannel *XMLWindow::AddChannel(int deviceId, int channelNo, int streamType, int staySeconds, int presetPos)
{
    // Both tests must come before the append, which changes the size they compare with.
    const bool readAtEnd = m_readCursor >= m_channels.size();
    const bool tourAtEnd = m_tourCursor >= m_channels.size();
    m_channels.emplace_back(new XMLChannel(deviceId, channelNo, streamType, staySeconds, presetPos));
    // Cursors at the end stay at the end.
    if (readAtEnd)
        m_readCursor = m_channels.size();
    if (tourAtEnd)
        m_tourCursor = m_channels.size();
    return m_channels.back().get();
}

int XMLWindow::AddChannel(XMLChannel *channel)
{
    if (!channel)
        return -1;
    const bool readAtEnd = m_readCursor >= m_channels.size();
    const bool tourAtEnd = m_tourCursor >= m_channels.size();
    m_channels.emplace_back(channel);
    if (readAtEnd)
        m_readCursor = m_channels.size();
    if (tourAtEnd)
        m_tourCursor = m_channels.size();
    return 0;
}

int XMLWindow::DeleteChannel(int deviceId, int channelNo)
{
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const XMLChannel &c = *m_channels[i];
        if (c.m_deviceId != deviceId || c.m_channelNo != channelNo)
            continue;
        const bool readAtEnd = m_readCursor >= m_channels.size();
        const bool tourAtEnd = m_tourCursor >= m_channels.size();
        m_channels.erase(m_channels.begin() + static_cast<std::ptrdiff_t>(i));
        // Positions past the deleted channel move down with the list: with 4 channels and position
        // 3, deleting index 1 gives 2, the same channel as before.
        if (readAtEnd)
            m_readCursor = m_channels.size();
        else if (m_readCursor > i)
            --m_readCursor;
        if (tourAtEnd)
            m_tourCursor = m_channels.size();
        else if (m_tourCursor > i)
            --m_tourCursor;
        return 0;
    }
    return -1;
}

void XMLWindow::ClearChannels()
{
    m_channels.clear();
    ResetCursors();
}

XMLChannel *XMLWindow::FirstChannel()
{
    m_readCursor = 0;
    return NextChannel();
}

XMLChannel *XMLWindow::NextChannel()
{
    if (m_readCursor >= m_channels.size()) {
        m_readCursor = m_channels.size();
        return nullptr;
    }
    return m_channels[m_readCursor++].get();
}

XMLChannel *XMLWindow::NextCyclicChannel(bool advance)
{
    if (m_channels.empty())
        return nullptr;
    // The tour position is the channel last handed out. With 3 channels it goes from 3 (not
    // started) to 0, 1, 2 and back to 0. Without advance it returns to the first channel.
    if (advance && m_tourCursor < m_channels.size()) {
        ++m_tourCursor;
        if (m_tourCursor < m_channels.size())
            return m_channels[m_tourCursor].get();
    }
    m_tourCursor = 0;
    return m_channels[0].get();
}

void XMLWindow::ResetCursors()
{
    m_readCursor = m_channels.size();
    m_tourCursor = m_channels.size();
}

XMLWindow *XMLWindow::Clone() const
{
    XMLWindow *copy = new XMLWindow(m_wndNo);
    for (const auto &c : m_channels)
        copy->m_channels.emplace_back(c->Clone());
    // The channels were appended directly, not through AddChannel, so the positions are set here;
    // the copy's tour starts at its first channel.
    copy->ResetCursors();
    return copy;
}
