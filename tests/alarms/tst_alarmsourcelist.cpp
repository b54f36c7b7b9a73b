// The alarm source list and its add dialog, wired to the linkage editor as
// the business page wires them: adding, loading, removing and saving, and
// what reaches the data store and alarmlink.xml.
#include "alarmlinkfixture.h"
#include "adddialogdriver.h"
#include "alarmpagehelpers.h"

#include "alarms/addalarmsourcedlg.h"
#include "alarms/alarmlinkagepage.h"
#include "alarms/alarmsourcelist.h"
#include "data/alarmtypelink.h"
#include "hub/alarmhandle.h"
#include "hub/mdlmessage.h"
#include "widgets/mylistitem.h"
#include "widgets/picturebutton.h"
#include "../statewait.h"

#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <future>
#include <memory>
#include <thread>

namespace {

// Gives an empty string while the label is hidden, so comparing with QString() checks that no
// message is on show. isHidden() reads the label's own flag, not that of its parents, so the
// answer holds after the dialog has closed as well.
QString Message(QWidget *dialog)
{
    QLabel *line = dialog->findChild<QLabel *>(QStringLiteral("m_lbMessages"));
    return line->isHidden() ? QString() : line->text();
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one and
// each data row, so no source, file or open page carries over. The helpers above the slots are
// plain methods and are not run as tests.
class TestAlarmSourceList : public QObject
{
    Q_OBJECT

    std::unique_ptr<CAlarmLinkFixture> m_fixture;
    std::unique_ptr<CAlarmSourceList> m_list;
    std::unique_ptr<CAlarmLinkagePage> m_page;
    // Answers the message boxes that come up during a test and keeps their texts. An empty list at
    // the end therefore shows that the user was asked and told nothing.
    std::unique_ptr<CTipAnswerer> m_tips;

    // Finds a child by object name and type; a name or type that does not match gives null.
    template <typename T> T *pageChild(const char *name) { return m_page->findChild<T *>(QLatin1String(name)); }

    // Puts sources into the data store and alarmlink.xml, as a login would have loaded them.
    void seed(const QList<QList<int>> &sources)
    {
        // Each inner list is device, channel, channel type. The list widget is not told, so a test
        // that needs the sources on screen calls slot_refreshAllAlarmList() itself.
        CDataManager *dm = m_fixture->dm();
        dm->LockAlarmLink();
        for (const QList<int> &s : sources) {
            AlarmLinkSource *source = dm->GetAlarmLinkStore()->NewSource(s[0], s[1], s[2]);
            // A source of channel type 0 gets its rule under alarm type 1, the others under 0. {9,
            // 0, 0} thus has a motion rule on channel 1 of device 9.
            AlarmTypeLink *action = source->AddAction(s[2] == 0 ? 1 : 0);
            AlarmLinkPolicy policy;
            policy.DevID = 2;
            policy.stayTime = 30;
            policy.DecoderChanner = -1;
            action->AddPolicy(policy);
        }
        dm->UnlockAlarmLink();
        // The save comes after the lock is released. A failed comparison here marks the test as
        // failed but returns only from this helper.
        QCOMPARE(dm->SaveAlarmLink(), 0);
    }
    // channelIndex is a row of the dialog's channel box, not a channel number: for device 1, row 3
    // is channel 3 of type 0, while row 17 is channel 1 of type 1.
    bool add(int deviceId, int channelIndex)
    {
        // The driver has to exist before newItem(), which returns only when the dialog is done
        // with; the count can then be compared at once.
        CDialogDriver driver([&](CAddAlarmSourceDlg *d) { Choose(d, deviceId, channelIndex); });
        const int before = m_list->count();
        m_list->newItem();
        return driver.ran() && m_list->count() == before + 1;
    }
    QStringList labels()
    {
        QStringList out;
        for (int i = 0; i < m_list->count(); ++i)
            out << m_list->item(i)->ItemText();
        return out;
    }
    // Takes the store's lock for the lookup and releases it before the caller asserts, so a failed
    // check cannot leave the store locked.
    bool storeHas(int dev, int channel, int type)
    {
        m_fixture->dm()->LockAlarmLink();
        const bool has = m_fixture->dm()->HasAlarmSource(dev, channel, type);
        m_fixture->dm()->UnlockAlarmLink();
        return has;
    }
    // Goes the way of a double click in the device tree: the camera becomes a rule of the source
    // the page shows at that moment. Nothing is in the file until save().
    void addCamera(int device, int channel)
    {
        m_page->slot_DbClickDeviceTree(FindNode(CMyDeviceListModel::GetInstance(), TreeItemInfo::Channel, device,
                                                channel));
    }
    void save() { pageChild<CPictureButton>("m_btnSave")->click(); }
    QByteArray file() const { return CAlarmLinkFixture::Read(m_fixture->AlarmLinkFile()); }

private slots:
    void init()
    {
        // The fixture comes first because it holds the data manager and the file that the list and
        // the page work on.
        m_fixture.reset(new CAlarmLinkFixture);
        m_list.reset(new CAlarmSourceList);
        m_list->resize(200, 400);
        m_page.reset(new CAlarmLinkagePage);
        // Starts hidden, so a visible page later on proves that the list asked for it through
        // sig_ShowAlarmPage.
        m_page->hide();
        // The list tells the page which source to show and whether to show at all; the page hands
        // a save back to the list. Without the third connection a click on save would not reach
        // the list.
        connect(m_list.get(), &CAlarmSourceList::sig_ShowCurrentAlarmLinkInfo, m_page.get(),
                &CAlarmLinkagePage::slot_ShowCurrentAlarmLinkInfo);
        connect(m_list.get(), &CAlarmSourceList::sig_ShowAlarmPage, m_page.get(),
                &CAlarmLinkagePage::slot_ShowAlarmPage);
        connect(m_page.get(), &CAlarmLinkagePage::sig_saveAlarmSource, m_list.get(),
                &CAlarmSourceList::slot_saveAlarmSource);
        m_tips.reset(new CTipAnswerer);
    }
    void cleanup()
    {
        // The alarm handler goes first and the fixture last, so the page and the list are gone
        // before the data they were built on.
        CAlarmHandle::ReleaseInstance();
        m_tips.reset();
        m_page.reset();
        m_list.reset();
        m_fixture.reset();
    }

    void dialogListsChannelsThenInputs()
    {
        CAddAlarmSourceDlg dialog;
        dialog.show();
        QComboBox *devices = Combo(&dialog, "m_cmbDevice");
        QCOMPARE(ComboTexts(devices), (QStringList{"Gate", "CamA", "127.0.0.3", "Dec", "Dec2", "Nine", "Ten"}));
        // No device is chosen at the start, which is why the channel box is still empty.
        QCOMPARE(devices->currentIndex(), -1);
        QCOMPARE(Combo(&dialog, "m_cmbChannel")->count(), 0);
        devices->setCurrentIndex(0);
        const QStringList channels = ComboTexts(Combo(&dialog, "m_cmbChannel"));
        // Rows 0 to 15 are the 16 channels and rows 16 to 19 the four alarm inputs. Row 17 is
        // therefore input 17 - 16 = 1 counted from zero, shown as "Alarm Channel2", and comes back
        // as m_channel 1 with m_channelType 1.
        QCOMPARE(channels.size(), 20);
        QCOMPARE(channels[15], QStringLiteral("Alarm.Channel16"));
        QCOMPARE(channels[17], QStringLiteral("Alarm.Alarm Channel2"));
        Combo(&dialog, "m_cmbChannel")->setCurrentIndex(17);
        dialog.slot_onOk();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.m_devId, 1);
        QCOMPARE(dialog.m_channel, 1);
        QCOMPARE(dialog.m_channelType, 1);
    }

    void addedSourceIsStoredAtOnceAndWrittenLater()
    {
        QVERIFY(add(1, 17));
        QCOMPARE(labels(), QStringList{"Gate:Alarm.Alarm Channel2"});
        QVERIFY(storeHas(1, 1, 1));
        // Adding changes only the store; the file first appears with the save below.
        QVERIFY(!QFile::exists(m_fixture->AlarmLinkFile()));
        QVERIFY(m_page->isVisible());
        // The new source is also made the current one, so addCamera() can follow an add without a
        // selection in between.
        QCOMPARE(m_page->CurrentSource(), CAlarmSourceList::SourceOf(m_list->item(0)));
        QCOMPARE(ComboTexts(pageChild<QComboBox>("m_cmbAlarmType")), QStringList{"Alarm.AlarmSensor"});

        addCamera(2, 0);
        save();
        QVERIFY(m_tips->texts.isEmpty());
        // The file has to match the whole store as text, not just contain the new rule.
        QCOMPARE(file(), m_fixture->StoreText());
        QVERIFY(file().contains("DevID=\"2\""));
        // A second add goes last; a removal writes the first one's neighbour back too.
        QVERIFY(add(1, 0));
        QCOMPARE(labels(), (QStringList{"Gate:Alarm.Alarm Channel2", "Gate:Alarm.Channel1"}));
        QVERIFY(!file().contains("Channel=\"0\" ChannelType=\"0\""));
    }

    void dialogRefusals_data()
    {
        // The channel column holds a row of the channel box, as in add(). An empty message stands
        // for an accepted choice.
        QTest::addColumn<int>("device"); // 0: none chosen
        QTest::addColumn<int>("channel"); // -1: none chosen
        QTest::addColumn<QString>("message");
        const QString choose = QStringLiteral("System.Prompt:Tip.Please select the device and channel!");
        const QString exists = QStringLiteral("System.Prompt:Tip.The alarm source is exist,please choose another source!");
        QTest::newRow("no device") << 0 << -1 << choose;
        QTest::newRow("no channel") << 1 << -1 << choose;
        QTest::newRow("saved source") << 9 << 0 << exists;
        QTest::newRow("unsaved source") << 1 << 3 << exists;
        QTest::newRow("unsaved input") << 1 << 17 << exists;
        QTest::newRow("free channel") << 1 << 4 << QString();
    }
    void dialogRefusals()
    {
        QFETCH(int, device);
        QFETCH(int, channel);
        QFETCH(QString, message);
        // This source is in the store but not in the list, as no refresh follows. The "saved
        // source" row so shows that the dialog checks more than the visible items.
        seed({{9, 0, 0}});
        QVERIFY(add(1, 3));
        QVERIFY(add(1, 17));
        CAddAlarmSourceDlg dialog;
        dialog.show();
        if (device)
            Combo(&dialog, "m_cmbDevice")->setCurrentIndex(Combo(&dialog, "m_cmbDevice")->findData(device));
        // Setting -1 clears the choice, so "no channel" does not depend on what the box selects
        // when it is filled.
        Combo(&dialog, "m_cmbChannel")->setCurrentIndex(channel);
        dialog.findChild<CPictureButton *>(QStringLiteral("m_btnOk"))->click();
        QCOMPARE(Message(&dialog), message);
        // A refusal keeps the dialog open for another choice; only an accepted one closes it.
        QCOMPARE(dialog.isVisible(), !message.isEmpty());
    }

    void loadOrderRemovalAndDeletedDevices()
    {
        // Device 77 is not among the known devices. Its source stays out of the list, yet loading
        // must not drop it from the store or the file.
        seed({{9, 0, 0}, {10, 0, 0}, {1, 2, 0}, {77, 0, 0}});
        const QByteArray seeded = file();
        QVERIFY(seeded.contains("DevID=\"77\""));
        m_list->slot_refreshAllAlarmList();
        // Text keys "10:0:0" < "1:2:0" < "9:0:0".
        QCOMPARE(labels(), (QStringList{"Ten:Alarm.Channel1", "Gate:Alarm.Channel3", "Nine:Alarm.Channel1"}));
        QVERIFY(!m_page->isVisible());
        QVERIFY(storeHas(77, 0, 0)); // until the next write-back
        QCOMPARE(file(), seeded);

        QVERIFY(add(2, 0)); // an added one goes last
        QCOMPARE(labels().last(), QStringLiteral("CamA:Alarm.Channel1"));

        m_list->setCurrentIndex(0);
        QCOMPARE(m_page->CurrentSource()->GetDevID(), 10);
        // Removing writes the file at once, without a click on save. The same write drops the
        // source of device 77 and takes in the one just added for device 2.
        m_list->removeAt(0);
        QCOMPARE(labels(), (QStringList{"Gate:Alarm.Channel3", "Nine:Alarm.Channel1", "CamA:Alarm.Channel1"}));
        QCOMPARE(m_page->CurrentSource()->GetDevID(), 1); // the neighbour is shown
        QVERIFY(m_page->isVisible());
        QVERIFY(!storeHas(77, 0, 0));
        QVERIFY(!storeHas(10, 0, 0));
        QCOMPARE(file(), m_fixture->StoreText());
        QVERIFY(!file().contains("DevID=\"77\""));
        QVERIFY(storeHas(2, 0, 0)); // the added source reached the file with the removal
        QVERIFY(file().contains("DevID=\"2\" Channel=\"0\" ChannelType=\"0\""));

        while (m_list->count() > 0)
            m_list->removeAt(0);
        // With the last source gone there is no neighbour to show, so the page hides.
        QVERIFY(!m_page->isVisible());
        QCOMPARE(m_fixture->dm()->GetAlarmLinkStore()->SourceCount(), 0);
        QVERIFY(m_tips->texts.isEmpty());
    }

    void deletedCameraPolicyIsSavedAgain()
    {
        seed({{1, 0, 0}}); // one policy for camera 2
        m_list->slot_refreshAllAlarmList();
        m_list->setCurrentIndex(0);
        m_fixture->dm()->DeleteDevice(2);
        // Switching the alarm type away and back makes the page fill its table again, now without
        // camera 2. The table has no rows, but the rule must survive the next save.
        pageChild<QComboBox>("m_cmbAlarmType")->setCurrentIndex(1);
        pageChild<QComboBox>("m_cmbAlarmType")->setCurrentIndex(0);
        QCOMPARE(pageChild<QTableWidget>("m_tableAlarm")->rowCount(), 0);
        addCamera(1, 4);
        save();
        QCOMPARE(file(), m_fixture->StoreText());
        QVERIFY(file().contains("DevID=\"2\""));
        // The source itself is channel 0 of device 1, so this text can only come from the new
        // rule.
        QVERIFY(file().contains("DevID=\"1\" Channel=\"4\""));
    }

    void backupProgramRestart_data()
    {
        // States 2 and 3 lead to one question, state 0 to none. Only an OK leads to the restart
        // signal; Cancel stops the restart but not the save.
        QTest::addColumn<int>("backupState");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("restarts");
        QTest::newRow("running, OK") << 2 << false << 1 << 1;
        QTest::newRow("paused, OK") << 3 << false << 1 << 1;
        QTest::newRow("running, Cancel") << 2 << true << 1 << 0;
        QTest::newRow("idle") << 0 << false << 0 << 0;
    }
    void backupProgramRestart()
    {
        QFETCH(int, backupState);
        QFETCH(bool, cancel);
        QFETCH(int, asked);
        QFETCH(int, restarts);
        QVERIFY(add(1, 0));
        addCamera(1, 6);
        CAppContext::GetInstance()->m_runState.backupState = backupState;
        m_tips->SetCancel(cancel);
        QList<int> codes;
        bool fileHeldRule = false;
        connect(m_page.get(), &CAlarmLinkagePage::sig_sendBackProgressInfo, this, [&](int code) {
            codes << code;
            // Reads the file while the signal is being sent, which proves the order: the new rule
            // must be on disk before the restart is requested.
            fileHeldRule = file().contains("DevID=\"1\" Channel=\"6\"");
        });
        save();
        QCOMPARE(m_tips->texts.size(), asked);
        QCOMPARE(codes, restarts ? QList<int>{4} : QList<int>());
        QCOMPARE(fileHeldRule, restarts == 1);
        QVERIFY(file().contains("DevID=\"1\" Channel=\"6\"")); // saved in every case
        // The run state belongs to a singleton that outlives the test, so it is set back for the
        // tests that follow.
        CAppContext::GetInstance()->m_runState.backupState = 0;
    }

    void failedWriteIsReportedAndTheStoreStillChanges()
    {
        // A directory at the file's path makes the write fail, while the store itself can still be
        // changed.
        QVERIFY(QDir().mkpath(m_fixture->AlarmLinkFile())); // a folder where the file goes
        QVERIFY(add(1, 0));
        addCamera(2, 0);
        save();
        QCOMPARE(m_tips->TakeTexts(), QStringList{"Tip.The alarm linkage could not be written to its file!"});
        m_fixture->dm()->LockAlarmLink();
        const AlarmLinkSource *live = m_fixture->dm()->GetAlarmLinkStore()->FindSource(1, 0, 0);
        // The pointer is used only under the lock. The result is kept as a bool and checked after
        // the unlock, since a failing QVERIFY returns at once and would leave the store locked.
        const bool ruled = live && live->GetAction(1) && live->GetAction(1)->HasPolicy(2, 0);
        m_fixture->dm()->UnlockAlarmLink();
        QVERIFY(ruled);
        QVERIFY(QFileInfo(m_fixture->AlarmLinkFile()).isDir());
    }

    // The alarm controller reads the data store for every alarm: a saved
    // rule applies to the next alarm without a restart, a removed one no more.
    void savedRuleAppliesFromTheNextAlarm()
    {
        // Sends one motion alarm for channel 1 of device 1 and tells whether it produced a linkage
        // job, which is left in *job.
        auto nextJob = [](AlarmLinkJob *job) {
            MdlMessage alarm = MdlZeroed();
            alarm.code = 2;
            alarm.kind = MDL_KIND_NOTIFY;
            alarm.param[0] = 0; // channel 1
            alarm.param[1] = 1; // motion
            alarm.param[2] = 1; // starts
            alarm.param[MDL_PARAM_DEVICE] = 1;
            CAlarmHandle::GetInstance()->HandleAlarm(alarm);
            bool found = false;
            MdlMessage m;
            // Empties the queue even after a job is found, so that no message is left over to be
            // counted by the next call.
            while (CAppContext::GetInstance()->PopUiMessage(&m) == 0) {
                if (m.code == 4 && CAppContext::GetInstance()->TakeAlarmLinkJob(quint32(m.param[0]), job) == 0)
                    found = true;
            }
            return found;
        };
        AlarmLinkJob job;
        QVERIFY(add(1, 0));
        QVERIFY(!nextJob(&job)); // a source without rules opens nothing
        addCamera(2, 0);
        save();
        QVERIFY(nextJob(&job));
        QVERIFY(job.link);
        QCOMPARE(int(job.link->Policies().size()), 1);
        QCOMPARE(job.link->Policies()[0].DevID, 2);
        QCOMPARE(int(job.link->Policies()[0].window), 0);
        // The 20 comes with a rule added through the page; seed() would have given 30.
        QCOMPARE(job.link->Policies()[0].stayTime, 20);

        m_list->removeAt(0);
        QVERIFY(!nextJob(&job));
    }

    // The first save of an alarmlink.xml read from another encoding keeps
    // the original and tells the user: the alarm thread handles an alarm
    // while that notice is open, and the notice shows once.
    void alarmsGoOnWhileTheConvertedNoticeIsOpen()
    {
        seed({{9, 0, 0}});
        QByteArray gbk = file();
        const int declEnd = gbk.indexOf("?>") + 2;
        // If "?>" is missing, indexOf() gives -1 and declEnd becomes 1, so this check also catches
        // a file without a declaration.
        QVERIFY(declEnd > 2);
        // Only the declaration is swapped. The bytes outside ASCII sit in an XML comment, so the
        // sources stay as they were.
        gbk.replace(0, declEnd, "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<!-- "
                                    + QByteArray::fromHex("b4f3ccfc") + " -->");
        QVERIFY(CAlarmLinkFixture::Write(m_fixture->AlarmLinkFile(), gbk));
        CDataManager *dm = m_fixture->dm();
        dm->LockAlarmLink();
        // The store has to read the changed file again, as it was filled by seed() and not from
        // this encoding.
        QCOMPARE(dm->GetAlarmLinkStore()->Load(QFile::encodeName(m_fixture->AlarmLinkFile()).constData()), 0);
        dm->UnlockAlarmLink();
        m_list->slot_refreshAllAlarmList();

        // The usual answerer would close the notice before the alarm could be sent, so the timer
        // below takes its place.
        m_tips.reset();
        QStringList shown;
        bool handled = false;
        std::thread alarmThread;
        QTimer answerer;
        answerer.setInterval(5);
        connect(&answerer, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *tip = qobject_cast<TipsDlg *>(w);
                if (!tip || !tip->isVisible())
                    continue;
                shown << tip->findChild<QLabel *>(QStringLiteral("m_Tips"))->text().remove(QChar(0x200B));
                // An alarm of the source comes while the box is open.
                auto done = std::make_shared<std::promise<void>>();
                std::future<void> finished = done->get_future();
                alarmThread = std::thread([done] {
                    MdlMessage alarm = MdlZeroed();
                    alarm.code = 2;
                    alarm.kind = MDL_KIND_NOTIFY;
                    alarm.param[1] = 1; // motion
                    alarm.param[2] = 1;
                    alarm.param[MDL_PARAM_DEVICE] = 1;
                    CAlarmHandle::GetInstance()->HandleAlarm(alarm);
                    done->set_value();
                });
                // This blocks the GUI thread with the notice still open. The alarm can finish only
                // if it needs neither that thread nor a lock held around the notice. The limit of
                // ten seconds turns a deadlock into a failed check.
                handled = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
                tip->findChild<QToolButton *>(QStringLiteral("m_OKBtn"))->click();
            }
        });
        answerer.start();
        QVERIFY(add(1, 0));
        addCamera(2, 0);
        save();
        WAIT_COMPARE(shown.size(), 1);
        // Whatever it waited for has been let go by now.
        alarmThread.join();
        QVERIFY(shown[0].startsWith(QStringLiteral("Tip.A stored file was converted to UTF-8")));
        QVERIFY(handled);
        QVERIFY(file().contains("DevID=\"2\""));
        // Once.
        QTest::qWait(50);
        QCOMPARE(shown.size(), 1);
    }

    void addRemoveReloadSaveInTurn()
    {
        for (int round = 0; round < 3; ++round) {
            // Each round adds the next channel of device 1: 0, 1, then 2.
            QVERIFY(add(1, round));
            addCamera(2, 0);
            save();
            QVERIFY(add(10, 0));
            // An added source goes last, so this takes away the one for device 10 again and leaves
            // one new source per round, three in the end.
            m_list->removeAt(m_list->count() - 1);
            m_list->slot_refreshAllAlarmList();
            // The reload builds the list anew, so a source is selected before the save.
            m_list->setCurrentIndex(0);
            save();
        }
        QCOMPARE(m_list->count(), 3);
        QCOMPARE(file(), m_fixture->StoreText());
        QVERIFY(m_tips->texts.isEmpty());
    }
};

// The class is declared in a .cpp file, so its moc output has to be included here, after the
// class.
QTEST_MAIN(TestAlarmSourceList)
#include "tst_alarmsourcelist.moc"
