#include "subremotecfg.h"

CSubRemoteCfg::CSubRemoteCfg(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CSubRemoteCfg"));
    resize(400, 300);
    setMinimumSize(300, 300);
}

CSubRemoteCfg::~CSubRemoteCfg() = default;

void CSubRemoteCfg::SetDevice(long deviceId)
{
    m_deviceId = deviceId;
}

void CSubRemoteCfg::ShowAt(bool flag)
{
    Q_UNUSED(flag);
    show();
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
    // Only the answer the page waits for ends its wait; the result is
    // stored before the wait can see the signal.
    if (requestId != m_pendingId.load())
        return;
    m_result.store(result);
    emit sig_exit();
}
