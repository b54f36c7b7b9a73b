// The login module against the scriptable fake adapters: the hub's threads do not run; the test steps the hub,
// the modules and the login module's queues. Shared by the login module's tests.
#pragma once

#include "hubtestkit.h"
#include "logindevicemdl.h"

#include <QList>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// How many lines of an adapter's journal begin with prefix.
int CountLines(const QList<QByteArray> &journal, const QByteArray &prefix);

// Whatever the outcome, what the adapter holds (logins, log-outs) is let go, and the threads that waited on it are
// joined, before the module goes.
struct LetGo
{
    FakeAdapter adapter;
    std::vector<std::thread> threads;
    ~LetGo();
};

class LoginMdlFixture
{
protected:
    struct Run
    {
        std::unique_ptr<HubTestKit> kit;
        std::unique_ptr<ManualHub> hub;
        UiRecords ui;
        CLoginDeviceMdl *login = nullptr;
    };
    // Ends the run and the host look-up a test installed.
    void Stop();
    // loginThreads > 0: the login threads' cap.
    void Start(const QList<int> &factories, const QList<TestDevice> &devices, int loginThreads = 0);
    // 203 for the device and one pass of the login queue.
    void LogIn(int deviceId);
    int LoginCalls(int factory);
    // Posts the login request (202) and pumps the hub until it is answered and the attempt it made (or waited for)
    // has returned: what reached the user interface meanwhile.
    QList<MdlMessage> AskLogin(const MdlMessage &request);
    // The device controller's answer to a loss notice: 206, log out of the lost handle to log in again.
    void AnswerLoss(int deviceId, int handle);
    // What one loss of a logged-in device came to.
    struct Relogin
    {
        int seconds = -1;     // from the log-out to the login again on the steady clock; -1: not within a minute
        int lossNotices = 0;  // notifications 1 with the lost handle
        int adapterLogins = 0;
        int loginNotices = 0; // the queue's login notifications
    };
    // The adapter loses the device's login (or, edited, the device's user name changes and it is told); answered as
    // the device controller does (206, reason 13), the queue is stepped once a second of the steady clock until the
    // device is back.
    Relogin LoseAndLogInAgain(int deviceId, bool edited = false);

    std::unique_ptr<Run> m_run;
    // The steady clock the login queue paces by; moved on by the tests.
    std::atomic<qint64> m_steadyMs{5000000};
};
