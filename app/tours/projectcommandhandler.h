#ifndef PROJECTCOMMANDHANDLER_H
#define PROJECTCOMMANDHANDLER_H

#include "imonitorprojecthandler.h"

#include <functional>

class CProcessMonitorProject;
class XMLTask;

// The process-wide link between the tour runner and the live panes: looks
// at the application context's live pane records and opens and closes video
// through the device handle, with open kind 3 for what the tour opens.
// Created and used on the GUI thread.
class CProjectCommandHandler final : public IMonitorProjectHandler
{
public:
    enum { OpenKindUser = 1, OpenKindAlarm = 2, OpenKindTour = 3, LiveDisplay = 1 };

    // How the handler opens and closes a pane's video; the device handle
    // unless a test puts its own in.
    struct VideoOps
    {
        std::function<void(int deviceId, int channel, int streamType, int pane, int openKind)> openVideo;
        std::function<void(int pane, int displayKind)> closeVideo;
    };

    static CProjectCommandHandler *GetInstance();
    // Deletes the handler and its runner; nothing when there is none.
    static void ReleaseInstance();

    CProjectCommandHandler();
    ~CProjectCommandHandler();
    CProjectCommandHandler(const CProjectCommandHandler &) = delete;
    CProjectCommandHandler &operator=(const CProjectCommandHandler &) = delete;

    CProcessMonitorProject *GetRunner() const { return m_runner; }
    void SetVideoOps(const VideoOps &ops);
    // Hands the task to the runner, starts it and records it in the run state as the running plan.
    void RunTask(XMLTask *task, bool mode);
    // Stops the runner and clears the running plan from the run state.
    void StopTask();

    bool IsPaneBusy(int pane) override;
    int ClosePanes(int count) override;
    QByteArray GetPaneChannel(int pane) override;
    int OpenChannel(XMLChannel *channel, int pane) override;
    int GotoPreset(int deviceId, int channel, int preset, int pane) override;
    int CloseChannel(int deviceId, int channel, int pane) override;

private:
    CProcessMonitorProject *m_runner;
    VideoOps m_video;

    static CProjectCommandHandler *s_instance;
};

#endif
