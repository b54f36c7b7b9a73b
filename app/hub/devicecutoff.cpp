#include "devicecutoff.h"

#include "media/netsdkinterface.h"

CDeviceCutOff::CDeviceCutOff(std::vector<CNetSdkInterface *> adapters) : m_adapters(std::move(adapters)) {}

void CDeviceCutOff::CutOff()
{
    {
        std::lock_guard<std::mutex> lock(m_signal->lock);
        m_signal->cutOff = true;
    }
    m_signal->wake.notify_all();
    std::lock_guard<std::mutex> lock(m_cutOffLock);
    for (CNetSdkInterface *adapter : m_adapters)
        adapter->CutOffLogins();
}

bool CDeviceCutOff::IsCutOff() const
{
    std::lock_guard<std::mutex> lock(m_signal->lock);
    return m_signal->cutOff;
}
