#ifndef RTMONITOROPTION_H
#define RTMONITOROPTION_H

#include "hub/mdlmessage.h"

#include <QList>
#include <QScrollArea>

#include <map>
#include <mutex>
#include <tuple>

class CDeviceTreeWidget;
class CElasticWnd;
class CToolsWidget;
class PTZContralWidget;
class QAbstractButton;
class QButtonGroup;
class QVBoxLayout;

// The side panel of the monitor tab: three accordion sections, the device list (always open), the PTZ control
// (only for users with the PTZ right) and the tools (closed at first). It is the main window's way into the live
// view's side: the result dispatch hands it device states, colour values and PTZ answers, which it routes to the
// section they are for; the main window tells it when the active pane changes; it passes on the tools' request
// for the alarm video window and a restored pane count; and it wires the main window's device signals to the
// tree.
//
// DispatchNotify and DispatchPtzResult may be called on the result loop's thread: they keep the latest record of
// each kind per device and channel and the latest PTZ answer (so that what is kept stays the same size however
// long the program runs) and reach widgets only through queued calls or, for device states, the tree's own queued
// signals. Everything else runs on the GUI thread.
class CRTMonitorOption : public QScrollArea
{
    Q_OBJECT
public:
    explicit CRTMonitorOption(QWidget *parent = nullptr);
    ~CRTMonitorOption() override;

    // Code 5 reaches nothing, 15 (colour values) the tools, any other the device tree. 0.
    int DispatchNotify(const MdlMessage &record);
    // The latest notification of each code per device and channel, in the order they came in.
    QList<MdlMessage> Notifications() const;
    // Answers of the PTZ requests (252-257, 259-261) with their requests, for the PTZ panel. 0.
    int DispatchPtzResult(const MdlMessage &request, const MdlMessage &response);
    // The latest PTZ answer; a zeroed record before the first.
    MdlMessage LastPtzResult() const;
    // Device and channel keys beyond this many are dropped oldest first (a device may name any channel).
    static constexpr int MaxKeptNotifications = 4096;
    // GUI thread: the active live pane changed (or the live page asks for a refresh of it).
    void OnActiveWndChanged(int pane);
    // The pane count restored from the preview file, for the live page.
    void EmitChangeWndNum(int count);

    CDeviceTreeWidget *DeviceTree() const { return m_deviceTree; }
    PTZContralWidget *PtzPanel() const { return m_ptz; }
    CToolsWidget *ToolsPanel() const { return m_tools; }
    CElasticWnd *Section(int index) const; // 0 device list, 1 PTZ control, 2 tools

signals:
    void sig_ChangeWndNum(int count);
    void sig_ShowAlarmPaneGrid();

public slots:
    void slot_btnClicked(QAbstractButton *button);
    void slot_ShowAlarmPaneGrid();

protected:
    // The panel never scrolls by the wheel.
    void wheelEvent(QWheelEvent *event) override;

private:
    void SetupUi(QWidget *content);
    void ConnectMainWindow(QWidget *mainWindow);

    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    CElasticWnd *m_sections[3] = {};
    CDeviceTreeWidget *m_deviceTree = nullptr;
    PTZContralWidget *m_ptz = nullptr;
    CToolsWidget *m_tools = nullptr;
    QButtonGroup *m_buttons = nullptr;

    struct KeptNotify
    {
        quint64 order = 0;
        MdlMessage record;
    };
    using NotifyKey = std::tuple<int, int, int>; // code, device, channel

    mutable std::mutex m_mutex;
    std::map<NotifyKey, KeptNotify> m_latest;
    quint64 m_arrivals = 0;
    MdlMessage m_lastPtz = MdlZeroed();
};

#endif
