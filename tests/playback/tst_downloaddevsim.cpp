// Downloads through the result list and the download list from a simulated recorder: a recording the device panel
// found is saved under its download name and plays as a local file; a picture lands in a ".jpg" holding the
// device's JPEG. The playback window's part (the 403 answer's state and the progress notifications) is done here.
#include "playbackfixture.h"

#include "core/appcontext.h"
#include "devsimclient.h"
#include "hub/controllers/playbackhandle.h"
#include "hub/logicmdl.h"
#include "playback/devrecordsearchwidget.h"
#include "playback/downloadlist.h"
#include "playback/playbacksessionregistry.h"
#include "playback/playbacktips.h"
#include "playback/searchresultframe.h"
#include "storefixture.h"
#include "../statewait.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <cstdlib>
#include <ctime>

using namespace playbackfixture;

namespace {

// The offsets from Day() come back in the file names the tests expect: 8 * 3600 seconds gives
// 080000 and 9 * 3600 + 30 gives 090030. Channels count from 0 here and from 1 in those names, so
// a change here must be carried into the expected target paths.
QString DownloadConfig()
{
    const QDateTime day = Day();
    QString text = "[device dvr]\nmake = rowan\npassword = 1234\nkind = DVR\nchannels = 2\nfps = 25\nloop = 25\n";
    text += QString("record = 0 3 %1 10 200000 ch0.264\n").arg(day.addSecs(8 * 3600).toString(Qt::ISODate));
    text += QString("picture = 1 %1 gate.jpg\n").arg(day.addSecs(9 * 3600 + 30).toString(Qt::ISODate));
    return text;
}

} // namespace

// The rig, the hub and the download list live for the whole run, so rows and recorded posts of one
// test are still there in the next. The helpers therefore work from the counts they find, not from
// zero.
class TestDownloadDevsim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordingDownloadsAndPlays();
    void pictureDownloadsWhole();

private:
    // Searches channel of the device panel (pictures or recordings) and shows the rows in the result list.
    bool SearchIntoFrame(int channel, bool pictures);
    // Downloads the first row through the lists and waits for the task to end; the target path.
    QString DownloadFirstRow();
    // The playback window's handling of what the hub sends back for downloads.
    void Relay();

    Rig m_rig;
    UiInbox m_inbox;
    std::unique_ptr<CLogicMdl> m_hub;
    std::unique_ptr<CDevRecordSearchWidget> m_panel;
    std::unique_ptr<CSearchResultFrame> m_frame;
    std::unique_ptr<CDownloadList> m_list;
    // Guards m_posted. Both are handed to RoutePlaybackPosts, so the helpers here take the lock
    // for any look at the list.
    std::mutex m_mutex;
    QList<MdlMessage> m_posted;
    quint32 m_seq = 7000;
};

void TestDownloadDevsim::initTestCase()
{
    QVERIFY(m_rig.Start(DownloadConfig(), 2));
    CDataManager::GetInstance()->m_settings.remoteRecordPath = m_rig.TempPath("Downloads");
    for (int i = 0; i < 4; ++i)
        CAppContext::GetInstance()->SetPlaybackPaneWindow(m_rig.Pane(i), m_rig.Pane(i)->winId(), i);
    m_hub = std::make_unique<CLogicMdl>();
    m_hub->SetUiCallback(&UiInbox::Callback, &m_inbox);
    RoutePlaybackPosts(m_hub.get(), &m_mutex, &m_posted, &m_seq);
    CDevRecordSearchWidget::SetTipShower([](const QString &text, const QString &) { qWarning() << "tip" << text; });
    PlaybackTips::SetShower([](const QString &text, const QString &) { qDebug() << "tip" << text; });
    m_frame = std::make_unique<CSearchResultFrame>();
    m_list = std::make_unique<CDownloadList>();
    // Joins the two lists: a download asked for in the frame ends in AddTask. The lambda reads
    // m_list when it is called, so the list has to exist whenever a row is downloaded.
    m_frame->SetDownloadSink([this](DownloadTask *task) { return m_list->AddTask(task); });
}

void TestDownloadDevsim::cleanupTestCase()
{
    m_list.reset();
    m_frame.reset();
    m_panel.reset();
    // The hub was set up with pointers to m_inbox, m_mutex and m_posted, so it is destroyed here,
    // while those members still exist.
    m_hub.reset();
    m_rig.Stop();
    CDecodeManager::ReleaseInstance();
    SetMediaSdkManager(nullptr);
}

bool TestDownloadDevsim::SearchIntoFrame(int channel, bool pictures)
{
    m_panel = std::make_unique<CDevRecordSearchWidget>();
    m_panel->AddDevice(1);
    m_panel->findChild<QCalendarWidget *>("m_calendar")->setSelectedDate(Day().date());
    if (pictures) {
        m_panel->findChild<QRadioButton *>("m_radioPicture")->click();
        m_panel->findChild<QComboBox *>("m_cmbsearchtype")->setCurrentIndex(3); // alarm pictures
    }
    auto *tree = m_panel->findChild<QTreeWidget *>("m_deviceTree");
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, 35).toInt() == 2 && (*it)->data(0, 33).toInt() == channel)
            qobject_cast<QCheckBox *>(tree->itemWidget(*it, 1))->click();
    // Earlier searches and downloads stay in m_posted, so the count before the click is what shows
    // that exactly one request was added. The lock is dropped before the click because std::mutex
    // cannot be taken twice by one thread and the post routing has it too.
    int posted = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        posted = m_posted.size();
    }
    m_panel->findChild<QAbstractButton *>("m_btnSearch")->click();
    MdlMessage request;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_posted.size() != posted + 1 || m_posted.last().code != 402)
            return false;
        request = m_posted.last();
    }
    MdlMessage response;
    if (!m_inbox.WaitResponse(request.seqId, &response) || response.result != 0)
        return false;
    VG_Record_Result_Info set;
    if (CPlaybackSessionRegistry::GetInstance()->GetQueryResult(m_panel->CurrentSearchKey(), &set) != 0)
        return false;
    m_frame->slot_InsertRecords(set);
    // An empty result counts as a failure, because DownloadFirstRow needs a row 0 to download.
    return m_frame->findChild<QTableWidget *>("m_tableWidget")->rowCount() == set.TotalCount && set.TotalCount > 0;
}

// Copies the start requests under the lock, then works through the inbox without it. One call
// handles what has arrived so far, so it has to be called repeatedly while a download runs.
void TestDownloadDevsim::Relay()
{
    QList<MdlMessage> starts;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const MdlMessage &m : m_posted)
            if (m.code == 403)
                starts << m;
    }
    for (const MdlMessage &m : m_inbox.Take()) {
        if (m.kind == MDL_KIND_NOTIFY && m.code == 7 && m.param[1] == 2) {
            m_list->EmitDownLoadPose(ulong(m.param[6]), m.param[7]);
            continue;
        }
        // A response is tied to its start by seqId, and the session key is taken from that start's
        // param[0]. Result 0 becomes status 1 (loading), -10 becomes 4 (failed for good), and any
        // other result becomes 0, which puts the task back in the queue.
        for (const MdlMessage &start : starts)
            if (m.kind == MDL_KIND_RESPONSE && m.seqId == start.seqId)
                m_list->UpdateStatus(ulong(start.param[0]), m.result == 0 ? 1 : (m.result == -10 ? 4 : 0), QString());
    }
}

QString TestDownloadDevsim::DownloadFirstRow()
{
    // The count before adding is also the index of the new row: with one row left from an earlier
    // test, the new task is row 1.
    const int rows = m_list->count();
    m_frame->slot_btnDown(0);
    // On failure QCOMPARE executes a plain return, which a function returning QString cannot
    // contain. Inside the lambda it leaves only the lambda: the failure is recorded and this
    // function runs on.
    [&] { QCOMPARE(m_list->count(), rows + 1); }();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 90000 && m_list->TaskStatus(rows) != DownloadTask::Done
           && m_list->TaskStatus(rows) != DownloadTask::Failed) {
        Relay();
        QTest::qWait(20);
    }
    [&] { QCOMPARE(m_list->TaskStatus(rows), int(DownloadTask::Done)); }();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Searched from the end, since starts of earlier downloads, or earlier tries of this one, are
    // still in the list.
    for (int i = m_posted.size() - 1; i >= 0; --i)
        if (m_posted[i].code == 403)
            return QString::fromUtf8(m_posted[i].text1);
    return QString();
}

void TestDownloadDevsim::recordingDownloadsAndPlays()
{
    QVERIFY(SearchIntoFrame(0, false));
    const QString target = DownloadFirstRow();
    QCOMPARE(target, m_rig.TempPath("Downloads/00_Dvr_1_20260101_080000.h264"));
    QVERIFY(QFileInfo(target).size() > 1000);

    // The play library the file's leading number names decodes it in a playback pane.
    Series_Play_Info_t local;
    local.IsLocal = 1;
    local.WndNo = 1;
    local.NewSession = true;
    RecordRow file{};
    qstrncpy(file.szFileName, target.toUtf8().constData(), sizeof file.szFileName);
    local.Files.push_back(file);
    QWidget *pane = m_rig.Pane(1);
    // Taken before playback starts, so that a later difference shows that something was drawn in
    // the pane.
    const QImage blank = pane->grab().toImage();
    QVERIFY(CPlaybackHandle::GetInstance()->PlayLocalFile(local));
    WAIT_VERIFY(pane->grab().toImage() != blank);
    CPlaybackHandle::GetInstance()->ClosePane(1);
}

void TestDownloadDevsim::pictureDownloadsWhole()
{
    QVERIFY(SearchIntoFrame(1, true));
    const QString target = DownloadFirstRow();
    QCOMPARE(target, m_rig.TempPath("Downloads/00_Dvr_2_20260101_090030.jpg"));
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();

    // A second connection fetches the same picture straight from the simulator, which gives the
    // reference bytes without going through the hub or the lists.
    devsim::Client client;
    QCOMPARE(client.Connect(m_rig.Sim().DeviceAddress("dvr").toStdString(), m_rig.Sim().DevicePort("dvr"), 5000),
             int(devsim::Ok));
    devsim::DeviceInfo info;
    QCOMPARE(client.Login("rowan", "admin", "1234", &info, 5000), int(devsim::Ok));
    std::vector<uint8_t> jpeg;
    QCOMPARE(client.GetPicture("gate.jpg", &jpeg, 5000), int(devsim::Ok));
    // Logs out before the comparison, because a failing QCOMPARE returns from the test at once.
    client.Logout(5000);
    QCOMPARE(bytes, QByteArray(reinterpret_cast<const char *>(jpeg.data()), int(jpeg.size())));
    QVERIFY(!QImage::fromData(bytes, "JPG").isNull());
}

QTEST_MAIN(TestDownloadDevsim)
#include "tst_downloaddevsim.moc"
