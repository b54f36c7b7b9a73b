#include "devsimfixture.h"
#include "hubtestkit.h"
#include "logindevicemdl.h"
#include "../statewait.h"

#include "datamanager.h"

#include <kovorecords.h>

#include <QtTest>

#include <memory>
#include <utility>

// Why each make's adapter says a login was refused, through the login module and the run folder's plug-ins against
// simulated devices: a wrong password, an address where nothing listens any more (the connection refused), one that
// takes the connection and never answers, one whose connect is never answered (its queue of connections full, as
// where packets are dropped), and the queue's notice (16) that carries the reason to the user interface.
class TestLoginRefusals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void adapterTellsWhy_data();
    void adapterTellsWhy();
    void cleanup();

private:
    std::unique_ptr<CDevsimFixture> m_sim;
    std::unique_ptr<HubTestKit> m_kit;
    std::unique_ptr<ManualHub> m_hub;
    UiRecords m_ui;
    int m_queued = 0;   // the device the row added
};

namespace {

// Adapter factory codes of the run folder's SDKInfo.xml, and the devsim make each one speaks to.
struct Make
{
    const char *adapter;
    int factory;
    const char *make;
};
const Make kMakes[] = {{"rowan", 0, "rowan"}, {"larch", 4, "larch"}, {"maple", 3, "maple"},
                       {"cedar", 11, "maple"}, {"spruce", 6, "spruce"}};

QString Config()
{
    QString config;
    for (const Make &m : kMakes)
        for (const char *suffix : {"", "-gone", "-silent", "-unanswered"})
            config += QStringLiteral("[device %1%2]\nmake = %3\npassword = good\nkind = DVR\nchannels = 1\n")
                          .arg(QLatin1String(m.adapter), QLatin1String(suffix), QLatin1String(m.make));
    return config;
}

} // namespace

void TestLoginRefusals::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_sim.reset(new CDevsimFixture);
    QVERIFY2(m_sim->Start(Config()), qPrintable(m_sim->Error()));
    // Nothing listens at these any more: a login there finds no device.
    for (const Make &m : kMakes) {
        QVERIFY(m_sim->Away(QLatin1String(m.adapter) + QStringLiteral("-gone")));
        QVERIFY(m_sim->Silent(QLatin1String(m.adapter) + QStringLiteral("-silent")));
        QVERIFY(m_sim->Unanswered(QLatin1String(m.adapter) + QStringLiteral("-unanswered")));
    }
    m_kit.reset(new HubTestKit({}, false, true));
    QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
    QList<TestDevice> devices;
    int id = 30;
    for (const Make &m : kMakes) {
        for (const char *suffix : {"", "-gone", "-silent", "-unanswered"}) {
            const QString name = QLatin1String(m.adapter) + QLatin1String(suffix);
            TestDevice d{id++, m.factory, m_sim->DeviceAddress(name).toUtf8()};
            d.port = m_sim->DevicePort(name);
            d.password = "not-good";
            d.name = name.toUtf8();
            devices << d;
        }
    }
    m_kit->LoadDevices(devices);
    m_hub.reset(new ManualHub);
    m_hub->SetUiCallback(&UiRecords::Callback, &m_ui);
}

void TestLoginRefusals::cleanupTestCase()
{
    m_hub.reset();
    m_kit.reset();
    m_sim.reset();
}

void TestLoginRefusals::adapterTellsWhy_data()
{
    QTest::addColumn<int>("deviceId");
    QTest::addColumn<int>("reason");
    int id = 30;
    for (const Make &m : kMakes) {
        QTest::addRow("%s, wrong password", m.adapter) << id++ << int(KOVO_LOGIN_ERROR_PASSWORD);
        QTest::addRow("%s, nothing listens", m.adapter) << id++ << int(KOVO_LOGIN_ERROR_UNREACHABLE);
        QTest::addRow("%s, never answers", m.adapter) << id++ << int(KOVO_LOGIN_ERROR_NO_ANSWER);
        QTest::addRow("%s, connect never answered", m.adapter) << id++ << int(KOVO_LOGIN_ERROR_NO_ANSWER);
    }
}

void TestLoginRefusals::adapterTellsWhy()
{
    QFETCH(int, deviceId);
    QFETCH(int, reason);
    auto *login = static_cast<CLoginDeviceMdl *>(m_hub->Module(MDL_MODULE_LOGIN));
    MdlMessage added = Notify(203, deviceId);
    m_hub->PostRequest(&added);
    m_queued = deviceId;
    m_hub->Pump();
    m_ui.Take();
    login->LoginQueueStep();
    m_hub->Pump();

    QCOMPARE(CDataManager::GetInstance()->GetLoginState(deviceId), 0);
    const QList<MdlMessage> told = WithCode(m_ui.Take(), CLoginDeviceMdl::QueueLoginCode);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0].kind, int(MDL_KIND_NOTIFY));
    QCOMPARE(told[0].param[MDL_PARAM_DEVICE], deviceId);
    QCOMPARE(told[0].param[0], -2);
    QCOMPARE(told[0].param[CLoginDeviceMdl::LoginErrorWord], reason);

    // The device stays queued; a 202 that tries again answers with the same reason.
    MdlMessage ask = Request(202, deviceId, 7);
    m_hub->PostRequest(&ask);
    // Made on a login thread, answered once it has returned.
    QList<MdlMessage> answers;
    WAIT_VERIFY([&] {
        m_hub->Pump();
        answers += WithCode(m_ui.Take(), 202);
        return !answers.isEmpty();
    }());
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers[0].result, -2);
    QCOMPARE(answers[0].param[CLoginDeviceMdl::LoginErrorWord], reason);
}

// The row's device leaves the queue, whatever the row found, so that the next row hears of its own device only.
void TestLoginRefusals::cleanup()
{
    if (!m_queued)
        return;
    MdlMessage deleted = Notify(204, std::exchange(m_queued, 0));
    m_hub->PostRequest(&deleted);
    m_hub->Pump();
    m_ui.Take();
}

QTEST_MAIN(TestLoginRefusals)
#include "tst_loginrefusals.moc"
