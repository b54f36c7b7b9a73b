// Against a simulated recorder: a rule saved in the linkage editor applies
// to the device's next alarm without a restart, and once its source is
// removed the alarm opens nothing.
#include "adddialogdriver.h"
#include "alarmpagehelpers.h"

#include "alarms/alarmlinkagepage.h"
#include "alarms/alarmvideodlg.h"
#include "alarms/alarmsourcelist.h"
#include "core/appcontext.h"
#include "data/alarmtypelink.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "media/decodemanager.h"
#include "media/mediasdk.h"
#include "media/newplayer.h"
#include "data/mydevicelistmodel.h"
#include "devsimfixture.h"
#include "hub/alarmhandle.h"
#include "widgets/mylistitem.h"
#include "hubtestkit.h"
#include "../statewait.h"

#include <QtTest>

#include <memory>

namespace {

// One recorder named "dvr", the name by which the tests raise alarms and ask for its address and
// port. Its two channels let the alarm come from one and the opened picture from the other.
const char kConfig[] = "[device dvr]\n"
                       "make = rowan\n"
                       "password = good\n"
                       "kind = DVR\n"
                       "channels = 2\n"
                       "alarm-inputs = 1\n";

} // namespace

class TestAlarmLinkDevsim : public QObject
{
    Q_OBJECT

    std::unique_ptr<CDevsimFixture> m_sim;
    // The kit and the hub work with the simulated device, so cleanup releases them before the
    // simulator.
    std::unique_ptr<HubTestKit> m_kit;
    std::unique_ptr<CLogicMdl> m_hub;
    UiRecords m_ui;

    // The recorder's notification that its second channel's video-blind alarm
    // starts (or ends, state 0).
    bool WaitForAlarm(int state, MdlMessage *alarm)
    {
        return m_ui.WaitFor([state, alarm](const QList<MdlMessage> &got) {
            // In a message with code 2, param[0] is the channel counted from 0, param[1] the alarm
            // type, param[2] the state and param[6] the device id. The match is copied out only
            // when all four fit.
            for (const MdlMessage &m : WithCode(got, 2))
                if (m.param[1] == 2 && m.param[0] == 1 && m.param[2] == state && m.param[6] == 7) {
                    *alarm = m;
                    return true;
                }
            return false;
        });
    }

    // Raises a video-blind alarm (it lasts until the device ends it) on the
    // recorder's second channel, hands its notification to the alarm
    // controller as the result loop does, and reports the linkage job it
    // made, if any.
    bool AlarmOpens(AlarmLinkJob *job)
    {
        // Drops what earlier steps left behind, so that the wait below cannot be satisfied by the
        // start of a previous alarm.
        m_ui.Take();
        MdlMessage alarm{};
        if (!m_sim->Alarm("dvr", "blind", 1, true) || !WaitForAlarm(1, &alarm))
            return false;
        CAlarmHandle::GetInstance()->HandleAlarm(alarm);
        bool opened = false;
        MdlMessage m;
        // Empties the whole queue, even after a job was found, so nothing is left over for the
        // next call. A message with code 4 carries only the job's number in param[0]; the job
        // itself is fetched from the context.
        while (CAppContext::GetInstance()->PopUiMessage(&m) == 0)
            if (m.code == 4 && CAppContext::GetInstance()->TakeAlarmLinkJob(quint32(m.param[0]), job) == 0)
                opened = true;
        // The alarm ends before the next one.
        return m_sim->Alarm("dvr", "blind", 1, false) && opened;
    }

private slots:
    void cleanup()
    {
        // The controller and the device model go first, then hub, kit and simulator in reverse
        // order of creation. The collected messages are dropped last, when the hub can no longer
        // add to them.
        CAlarmHandle::ReleaseInstance();
        CMyDeviceListModel::ReleaseInstance();
        m_hub.reset();
        m_kit.reset();
        m_sim.reset();
        m_ui.Take();
    }

    void savedRuleOpensAtTheNextAlarm()
    {
        // The simulator has to run before the device is described, since its address and port come
        // from there. The device gets id 7, which all later checks use.
        m_sim.reset(new CDevsimFixture);
        QVERIFY2(m_sim->Start(QString::fromLatin1(kConfig)), qPrintable(m_sim->Error()));
        m_kit.reset(new HubTestKit({}, true, true));
        QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
        TestDevice dvr{7, 0, m_sim->DeviceAddress("dvr").toUtf8()};
        dvr.port = m_sim->DevicePort("dvr");
        m_kit->LoadDevices({dvr});
        m_hub.reset(new CLogicMdl);
        m_hub->SetUiCallback(&UiRecords::Callback, &m_ui);
        // Posted after the device is loaded and the callback is set. The test goes on only when
        // the login state is 2 and a message with code 1 has come, as alarms need a connected
        // device.
        MdlMessage added = Notify(203, 7);
        m_hub->PostRequest(&added);
        WAIT_COMPARE(CDataManager::GetInstance()->GetLoginState(7), 2);
        QVERIFY(m_ui.WaitFor([](const QList<MdlMessage> &got) { return !WithCode(got, 1).isEmpty(); }));

        CAlarmSourceList list;
        CAlarmLinkagePage page;
        // The list and the page are wired by hand: the list tells the page what to show or hide,
        // and the page's save goes back to the list.
        connect(&list, &CAlarmSourceList::sig_ShowCurrentAlarmLinkInfo, &page,
                &CAlarmLinkagePage::slot_ShowCurrentAlarmLinkInfo);
        connect(&list, &CAlarmSourceList::sig_ShowAlarmPage, &page, &CAlarmLinkagePage::slot_ShowAlarmPage);
        connect(&page, &CAlarmLinkagePage::sig_saveAlarmSource, &list, &CAlarmSourceList::slot_saveAlarmSource);
        list.slot_refreshAllAlarmList();

        AlarmLinkJob job;
        MdlMessage before{};
        // First the opposite case: the same alarm without a rule must produce no message with code
        // 4. It is ended afterwards, so that the next one is a new start.
        QVERIFY(m_sim->Alarm("dvr", "blind", 1, true) && WaitForAlarm(1, &before));
        CAlarmHandle::GetInstance()->HandleAlarm(before);
        MdlMessage m;
        while (CAppContext::GetInstance()->PopUiMessage(&m) == 0)
            QVERIFY(m.code != 4); // no rule yet
        QVERIFY(m_sim->Alarm("dvr", "blind", 1, false));

        {
            // The driver must be there before newItem, which opens the dialog. The block ends its
            // timer once the dialog has been answered.
            CDialogDriver driver([](CAddAlarmSourceDlg *d) { Choose(d, 7, 1); }); // the second channel
            list.newItem();
            QVERIFY(driver.ran());
        }
        // Entry 1 of a video channel's types has code 2, the alarm type expected in the job below.
        page.findChild<QComboBox *>(QStringLiteral("m_cmbAlarmType"))->setCurrentIndex(1); // video blind
        // The linked camera is channel 0 while the alarm comes from channel 1, so the checks on
        // the job can tell the two apart.
        page.slot_DbClickDeviceTree(FindNode(CMyDeviceListModel::GetInstance(), TreeItemInfo::Channel, 7, 0));
        page.findChild<CPictureButton *>(QStringLiteral("m_btnSave"))->click();
        QVERIFY(QFile::exists(CDataManager::GetInstance()->GetUserFolder() + QStringLiteral("/alarmlink.xml")));

        QVERIFY(AlarmOpens(&job));
        QCOMPARE(job.deviceId, 7);
        QCOMPARE(job.channel, 1);
        QCOMPARE(job.alarmType, 2);
        // Checked before the lines below follow the pointer.
        QVERIFY(job.link);
        QCOMPARE(int(job.link->Policies().size()), 1);
        QCOMPARE(job.link->Policies()[0].DevID, 7);
        QCOMPARE(int(job.link->Policies()[0].Channel), 0);
        QCOMPARE(int(job.link->Policies()[0].window), 0);

        // The job opens its camera in its alarm pane: the window's open reaches the device, which answers it.
        {
            CAlarmVideoDlg::SetPoster([this](const MdlMessage &record) {
                // PostRequest takes a pointer to a message it may change, so the constant record
                // is copied first.
                MdlMessage copy = record;
                m_hub->PostRequest(&copy);
            });
            // The media side is set up before the dialog: the SDK first, then the player and the
            // decode channels.
            SetMediaSdkManager(m_kit->Sdk());
            NewPlayer::GetInstance();
            QVERIFY(CDecodeManager::GetInstance()->CreateChannels(CDecodeManager::MaxChannels));
            CAlarmVideoDlg dialog;
            m_ui.Take();
            QCOMPARE(dialog.OpenAlarmLinkVideo(job), 0);
            // State 1 means that pane 0 is in use; after the stop button it is back to 0.
            QCOMPARE(CAppContext::GetInstance()->GetAlarmPane(0)->state, 1);
            QVERIFY(m_ui.WaitFor([](const QList<MdlMessage> &got) {
                for (const MdlMessage &m : WithCode(got, 3))
                    if (m.param[7] == 2 && m.param[3] == 0 && m.param[6] == 7 && m.param[1] == 0)
                        return true;
                return false;
            }));
            // The stop button closes it, before the players go.
            dialog.slot_OnWndBtnClicked(0, BTN_STOP);
            QCOMPARE(CAppContext::GetInstance()->GetAlarmPane(0)->state, 0);
            // The close runs through the hub, so the test waits for a message with code 152 before
            // it takes the poster and the players away.
            QVERIFY(m_ui.WaitFor([](const QList<MdlMessage> &got) { return !WithCode(got, 152).isEmpty(); }));
            // The poster refers to this test object and its hub, so it is removed while both still
            // exist.
            CAlarmVideoDlg::SetPoster(nullptr);
        }
        // The decode channels are released while the SDK is still set; the kit that supplied it
        // lives on until cleanup.
        CDecodeManager::ReleaseInstance();
        SetMediaSdkManager(nullptr);

        // Removes the only source, and with it the rule. The same alarm must then open nothing,
        // again without a restart.
        list.removeAt(0);
        QVERIFY(!AlarmOpens(&job));
    }
};

QTEST_MAIN(TestAlarmLinkDevsim)
#include "tst_alarmlinkdevsim.moc"
