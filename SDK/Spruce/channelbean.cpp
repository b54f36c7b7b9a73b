/*
 * Feeds RTP packets into the receiver, which calls back into onFrame for the user's callback.
 * OnSdkData holds the delivery lock throughout, and Close uses it to wait.
 */
#include "channelbean.h"

ChannelBean::ChannelBean(int streamHandle)
    : m_streamHandle(streamHandle), m_receiver(this)
{
}

ChannelBean::~ChannelBean() = default;

void ChannelBean::SetCallback(RealDataCallback callback, void *user)
{
    // Stored before the callback, so a data thread that sees a first callback also finds its user
    // pointer.
    m_user = user;
    m_callback = callback;
}

void ChannelBean::OnSdkData(uint32_t dataType, uint8_t *data, uint32_t length)
{
    if (dataType != CRtpStreamReceiver::RtpDataType || !data || length > 0x7fffffffu)
        return;
    std::lock_guard<std::mutex> lock(m_deliveryLock);
    // Tested under the lock, so a delivery that was waiting while Close ran stops here.
    if (m_closed)
        return;
    m_deliveringThread = std::this_thread::get_id();
    m_receiver.inputRtpData(CRtpStreamReceiver::RtpDataType, data, static_cast<int>(length));
    m_deliveringThread = std::thread::id();
}

void ChannelBean::onFrame(int frameType, unsigned char *data, int length)
{
    RealDataCallback callback = m_callback;
    if (callback && !m_closed)
        callback(m_streamHandle, frameType, data, length, m_user);
}

void ChannelBean::Close()
{
    m_closed = true;
    // Taking the lock here would deadlock, since this thread already holds it.
    if (m_deliveringThread.load() == std::this_thread::get_id())
        return;   // from inside the callback: the delivery that runs is this thread's own
    std::lock_guard<std::mutex> lock(m_deliveryLock);   // waits for a delivery that runs
}
