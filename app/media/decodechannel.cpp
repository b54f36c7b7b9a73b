#include "decodechannel.h"

#include "displaytarget.h"
#include "mediasdk.h"
#include "newplayer.h"
#include "playsdkinterface.h"
#include "renderstats.h"
#include "sdkmanager.h"

#include <QCoreApplication>

#include <climits>

CDecodeChannel::CDecodeChannel(int port) : m_port(port) {}

CDecodeChannel::~CDecodeChannel()
{
    bool panesLeft;
    {
        std::lock_guard<std::mutex> lk(m_targetMutex);
        panesLeft = !m_targets.empty();
    }
    // Panes still on the channel as it goes (the program ends while they open): their display windows go with them,
    // and an add or play still queued for them is dropped rather than showing into a pane that is gone.
    if (panesLeft)
        CDecodeChannel::RemoveAllDisplays();
}

void CDecodeChannel::AddDisplay(void *windowKey, void *)
{
    std::lock_guard<std::mutex> lk(m_targetMutex);
    if (m_targets.count(windowKey))
        return;
    auto *target = new DisplayTarget(windowKey);
    target->AddRef();
    m_targets[windowKey] = target;
    if (NewPlayer *player = NewPlayer::GetInstance()) {
        player->AddWindow(target);
        player->PlayWindow(target);
    }
}

int CDecodeChannel::RemoveDisplay(void *windowKey, void *)
{
    std::lock_guard<std::mutex> lk(m_targetMutex);
    const auto it = m_targets.find(windowKey);
    if (it != m_targets.end()) {
        DisplayTarget *target = it->second;
        m_targets.erase(it);
        if (NewPlayer *player = NewPlayer::GetInstance()) {
            target->AddRef();
            player->StopWindow(target);
            player->RemoveWindow(target);
            target->Release();
        }
        target->Release();
    }
    return int(m_targets.size());
}

void CDecodeChannel::RemoveAllDisplays()
{
    NewPlayer *player = NewPlayer::GetInstance();
    std::lock_guard<std::mutex> lk(m_targetMutex);
    for (auto &entry : m_targets) {
        if (player) {
            player->StopWindow(entry.second);
            player->RemoveWindow(entry.second);
        }
        entry.second->Release();
    }
    m_targets.clear();
}

bool CDecodeChannel::HasDisplay(void *windowKey)
{
    std::lock_guard<std::mutex> lk(m_targetMutex);
    return m_targets.count(windowKey) != 0;
}

int CDecodeChannel::DisplayCount()
{
    std::lock_guard<std::mutex> lk(m_targetMutex);
    return int(m_targets.size());
}

void CDecodeChannel::DrawSelectRect(void *windowKey, QPoint first, QPoint second)
{
    std::lock_guard<std::mutex> lk(m_targetMutex);
    const auto it = m_targets.find(windowKey);
    if (it != m_targets.end())
        NewPlayer::GetInstance()->DrawSelectRect(it->second, first, second);
}

void CDecodeChannel::SetZoomRect(void *windowKey, QPoint first, QPoint second, bool on)
{
    std::lock_guard<std::mutex> lk(m_targetMutex);
    const auto it = m_targets.find(windowKey);
    if (it != m_targets.end())
        NewPlayer::GetInstance()->SetZoomRect(it->second, first, second, on);
}

void CDecodeChannel::ForEachTarget(const std::function<void(NewPlayer *, DisplayTarget *)> &f)
{
    NewPlayer *player = NewPlayer::GetInstance();
    std::lock_guard<std::mutex> lk(m_targetMutex);
    for (auto &entry : m_targets)
        if (entry.second)
            f(player, entry.second);
}

void CDecodeChannel::DeliverFrame(const char *data, int size, int width, int height)
{
    NewPlayer *player = NewPlayer::GetInstance();
    const PictureNumberScope number(m_delivered.fetch_add(1) + 1);
    if (!data || width <= 0 || height <= 0 || !player)
        return;
    const qint64 length = qint64(width) * height * 3 / 2;
    // A picture shorter than its size says would be read past its end: it is dropped. A longer one is read only
    // as far as its size.
    if (size < length || length > INT_MAX)
        return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    GlobalRenderStats().delivered.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lk(m_targetMutex);
    for (auto &entry : m_targets) {
        DisplayTarget *target = entry.second;
        if (!target)
            continue;
        target->AddRef();
        player->SetVideoSize(target, width, height);
        player->InputFrame(target, bytes, int(length));
        target->Release();
    }
}

void DecodedFrameCallback(int, const char *frame, int size, int width, int height, int, int, void *user)
{
    if (user)
        static_cast<CDecodeChannel *>(user)->DeliverFrame(frame, size, width, height);
}

void EmptyPlayCallback(int, void *) {}

bool StopSoundAll()
{
    CSdkManager *manager = MediaSdkManager();
    CPlaySdkInterface *sdk = manager->FirstPlaySdk();
    if (!sdk)
        return false;
    for (; sdk; sdk = manager->NextPlaySdk())
        sdk->StopSound();
    return true;
}

void DeliverQueuedDisplayWork()
{
    // Each queued add, play and removal of a display window holds a reference to its target. Queued after the event
    // loop ended (a close while panes open or close), nothing else would deliver them and let those references go.
    QCoreApplication::sendPostedEvents(NewPlayer::GetInstance(), QEvent::MetaCall);
}
