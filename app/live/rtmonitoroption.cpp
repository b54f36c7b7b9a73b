#include "rtmonitoroption.h"

CRTMonitorOption::CRTMonitorOption(QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("CRTMonitorOption"));
}

int CRTMonitorOption::DispatchNotify(const MdlMessage &record)
{
    if (record.code == 5)
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notifications.append(record);
    }
    if (record.code == 1)
        emit sig_DeviceStateNotify(record.param[MDL_PARAM_DEVICE], record.param[7]);
    return 0;
}

QList<MdlMessage> CRTMonitorOption::Notifications() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notifications;
}
