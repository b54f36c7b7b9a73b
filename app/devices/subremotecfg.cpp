/*
 * Bridges an external configuration library, which reads and writes through callbacks and expects
 * a finished result on return, to device commands that are answered later. A callback lands in
 * OnGetConfig or OnSetConfig; apart from read command 0, which is filled from the device object at
 * once, both go through PostAndWait, which posts the command and runs a local event loop in
 * WaitForResult. OnConfigResult matches the answer to its wait by request id and wakes the loops
 * through sig_exit. The list of waits and the early answers are shared between threads and guarded
 * by m_waitMutex.
 */
#include "subremotecfg.h"

#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "hub/controllers/configurehandle.h"
#include "hub/hubdevice.h"

#include "configure.h"

#include <QEventLoop>
#include <QMutexLocker>

#include <cstring>

namespace {

// The device-information block of read command 0: the counts the device
// reported at login and its two flag bytes as they were received.
void FillDeviceInfo(const DEVICE_INFO &device, unsigned char *block)
{
    // The buffer must hold all 36 bytes: the five counts fill bytes 0 to 19, the flags bytes 32
    // and 33, and the rest stays zero.
    std::memset(block, 0, CSubRemoteCfg::DeviceInfoSize);
    const int32_t counts[5] = {device.TotalChannel, device.AlarmChannel, device.AlarmOutChannel, device.DiskNum,
                               device.DigitChannel};
    std::memcpy(block, counts, sizeof counts);
    block[32] = device.DevFlag2;
    block[33] = device.DevFlag1;
}

} // namespace

CSubRemoteCfg::CSubRemoteCfg(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CSubRemoteCfg"));
    resize(400, 300);
    setMinimumSize(300, 300);
    Configure_Language(CInitLanguage::GetInstance()->GetLanguagePath().toLocal8Bit().constData());
    Configure_Init(this);
    Configure_SetCallbackFunc(&CSubRemoteCfg::GetConfigCallback, &CSubRemoteCfg::SetConfigCallback, this);
}

CSubRemoteCfg::~CSubRemoteCfg()
{
    Configure_UnInit();
}

void CSubRemoteCfg::SetDevice(long deviceId)
{
    // Stored before the refresh, because reads the library makes from then on take their device
    // from m_deviceId.
    m_deviceId = deviceId;
    Configure_Refresh();
}

void CSubRemoteCfg::ShowAt(bool flag)
{
    show();
    const QRect rect = geometry();
    Configure_MoveWindow(rect.x(), rect.y(), rect.width(), rect.height(), flag);
}

int CSubRemoteCfg::GetConfigCallback(int command, int channel, int input, void *buffer, void *user, int subType)
{
    if (!user)
        return 0;
    return static_cast<CSubRemoteCfg *>(user)->OnGetConfig(command, channel, input, buffer, subType);
}

int CSubRemoteCfg::SetConfigCallback(int command, int channel, void *buffer, void *user, int mode)
{
    if (!user)
        return 0;
    return static_cast<CSubRemoteCfg *>(user)->OnSetConfig(command, channel, buffer, mode);
}

int CSubRemoteCfg::OnGetConfig(int command, int channel, int input, void *buffer, int subType)
{
    if (command == 0) {
        DeviceRef device(CDataManager::GetInstance()->GetDevice(int(m_deviceId)));
        if (!device || !buffer)
            return -1;
        FillDeviceInfo(*device.get(), static_cast<unsigned char *>(buffer));
        return 0;
    }
    // The input travels as the controller carries every block: by token,
    // of a copy that lives until the answer.
    int inputCopy = input;
    // An input of 0 is sent as a null pointer, not as a pointer to a zero.
    void *inParam = input ? &inputCopy : nullptr;
    const long device = m_deviceId;
    return PostAndWait([&] {
        return CConfigureHandle::GetInstance()->GetDevConfig(device, channel, command, inParam, buffer, subType);
    });
}

int CSubRemoteCfg::OnSetConfig(int command, int channel, void *buffer, int mode)
{
    const long device = m_deviceId;
    return PostAndWait(
        [&] { return CConfigureHandle::GetInstance()->SetDevConfig(device, channel, command, buffer, mode); });
}

template <class Post>
int CSubRemoteCfg::PostAndWait(Post post)
{
    Wait wait;
    {
        QMutexLocker lock(&m_waitMutex);
        m_waits.append(&wait);
    }
    // Posted without the mutex: OnConfigResult takes it too, so an answer delivered inside this
    // call would deadlock.
    const int id = int(post());
    {
        QMutexLocker lock(&m_waitMutex);
        if (id == 0) {
            // Nothing was posted (the command path is closed): nobody will answer.
            m_waits.removeOne(&wait);
            return -1;
        }
        wait.id = id;
        wait.known = true;
        m_pendingId.store(id);
        // If answer 41 came before post returned 41, OnConfigResult put it in m_early; taking it
        // here sets done, and WaitForResult then skips its loop.
        auto early = m_early.find(id);
        if (early != m_early.end()) {
            wait.done = true;
            wait.result = early.value();
            m_result.store(wait.result);
        }
        bool anyUnknown = false;
        for (const Wait *w : m_waits)
            anyUnknown = anyUnknown || !w->known;
        // Early answers are dropped only when every wait knows its id, since one still posting may
        // need its own.
        if (!anyUnknown)
            m_early.clear();
    }
    return WaitForResult(&wait);
}

int CSubRemoteCfg::WaitForResult(Wait *wait)
{
    QEventLoop loop;
    // Connected before done is read: an answer arriving between that check and exec is then queued
    // for the loop instead of lost. The signal reaches every waiting loop, so each checks its own
    // wait.
    connect(this, &CSubRemoteCfg::sig_exit, &loop, [this, wait, &loop] {
        QMutexLocker lock(&m_waitMutex);
        if (wait->done)
            loop.quit();
    }, Qt::QueuedConnection);
    bool done;
    {
        QMutexLocker lock(&m_waitMutex);
        done = wait->done;
    }
    // No time-out: the configuration module answers every request.
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    QMutexLocker lock(&m_waitMutex);
    // The Wait lives on PostAndWait's stack, so its pointer must leave the list before returning.
    m_waits.removeOne(wait);
    if (!m_waits.isEmpty())
        m_pendingId.store(m_waits.last()->id);
    // Still -1 if the loop ended without an answer, as when the application quits.
    return wait->result;
}

int CSubRemoteCfg::WaitDepth() const
{
    QMutexLocker lock(&m_waitMutex);
    return m_waits.size();
}

void CSubRemoteCfg::OnGetConfigResult(int requestId, int result)
{
    OnConfigResult(requestId, result);
}

void CSubRemoteCfg::OnSetConfigResult(int requestId, int result)
{
    OnConfigResult(requestId, result);
}

void CSubRemoteCfg::OnConfigResult(int requestId, int result)
{
    {
        QMutexLocker lock(&m_waitMutex);
        Wait *match = nullptr;
        bool anyUnknown = false;
        for (Wait *w : m_waits) {
            // A wait already done is passed over, so a repeated answer cannot overwrite its
            // result.
            if (w->known && w->id == requestId && !w->done)
                match = w;
            anyUnknown = anyUnknown || !w->known;
        }
        if (!match) {
            // A wait still posting may be this answer's: keep it for it.
            if (anyUnknown)
                m_early.insert(requestId, result);
            else if (requestId != m_pendingId.load() || !m_waits.isEmpty())
                return;
            else {
                // Nobody waits: the page records the answer all the same.
                m_result.store(result);
                emit sig_exit();
            }
            return;
        }
        match->done = true;
        match->result = result;
        m_result.store(result);
    }
    // The match must not be touched any more: with the mutex free, its waiter may have returned
    // and ended it.
    emit sig_exit();
}
