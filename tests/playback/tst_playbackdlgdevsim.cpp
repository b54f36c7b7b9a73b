// The playback window against a simulated recorder, through the controller, the hub's playback module, Rowan and
// the play library: a search and its bar, a file list played in a pane (the next file follows), a time span
// started from the bar, a capture and a local recording that plays again, a device picture viewed, a download.
// The hub's answers reach the window on the hub's own thread, as the result loop hands them over.
#include "playbackfixture.h"

#include "core/appcontext.h"
#include "data/playwndinfo.h"
#include "hub/controllers/playbackhandle.h"
#include "hub/logicmdl.h"
#include "media/playbacksession.h"
#include "playback/devrecordsearchwidget.h"
#include "playback/downloadlist.h"
#include "playback/downloadtask.h"
#include "playback/playbackdlg.h"
#include "playback/playbacktips.h"
#include "playback/playbacksessionregistry.h"
#include "../statewait.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimeEdit>
#include <QTreeWidget>

#include <map>

using namespace playbackfixture;

namespace {

QString E2eConfig()
{
    const QDateTime day = Day();
    // Encoded before devsim is ready: a first playback of a channel then waits on no encoding, which a loaded
    // machine can stretch past the adapter's wait for the device's answer.
    QString text = "[device dvr]\nmake = rowan\npassword = 1234\nkind = DVR\nchannels = 2\nfps = 25\nloop = 25\n"
                   "encode-ahead = 1\n";
    text += QString("record = 1 3 %1 2 40000 ch1-short.264\n").arg(day.addSecs(10 * 3600).toString(Qt::ISODate));
    text += QString("record = 1 2 %1 30 300000 ch1-long.264\n").arg(day.addSecs(11 * 3600).toString(Qt::ISODate));
    text += QString("picture = 0 %1 gate.jpg\n").arg(day.addSecs(8 * 3600).toString(Qt::ISODate));
    return text;
}

// A file below folder whose name ends so; empty when none.
QString FileIn(const QString &folder, const QString &suffix)
{
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(suffix))
            return path;
    }
    return QString();
}

}  // namespace

class TestPlaybackDlgDevsim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchAndPlayFiles();
    void playByTimeCaptureAndRecord();
    void viewDevicePicture();
    void download();

private:
    // Checks one channel of device 1 and searches it; the rows the window lists.
    VG_Record_Result_Info Search(int channel, bool picture = false);
    QWidget *PaneWidget(int i) { return static_cast<QWidget *>(m_dlg->PaneGrid()->GetHWND(i)); }
    CPlayWndInfo *Pane(int i) { return CAppContext::GetInstance()->GetPlaybackPane(i); }
    static int OnUi(MdlMessage *record, void *user);

    Rig m_rig;
    std::unique_ptr<CLogicMdl> m_hub;
    std::unique_ptr<CPlayBackDlg> m_dlg;
    std::mutex m_mutex;
    std::map<quint32, MdlMessage> m_pending;
    QList<MdlMessage> m_posted;
    QList<MdlMessage> m_handled; // requests whose answers the window has handled (GUI thread)
    QStringList m_viewed;
    quint32 m_seq = 9000;
};

// The hub's thread: responses go to the window with their request, notification 7 as it is.
int TestPlaybackDlgDevsim::OnUi(MdlMessage *record, void *user)
{
    auto *self = static_cast<TestPlaybackDlgDevsim *>(user);
    if (record->kind == MDL_KIND_RESPONSE) {
        MdlMessage request;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            auto it = self->m_pending.find(record->seqId);
            if (it == self->m_pending.end())
                return 0;
            request = it->second;
            self->m_pending.erase(it);
        }
        self->m_dlg->OnCommandResult(request, *record);
        // Queued after the window's own handling of the answer, so it runs once the window has handled it.
        QMetaObject::invokeMethod(
            self->m_dlg.get(), [self, request] { self->m_handled.append(request); }, Qt::QueuedConnection);
    } else if (record->kind == MDL_KIND_NOTIFY && record->code == 7) {
        self->m_dlg->OnPlaybackNotify(*record);
    }
    return 0;
}

void TestPlaybackDlgDevsim::initTestCase()
{
    QVERIFY(m_rig.Start(E2eConfig(), 2));
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_settings.picturePath = m_rig.TempPath("pictures");
    dm->m_settings.manualRecordPath = m_rig.TempPath("records");
    dm->m_settings.remoteRecordPath = m_rig.TempPath("downloads");
    QDir().mkpath(dm->m_settings.remoteRecordPath);
    dm->m_settings.captureFormat = 0;
    dm->m_settings.recordType = 0;
    m_dlg = std::make_unique<CPlayBackDlg>();
    m_dlg->resize(1024, 768);
    m_dlg->show();
    m_hub = std::make_unique<CLogicMdl>();
    m_hub->SetUiCallback(&TestPlaybackDlgDevsim::OnUi, this);
    CPlaybackHandle::GetInstance()->SetPoster([this](const MdlMessage &record) {
        MdlMessage m = record;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m.seqId = ++m_seq;
            m_pending[m.seqId] = m;
            m_posted.append(m);
        }
        m_hub->PostRequest(&m);
    });
    PlaybackTips::SetShower([](const QString &text, const QString &) { qWarning() << "tip" << text; });
    CPlaybackSession::SetPictureViewer([this](const QString &path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_viewed.append(path);
    });
    CDevRecordSearchWidget *panel = m_dlg->DevSearch();
    panel->AddDevice(1);
    panel->findChild<QCalendarWidget *>("m_calendar")->setSelectedDate(Day().date());
    panel->findChild<QTimeEdit *>("m_timeBeg")->setTime(QTime(0, 0));
    panel->findChild<QTimeEdit *>("m_timeEnd")->setTime(QTime(23, 59, 59));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

void TestPlaybackDlgDevsim::cleanupTestCase()
{
    CPlaybackHandle::GetInstance()->CloseAll();
    QTest::qWait(200);
    m_hub.reset();
    m_dlg.reset();
    CPlaybackSession::SetPictureViewer(nullptr);
    CPlaybackHandle::ReleaseInstance();
    m_rig.Stop();
    CDecodeManager::ReleaseInstance();
    SetMediaSdkManager(nullptr);
}

VG_Record_Result_Info TestPlaybackDlgDevsim::Search(int channel, bool picture)
{
    CDevRecordSearchWidget *panel = m_dlg->DevSearch();
    auto *tree = panel->findChild<QTreeWidget *>("m_deviceTree");
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        auto *box = qobject_cast<QCheckBox *>(tree->itemWidget(*it, 1));
        if (!box)
            continue;
        const bool wanted = (*it)->data(0, 34).toInt() == 1 && (*it)->data(0, 33).toInt() == channel;
        if (box->isChecked() != wanted)
            box->click();
    }
    panel->findChild<QRadioButton *>(picture ? "m_radioPicture" : "m_radioRecord")->click();
    // Alarm pictures, or recordings of every type (the panel's own start).
    panel->findChild<QComboBox *>("m_cmbsearchtype")->setCurrentIndex(picture ? 3 : 0);
    QSignalSpy rows(m_dlg.get(), &CPlayBackDlg::sig_ShowDevRecords);
    panel->slot_btnSearch();
    if (!QTest::qWaitFor([&] { return rows.size() > 0; }, 60000))
        return VG_Record_Result_Info();
    return rows.last()[0].value<VG_Record_Result_Info>();
}

void TestPlaybackDlgDevsim::searchAndPlayFiles()
{
    const VG_Record_Result_Info set = Search(1);
    QCOMPARE(set.TotalCount, 2);
    // The bar: both recordings painted, the hour before them grey.
    QCOMPARE(m_dlg->TimeBar()[10 * 3600 + 1], 0xff00ff00u);
    QVERIFY(m_dlg->TimeBar()[11 * 3600 + 10] != 0xff808080u);
    QCOMPARE(m_dlg->TimeBar()[9 * 3600], 0xff808080u);

    // Both files in pane 0, as the result list asks: frames arrive, and the second file follows the first.
    m_dlg->PaneGrid()->SetActiveWnd(0);
    m_dlg->slot_onActiveWnd(0);
    const QImage blank = PaneWidget(0)->grab().toImage();
    Series_Play_Info_t info;
    info.DevID = 1;
    info.Channel = 1;
    info.Files.assign(set.Rows.get(), set.Rows.get() + set.TotalCount);
    m_dlg->slot_StartFilePlayback(info);
    QCOMPARE(Pane(0)->state, 2);
    const int key = Pane(0)->sessionKey;
    WAIT_VERIFY(PaneWidget(0)->grab().toImage() != blank);
    const auto fileIndex = [key] {
        Series_Play_Info_t record;
        return CPlaybackSessionRegistry::GetInstance()->CopyPlayInfo(key, &record) ? record.FileIndex : -1;
    };
    WAIT_COMPARE(fileIndex(), 1);
    // The second file's start answered and handled: the window has handled every report of the first file by
    // then (they came before that answer), and the series plays on however late they reached it.
    const auto startsHandled = [this, key] {
        int n = 0;
        for (const MdlMessage &request : m_handled)
            n += request.code == 403 && request.param[0] == key ? 1 : 0;
        return n;
    };
    WAIT_COMPARE(startsHandled(), 2);
    QCOMPARE(fileIndex(), 1);
    QCOMPARE(Pane(0)->state, 2);
    QCOMPARE(Pane(0)->sessionKey, key);
    m_dlg->slot_BtnClicked(0, BTN_STOP);
    QCOMPARE(Pane(0)->state, 0);
    WAIT_VERIFY(fileIndex() == -1); // the stop's answer removes the session
}

void TestPlaybackDlgDevsim::playByTimeCaptureAndRecord()
{
    // Channel 1 searched in the last test; a double click on the bar at 11:00:05 plays it by time in pane 1.
    QVERIFY(Search(1).TotalCount == 2);
    m_dlg->PaneGrid()->SetActiveWnd(1);
    m_dlg->slot_onActiveWnd(1);
    short h = 11, m = 0, s = 5;
    m_dlg->PaneGrid()->SetTimerSliderPose(h, m, s);
    const QImage blank = PaneWidget(1)->grab().toImage();
    emit m_dlg->PaneGrid()->sig_TimerSliderdbClicked(1);
    QCOMPARE(Pane(1)->state, 2);
    QVERIFY(Pane(1)->byTime);
    QVERIFY(Pane(1)->timeBar);
    TimePlaybackInfo time;
    QVERIFY(CPlaybackSessionRegistry::GetInstance()->CopyTimePlayInfo(Pane(1)->sessionKey, &time));
    QCOMPARE(qint64(time.PlayStart), Day().addSecs(11 * 3600 + 5).toSecsSinceEpoch());
    WAIT_VERIFY(PaneWidget(1)->grab().toImage() != blank);
    WAIT_VERIFY(!Pane(1)->waiting);

    // A capture lands in the picture folder.
    m_dlg->slot_BtnClicked(1, BTN_CAPTURE);
    WAIT_VERIFY(QFileInfo(FileIn(m_rig.TempPath("pictures"), ".jpg")).size() > 0);
    QVERIFY(FileIn(m_rig.TempPath("pictures"), ".jpg").contains("/Dvr_2_1CapTime_"));

    // A local recording: on, some pictures, off; it then plays in pane 2.
    m_dlg->slot_BtnClicked(1, BTN_RECORD);
    QVERIFY(Pane(1)->recording);
    const QString recorded = FileIn(m_rig.TempPath("records"), ".h264");
    QVERIFY(recorded.contains("/Net_Dvr_2_1_StartTime_"));
    // A recording begins wherever the stream is: it plays from its first key picture with parameter sets on.
    const auto keyPictures = [&recorded] {
        QFile f(recorded);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count(QByteArray("\x00\x00\x01\x67", 4)) : 0;
    };
    WAIT_VERIFY(keyPictures() >= 2);
    m_dlg->slot_BtnClicked(1, BTN_RECORD);
    QVERIFY(!Pane(1)->recording);
    m_dlg->slot_BtnClicked(1, BTN_STOP);
    QCOMPARE(Pane(1)->state, 0);

    m_dlg->PaneGrid()->SetActiveWnd(2);
    m_dlg->slot_onActiveWnd(2);
    const QImage blank2 = PaneWidget(2)->grab().toImage();
    Series_Play_Info_t local;
    local.IsLocal = 1;
    RecordRow row{};
    qstrncpy(row.szFileName, recorded.toUtf8().constData(), sizeof row.szFileName);
    local.Files.push_back(row);
    m_dlg->slot_StartFilePlayback(local);
    QCOMPARE(Pane(2)->state, 3);
    WAIT_VERIFY(PaneWidget(2)->grab().toImage() != blank2);
    m_dlg->slot_BtnClicked(2, BTN_STOP);
    QCOMPARE(Pane(2)->state, 0);
}

void TestPlaybackDlgDevsim::viewDevicePicture()
{
    const VG_Record_Result_Info set = Search(0, true);
    QCOMPARE(set.TotalCount, 1);
    Series_Play_Info_t info;
    info.DevID = 1;
    info.Channel = 0;
    info.IsPicture = true;
    info.Files.push_back(*set.Row(0));
    m_dlg->slot_StartFilePlayback(info);
    const auto viewed = [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_viewed;
    };
    WAIT_COMPARE(viewed().size(), 1);
    QFile picture(viewed()[0]);
    QVERIFY(picture.open(QIODevice::ReadOnly));
    QCOMPARE(picture.read(2), QByteArray("\xff\xd8", 2));
    picture.close();
    QFile::remove(viewed()[0]);
}

void TestPlaybackDlgDevsim::download()
{
    // The result list's download button hands a task to the window, which gives it to the download list; the
    // list starts it and the window passes the progress on until it is done.
    const VG_Record_Result_Info set = Search(1);
    QCOMPARE(set.TotalCount, 2);
    auto *task = new DownloadTask;
    task->ByFile = true;
    task->DevID = 1;
    task->Channel = 1;
    task->Kind = DownloadTask::KindRecordFiles;
    task->Rows.push_back(*set.Row(0));
    QVERIFY(m_dlg->AddDownloadTask(task));
    CDownloadList *list = m_dlg->DownloadList();
    QTRY_COMPARE_WITH_TIMEOUT(list->TaskStatus(0), int(DownloadTask::Done), 90000);
    QDirIterator it(m_rig.TempPath("downloads"), QDir::Files);
    QVERIFY(it.hasNext());
    QVERIFY(QFileInfo(it.next()).size() >= 40000);
}

QTEST_MAIN(TestPlaybackDlgDevsim)
#include "tst_playbackdlgdevsim.moc"
