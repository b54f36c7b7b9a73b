#ifndef RTMONITOROPTION_H
#define RTMONITOROPTION_H

#include "hub/mdlmessage.h"

#include <QList>
#include <QScrollArea>

#include <mutex>

// The live view's side panel: the device tree above the tool panels. The notifications the device
// controller and the result loop hand on (a device's state, colour values) and the answers of the PTZ
// requests are kept in order, for the panels and for tests to read. Both entry points are called on the
// result loop's thread (the order the records were dispatched in) and reach widgets only through queued
// signals.
class CRTMonitorOption : public QScrollArea
{
    Q_OBJECT
public:
    explicit CRTMonitorOption(QWidget *parent = nullptr);

    // Any thread. Notification 5 is ignored; 0.
    int DispatchNotify(const MdlMessage &record);
    QList<MdlMessage> Notifications() const;
    // Answers of the PTZ requests (252-257, 259-261) with their requests, for the PTZ panel; 0.
    int DispatchPtzResult(const MdlMessage &request, const MdlMessage &response);
    QList<MdlMessage> PtzResults() const;

signals:
    void sig_DeviceStateNotify(int deviceId, int loginHandle);

private:
    mutable std::mutex m_mutex;
    QList<MdlMessage> m_notifications;
    QList<MdlMessage> m_ptzResults;
};

#endif
