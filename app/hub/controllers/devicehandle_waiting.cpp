// Live panes that wait for their device: why the device is not logged in, as its login's answers tell it, and what
// such a pane shows meanwhile (its title and those words). Runs on the result loop, and on the GUI thread for opens.
#include "devicehandle.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/channelnaming.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "hub/hubdevice.h"
#include "mainwindow/mainwidget.h"

#include <kovorecords.h>

#include <vector>

namespace {

typedef std::lock_guard<std::recursive_mutex> PaneLock;

std::recursive_mutex &PaneMutex()
{
    return *CAppContext::GetInstance()->PaneMutex();
}

// The words of a wait: the reason's own, or the plain wait while no answer has told one.
QString WaitingKey(bool known, int reason)
{
    if (!known)
        return QStringLiteral("Tip.Waiting for the device to log in");
    switch (reason) {
    case KOVO_LOGIN_ERROR_NO_ANSWER: return QStringLiteral("Tip.Waiting for the device:No answer");
    case KOVO_LOGIN_ERROR_PASSWORD: return QStringLiteral("Tip.Waiting for the device:Wrong user name or password");
    case KOVO_LOGIN_ERROR_UNREACHABLE: return QStringLiteral("Tip.Waiting for the device:Connection refused");
    case KOVO_LOGIN_ERROR_BUSY: return QStringLiteral("Tip.Waiting for the device:Busy");
    case CDeviceHandle::WaitLost: return QStringLiteral("Tip.Waiting for the device:Connection lost");
    default: return QStringLiteral("Tip.Waiting for the device:Login failed");
    }
}

} // namespace

QString CDeviceHandle::PaneTitle(const DEVICE_INFO &device, int deviceId, int channel)
{
    // The channel is called as the device tree calls it, also without a stored name (the table holds 32).
    return QStringLiteral("%1:%2").arg(DeviceLabel(device), ChannelNaming::Text(deviceId, channel));
}

bool CDeviceHandle::NoteWaitReason(int deviceId, int reason)
{
    std::lock_guard<std::mutex> lock(m_waitReasonMutex);
    auto it = m_waitReasons.find(deviceId);
    if (it != m_waitReasons.end() && it->second == reason)
        return false;
    m_waitReasons[deviceId] = reason;
    return true;
}

void CDeviceHandle::ForgetWaitReason(int deviceId)
{
    std::lock_guard<std::mutex> lock(m_waitReasonMutex);
    m_waitReasons.erase(deviceId);
}

QString CDeviceHandle::WaitingForLoginMessage(int deviceId) const
{
    bool known = false;
    int reason = KOVO_LOGIN_ERROR_UNKNOWN;
    {
        std::lock_guard<std::mutex> lock(m_waitReasonMutex);
        const auto it = m_waitReasons.find(deviceId);
        if (it != m_waitReasons.end()) {
            known = true;
            reason = it->second;
        }
    }
    return CInitLanguage::Translate(WaitingKey(known, reason));
}

void CDeviceHandle::TellWaitingPanes(int deviceId)
{
    const bool loggedIn = CDataManager::GetInstance()->GetLoginState(deviceId) == 2;
    std::vector<std::pair<int, int>> waiting; // pane number, channel
    {
        CAppContext *ctx = CAppContext::GetInstance();
        PaneLock lock(PaneMutex());
        for (int i = 0; i < CAppContext::LivePaneCount; ++i) {
            const CPlayWndInfo *p = ctx->GetLivePane(i);
            if (p && p->state == 1 && p->DisplayKind == 1 && p->reconnecting && p->deviceId == deviceId)
                waiting.emplace_back(i, p->channel);
        }
    }
    const QString words = loggedIn ? QString() : WaitingForLoginMessage(deviceId);
    for (const auto &pane : waiting) {
        if (!loggedIn)
            CMainWidget::EmitSetWndMessage(pane.first, 0, words);
        else if (!LiveOpenPaused(CDataManager::ChannelKey(deviceId, pane.second), deviceId))
            CMainWidget::EmitSetWndMessage(pane.first, 0, QString());
    }
}

void CDeviceHandle::TellWaitingPane(int pane)
{
    CPlayWndInfo *p = CAppContext::GetInstance()->GetLivePane(pane);
    if (!p)
        return;
    int deviceId = 0;
    QString title;
    {
        PaneLock lock(PaneMutex());
        if (p->state != 1 || p->DisplayKind != 1 || !p->reconnecting)
            return;
        deviceId = p->deviceId;
        title = p->title;
    }
    if (!title.isEmpty())
        CMainWidget::EmitSetWndTitle(pane, 0, title);
    if (CDataManager::GetInstance()->GetLoginState(deviceId) != 2)
        CMainWidget::EmitSetWndMessage(pane, 0, WaitingForLoginMessage(deviceId));
}
