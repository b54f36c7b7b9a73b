// The live page against a simulated 4-channel Rowan recorder logged in through the real hub: channels opened
// through the device controller into the page's own panes, the page's buttons, menu and mouse turned into
// controller calls and posted records, and the panes reopened once the recorder is back.
#include "devicehandlerig.h"
#include "modalanswer.h"

#include "core/initlanguage.h"
#include "data/deviceinfo.h"
#include "diskspace.h"
#include "live/displaywidget.h"

#include <QAction>
#include <QDir>
#include <QLoggingCategory>
#include <QMap>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

enum { kGate = DeviceHandleRig::Gate, kYard = DeviceHandleRig::Yard };

// Expected texts go through the translation the page uses, so the checks do not depend on the
// language in force.
QString Tr(const char *key)
{
    return CInitLanguage::Translate(QLatin1String(key));
}

// grab renders the pane into an image without needing it in front on the screen. The count is of
// stripes in that image.
int Bars(QWidget *pane)
{
    return devsim::StripesIn(pane->grab().toImage());
}

// The simulated picture of channel c has c + 1 stripes, so channel 2 must show 3. Even channel 0
// has one, which tells it from an empty pane.
bool ShowsChannel(QWidget *pane, int channel)
{
    return Bars(pane) == channel + 1;
}

// Reads x and y as two 32-bit integers in native byte order, so the block must hold at least 8
// bytes. memcpy is used because a text field need not be aligned for integers.
QPoint PointAt(const char *block)
{
    qint32 xy[2];
    std::memcpy(xy, block, sizeof xy);
    return QPoint(xy[0], xy[1]);
}

// Hands out the record itself without taking the pane lock. Changes made by the tests go through
// Edit.
CPlayWndInfo *Record(int pane)
{
    return CAppContext::GetInstance()->GetLivePane(pane);
}

// Changes a live pane record's fields under the pane lock.
template <typename F>
void Edit(int pane, F change)
{
    // The mutex is recursive, so the change may call something that takes the pane lock again on
    // this thread.
    std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
    change(*Record(pane));
}

// The rig's device that never answers, given a factory code: shown as live video in a pane record, it is what
// the page reads of a device of that make.
int FakeDevice(int factory)
{
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *stored = dm->GetDevice(DeviceHandleRig::Away);
    DEVICE_INFO d;
    d.Clear();
    d.Assign(*stored);
    // GetDevice hands out a reference, given back once the fields are copied. The change is made
    // on the copy and goes in through ModifyDevice.
    stored->Release();
    d.DevFac = factory;
    dm->ModifyDevice(DeviceHandleRig::Away, &d);
    return DeviceHandleRig::Away;
}

// Makes the record look like a playing live pane although no stream was opened. There is nothing
// to close in it, so the tests that use it clear the record with ResetPane.
void ShowFake(int pane, int deviceId)
{
    Edit(pane, [deviceId](CPlayWndInfo &p) {
        p.state = 1;
        p.playState = 1;
        p.DisplayKind = 1;
        p.deviceId = deviceId;
        p.channel = 0;
        p.streamType = 1;
    });
}

// Renames a device through the data store for one test.
class DeviceName
{
public:
    DeviceName(int id, const char *name) : m_id(id)
    {
        DEVICE_INFO *d = CDataManager::GetInstance()->GetDevice(id);
        // Cleared before the copy, since a local DEVICE_INFO starts with undefined contents.
        m_saved.Clear();
        m_saved.Assign(*d);
        d->Release();
        DEVICE_INFO renamed;
        renamed.Clear();
        renamed.Assign(m_saved);
        // Given the size of the field, so that a long name is kept within it.
        DEVICE_INFO::SetText(renamed.DevName, sizeof renamed.DevName, name);
        CDataManager::GetInstance()->ModifyDevice(id, &renamed);
    }
    // Writes back the whole record as it was at construction. Other changes made to the device in
    // between are undone with the name.
    ~DeviceName() { CDataManager::GetInstance()->ModifyDevice(m_id, &m_saved); }

private:
    int m_id;
    DEVICE_INFO m_saved;
};

} // namespace

// One recorder and one page serve all the tests. init and cleanup bring the panes, the posted
// records and the settings of voice talk and factory code back to a known start around each data
// row.
class TestDisplayWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void newPageShowsFourEmptyPanes();
    void openedChannelPaintsAndEnablesTheBar();
    void stopAsksOnlyForARecordingPane();
    void recordReportsFolderAndSpace_data();
    void recordReportsFolderAndSpace();
    void snapshotWritesInsideThePictureFolder_data();
    void snapshotWritesInsideThePictureFolder();
    void soundIsHeardInOnePaneOnly();
    void paneMenuEntries_data();
    void paneMenuEntries();
    void rightClickRunsTheMenu();
    void menuRecordTogglesTheActivePane();
    void regionEnlargeTwiceResetsTheZoom();
    void zoomFlagFollowsTheRectangle_data();
    void zoomFlagFollowsTheRectangle();
    void selectionRectangleCarriesItsPoints();
    void mousePtzCodes_data();
    void mousePtzCodes();
    void mousePtzReachesTheCamera();
    void closeAllClosesEveryPaneWithoutAsking();
    void exchange_data();
    void exchange();
    void reconnectReopensThePanes();
    void reopenRestartsRecording();

private:
    QWidget *Pane(int i) { return static_cast<QWidget *>(m_page->Grid()->GetHWND(i)); }
    // Climbs from the widget that draws the picture to the enclosing CVideoWidget, which sends the
    // button signals. Returns null when there is none above it.
    QWidget *VideoWidget(int i)
    {
        QWidget *w = Pane(i);
        while (w && w->objectName() != QLatin1String("CVideoWidget"))
            w = w->parentWidget();
        return w;
    }
    // True only if the open was answered with 0 and the pane's record says it is live.
    bool Open(int deviceId, int channel, int pane)
    {
        return m_rig.OpenAndWait(deviceId, channel, pane, 1) == 0 && DeviceHandleRig::Live(pane).state == 1;
    }
    // Channels 0-3 of the recorder in panes 0-3, each showing its stripes.
    bool OpenFour()
    {
        // The opens run one after another and end at the first failure. The pictures are then
        // waited for together, since a stream may be open before its first frame is painted.
        for (int i = 0; i < 4; ++i)
            if (!Open(kGate, i, i)) {
                qWarning("channel %d did not open", i);
                return false;
            }
        const bool shown = DeviceHandleRig::WaitFor([this] {
            for (int i = 0; i < 4; ++i)
                if (!ShowsChannel(Pane(i), i))
                    return false;
            return true;
        });
        // After a failure, the bar counts tell an empty pane (0) from one showing another channel.
        if (!shown)
            for (int i = 0; i < 4; ++i)
                qWarning("pane %d shows %d bars", i, Bars(Pane(i)));
        return shown;
    }
    // Calls the controller directly, past the page's checks of folder and disk space. Success
    // means that the channel counts as recording and the requests have settled. The key is built
    // with the gate's id, so the pane must show one of its channels.
    bool StartRecording(int pane)
    {
        CDeviceHandle::GetInstance()->StartRecord(Record(pane));
        const QByteArray key = CDataManager::ChannelKey(kGate, DeviceHandleRig::Live(pane).channel);
        return DeviceHandleRig::WaitFor([&] { return CDataManager::GetInstance()->IsChannelRecording(key) != 0; })
               && m_rig.WaitSettled();
    }
    // Stands in for picking a menu entry: the slot is given an action with the entry's number and
    // no menu is shown. The entry acts on the active pane, so tests set that first.
    void Choose(int data)
    {
        QAction action(nullptr);
        action.setData(data);
        m_page->slot_OnMenuTriggered(&action);
    }

    DeviceHandleRig m_rig;
    std::unique_ptr<CDisplayWidget> m_page;
    // Holds recordings and snapshots, and is deleted with the test object.
    QTemporaryDir m_dir;
};

void TestDisplayWidget::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(m_dir.isValid());
    // Set before Start, which sets up the simulated recorder.
    m_rig.channels = 4;
    const QString error = m_rig.Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_page.reset(new CDisplayWidget);
    // Each record the page posts is logged on its way to the hub. Posted returns this log, and the
    // counts in the tests rest on it.
    m_page->SetPoster(&DeviceHandleRig::PostAndLog);
    // The page is given a size and shown so that its panes have an area to paint their pictures
    // in.
    m_page->resize(800, 600);
    m_page->show();
    SettingsBlock &s = CDataManager::GetInstance()->m_settings;
    s.manualRecordPath = m_dir.filePath(QStringLiteral("records"));
    // The folder has to exist, because the page refuses to record without one.
    QVERIFY(QDir().mkpath(s.manualRecordPath));
}

void TestDisplayWidget::cleanupTestCase()
{
    platform::SetDiskSpaceQuery(nullptr);
    // The page goes first, while the hub its panes work with is still running.
    m_page.reset();
    m_rig.Stop();
}

// Settling comes before clearing. A record still under way from the test before would otherwise
// land in the cleared log and be counted in this one.
void TestDisplayWidget::init()
{
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();
}

// Qt Test runs this after failed tests too, so the resets hold for the next one. Recordings are
// stopped and settled before the panes are closed.
void TestDisplayWidget::cleanup()
{
    CDeviceHandle::GetInstance()->StopRecordAll();
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(m_rig.CloseAllPanes());
    // Takes the mouse function (PTZ or region enlarge) off all panes, as closing a pane is not
    // relied on for it.
    for (int i = 0; i < CDisplayWidget::PaneCount; ++i)
        m_page->Grid()->SetFunctionParam(i, 0);
    CAppContext::GetInstance()->m_talkDeviceId = 0;
    FakeDevice(0);
}

// A new page: 4 panes, the bar disabled, the timer stopped, and every live pane record drawing into the page.
void TestDisplayWidget::newPageShowsFourEmptyPanes()
{
    QCOMPARE(CAppContext::GetInstance()->m_livePaneCount.load(), 4);
    QVERIFY(!m_page->IsReconnectTimerActive());
    auto *stop = m_page->Grid()->findChild<QWidget *>(QStringLiteral("stopBtn"));
    QVERIFY(stop);
    QVERIFY(!stop->isEnabled());
    // Goes through all PaneCount panes, not just the four shown: a hidden pane must be ready to
    // draw as well.
    for (int i = 0; i < CDisplayWidget::PaneCount; ++i) {
        QVERIFY(Pane(i));
        QCOMPARE(Record(i)->owner, Pane(i));
        QVERIFY(Record(i)->nativeWindow != 0);
    }
    // Panes count from 0, so with four shown pane 3 is the last visible one and 4 the first
    // hidden.
    QVERIFY(Pane(3)->isVisible());
    QVERIFY(!Pane(4)->isVisible());
    // With no pane waiting for its device the timer stops at its first tick.
    m_page->slot_startReconnectTimer();
    // No event is handled between the start and this check, so the first tick cannot have stopped
    // the timer yet.
    QVERIFY(m_page->IsReconnectTimerActive());
    QVERIFY(DeviceHandleRig::WaitFor([this] { return !m_page->IsReconnectTimerActive(); }, 3000));
    QCOMPARE(m_rig.Posted().size(), 0);
}

// Channels opened through the controller paint their decoded pictures into the page's panes.
void TestDisplayWidget::openedChannelPaintsAndEnablesTheBar()
{
    QVERIFY(OpenFour());
    auto *stop = m_page->Grid()->findChild<QWidget *>(QStringLiteral("stopBtn"));
    // The button bar follows the active pane, so pane 2 is made active before its status is
    // refreshed.
    m_page->slot_setActiveWnd(2);
    m_page->refreshWndStatus(2, 1);
    QVERIFY(stop->isEnabled());
    // Null picks the overload that takes a pane record, and means that there is none to control.
    m_page->refreshWndStatus(nullptr);
    QVERIFY(!stop->isEnabled());
}

// Pane 0 records and pane 1 does not. Stopping the first has to ask, and Cancel must leave it
// playing with no close request (152) posted; stopping the second closes it at once.
void TestDisplayWidget::stopAsksOnlyForARecordingPane()
{
    QVERIFY(Open(kGate, 0, 0));
    QVERIFY(Open(kGate, 1, 1));
    QVERIFY(StartRecording(0));
    m_rig.Clear();
    {
        // Set up before the click, because the dialog runs its own event loop inside the slot and
        // the call returns only once it is answered.
        ModalAnswer cancel("TipsDlg", ModalAnswer::Press("m_CancelBtn"));
        m_page->slot_OnWndBtnClicked(0, BTN_STOP);
        QCOMPARE(cancel.Answered(), 1);
        QCOMPARE(cancel.Texts(), QStringList{Tr("Tip.This operation will stop local record,continue or not?")});
    }
    QCOMPARE(DeviceHandleRig::Live(0).state, 1);
    QCOMPARE(m_rig.Posted(152).size(), 0);

    // No dialog is expected here. The answer is still prepared so that an unexpected one fails the
    // count below and does not hold up the run.
    ModalAnswer none("TipsDlg", ModalAnswer::Press("m_OKBtn"));
    m_page->slot_OnWndBtnClicked(1, BTN_STOP);
    QCOMPARE(none.Answered(), 0);
    const QList<MdlMessage> closes = m_rig.Posted(152);
    QCOMPARE(closes.size(), 1);
    QCOMPARE(closes[0].param[1], 1);
    QCOMPARE(DeviceHandleRig::Live(1).state, 0);
}

void TestDisplayWidget::recordReportsFolderAndSpace_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("driveReads");
    QTest::addColumn<QString>("message");
    // An empty message stands for a recording that starts. Each of the first two rows breaks one
    // condition and leaves the other met.
    QTest::newRow("no folder") << false << true << "Tip.The directory is not exist!";
    // With driveReads false the query reports failure and 0 bytes free, so a drive that cannot be
    // read counts as one without space.
    QTest::newRow("drive full") << true << false << "Tip.There is no enough disk space!";
    QTest::newRow("room") << true << true << "";
}

void TestDisplayWidget::recordReportsFolderAndSpace()
{
    QFETCH(bool, folder);
    QFETCH(bool, driveReads);
    QFETCH(QString, message);
    QVERIFY(Open(kGate, 0, 0));
    SettingsBlock &s = CDataManager::GetInstance()->m_settings;
    const QString saved = s.manualRecordPath;
    if (!folder)
        s.manualRecordPath.clear();
    platform::SetDiskSpaceQuery([driveReads](const QString &) {
        platform::DiskSpace space;
        space.ok = driveReads;
        // The cast comes before the shift, since 1 << 40 does not fit an int. The drive has 2^40
        // bytes in all and, in the rows where it reads, 2^30 free, which must be enough to start.
        space.totalBytes = quint64(1) << 40;
        space.freeBytes = driveReads ? quint64(1) << 30 : 0;
        return space;
    });
    m_rig.Clear();
    {
        ModalAnswer ok("TipsDlg", ModalAnswer::Press("m_OKBtn"));
        m_page->slot_OnWndBtnClicked(0, BTN_RECORD);
        // Path and query are put back before the first check, as a failed QCOMPARE leaves the
        // function at once.
        s.manualRecordPath = saved;
        platform::SetDiskSpaceQuery(nullptr);
        QCOMPARE(ok.Texts(), message.isEmpty() ? QStringList() : QStringList{Tr(message.toLatin1().constData())});
    }
    // 157 is the request to start recording: one is posted when there was no message, none
    // otherwise.
    QCOMPARE(m_rig.Posted(157).size(), message.isEmpty() ? 1 : 0);
}

void TestDisplayWidget::snapshotWritesInsideThePictureFolder_data()
{
    QTest::addColumn<QByteArray>("deviceName");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("namePart");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("bmp") << QByteArray("gate") << 1 << "gate" << ".bmp";
    QTest::newRow("jpeg") << QByteArray("gate") << 0 << "gate" << ".jpg";
    // The two slashes and the two dots each become an underscore, so a/../b turns into a____b and
    // the name cannot lead out of the folder.
    QTest::newRow("name leaving the folder") << QByteArray("a/../b") << 0 << "a____b" << ".jpg";
}

void TestDisplayWidget::snapshotWritesInsideThePictureFolder()
{
    QFETCH(QByteArray, deviceName);
    QFETCH(int, format);
    QFETCH(QString, namePart);
    QFETCH(QString, suffix);
    QVERIFY(Open(kGate, 2, 2));
    // A stream can be open before its first picture is there, and the snapshot needs a picture.
    QVERIFY(DeviceHandleRig::WaitFor([this] { return ShowsChannel(Pane(2), 2); }));
    // Each row has its own folder, three levels deep and not there yet, so BuildSnapshotPath has
    // to create all of them.
    const QString folder = m_dir.filePath(QStringLiteral("pictures/%1/shots").arg(QTest::currentDataTag()));
    QVERIFY(!QDir(folder).exists());
    SettingsBlock &s = CDataManager::GetInstance()->m_settings;
    s.picturePath = folder;
    s.captureFormat = format;
    DeviceName renamed(kGate, deviceName.constData());

    // Starts at -1, so a format that was not passed back differs from both valid ones, 0 for jpeg
    // and 1 for bmp.
    int passedFormat = -1;
    const QString path = m_page->BuildSnapshotPath(2, &passedFormat);
    QCOMPARE(passedFormat, format);
    QVERIFY(QDir(folder).exists());
    const QString name = QFileInfo(path).fileName();
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
    // The name is the device name, the word for channel, the channel number counted from 1
    // (channel 2 gives 3), then 8 and 6 digits of date and time. The parts are escaped because a
    // dot in the suffix would match any character.
    const QRegularExpression pattern(QStringLiteral("^%1_%2_3-\\d{8}_\\d{6}%3$")
                                         .arg(QRegularExpression::escape(namePart),
                                              QRegularExpression::escape(Tr("Dev.Channel")),
                                              QRegularExpression::escape(suffix)));
    QVERIFY2(pattern.match(name).hasMatch(), qPrintable(name));

    // The request carries the path; the live module names the picture file itself, inside the same folder.
    m_rig.Clear();
    m_page->slot_OnWndBtnClicked(2, BTN_CAPTURE);
    const QList<MdlMessage> requests = m_rig.Posted(162);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(QString::fromUtf8(requests[0].text1), path);
    QCOMPARE(requests[0].param[7], format);
    QStringList files;
    // The picture is written under a temporary name first.
    QVERIFY(DeviceHandleRig::WaitFor([&] {
        // The folder is listed again at each poll. One file with the final suffix and some content
        // means that writing under the temporary name is over.
        files = QDir(folder).entryList(QDir::Files);
        return files.size() == 1 && files[0].endsWith(suffix)
               && QFileInfo(QDir(folder).filePath(files[0])).size() > 0;
    }, 15000));
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].endsWith(suffix), qPrintable(files[0]));
    QVERIFY2(files[0].contains(namePart), qPrintable(files[0]));
    // Loading the file shows that it holds a complete picture, not merely some bytes.
    QVERIFY(!QImage(QDir(folder).filePath(files[0])).isNull());
    // Nothing was written beside the folder.
    QCOMPARE(QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("shots")});
}

// Sound on in pane 5 while pane 2 plays: pane 2's button goes off and its flags clear; during a voice talk the
// button stays off and nothing is switched on.
void TestDisplayWidget::soundIsHeardInOnePaneOnly()
{
    // Panes count from 0 in the code, so pane 2 is index 1 and pane 5 is index 4. They show
    // channels 1 and 3, the numbers that appear in the recorder's journal.
    QVERIFY(Open(kGate, 1, 1));
    QVERIFY(Open(kGate, 3, 4));
    QVERIFY(m_rig.sim->ClearJournal(QStringLiteral("gate")));
    m_page->slot_OnWndBtnClicked(1, BTN_AUDIO);
    QVERIFY(m_rig.sim->WaitForJournal(QStringLiteral("gate"), QStringLiteral("sound 1 main on")));
    QCOMPARE(int(Record(1)->soundOn), 1);

    // Attached after the first sound is on, so they see only the switch to the other pane.
    // Argument 1 of the signal is the button's new state.
    QSignalSpy paneTwo(VideoWidget(1), SIGNAL(sig_setBtnCheck(Btn_type_EX,bool)));
    QSignalSpy paneFive(VideoWidget(4), SIGNAL(sig_setBtnCheck(Btn_type_EX,bool)));
    m_page->slot_OnWndBtnClicked(4, BTN_AUDIO);
    QVERIFY(m_rig.sim->WaitForJournal(QStringLiteral("gate"), QStringLiteral("sound 3 main on")));
    QCOMPARE(int(Record(1)->soundOn), 0);
    QCOMPARE(int(Record(1)->soundFlag), 0);
    QCOMPARE(int(Record(4)->soundOn), 1);
    QCOMPARE(paneTwo.size(), 1);
    QCOMPARE(paneTwo[0][1].toBool(), false);
    QCOMPARE(paneFive.size(), 1);
    QCOMPARE(paneFive[0][1].toBool(), true);

    // Off again, then on during a voice talk: the button stays off.
    m_page->slot_OnWndBtnClicked(4, BTN_AUDIO);
    QCOMPARE(int(Record(4)->soundOn), 0);
    // The switch-off is allowed to finish before the log is cleared, since the check at the end
    // wants no sound request (163) at all.
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();
    paneTwo.clear();
    // A device id other than 0 means that a voice talk is under way. cleanup sets it back to 0.
    CAppContext::GetInstance()->m_talkDeviceId = kGate;
    m_page->slot_OnWndBtnClicked(1, BTN_AUDIO);
    QCOMPARE(int(Record(1)->soundOn), 0);
    // The click is still answered with one signal, carrying false, so the button is told to show
    // off.
    QCOMPARE(paneTwo.size(), 1);
    QCOMPARE(paneTwo[0][1].toBool(), false);
    QCOMPARE(m_rig.Posted(163).size(), 0);
}

void TestDisplayWidget::paneMenuEntries_data()
{
    QTest::addColumn<int>("factory");
    QTest::addColumn<bool>("ptzRight");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("live");
    QTest::addColumn<QStringList>("entries");
    const QString ptz = Tr("Dis.Ptz simulate"), zoom = Tr("Dis.Region enlarge"), start = Tr("Dis.Start Record"),
                  stop = Tr("Dis.Stop Record"), close = Tr("Dis.Close Video"), all = Tr("Dis.Close All Video");
    // The rows differ from this one in one condition each. Factory code 12 loses the PTZ entry, 4
    // and 9 lose region enlarge, a running recording turns start into stop, and without live video
    // there is no menu.
    QTest::newRow("recorder") << 0 << true << false << true << QStringList{ptz, zoom, start, "", close, all};
    QTest::newRow("factory 12") << 12 << true << false << true << QStringList{zoom, start, "", close, all};
    QTest::newRow("factory 4") << 4 << true << false << true << QStringList{ptz, start, "", close, all};
    QTest::newRow("factory 9") << 9 << true << false << true << QStringList{ptz, start, "", close, all};
    QTest::newRow("recording") << 0 << true << true << true << QStringList{ptz, zoom, stop, "", close, all};
    QTest::newRow("no PTZ right") << 0 << false << false << true << QStringList{zoom, start, "", close, all};
    QTest::newRow("no live video") << 0 << true << false << false << QStringList();
}

void TestDisplayWidget::paneMenuEntries()
{
    QFETCH(int, factory);
    QFETCH(bool, ptzRight);
    QFETCH(bool, recording);
    QFETCH(bool, live);
    QFETCH(QStringList, entries);
    int pane = 0;
    // Other makes are shown by a record filled in by hand in pane 5, while factory code 0 uses the
    // real recorder in pane 0.
    if (factory != 0) {
        pane = 5;
        ShowFake(pane, FakeDevice(factory));
    } else if (live) {
        QVERIFY(Open(kGate, 0, 0));
    }
    if (recording)
        QVERIFY(StartRecording(0));
    CDataManager *dm = CDataManager::GetInstance();
    const QString user = dm->m_userName;
    const int power = dm->GetCurrentUserInfo()->UserPower;
    if (!ptzRight) {
        dm->m_userName = QStringLiteral("bob");
        // Bit 2 is the PTZ right: 0xff without it is 0xfb, so the other rights stay and only the
        // PTZ entry may go.
        dm->GetCurrentUserInfo()->UserPower = 0xff & ~(1 << 2);
    }
    std::unique_ptr<QMenu> menu(m_page->CreatePaneMenu(pane));
    // User, rights and pane 5 are put back as soon as the menu is made, because a failed check
    // below would leave them changed for later tests.
    dm->m_userName = user;
    dm->GetCurrentUserInfo()->UserPower = power;
    Edit(5, [](CPlayWndInfo &p) { p.ResetPane(); });
    if (entries.isEmpty()) {
        QVERIFY(!menu);
        return;
    }
    QVERIFY(menu);
    QStringList texts;
    // Separators are listed as empty entries, so their place in the menu is compared too.
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QString() : a->text());
    QCOMPARE(texts, entries);
}

// The right click shows the menu at the cursor; the chosen entry acts on the active pane.
void TestDisplayWidget::rightClickRunsTheMenu()
{
    QVERIFY(Open(kGate, 0, 0));
    m_page->slot_setActiveWnd(0);
    QString shown;
    // slot_OnRBtnWnd returns only when the menu has closed, so the reaction is scheduled
    // beforehand and runs in the menu's own event loop.
    QTimer::singleShot(50, this, [&shown] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            shown += a->text() + QLatin1Char('|');
        // The entry is found by its number, not by its text or place.
        for (QAction *a : menu->actions())
            if (a->data().toInt() == CDisplayWidget::MenuRegionEnlarge)
                a->trigger();
        // Triggering an action from code does not close the menu as a mouse click does, and the
        // slot would go on waiting.
        menu->close();
    });
    m_page->slot_OnRBtnWnd(0);
    QVERIFY2(shown.startsWith(Tr("Dis.Ptz simulate") + QLatin1Char('|')), qPrintable(shown));
    QCOMPARE(Record(0)->mouseMode, 2);
    // A pane without live video gets no menu at all.
    QTimer::singleShot(50, this, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    QElapsedTimer t;
    t.start();
    m_page->slot_OnRBtnWnd(7);
    // The timer above would close an unexpected menu after 50 ms, so a call that returns within 40
    // ms cannot have shown one.
    QVERIFY(t.elapsed() < 40);
}

// "Dis.Start Record" starts the active pane's recording; without a recording folder it says so and posts nothing.
void TestDisplayWidget::menuRecordTogglesTheActivePane()
{
    QVERIFY(Open(kGate, 2, 1));
    m_page->slot_setActiveWnd(1);
    SettingsBlock &s = CDataManager::GetInstance()->m_settings;
    const QString saved = s.manualRecordPath;
    s.manualRecordPath.clear();
    {
        ModalAnswer ok("TipsDlg", ModalAnswer::Press("m_OKBtn"));
        Choose(CDisplayWidget::MenuRecord);
        // Restored before the checks, and needed for the second choice, which must find a folder.
        s.manualRecordPath = saved;
        QCOMPARE(ok.Texts(), QStringList{Tr("Tip.The directory is not exist!")});
    }
    QCOMPARE(m_rig.Posted(157).size(), 0);
    Choose(CDisplayWidget::MenuRecord);
    const QList<MdlMessage> starts = m_rig.Posted(157);
    QCOMPARE(starts.size(), 1);
    // Channel 2 plays in pane 1, so the 2 shows that this parameter is the channel and not the
    // pane.
    QCOMPARE(starts[0].param[0], 2);
}

void TestDisplayWidget::regionEnlargeTwiceResetsTheZoom()
{
    QVERIFY(Open(kGate, 0, 0));
    m_page->slot_setActiveWnd(0);
    Choose(CDisplayWidget::MenuRegionEnlarge);
    // mouseMode is 0 for none, 1 for PTZ by mouse and 2 for region enlarge. Switching the mode on
    // posts nothing; a zoom record (170) goes out when it ends.
    QCOMPARE(Record(0)->mouseMode, 2);
    QCOMPARE(m_rig.Posted(170).size(), 0);
    std::unique_ptr<QMenu> menu(m_page->CreatePaneMenu(0));
    // Entry 1 is region enlarge, as the PTZ entry stands before it for this recorder. Its check
    // mark shows the mode of the pane.
    QVERIFY(menu->actions().at(1)->isChecked());
    Choose(CDisplayWidget::MenuRegionEnlarge);
    const QList<MdlMessage> zooms = m_rig.Posted(170);
    QCOMPARE(zooms.size(), 1);
    // A flag of 0 asks for the whole picture again.
    QCOMPARE(zooms[0].param[2], 0);
    QCOMPARE(zooms[0].kind, int(MDL_KIND_NOTIFY));
    QCOMPARE(Record(0)->mouseMode, 0);

    // PTZ by mouse over a zoomed picture resets the zoom too; a double click in zoom mode does the same.
    Choose(CDisplayWidget::MenuRegionEnlarge);
    Choose(CDisplayWidget::MenuPtzSimulate);
    QCOMPARE(Record(0)->mouseMode, 1);
    // The log is not cleared in this test, so the counts run on: 1 after the second choice, 2
    // after the change to PTZ, 3 after the double click.
    QCOMPARE(m_rig.Posted(170).size(), 2);
    Choose(CDisplayWidget::MenuRegionEnlarge);
    m_page->slot_DbClickWnd(0);
    QCOMPARE(Record(0)->mouseMode, 0);
    QCOMPARE(m_rig.Posted(170).size(), 3);
}

void TestDisplayWidget::zoomFlagFollowsTheRectangle_data()
{
    QTest::addColumn<QPoint>("first");
    QTest::addColumn<QPoint>("second");
    QTest::addColumn<int>("flag");
    // The direction in x decides: from 10 to 120 zooms in with flag 1, from 120 to 10 sends 0, the
    // same flag as a reset. In the last row x goes from 5 to -30, outside the pane, and counts as
    // right to left.
    QTest::newRow("left to right") << QPoint(10, 10) << QPoint(120, 90) << 1;
    QTest::newRow("right to left") << QPoint(120, 10) << QPoint(10, 90) << 0;
    QTest::newRow("both at 0,0") << QPoint(0, 0) << QPoint(0, 0) << 0;
    QTest::newRow("second x left of the pane") << QPoint(5, 10) << QPoint(-30, 90) << 0;
}

void TestDisplayWidget::zoomFlagFollowsTheRectangle()
{
    QFETCH(QPoint, first);
    QFETCH(QPoint, second);
    QFETCH(int, flag);
    // Called first with the pane still empty, where the rectangle must be dropped without a
    // record.
    m_page->slot_RealRange(0, first, second);
    QCOMPARE(m_rig.Posted(170).size(), 0); // no live video in the pane
    QVERIFY(Open(kGate, 1, 0));
    m_page->slot_RealRange(0, first, second);
    const QList<MdlMessage> zooms = m_rig.Posted(170);
    QCOMPARE(zooms.size(), 1);
    QCOMPARE(zooms[0].param[2], flag);
    // Both points travel as raw integers in the text fields and arrive unchanged whatever the
    // flag, a negative x included.
    QCOMPARE(PointAt(zooms[0].text1), first);
    QCOMPARE(PointAt(zooms[0].text2), second);
}

void TestDisplayWidget::selectionRectangleCarriesItsPoints()
{
    QVERIFY(Open(kGate, 3, 2));
    m_page->slot_RectanglePoint(2, QPoint(11, 22), QPoint(333, 444));
    const QList<MdlMessage> rects = m_rig.Posted(169);
    QCOMPARE(rects.size(), 1);
    const MdlMessage &r = rects[0];
    QCOMPARE(r.kind, int(MDL_KIND_NOTIFY));
    // Channel 3 in pane 2 keeps the two apart: param[0] is the channel and param[8] the pane.
    QCOMPARE(r.param[0], 3);
    QCOMPARE(r.param[1], 1);
    // A record carries a 32-bit token from the handle table in place of a widget pointer, which
    // would not fit. The cast is needed because parameters are signed.
    QCOMPARE(quint32(r.param[4]), CHandleTable::Instance().TokenOf(Pane(2)));
    QCOMPARE(r.param[6], int(kGate));
    QCOMPARE(r.param[8], 2);
    // Read by distance from the start of the record, not by field name, so a change in the
    // record's layout shows here. The two points lie 312 - 56 = 256 bytes apart.
    QCOMPARE(PointAt(reinterpret_cast<const char *>(&r) + 56), QPoint(11, 22));
    QCOMPARE(PointAt(reinterpret_cast<const char *>(&r) + 312), QPoint(333, 444));
}

void TestDisplayWidget::mousePtzCodes_data()
{
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("ptz");
    // Entry i belongs to grid number i + 1. From the fifth on the codes do not run in order: 5
    // gives 32, 6 gives 34, 7 gives 33 and 8 gives 35. Numbers outside 1 to 10, such as 0 and 11
    // below, give 255 for no command.
    const int codes[] = {0, 1, 2, 3, 32, 34, 33, 35, 4, 5};
    for (int i = 0; i < 10; ++i)
        QTest::addRow("grid %d", i + 1) << i + 1 << codes[i];
    QTest::newRow("grid 0") << 0 << 255;
    QTest::newRow("grid 11") << 11 << 255;
}

void TestDisplayWidget::mousePtzCodes()
{
    QFETCH(int, grid);
    QFETCH(int, ptz);
    QCOMPARE(CDisplayWidget::PtzCodeOf(grid), ptz);
}

// "Up" by mouse on a live pane reaches the camera; other codes and users without the PTZ right send nothing.
void TestDisplayWidget::mousePtzReachesTheCamera()
{
    QVERIFY(Open(kGate, 2, 0));
    m_page->slot_setActiveWnd(0);
    // No main window runs in this test, so the context's active pane is set by hand along with the
    // page's.
    CAppContext::GetInstance()->m_activeLivePane = 0;
    QVERIFY(m_rig.sim->ClearJournal(QStringLiteral("gate")));
    m_rig.Clear();
    // 12 is outside the grid's 1 to 10 and has no PTZ code, so nothing may be posted.
    m_page->slot_OnPTZSend(0, 12, 0);
    CDataManager *dm = CDataManager::GetInstance();
    const QString user = dm->m_userName;
    const int power = dm->GetCurrentUserInfo()->UserPower;
    dm->m_userName = QStringLiteral("bob");
    // Takes bit 2, the PTZ right, out of the mask. The next call uses a valid grid number, so only
    // the missing right can hold it back.
    dm->GetCurrentUserInfo()->UserPower = 0xff & ~(1 << 2);
    m_page->slot_OnPTZSend(0, 1, 0);
    dm->m_userName = user;
    dm->GetCurrentUserInfo()->UserPower = power;
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(m_rig.Posted().size(), 0);

    // Grid number 1 maps to code 0 and pane 0 shows channel 2, which gives "ptz 2 0" in the
    // journal.
    m_page->slot_OnPTZSend(0, 1, 0);
    QVERIFY(m_rig.sim->WaitForJournal(QStringLiteral("gate"), QStringLiteral("ptz 2 0 ")));
    m_page->slot_OnPTZSend(0, 1, 1);
    QVERIFY(m_rig.WaitSettled());
}

void TestDisplayWidget::closeAllClosesEveryPaneWithoutAsking()
{
    QVERIFY(OpenFour());
    QVERIFY(StartRecording(1));
    m_page->slot_setActiveWnd(0);
    m_rig.Clear();
    ModalAnswer ok("TipsDlg", ModalAnswer::Press("m_OKBtn"));
    Choose(CDisplayWidget::MenuCloseAll);
    QCOMPARE(ok.Answered(), 0);
    const QList<MdlMessage> closes = m_rig.Posted(152);
    // A close goes out for each of the PaneCount panes, empty ones included, in pane order. That
    // order is what makes closes[1] the recording pane below.
    QCOMPARE(closes.size(), int(CDisplayWidget::PaneCount));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(DeviceHandleRig::Live(i).state, 0);
    QCOMPARE(closes[1].param[2], 1); // the recording pane's close stops its recording
}

void TestDisplayWidget::exchange_data()
{
    QTest::addColumn<int>("targetKind");
    QTest::addColumn<int>("factory");
    QTest::addColumn<bool>("posted");
    // The target kinds are 1 for live, 2 for alarm and 3 for tour. Only live onto live may be
    // exchanged, and not when the target's factory code is 4 or 9.
    QTest::newRow("live onto live") << 1 << 0 << true;
    QTest::newRow("onto a tour pane") << 3 << 0 << false;
    QTest::newRow("onto an alarm pane") << 2 << 0 << false;
    QTest::newRow("factory 4") << 1 << 4 << false;
    QTest::newRow("factory 9") << 1 << 9 << false;
}

void TestDisplayWidget::exchange()
{
    QFETCH(int, targetKind);
    QFETCH(int, factory);
    QFETCH(bool, posted);
    QVERIFY(Open(kGate, 0, 0));
    // A hand-filled record goes into pane 5, which no real stream uses here; a real channel goes
    // into pane 3.
    const int target = factory ? 5 : 3;
    if (factory)
        ShowFake(target, FakeDevice(factory));
    else
        QVERIFY(Open(kGate, 3, 3));
    // The kind is changed after the open, so the pane has real video and only its kind can stop
    // the exchange.
    if (targetKind != 1)
        Edit(target, [targetKind](CPlayWndInfo &p) { p.DisplayKind = targetKind; });
    m_rig.Clear();
    m_page->slot_ExchangeDisplay(0, target);
    // The target is put right before the checks, so that cleanup finds a normal pane even if one
    // of them fails.
    if (factory)
        Edit(target, [](CPlayWndInfo &p) { p.ResetPane(); });
    else
        Edit(target, [](CPlayWndInfo &p) { p.DisplayKind = 1; });
    const QList<MdlMessage> requests = m_rig.Posted(156);
    QCOMPARE(requests.size(), posted ? 1 : 0);
    if (!posted)
        return;
    const MdlMessage &r = requests[0];
    QCOMPARE(r.kind, int(MDL_KIND_REQUEST));
    const QList<int> fields{r.param[0], r.param[1], r.param[2], r.param[3], r.param[6], r.param[7]};
    // The values come in pairs, source before target: the devices, then 0 and 3 twice. Channel and
    // pane numbers are equal here, because channel 0 was opened in pane 0 and channel 3 in pane 3.
    QCOMPARE(fields, (QList<int>{kGate, kGate, 0, 3, 0, 3}));
    QCOMPARE(quint32(r.param[4]), CHandleTable::Instance().TokenOf(Pane(0)));
    QCOMPARE(quint32(r.param[5]), CHandleTable::Instance().TokenOf(Pane(3)));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(DeviceHandleRig::Live(0).channel, 3);
    QCOMPARE(DeviceHandleRig::Live(3).channel, 0);
    const QList<QVariantList> active = m_rig.Relays(QStringLiteral("SetActiveWnd"));
    QVERIFY(!active.isEmpty());
    // The active pane follows the dragged picture to the target, so the last relay must name pane
    // 3.
    QCOMPARE(active.last().at(0).toInt(), 3);
}

// The recorder goes away and comes back: once it has logged in, its panes reopen within about a second (160 built
// from the pane record) and the timer stops. A few rounds in a row.
void TestDisplayWidget::reconnectReopensThePanes()
{
    QVERIFY(Open(kGate, 0, 0));
    QVERIFY(Open(kGate, 1, 1));
    // RECONNECT_ROUNDS=20 makes the soak run for the sanitizer builds.
    const int rounds = qMax(1, qEnvironmentVariableIsSet("RECONNECT_ROUNDS")
                                   ? qEnvironmentVariableIntValue("RECONNECT_ROUNDS") : 3);
    for (int round = 0; round < rounds; ++round) {
        m_rig.Clear();
        QVERIFY(m_rig.sim->Away(QStringLiteral("gate")));
        // Both panes must be marked as waiting before the timer is started, since with none
        // waiting it stops at its first tick.
        QVERIFY(DeviceHandleRig::WaitFor([] {
            return DeviceHandleRig::Live(0).reconnecting == 1 && DeviceHandleRig::Live(1).reconnecting == 1;
        }));
        QVERIFY(m_rig.WaitSettled());
        QVERIFY(!m_rig.Relays(QStringLiteral("StartReconnectTimer")).isEmpty());
        // The hub only relays the wish to start the timer. No main window is there to pass it on,
        // so the test calls the slot itself.
        m_page->slot_startReconnectTimer();
        QVERIFY(m_page->IsReconnectTimerActive());
        // Still away: the timer waits and posts nothing.
        QTest::qWait(1200);
        // The wait is longer than the timer's step of about a second, so at least one tick has
        // passed and found the recorder still away.
        QCOMPARE(m_rig.Posted(160).size(), 0);
        QVERIFY(m_page->IsReconnectTimerActive());

        QVERIFY(m_rig.sim->Back(QStringLiteral("gate")));
        QVERIFY(m_rig.LogIn(kGate));
        QElapsedTimer since;
        // The time is taken from the completed login, so how long the recorder needs to return
        // does not count.
        since.start();
        QVERIFY(DeviceHandleRig::WaitFor([this] { return m_rig.Posted(160).size() == 2; }, 5000));
        // The wait above allows 5 seconds and this check 1.5, so a slow reopen fails with its
        // measured time and not as a bare timeout.
        QVERIFY2(since.elapsed() < 1500, qPrintable(QString::number(since.elapsed())));
        QVERIFY(DeviceHandleRig::WaitFor([] {
            return DeviceHandleRig::Live(0).reconnecting == 0 && DeviceHandleRig::Live(1).reconnecting == 0;
        }));
        QVERIFY(DeviceHandleRig::WaitFor([this] { return !m_page->IsReconnectTimerActive(); }, 3000));
        QVERIFY(m_rig.WaitSettled());
        QVERIFY(DeviceHandleRig::WaitFor([this] { return ShowsChannel(Pane(1), 1); }));
        const QList<MdlMessage> reopens = m_rig.Posted(160);
        // The two reopen records may come in either order, so pane 1's is picked by its pane
        // number in param[8].
        const MdlMessage &r = reopens[0].param[8] == 1 ? reopens[0] : reopens[1];
        QCOMPARE(r.kind, int(MDL_KIND_NOTIFY));
        const QList<int> fields{r.param[0], r.param[1], r.param[2], r.param[6], r.param[8]};
        QCOMPARE(fields, (QList<int>{1, 1, 1, kGate, 1}));
        QCOMPARE(quint32(r.param[4]), CHandleTable::Instance().TokenOf(Pane(1)));
        // Two tokens travel with the request: param[4] for the pane's widget and param[5] for its
        // native window.
        QCOMPARE(quint32(r.param[5]),
                 CHandleTable::Instance().TokenOf(reinterpret_cast<const void *>(Pane(1)->winId())));
    }
}

// A waiting pane whose record still says it recorded asks for the recording again right after its reopen; a
// channel whose reopen is in flight is not asked twice.
void TestDisplayWidget::reopenRestartsRecording()
{
    const QByteArray key = CDataManager::ChannelKey(kGate, 3);
    // The last of the four values is 1 to begin with, which lets the timer ask for a reopen. It is
    // 0 once the request is out.
    CDataManager::GetInstance()->SetChannelState(key, ChannelStateValues{{0, 0, 0, 1}});
    // Pane 6 lies beyond the four shown, so this also covers a hidden pane. The record is filled
    // in by hand as a live pane that lost its device while recording.
    Edit(6, [](CPlayWndInfo &p) {
        p.state = 1;
        p.playState = 1;
        p.DisplayKind = 1;
        p.deviceId = kGate;
        p.channel = 3;
        p.streamType = 1;
        p.reconnecting = 1;
        p.recording = 1;
    });
    m_rig.StopLoop(); // the open's answer would mark it answered before the test looks
    m_page->slot_TimerOut();
    // The second tick finds the request unanswered and must add nothing, so the codes below are
    // one reopen (160) followed by one recording start (157).
    m_page->slot_TimerOut();
    QList<int> codes;
    for (const MdlMessage &m : m_rig.Posted())
        codes << m.code;
    QCOMPARE(codes, (QList<int>{160, 157}));
    ChannelStateValues state;
    QVERIFY(CDataManager::GetInstance()->GetChannelState(key, &state));
    QCOMPARE(state.values[3], 0);
    // With the loop running again the held requests are handled, and the answer takes the pane out
    // of its waiting state.
    m_rig.StartLoop();
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(DeviceHandleRig::WaitFor([] { return DeviceHandleRig::Live(6).reconnecting == 0; }));
}

QTEST_MAIN(TestDisplayWidget)
#include "tst_displaywidget.moc"
