#include "devsimfixture.h"
#include "hubtestkit.h"
#include "ptzdialogkit.h"

#include "data/datamanager.h"
#include "live/ptzfuncsetwidgetex.h"
#include "widgets/picturebutton.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

#include <memory>

// The plain PTZ set-up dialog end to end: requests through the hub, the configuration module and the run folder's
// Rowan to a simulated camera; the test hands answers over and turns the scan and pattern codes into actions (261)
// as the PTZ panel does.
class TestPtzDialogsDevsim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void presetsAndScanOnACamera();

private:
    // Posts the request with a sequence id of its own and waits for its answer; -100 when none came.
    int RoundTrip(const MdlMessage &request, MdlMessage *answer);
    QStringList DevicePresets() { return m_sim->Command("presets cam 0"); }

    std::unique_ptr<CDevsimFixture> m_sim;
    std::unique_ptr<HubTestKit> m_kit;
    std::unique_ptr<CLogicMdl> m_hub;
    UiRecords m_ui;
    quint32 m_nextSeq = 500;
};

namespace {
const char kConfig[] = "[device cam]\n"
                       "make = rowan\n"
                       "password = good\n"
                       "kind = IPC\n"
                       "channels = 1\n";
const int kDevice = 7;
} // namespace

void TestPtzDialogsDevsim::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void TestPtzDialogsDevsim::cleanup()
{
    m_hub.reset();
    m_kit.reset();
    m_sim.reset();
    m_ui.Take();
}

int TestPtzDialogsDevsim::RoundTrip(const MdlMessage &request, MdlMessage *answer)
{
    MdlMessage sent = request;
    sent.seqId = m_nextSeq++;
    m_hub->PostRequest(&sent);
    const quint32 seq = sent.seqId;
    MdlMessage got = MdlZeroed();
    const bool came = m_ui.WaitFor([&](const QList<MdlMessage> &records) {
        for (const MdlMessage &m : records)
            if (m.kind == MDL_KIND_RESPONSE && m.seqId == seq) {
                got = m;
                return true;
            }
        return false;
    });
    m_ui.Take();
    if (!came)
        return -100;
    *answer = got;
    return got.result;
}

void TestPtzDialogsDevsim::presetsAndScanOnACamera()
{
    m_sim.reset(new CDevsimFixture);
    QVERIFY2(m_sim->Start(QString::fromLatin1(kConfig)), qPrintable(m_sim->Error()));
    TestDevice cam{kDevice, 0, m_sim->DeviceAddress("cam").toUtf8()};
    cam.port = m_sim->DevicePort("cam");
    cam.channels = 1;
    m_kit.reset(new HubTestKit({}, true, true));
    QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
    m_kit->LoadDevices({cam});
    m_hub.reset(new CLogicMdl);
    m_hub->SetUiCallback(&UiRecords::Callback, &m_ui);
    MdlMessage added = Notify(203, kDevice);
    m_hub->PostRequest(&added);
    QElapsedTimer t;
    t.start();
    while (CDataManager::GetInstance()->GetLoginState(kDevice) != 2 && t.elapsed() < 60000)
        QTest::qWait(20);
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(kDevice), 2);
    m_ui.Take();

    SetPaneState(3, 1);
    CPtzFuncSetWidgetEx dialog;
    QList<MdlMessage> posted;
    dialog.SetPoster([&](const MdlMessage &record) { posted << record; });
    // The PTZ panel's part: the codes of the scan and pattern buttons become actions on the pane's channel.
    dialog.connect(&dialog, &CPtzFuncSetWidgetEx::sig_btnClicked, [&](int code, int value) {
        MdlMessage action = MdlZeroed();
        action.code = 261;
        action.param[0] = 0;
        action.param[1] = code;
        action.param[2] = value;
        action.param[6] = kDevice;
        posted << action;
    });
    QCOMPARE(dialog.SetChannel(3, kDevice, 0), 0);
    QVERIFY(posted.isEmpty()); // factory code 0 keeps no tours

    const QByteArray key = CDataManager::ChannelKey(kDevice, 0);
    PTZ_PRESET_INFO stored;
    MdlMessage answer;
    dialog.findChild<QSpinBox *>("m_spinPoint")->setValue(7);
    dialog.findChild<CPictureButton *>("m_btnAddPoint")->click();
    QCOMPARE(posted.size(), 1);
    const MdlMessage set = posted.takeFirst();
    QCOMPARE(set.code, 253);
    QCOMPARE(RoundTrip(set, &answer), 0);
    QCOMPARE(dialog.OnPtzResult(set, answer), 0);
    QCOMPARE(DevicePresets().last(), QString("OK 7"));
    QVERIFY(CDataManager::GetInstance()->FindPtzPreset(key, 7, &stored));
    QCOMPARE(CPtzRequest::PresetName(stored), QString("7"));
    QCOMPARE(CPtzRequest::Speed(stored), 5);
    QCOMPARE(CPtzRequest::Dwell(stored), 5);

    dialog.findChild<CPictureButton *>("m_btnDelPoint")->click();
    QCOMPARE(posted.size(), 1);
    const MdlMessage clear = posted.takeFirst();
    QCOMPARE(clear.code, 254);
    QCOMPARE(RoundTrip(clear, &answer), 0);
    QCOMPARE(DevicePresets().last(), QString("OK"));
    QVERIFY(!CDataManager::GetInstance()->FindPtzPreset(key, 7, &stored));

    // Set-left reaches the camera as its scan-limit command.
    QVERIFY(m_sim->ClearJournal("cam"));
    dialog.findChild<CPictureButton *>("m_btnSetLeft")->click();
    QCOMPARE(posted.size(), 1);
    const MdlMessage left = posted.takeFirst();
    QCOMPARE(left.code, 261);
    QCOMPARE(left.param[1], 42);
    QCOMPARE(RoundTrip(left, &answer), 0);
    QVERIFY(m_sim->WaitForJournal("cam", "ptz 0 22 "));

    // Rowan takes no pattern recording: the action is refused and nothing changes.
    QVERIFY(m_sim->ClearJournal("cam"));
    dialog.findChild<CPictureButton *>("m_btnStartSet")->click();
    QCOMPARE(posted.size(), 1);
    const MdlMessage pattern = posted.takeFirst();
    QCOMPARE(pattern.param[1], 46);
    QVERIFY(RoundTrip(pattern, &answer) < 0);
    QVERIFY(m_sim->Journal("cam").filter(QRegularExpression("^ptz ")).isEmpty());
    QCOMPARE(DevicePresets().last(), QString("OK"));
    PtzPresetList list{};
    QVERIFY(CDataManager::GetInstance()->GetPtzPresetList(key, &list));
    QCOMPARE(list.nCount, 0);
}

QTEST_MAIN(TestPtzDialogsDevsim)
#include "tst_ptzdialogsdevsim.moc"
