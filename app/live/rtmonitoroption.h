#ifndef RTMONITOROPTION_H
#define RTMONITOROPTION_H

#include "hub/mdlmessage.h"

#include <QList>
#include <QScrollArea>

#include <mutex>

// The live view's side panel, as far as the device controller reaches it: the notifications it hands on
// (a device's state) are kept in order, for the device tree and for tests to read.
class CRTMonitorOption : public QScrollArea
{
    Q_OBJECT
public:
    explicit CRTMonitorOption(QWidget *parent = nullptr);

    // Any thread. Notification 5 is ignored; 0.
    int DispatchNotify(const MdlMessage &record);
    QList<MdlMessage> Notifications() const;

signals:
    void sig_DeviceStateNotify(int deviceId, int loginHandle);

private:
    mutable std::mutex m_mutex;
    QList<MdlMessage> m_notifications;
};

#endif
