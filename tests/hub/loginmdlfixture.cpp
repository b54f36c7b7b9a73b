/*
 * Drives the login module one step at a time: a test posts a record, pumps the hub, steps the
 * login queue and pumps again to collect the results. Start must come before the other fixture
 * methods, which use the run it makes. Time for the queue is a counter the fixture moves itself,
 * so a minute of retries costs no real waiting, while AskLogin does wait in real time for a login
 * thread.
 */
#include "loginmdlfixture.h"

#include "datamanager.h"
#include "hostlookup.h"
#include "hubdevice.h"

#include "../statewait.h"

#include <QtTest>

void LoginMdlFixture::Stop()
{
    // The run ends first, so the look-up a test installed stays in place while the hub closes.
    m_run.reset();
    platform::SetHostLookup(nullptr);
}

int CountLines(const QList<QByteArray> &journal, const QByteArray &prefix)
{
    return int(std::count_if(journal.begin(), journal.end(), [&](const QByteArray &l) { return l.startsWith(prefix); }));
}

LetGo::~LetGo()
{
    // An empty script holds nothing: every held login and log-out goes on.
    adapter.Reset();
    // Each thread put here must still be joinable, since join throws on one that is not.
    for (std::thread &t : threads)
        t.join();
}

void LoginMdlFixture::Start(const QList<int> &factories, const QList<TestDevice> &devices, int loginThreads)
{
    m_run.reset(new Run);
    m_run->kit.reset(new HubTestKit(factories));
    QVERIFY2(m_run->kit->Ok(), qPrintable(m_run->kit->Error()));
    m_run->kit->LoadDevices(devices);
    // Starting from the environment the kit installed keeps its manager and clock. The changes are
    // set before the hub is made.
    HubEnvironment env = GetHubEnvironment();
    env.steadyMs = [this] { return m_steadyMs.load(); };
    env.loginThreads = loginThreads;
    SetHubEnvironment(env);
    m_run->hub.reset(new ManualHub);
    m_run->hub->SetUiCallback(&UiRecords::Callback, &m_run->ui);
    m_run->login = static_cast<CLoginDeviceMdl *>(m_run->hub->Module(MDL_MODULE_LOGIN));
}

void LoginMdlFixture::LogIn(int deviceId)
{
    MdlMessage added = Notify(203, deviceId);
    m_run->hub->PostRequest(&added);
    // The first pump delivers the 203, the queue step acts on it, and the second pump handles what
    // that step posted.
    m_run->hub->Pump();
    m_run->login->LoginQueueStep();
    m_run->hub->Pump();
}

QList<MdlMessage> LoginMdlFixture::AskLogin(const MdlMessage &request)
{
    MdlMessage ask = request;
    m_run->hub->PostRequest(&ask);
    QList<MdlMessage> got;
    // The login is made on a login thread, which answers once it has returned.
    // What came is what the caller checks; the wait's own result adds nothing.
    (void)QTest::qWaitFor(
        [&] {
            m_run->hub->Pump();
            // Take empties the list, so each poll's records are added up here. The 202 answer
            // alone is not enough: the wait also needs no login under way.
            got += m_run->ui.Take();
            return !WithCode(got, 202).isEmpty() && m_run->login->LoginsUnderWay() == 0;
        },
        StateWait::kMs);
    m_run->hub->Pump();
    got += m_run->ui.Take();
    return got;
}

void LoginMdlFixture::AnswerLoss(int deviceId, int handle)
{
    MdlMessage logout = Notify(206, deviceId);
    logout.param[7] = handle;
    logout.param[1] = 13;
    m_run->hub->PostRequest(&logout);
    m_run->hub->Pump();
}

int LoginMdlFixture::LoginCalls(int factory)
{
    int n = 0;
    for (const QByteArray &line : m_run->kit->Adapter(factory).TakeJournal())
        n += line.startsWith("login ");
    return n;
}



LoginMdlFixture::Relogin LoginMdlFixture::LoseAndLogInAgain(int deviceId, bool edited)
{
    Relogin r;
    CDataManager *dm = CDataManager::GetInstance();
    int handle = 0;
    int factory = 0;
    {
        DeviceRef device(dm->GetDevice(deviceId));
        if (!device)
            return r;
        // The handle is copied now because the new login replaces it, and the loss notices are
        // matched against the old one.
        handle = device->LoginHandle;
        factory = device->DevFac;
    }
    FakeAdapter adapter = m_run->kit->Adapter(factory);
    // Journal and records are drained so that the counts below cover this loss only.
    adapter.TakeJournal();
    m_run->ui.Take();
    if (edited) {
        // Its user name changes, as the window tells an edit: after the device list has it.
        DEVICE_INFO changed;
        {
            DeviceRef device(dm->GetDevice(deviceId));
            changed.Assign(*device.get());
        }
        // The name differs from the present one each time: "admin" becomes "x", a second edit
        // gives "y", a third "x" again.
        qstrncpy(changed.UserName, changed.UserName[0] == 'x' ? "y" : "x", sizeof changed.UserName);
        if (dm->ModifyDevice(deviceId, &changed) != 0)
            return r;
        MdlMessage updated = Notify(205, deviceId);
        m_run->hub->PostRequest(&updated);
    } else if (!adapter.Disconnect(handle)) {
        return r;
    }
    m_run->hub->Pump();
    for (const MdlMessage &m : WithCode(m_run->ui.Take(), 1))
        r.lossNotices += m.param[MDL_PARAM_DEVICE] == deviceId && m.param[7] == handle;
    AnswerLoss(deviceId, handle);
    const qint64 loggedOutAt = m_steadyMs;
    // Pass 0 runs before the clock moves, so a login made at once counts as 0 seconds. One made on
    // pass 3 gives 3, and after pass 60 the result stays -1.
    for (int pass = 0; pass <= 60 && dm->GetLoginState(deviceId) != 2; ++pass) {
        if (pass > 0)
            m_steadyMs += 1000;
        m_run->login->LoginQueueStep();
        m_run->hub->Pump();
    }
    if (dm->GetLoginState(deviceId) == 2)
        r.seconds = int((m_steadyMs - loggedOutAt) / 1000);
    r.adapterLogins = LoginCalls(factory);
    r.loginNotices = WithCode(m_run->ui.Take(), CLoginDeviceMdl::QueueLoginCode).size();
    return r;
}
