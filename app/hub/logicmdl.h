#ifndef LOGICMDL_H
#define LOGICMDL_H

#include "processbase.h"

#include <QElapsedTimer>

#include <memory>
#include <mutex>

class CRealPlayMdl;
class CLoginDeviceMdl;
class CConfigureMdl;
class CDevTalkMdl;
class CPlayBackMdl;
class CCloseWatch;

// The user interface's callback: the record (580 bytes) belongs to the hub
// and is valid only during the call. Runs on the hub thread while the hub's
// callback mutex is held, so it must not call back into the hub's
// registration. Its result is ignored.
typedef int (*MdlUiCallback)(MdlMessage *record, void *userData);

// The command hub between the user interface and the five device modules.
// It owns the modules, starts and stops their threads, takes every record
// the user interface posts or a module sends, and delivers each by its
// destination: to a module's queue, or to the user interface's callback.
// It handles one notification itself: a device that went away (101) is
// announced to the live-view (171) and voice-talk (354) modules.
class CLogicMdl : public CProcessBase
{
    Q_OBJECT
public:
    // Creates the modules (live view, login, configuration, talk, playback),
    // starts their threads in that order and then its own.
    CLogicMdl();
    ~CLogicMdl() override;

    // The user interface's entry, on the caller's thread: widens the 572
    // bytes to a zeroed 580-byte record from module 6, picks the destination
    // by the code's range and queues it on the hub.
    void PostRequest(const MdlMessage *record);
    void SetUiCallback(MdlUiCallback callback, void *userData);

    // The module with that id (1, 2, 3, 4 or 7), null otherwise.
    CProcessBase *Module(int moduleId) const;

    // Stops the hub's thread, then the modules' in their order, all within boundMs (what waits on a device is cut
    // off after a grace); true when every thread ended. One that did not is named in the debug output. The bound
    // runs from the first call: the devices' log-outs, when the hub is deleted, take what is left of it.
    bool StopAll(int boundMs);
    // The close's end of a hub: stopped and deleted, its threads and the devices' log-outs within that one bound.
    // When any of its threads did not end, the hub and all its modules are left as they are (such a thread runs their
    // code and sends through the hub) and counted as left running, so that nothing process-wide is freed under it;
    // the debug output names the thread. A log-out that did not return is left running and counted the same way
    // (it uses only its adapter); the hub goes.
    static void Release(CLogicMdl *hub, int boundMs);

protected:
    // For tests: build the hub and its modules without starting any thread.
    struct NoThreads {};
    explicit CLogicMdl(NoThreads);

    int Route(const MdlMessage &record) override;
    int HandleRequest(const MdlMessage &record) override;
    int HandleNotify(const MdlMessage &record) override;
    int HandleResponse(const MdlMessage &response, const MdlMessage &request) override;

private:
    void CreateModules();
    // What the stop left of its bound, and at least a moment.
    int BoundLeftMs() const;

    CRealPlayMdl *m_live = nullptr;
    CLoginDeviceMdl *m_login = nullptr;
    CConfigureMdl *m_config = nullptr;
    CDevTalkMdl *m_talk = nullptr;
    CPlayBackMdl *m_playback = nullptr;
    MdlUiCallback m_callback = nullptr;
    std::mutex m_callbackMutex;
    void *m_callbackData = nullptr;
    // A stop gave up on a thread once: later stops do not wait for it again.
    bool m_gaveUp = false;
    // StopAll has run: the destructor only looks at what is left.
    bool m_stopped = false;
    // The stop's one bound, from the first StopAll.
    QElapsedTimer m_stopClock;
    int m_stopBoundMs = 0;
    // Release left it running (counted with the process's threads left running until it is deleted).
    bool m_leftRunning = false;
    // Cuts off what waits on devices while the close runs, from StopAll to the modules' deletion.
    std::unique_ptr<CCloseWatch> m_closeWatch;
};

#endif
