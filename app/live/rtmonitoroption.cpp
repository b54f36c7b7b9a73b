#include "rtmonitoroption.h"

#include "core/initlanguage.h"

#include <QTreeWidget>

CRTMonitorOption::CRTMonitorOption(QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("CRTMonitorOption"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    QTreeWidget *tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("m_deviceTree"));
    tree->setHeaderHidden(true);
    new QTreeWidgetItem(tree, QStringList(CInitLanguage::Translate(QStringLiteral("Dev.Root Area"))));
    setWidget(tree);
}

int CRTMonitorOption::DispatchPtzResult(const MdlMessage &request, const MdlMessage &response)
{
    Q_UNUSED(request)
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ptzResults.append(response);
    return 0;
}

QList<MdlMessage> CRTMonitorOption::PtzResults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ptzResults;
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
