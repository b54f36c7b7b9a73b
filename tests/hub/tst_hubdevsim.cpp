#include "ddnsquery.h"
#include "devicecutoff.h"
#include "devsimfixture.h"
#include "hubtestkit.h"
#include "logindevicemdl.h"
#include "../rundeadline.h"
#include "../statewait.h"

#include "datamanager.h"
#include "hostlookup.h"
#include "hubdevice.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The login module with its own threads against simulated devices, through the run folder's Rowan adapter, and the
// DDNS look-up against devsim's name service through Hostlink. A close while a login waits for its DDNS query or its
// host-name look-up ends in time, and that login never reaches its device.
class TestHubDevsim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loginLossAndReturn();
    void returnAmongFailingDevices_data();
    void returnAmongFailingDevices();
    void ddnsAnswers_data();
    void ddnsAnswers();
    void ddnsServerByName();
    void loginByRegisteredName();
    void lanSearchFindsDevices();
    void closeDuringDdnsQuery();
    void closeDuringHostLookup();

private:
    bool StartSim();
    void StartHub(const QList<TestDevice> &devices);
    bool WaitForState(int deviceId, int state, int ms = 30000);
    void PointDdnsAt(const QByteArray &server, int port);
    // The requests devsim's name service has received.
    int NamesAsked();
    // Destroys the hub as the program's close does; how long that took.
    qint64 CloseHub();

    std::unique_ptr<CDevsimFixture> m_sim;
    std::unique_ptr<HubTestKit> m_kit;
    std::unique_ptr<CLogicMdl> m_hub;
    UiRecords m_ui;
};

namespace {

// A close is not held by a look-up: the hub goes within this, and the run gives up (qFatal) at three times it.
constexpr int kCloseWithinMs = 3000;

// A host-name look-up that answers only once released, the way a slow resolver does.
class HeldLookup
{
public:
    QString Answer(const QString &address)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_entered = true;
        m_wake.notify_all();
        m_wake.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
        m_returned = true;
        m_wake.notify_all();
        return address;
    }
    // Releases the look-up after ms, or at once when Release() comes first.
    void ReleaseAfter(int ms)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_released; });
        m_released = true;
        m_wake.notify_all();
    }
    void Release() { ReleaseAfter(0); }
    bool WaitEntered(int ms) { return WaitFor(ms, m_entered); }
    bool WaitReturned(int ms) { return WaitFor(ms, m_returned); }

private:
    bool WaitFor(int ms, const bool &flag)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&flag] { return flag; });
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_entered = false;
    bool m_released = false;
    bool m_returned = false;
};

const char kConfig[] =
    "[device dvr]\n"
    "make = rowan\n"
    "password = good\n"
    "kind = DVR\n"
    "channels = 2\n"
    "alarm-inputs = 1\n"
    "channel-name = 1 Yard\n"
    "ddns-id = DDNS-DVR-1\n"
    "registered-name = RW-DVR-REG\n";
} // namespace

void TestHubDevsim::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void TestHubDevsim::cleanup()
{
    m_hub.reset();
    m_kit.reset();
    m_sim.reset();
    m_ui.Take();
    platform::SetHostLookup(nullptr);
    *DdnsGetSettings() = DdnsSettings();
}

bool TestHubDevsim::StartSim()
{
    m_sim.reset(new CDevsimFixture);
    if (!m_sim->Start(QString::fromLatin1(kConfig))) {
        qWarning() << m_sim->Error();
        return false;
    }
    return true;
}

void TestHubDevsim::StartHub(const QList<TestDevice> &devices)
{
    m_kit.reset(new HubTestKit({}, true, true));
    QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
    m_kit->LoadDevices(devices);
    m_hub.reset(new CLogicMdl);
    m_hub->SetUiCallback(&UiRecords::Callback, &m_ui);
}

bool TestHubDevsim::WaitForState(int deviceId, int state, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (CDataManager::GetInstance()->GetLoginState(deviceId) == state)
            return true;
        QThread::msleep(10);
    }
    return CDataManager::GetInstance()->GetLoginState(deviceId) == state;
}

void TestHubDevsim::PointDdnsAt(const QByteArray &server, int port)
{
    DdnsSettings *s = DdnsGetSettings();
    *s = DdnsSettings();
    std::memcpy(s->server, server.constData(), size_t(server.size()));
    s->port = port;
    s->hostNameFlag = QHostAddress(QString::fromLatin1(server)).isNull();
}

int TestHubDevsim::NamesAsked()
{
    const QStringList answer = m_sim->Command(QStringLiteral("names asked"));
    const QStringList words = answer.value(answer.size() - 1).split(QLatin1Char(' '));
    return words.size() == 2 && words[0] == QLatin1String("OK") ? words[1].toInt() : -1;
}

qint64 TestHubDevsim::CloseHub()
{
    QElapsedTimer close;
    close.start();
    {
        RunDeadline deadline(3 * kCloseWithinMs, "the hub's close");
        m_hub.reset();
    }
    qInfo("the hub closed in %lld ms", static_cast<long long>(close.elapsed()));
    return close.elapsed();
}

void TestHubDevsim::loginLossAndReturn()
{
    QVERIFY(StartSim());
    TestDevice dvr{7, 0, m_sim->DeviceAddress("dvr").toUtf8()};
    dvr.port = m_sim->DevicePort("dvr");
    StartHub({dvr});
    QElapsedTimer t;
    t.start();
    MdlMessage added = Notify(203, 7);
    m_hub->PostRequest(&added);
    QVERIFY(WaitForState(7, 2));
    qInfo("logged in after %lld ms", t.elapsed());
    CDataManager *dm = CDataManager::GetInstance();
    QCOMPARE(dm->GetChannelName(7, 1), QStringLiteral("Yard"));
    TalkFormatList talk{};
    QCOMPARE(dm->GetStreamInfo(7, &talk), 0);
    QVERIFY(m_ui.WaitFor([](const QList<MdlMessage> &got) { return !WithCode(got, 1).isEmpty(); }));
    QCOMPARE(WithCode(m_ui.Take(), 8).size(), 0);
    DEVICE_INFO *d = dm->GetDevice(7);
    const int handle = d->LoginHandle;
    d->Release();
    QVERIFY(handle > 0);

    // A raised alarm arrives as notification 2.
    QVERIFY(m_sim->Alarm("dvr", "motion", 1, true));
    QVERIFY(m_ui.WaitFor([](const QList<MdlMessage> &got) {
        for (const MdlMessage &m : WithCode(got, 2))
            if (m.param[1] == 1 && m.param[0] == 1 && m.param[2] == 1 && m.param[6] == 7)
                return true;
        return false;
    }));
    m_ui.Take();

    // The device goes away: the loss is reported with the lost handle.
    QVERIFY(m_sim->Away("dvr"));
    QVERIFY(m_ui.WaitFor([handle](const QList<MdlMessage> &got) {
        for (const MdlMessage &m : WithCode(got, 1))
            if (m.param[7] == handle)
                return true;
        return false;
    }));
    QCOMPARE(dm->GetLoginState(7), 3);
    m_ui.Take();

    // The user interface answers with 206 reason 13: logged out and queued; tries fail while the device is away.
    MdlMessage logout = Notify(206, 7);
    logout.param[7] = handle;
    logout.param[1] = 13;
    m_hub->PostRequest(&logout);
    auto *login = static_cast<CLoginDeviceMdl *>(m_hub->Module(MDL_MODULE_LOGIN));
    WAIT_VERIFY(!login->LoginQueue().empty() && login->LoginQueue()[0].attempts >= 1);
    QCOMPARE(dm->GetLoginState(7), 3);

    QVERIFY(m_sim->Back("dvr"));
    QVERIFY(WaitForState(7, 2));
    QVERIFY(m_ui.WaitFor([](const QList<MdlMessage> &got) {
        for (const MdlMessage &m : WithCode(got, 1))
            if (m.param[7] == 0)
                return true;
        return false;
    }));

    // Destroying the hub logs the device out.
    QVERIFY(m_sim->ClearJournal("dvr"));
    m_hub.reset();
    QVERIFY(m_sim->WaitForJournal("dvr", "logout"));
}

void TestHubDevsim::returnAmongFailingDevices_data()
{
    QTest::addColumn<int>("failing");
    QTest::newRow("300 devices that never answer") << 300;
    QTest::newRow("3000 devices that never answer") << 3000;
}

// Beside many devices whose logins keep failing, a device that goes away and comes back is tried again on its own
// pause, not behind every other device's turn, and each failing device is tried again on its own pause too.
void TestHubDevsim::returnAmongFailingDevices()
{
    QFETCH(int, failing);
    QVERIFY(StartSim());
    TestDevice dvr{7, 0, m_sim->DeviceAddress("dvr").toUtf8()};
    dvr.port = m_sim->DevicePort("dvr");
    QList<TestDevice> devices{dvr};
    for (int i = 0; i < failing; ++i) {
        // Loopback addresses where nothing listens: each login is refused at once.
        TestDevice d{1000 + i, 0, QByteArray("127.1.") + QByteArray::number(i / 250) + '.' + QByteArray::number(1 + i % 250)};
        d.port = 1;
        devices << d;
    }
    StartHub(devices);
    CDataManager *dm = CDataManager::GetInstance();
    for (const TestDevice &d : devices) {
        MdlMessage added = Notify(203, d.id);
        m_hub->PostRequest(&added);
    }
    WAIT_COMPARE(dm->GetLoginState(7), 2);
    const int handle = DeviceRef(dm->GetDevice(7))->LoginHandle;
    auto *login = static_cast<CLoginDeviceMdl *>(m_hub->Module(MDL_MODULE_LOGIN));
    const auto queued = [login](int deviceId) {
        for (const CLoginDeviceMdl::LoginQueueEntry &e : login->LoginQueue())
            if (e.deviceId == deviceId)
                return e;
        return CLoginDeviceMdl::LoginQueueEntry{0, -1, 0, 0};
    };

    // Lost, answered as the user interface does, and tried while away: its entry stands behind every failing one.
    QVERIFY(m_sim->Away("dvr"));
    WAIT_COMPARE(dm->GetLoginState(7), 3);
    MdlMessage logout = Notify(206, 7);
    logout.param[7] = handle;
    logout.param[1] = 13;
    m_hub->PostRequest(&logout);
    WAIT_VERIFY(queued(7).attempts >= 1);
    QElapsedTimer back;
    QVERIFY(m_sim->Back("dvr"));
    back.start();
    WAIT_COMPARE(dm->GetLoginState(7), 2);
    const qint64 loggedIn = back.elapsed();
    qInfo("%d failing devices: logged in %lld ms after it came back", failing, static_cast<long long>(loggedIn));

    // Every failing device has been tried again, each on its own pause.
    WAIT_VERIFY([&] {
        const std::vector<CLoginDeviceMdl::LoginQueueEntry> queue = login->LoginQueue();
        return int(queue.size()) == failing
            && std::all_of(queue.begin(), queue.end(), [](const CLoginDeviceMdl::LoginQueueEntry &e) { return e.attempts >= 2; });
    }());
    m_ui.Take();
}

void TestHubDevsim::ddnsAnswers_data()
{
    QTest::addColumn<QByteArray>("ddnsId");
    QTest::addColumn<QString>("ports");  // scripted answer ports, empty: the service's default
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("port");       // -1: the device's own port
    QTest::newRow("device's port at 144") << QByteArray("DDNS-DVR-1") << QString() << 2 << -1;
    QTest::newRow("port at 132 when 140, 144, 148 are 0") << QByteArray("DDNS-DVR-1") << "%1 0 0 0" << 2 << -1;
    QTest::newRow("144 is 0 but 140 is not: port 0") << QByteArray("DDNS-DVR-1") << "%1 5 0 0" << 0 << 0;
    QTest::newRow("unknown id") << QByteArray("DDNS-NONE") << QString() << 0 << 1;
}

void TestHubDevsim::ddnsAnswers()
{
    QFETCH(QByteArray, ddnsId);
    QFETCH(QString, ports);
    QFETCH(int, state);
    QFETCH(int, port);
    QVERIFY(StartSim());
    const int devicePort = m_sim->DevicePort("dvr");
    if (!ports.isEmpty())
        QVERIFY(m_sim->CommandOk("ddns-ports dvr " + ports.arg(devicePort)));
    std::atomic<int> lookups{0};
    platform::SetHostLookup([&lookups](const QString &) {
        ++lookups;
        return QString();
    });
    PointDdnsAt("127.0.0.1", m_sim->NamePort());
    TestDevice dvr{7, 0, ""};
    dvr.addressKind = 2;
    dvr.mac = ddnsId;
    dvr.port = 1;
    StartHub({dvr});
    MdlMessage added = Notify(203, 7);
    m_hub->PostRequest(&added);
    auto *login = static_cast<CLoginDeviceMdl *>(m_hub->Module(MDL_MODULE_LOGIN));
    if (state == 2) {
        QVERIFY(WaitForState(7, 2));
    } else {
        WAIT_VERIFY(!login->LoginQueue().empty() && login->LoginQueue()[0].attempts >= 1);
        QCOMPARE(CDataManager::GetInstance()->GetLoginState(7), 0);
    }
    DEVICE_INFO *d = CDataManager::GetInstance()->GetDevice(7);
    QVERIFY(d);
    QCOMPARE(d->Port, port < 0 ? devicePort : port);
    if (ddnsId != "DDNS-NONE")
        QCOMPARE(QByteArray(d->Adress), m_sim->DeviceAddress("dvr").toUtf8());
    d->Release();
    // A literal server address is never looked up.
    QCOMPARE(lookups.load(), 0);
}

void TestHubDevsim::ddnsServerByName()
{
    QVERIFY(StartSim());
    std::atomic<int> lookups{0};
    platform::SetHostLookup([&lookups](const QString &name) {
        ++lookups;
        return name == "ddns.example" ? QStringLiteral("127.0.0.1") : QString();
    });
    PointDdnsAt("ddns.example", m_sim->NamePort());
    DdnsQueryAnswer answer;
    int index = 0;
    QVERIFY(DdnsQueryDeviceAddress(DdnsGetSettings(), "DDNS-DVR-1", &answer, &index));
    QCOMPARE(answer.DevicePort(), m_sim->DevicePort("dvr"));
    QVERIFY(DdnsQueryDeviceAddress(DdnsGetSettings(), "DDNS-DVR-1", &answer, &index));
    QCOMPARE(lookups.load(), 1); // resolved once, then cached
    // An unknown id fails and leaves the error index as it was.
    QVERIFY(!DdnsQueryDeviceAddress(DdnsGetSettings(), "NOT-THERE", &answer, &index));
    QCOMPARE(index, 0);

    // The server refuses: index 3 and the name is resolved again on the next look-up.
    QVERIFY(m_sim->CommandOk("names off"));
    QVERIFY(!DdnsQueryDeviceAddress(DdnsGetSettings(), "DDNS-DVR-1", &answer, &index));
    QCOMPARE(index, 3);
    QCOMPARE(DdnsErrorText(index), QStringLiteral("DDNS Cannot Connect to The DDNS Server"));
    QVERIFY(m_sim->CommandOk("names on"));
    QVERIFY(DdnsQueryDeviceAddress(DdnsGetSettings(), "DDNS-DVR-1", &answer, &index));
    QCOMPARE(lookups.load(), 2);

    // A silent server: the query times out and fails without touching the index.
    index = 0;
    QVERIFY(m_sim->CommandOk("names silent"));
    QVERIFY(!DdnsQueryDeviceAddress(DdnsGetSettings(), "DDNS-DVR-1", &answer, &index));
    QCOMPARE(index, 0);
}

void TestHubDevsim::loginByRegisteredName()
{
    QVERIFY(StartSim());
    TestDevice named{7, 0, "RW-DVR-REG"};
    named.addressKind = 3;
    named.port = 1; // the name server gives the port
    TestDevice unknown{8, 0, "RW-NOT-REG"};
    unknown.addressKind = 3;
    StartHub({named, unknown});
    for (int id : {7, 8}) {
        MdlMessage added = Notify(203, id);
        m_hub->PostRequest(&added);
    }
    QVERIFY(WaitForState(7, 2));
    auto *login = static_cast<CLoginDeviceMdl *>(m_hub->Module(MDL_MODULE_LOGIN));
    WAIT_VERIFY(login->LoginQueue().size() == 1 && login->LoginQueue()[0].attempts >= 1);
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(8), 0);
}

void TestHubDevsim::lanSearchFindsDevices()
{
    m_sim.reset(new CDevsimFixture);
    QVERIFY2(m_sim->Start("[device a]\nmake = rowan\naddress = 127.0.0.21:0\n"
                          "[device b]\nmake = rowan\naddress = 127.0.0.22:0\n"),
             qPrintable(m_sim->Error()));
    StartHub({});
    MdlMessage search = Notify(276, 0);
    m_hub->PostRequest(&search);
    QVERIFY(m_ui.WaitFor([](const QList<MdlMessage> &got) { return WithCode(got, 9).size() == 2; }));
    const QList<MdlMessage> notices = WithCode(m_ui.Take(), 9);
    QCOMPARE(notices[0].param[1], -1);
    QCOMPARE(notices[1].param[1], 0);
    QCOMPARE(notices[1].result, 0);
    QStringList addresses;
    SearchRow row;
    CDataManager *dm = CDataManager::GetInstance();
    for (int r = dm->GetFirstSearchResult(&row, 0); r == 0; r = dm->GetNextSearchResult(&row, 0))
        addresses << QString::fromLatin1(row.szIp);
    addresses.sort();
    QCOMPARE(addresses, QStringList({"127.0.0.21", "127.0.0.22"}));
}

// The queue logs in a device known by its DDNS id while the DDNS server takes the query and never answers (it would
// time out after 6 s): the close does not wait for the query, and the query gives up at the close's cut-off, so that
// the end of the program joins its thread rather than leaving it running.
void TestHubDevsim::closeDuringDdnsQuery()
{
    QVERIFY(StartSim());
    PointDdnsAt("127.0.0.1", m_sim->NamePort());
    QVERIFY(m_sim->CommandOk("names silent"));
    TestDevice dvr{7, 0, ""};
    dvr.addressKind = 2;
    dvr.mac = "DDNS-DVR-1";
    dvr.port = 1;
    StartHub({dvr});
    const int asked = NamesAsked();
    QVERIFY(asked >= 0);
    MdlMessage added = Notify(203, 7);
    m_hub->PostRequest(&added);
    WAIT_VERIFY(NamesAsked() > asked);
    const qint64 closed = CloseHub();
    QVERIFY2(closed < kCloseWithinMs, qPrintable(QString("the close took %1 ms").arg(closed)));
    QCOMPARE(CDeviceCutOff::JoinLeftWork(), 0);
}

// The queue logs in a device known by a host name while the look-up is slow; it would resolve to a device that
// answers. The close does not wait for the look-up, and the login, cut off, never reaches the device afterwards.
void TestHubDevsim::closeDuringHostLookup()
{
    QVERIFY(StartSim());
    HeldLookup lookup;
    const QString address = m_sim->DeviceAddress("dvr");
    platform::SetHostLookup([&lookup, address](const QString &) { return lookup.Answer(address); });
    TestDevice dvr{7, 0, "dvr.example"};
    dvr.addressKind = 1;
    dvr.port = m_sim->DevicePort("dvr");
    StartHub({dvr});
    QVERIFY(m_sim->ClearJournal("dvr"));
    MdlMessage added = Notify(203, 7);
    m_hub->PostRequest(&added);
    QVERIFY(lookup.WaitEntered(30000));
    // The look-up answers 3.5 s on if the close has not ended by then.
    std::thread answer([&lookup] { lookup.ReleaseAfter(3500); });
    const qint64 closed = CloseHub();
    lookup.Release();
    answer.join();
    QVERIFY(lookup.WaitReturned(30000));
    // The hub and its threads are gone: whatever reached the device has reached it.
    for (const QString &line : m_sim->Journal("dvr"))
        QVERIFY2(!line.startsWith(QLatin1String("login")), qPrintable(line));
    QVERIFY2(closed < kCloseWithinMs, qPrintable(QString("the close took %1 ms").arg(closed)));
}

QTEST_GUILESS_MAIN(TestHubDevsim)
#include "tst_hubdevsim.moc"
