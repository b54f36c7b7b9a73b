#ifndef CHANNELBEAN_H
#define CHANNELBEAN_H

// One live stream of the Spruce adapter: the SDK's RTP packets go through the
// stream's own reassembly, and every frame piece it completes goes to the
// caller's data callback, on the SDK's data thread.
//
// Close() ends the deliveries: once it has returned (on any other thread),
// the callback is not called again; called from inside the callback, it
// returns at once and the rest of that frame is not delivered.

#include "kovointerface.h"
#include "rtpstreamreceiver.h"
#include "rtptranslistener.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class ChannelBean : public RTPTransListener
{
public:
    explicit ChannelBean(int streamHandle);
    ~ChannelBean() override;
    ChannelBean(const ChannelBean &) = delete;
    ChannelBean &operator=(const ChannelBean &) = delete;

    void SetCallback(RealDataCallback callback, void *user);
    // Data type 4 (one whole RTP packet) goes to the reassembly; every other type is dropped.
    void OnSdkData(uint32_t dataType, uint8_t *data, uint32_t length);
    void onFrame(int frameType, unsigned char *data, int length) override;
    void Close();

    int StreamHandle() const { return m_streamHandle; }
    const CRtpStreamReceiver &Receiver() const { return m_receiver; }

private:
    const int m_streamHandle;
    std::mutex m_deliveryLock;   // held while the SDK's thread works on the stream
    std::atomic<std::thread::id> m_deliveringThread{};
    std::atomic<bool> m_closed{false};
    std::atomic<RealDataCallback> m_callback{nullptr};
    std::atomic<void *> m_user{nullptr};
    CRtpStreamReceiver m_receiver;
};

#endif
