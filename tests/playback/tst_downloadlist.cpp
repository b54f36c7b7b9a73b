// The download list: its rows, the one-at-a-time queue and what it starts (the controller's requests caught at
// its poster), progress and state reports, stop and resume, deleting rows and the target file names, in a fixed
// time zone east of UTC.
#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "hub/controllers/playbackhandle.h"
#include "playback/downloadlist.h"
#include "playback/downloadlistitem.h"
#include "playback/playbacksessionregistry.h"
#include "storefixture.h"
#include "../statewait.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {


// 2024-03-05 09:07:02 local time.
qint32 Start(int offsetSeconds = 0)
{
    // Built from local time, so the expected 090702 in the file names does not depend on the zone
    // the test runs in. The cast holds for dates up to January 2038.
    return qint32(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2), Qt::LocalTime).toSecsSinceEpoch()) + offsetSeconds;
}

// Makes a one-file task lasting 600 seconds, so 09:07:02 ends at 09:17:02. The tests do not delete
// a task they pass to AddTask; one that is not passed on has to be freed by the caller, as
// fileNames does with a unique_ptr.
DownloadTask *NewTask(int device, int channel, bool picture = false, int offset = 0)
{
    auto *task = new DownloadTask;
    task->ByFile = true;
    task->DevID = device;
    task->Channel = channel;
    task->Kind = 2;
    RecordRow r;
    std::memset(&r, 0, sizeof r);
    r.nTag = device;
    r.byTypeAbove10 = picture ? 1 : 0;
    r.byChannel = quint8(channel);
    r.nStart = Start(offset);
    r.nEnd = Start(offset + 600);
    r.nFileSize = 1000;
    qstrncpy(r.szFileName, "dev-file.264", sizeof r.szFileName);
    task->Rows.push_back(r);
    return task;
}

// Expected texts go through the same translation as the labels, so the comparisons do not depend
// on the language loaded.
QString T(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

} // namespace

// No download really runs here: the poster only records requests, and the tests play the hub by
// calling EmitDownLoadPose and UpdateStatus with the session key found in a recorded start. The
// status numbers compared below are 0 waiting, 1 loading, 2 stopped, 3 done and 4 failed.
class TestDownloadList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fileNames_data();
    void fileNames();
    void waitsForLoginThenOneAtATime();
    void progressAndCompletion();
    void stopAndResume();
    void stateReports();
    void remotePlaybackHoldsTheChannel();
    void deletingRows();
    void tooLongPathFailsUnstarted();
    void unknownDeviceGetsNoRow();

private:
    // Gives null when there is no such row. Text and Button use the result unchecked, so the tests
    // compare the row count or wait for a start before relying on an index.
    CDownloadListItem *Row(int i) const { return qobject_cast<CDownloadListItem *>(m_list->item(i)); }
    QString Text(int i, const char *label) const { return Row(i)->findChild<QLabel *>(label)->text(); }
    QToolButton *Button(int i, const char *name) const { return Row(i)->findChild<QToolButton *>(name); }
    QList<MdlMessage> Posted(int code) const;
    // Waits for the nth 403 (1-based) and gives it.
    MdlMessage WaitStart(int n);
    QString Folder() const { return m_dir.filePath("dl/sub"); }

    QTemporaryDir m_dir;
    std::unique_ptr<CDownloadList> m_list;
    QList<MdlMessage> m_posted;
};

void TestDownloadList::initTestCase()
{
    using namespace storefixture;
    // Device 1 "Lobby" (factory 3), device 2 with a name that climbs out of folders, device 4 (factory 4, no name),
    // device 8 with a long name.
    QVERIFY(LoadStore(m_dir.filePath("admin"),
                      Device(1, "Lobby", "127.0.0.11", 4, 3, 0) + Device(2, "a/../b\\..\\c", "127.0.0.12", 4, 0, 0)
                          + Device(4, "", "127.0.0.14", 4, 4, 0) + Device(8, QString(64, 'L'), "127.0.0.18", 4, 0, 0),
                      RootGroup()));
    // Installed once for the whole run; init empties m_posted, so the counts of 403 and 404 posts
    // in a test start at zero.
    CPlaybackHandle::GetInstance()->SetPoster([this](const MdlMessage &m) { m_posted << m; });
}

void TestDownloadList::init()
{
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_settings.remoteRecordPath = Folder();
    dm->m_settings.recordType = 0;
    // Handle 0 means logged out, which holds the queue: a test gets no start until it sets a
    // handle itself.
    for (int id : {1, 2, 4, 8})
        dm->SetLoginHandle(id, 0);
    // Removes what an earlier test had created, since waitsForLoginThenOneAtATime checks that the
    // folder is absent until a download starts.
    QDir(m_dir.filePath("dl")).removeRecursively();
    m_posted.clear();
    m_list = std::make_unique<CDownloadList>();
}

void TestDownloadList::cleanup()
{
    m_list.reset();
    // The panes belong to the application context, not to the test object. Without the reset, the
    // pane that remotePlaybackHoldsTheChannel marks as playing would go on blocking channel 0 in
    // later tests. Qt Test runs cleanup after a failed test too.
    for (int i = 0; i < 4; ++i)
        CAppContext::GetInstance()->GetPlaybackPane(i)->ResetPane();
}

QList<MdlMessage> TestDownloadList::Posted(int code) const
{
    QList<MdlMessage> out;
    for (const MdlMessage &m : m_posted)
        if (m.code == code)
            out << m;
    return out;
}

MdlMessage TestDownloadList::WaitStart(int n)
{
    // The macro's bare return on failure is kept inside the lambda, as this function has to return
    // a message. After a timeout the test is already marked failed and the caller gets a default
    // MdlMessage.
    [&] { WAIT_VERIFY(Posted(403).size() >= n); }();
    const QList<MdlMessage> starts = Posted(403);
    return starts.size() >= n ? starts[n - 1] : MdlMessage();
}

void TestDownloadList::fileNames_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<int>("recordType");
    QTest::addColumn<QString>("name");
    // A name is made of the two-digit factory, the device name, the channel plus one and the local
    // start time: factory 3, "Lobby", channel 0 give 03_Lobby_1. Record type 1 turns .h264 into
    // .avi, but leaves pictures as .jpg.
    QTest::newRow("h264") << 1 << 0 << false << 0 << "03_Lobby_1_20240305_090702.h264";
    QTest::newRow("picture") << 1 << 2 << true << 1 << "03_Lobby_3_20240305_090702.jpg";
    QTest::newRow("avi") << 1 << 0 << false << 1 << "03_Lobby_1_20240305_090702.avi";
    // Two rules in one row: a device without a name is listed by its address, and factory 4 keeps
    // .h264 even with record type 1.
    QTest::newRow("factory 4 stays h264") << 4 << 3 << false << 1 << "04_127.0.0.14_4_20240305_090702.h264";
    // In the device name, separators and dots become one underscore each, so the four characters
    // of "/../" turn into four underscores and the name cannot lead out of the folder.
    QTest::newRow("name kept in the folder") << 2 << 0 << false << 0 << "00_a____b____c_1_20240305_090702.h264";
}

void TestDownloadList::fileNames()
{
    QFETCH(int, device);
    QFETCH(int, channel);
    QFETCH(bool, picture);
    QFETCH(int, recordType);
    QFETCH(QString, name);
    CDataManager::GetInstance()->m_settings.recordType = recordType;
    // TargetPath only reads the task, so it is owned here and freed at the end of the data row.
    std::unique_ptr<DownloadTask> task(NewTask(device, channel, picture));
    DEVICE_INFO *d = CDataManager::GetInstance()->GetDevice(device);
    QVERIFY(d);
    const QByteArray path = CDownloadList::TargetPath(*task, *d);
    // Pairs with GetDevice. The path is already held in its own QByteArray, and releasing before
    // the comparison keeps a mismatch from skipping the call.
    d->Release();
    QCOMPARE(QString::fromUtf8(path), Folder() + "/" + name);
    // A folder written the Windows way is read with either separator.
    CDataManager::GetInstance()->m_settings.remoteRecordPath = m_dir.filePath("dl\\win\\");
    d = CDataManager::GetInstance()->GetDevice(device);
    QCOMPARE(QString::fromUtf8(CDownloadList::TargetPath(*task, *d)), m_dir.filePath("dl/win/") + name);
    d->Release();
}

void TestDownloadList::waitsForLoginThenOneAtATime()
{
    m_list->AddTask(NewTask(1, 0));
    m_list->AddTask(NewTask(1, 1, false, 3600));
    QCOMPARE(m_list->count(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(Text(i, "m_lbPercentage"), T("Playback.Waiting"));
        QCOMPARE(Text(i, "m_lbCamera"), QString("Lobby:%1").arg(i + 1));
        QVERIFY(!Button(i, "m_btnStop")->isEnabled());
    }
    QCOMPARE(Text(0, "m_lbSartTime"), QString("2024.03.05 09:07:02"));
    QCOMPARE(Text(0, "m_lbEndTime"), QString("2024.03.05 09:17:02"));
    QTest::qWait(2200); // two ticks: the device is logged out
    QCOMPARE(Posted(403).size(), 0);
    // The target folder is made when a download starts, not when a task is added; the check after
    // the login shows the other half.
    QVERIFY(!QDir(Folder()).exists());

    CDataManager::GetInstance()->SetLoginHandle(1, 7);
    const MdlMessage start = WaitStart(1);
    QCOMPARE(start.param[1], 2);
    QCOMPARE(QString::fromUtf8(start.text1), Folder() + "/03_Lobby_1_20240305_090702.h264");
    QVERIFY(QDir(Folder()).exists());
    QCOMPARE(m_list->TaskStatus(0), 1);
    QCOMPARE(m_list->TaskStatus(1), 0);
    // The key in param[0] of the start is the link between the row, the registry's play info and
    // later progress reports.
    QCOMPARE(m_list->TaskSessionKey(0), start.param[0]);
    QVERIFY(Button(0, "m_btnStop")->isEnabled());
    Series_Play_Info_t info;
    QVERIFY(CPlaybackSessionRegistry::GetInstance()->CopyPlayInfo(start.param[0], &info));
    QCOMPARE(int(info.Files.size()), 1);
    QCOMPARE(info.DevID, 1);
    QCOMPARE(info.Channel, 0);
    QVERIFY(!info.IsPicture);
    // The device is logged in now, so the second row could start on the next ticks; it must still
    // wait because the first one is loading.
    QTest::qWait(2200);
    QCOMPARE(Posted(403).size(), 1); // one download at a time
    QVERIFY(m_list->IsBusy());
    QCOMPARE(m_list->RunningRow(), 0);
}

void TestDownloadList::progressAndCompletion()
{
    CDataManager::GetInstance()->SetLoginHandle(1, 7);
    m_list->AddTask(NewTask(1, 0));
    m_list->AddTask(NewTask(1, 1));
    const int key = WaitStart(1).param[0];
    // Progress is counted in tenths of a percent, so 455 shows as 45.5%. The label is waited for,
    // not read at once, because the report may reach the row only through the event loop.
    m_list->EmitDownLoadPose(key, 455);
    WAIT_COMPARE(Text(0, "m_lbPercentage"), QString("45.5%"));
    QCOMPARE(Row(0)->ProgressValue(), 455);
    m_list->EmitDownLoadPose(key + 1000, 600); // another session: ignored
    m_list->EmitDownLoadPose(key, 12000);      // no such progress: ignored
    // Gives the two reports time to be delivered; checking at once could pass merely because they
    // had not arrived yet.
    QTest::qWait(50);
    QCOMPARE(Text(0, "m_lbPercentage"), QString("45.5%"));
    // 1000 is a full bar but not the end: the row stays loading until 10000 is reported, which
    // finishes it. The bar then stands at 1000, not at 10000.
    m_list->EmitDownLoadPose(key, 1000);
    WAIT_COMPARE(Text(0, "m_lbPercentage"), QString("100%"));
    QCOMPARE(m_list->TaskStatus(0), 1);
    m_list->EmitDownLoadPose(key, 10000);
    WAIT_COMPARE(m_list->TaskStatus(0), 3);
    QCOMPARE(Text(0, "m_lbPercentage"), QString("100%"));
    QCOMPARE(Row(0)->findChild<QProgressBar *>("m_ProgressBar")->value(), 1000);
    QVERIFY(!Button(0, "m_btnStop")->isEnabled());
    // Finishing also posts a 404 with the session's key, and the queue is free at once; the second
    // row starts later, under a key of its own.
    QCOMPARE(Posted(404).size(), 1);
    QCOMPARE(Posted(404)[0].param[0], key);
    QVERIFY(!m_list->IsBusy());
    const MdlMessage next = WaitStart(2);
    QCOMPARE(m_list->TaskSessionKey(1), next.param[0]);
    QVERIFY(next.param[0] != key);
    QCOMPARE(QString::fromUtf8(next.text1), Folder() + "/03_Lobby_2_20240305_090702.h264");
}

void TestDownloadList::stopAndResume()
{
    CDataManager::GetInstance()->SetLoginHandle(1, 7);
    m_list->AddTask(NewTask(1, 0));
    const MdlMessage first = WaitStart(1);
    m_list->EmitDownLoadPose(first.param[0], 300);
    WAIT_COMPARE(Text(0, "m_lbPercentage"), QString("30%"));
    // One button does both jobs: on a loading row it stops the download and posts the 404, on a
    // stopped row it puts the task back in the queue. It is disabled while the row waits.
    Button(0, "m_btnStop")->click();
    QCOMPARE(m_list->TaskStatus(0), 2);
    QCOMPARE(Row(0)->StopIconKey(), QString("block"));
    QVERIFY(Button(0, "m_btnStop")->isEnabled());
    QCOMPARE(Text(0, "m_lbPercentage"), QString("30%"));
    QCOMPARE(Posted(404).size(), 1);
    QCOMPARE(Posted(404)[0].param[0], first.param[0]);
    QVERIFY(!m_list->IsBusy());
    // Longer than one tick of the queue, so a stopped row that was wrongly picked up again would
    // show as a second 403.
    QTest::qWait(1500);
    QCOMPARE(Posted(403).size(), 1); // a stopped task stays stopped

    Button(0, "m_btnStop")->click();
    QCOMPARE(m_list->TaskStatus(0), 0);
    QCOMPARE(Row(0)->StopIconKey(), QString("stop"));
    QVERIFY(!Button(0, "m_btnStop")->isEnabled());
    const MdlMessage again = WaitStart(2);
    // Resuming opens a new session but writes to the same target path, so reports carrying the old
    // key no longer belong to this row.
    QVERIFY(again.param[0] != first.param[0]);
    QCOMPARE(QByteArray(again.text1), QByteArray(first.text1));
    QCOMPARE(m_list->TaskSessionKey(0), again.param[0]);
}

void TestDownloadList::stateReports()
{
    CDataManager::GetInstance()->SetLoginHandle(1, 7);
    m_list->AddTask(NewTask(1, 0));
    m_list->AddTask(NewTask(1, 1));
    const int key = WaitStart(1).param[0];
    m_list->UpdateStatus(key + 5000, 0, QString()); // nobody's: nothing
    QCOMPARE(m_list->TaskStatus(0), 1);
    QVERIFY(m_list->IsBusy());
    m_list->EmitDownLoadPose(key, 200);
    WAIT_COMPARE(Text(0, "m_lbPercentage"), QString("20%"));
    // Repeating "loading" on a row that already shows progress must not reset its 20%.
    m_list->UpdateStatus(key, 1, QString("loading"));
    QCOMPARE(Text(0, "m_lbPercentage"), QString("20%"));

    // A failed start puts it back in the queue: it is the first waiting row, so it is tried again.
    m_list->UpdateStatus(key, 0, QString());
    QCOMPARE(m_list->TaskStatus(0), 0);
    QCOMPARE(Text(0, "m_lbPercentage"), T("Playback.Waiting"));
    // The second start has to carry row 0's key again, while row 1 is still waiting: the queue
    // takes waiting rows from the top.
    const MdlMessage retry = WaitStart(2);
    QCOMPARE(m_list->TaskSessionKey(0), retry.param[0]);
    QCOMPARE(m_list->TaskStatus(1), 0);

    // Failed is final; the next row starts.
    m_list->UpdateStatus(retry.param[0], 4, QString());
    QCOMPARE(m_list->TaskStatus(0), 4);
    QCOMPARE(Text(0, "m_lbPercentage"), T("Playback.Failed"));
    QVERIFY(!Button(0, "m_btnStop")->isEnabled());
    const MdlMessage next = WaitStart(3);
    QCOMPARE(m_list->TaskSessionKey(1), next.param[0]);
    // Leaves time for another tick. A count of 3 then shows both that the failed row is not
    // retried and that row 1 is not started twice.
    QTest::qWait(1500);
    QCOMPARE(Posted(403).size(), 3);
    QCOMPARE(m_list->TaskStatus(0), 4);
    // A "loading" that arrives after the end (the answer to its start came late) leaves the row failed.
    m_list->UpdateStatus(retry.param[0], 1, QString());
    QCOMPARE(m_list->TaskStatus(0), 4);
    QCOMPARE(Text(0, "m_lbPercentage"), T("Playback.Failed"));
    QCOMPARE(m_list->RunningRow(), 1);

    // A late report of the failed row does not free the queue while the other one runs.
    m_list->UpdateStatus(retry.param[0], 0, QString());
    QVERIFY(m_list->IsBusy());
    QCOMPARE(m_list->RunningRow(), 1);
}

void TestDownloadList::remotePlaybackHoldsTheChannel()
{
    CPlayWndInfo *pane = CAppContext::GetInstance()->GetPlaybackPane(1);
    pane->deviceId = 1;
    pane->channel = 0;
    // With state 2 on this device and channel, the pane holds channel 0, so the queue passes over
    // row 0 and starts row 1. Its channel 2 gives the "_3_" in the file name.
    pane->state = 2;
    CDataManager::GetInstance()->SetLoginHandle(1, 7);
    m_list->AddTask(NewTask(1, 0));
    m_list->AddTask(NewTask(1, 2));
    const MdlMessage start = WaitStart(1);
    QCOMPARE(QString::fromUtf8(start.text1), Folder() + "/03_Lobby_3_20240305_090702.h264");
    QCOMPARE(m_list->TaskStatus(0), 0);
    QCOMPARE(m_list->RunningRow(), 1);
    m_list->EmitDownLoadPose(start.param[0], 10000);
    WAIT_COMPARE(m_list->TaskStatus(1), 3);
    pane->state = 3; // now a local file: the channel is free
    WaitStart(2);
    QCOMPARE(m_list->TaskStatus(0), 1);
}

void TestDownloadList::deletingRows()
{
    CDataManager::GetInstance()->SetLoginHandle(1, 7);
    m_list->AddTask(NewTask(1, 0));
    m_list->AddTask(NewTask(1, 1));
    m_list->AddTask(NewTask(1, 2));
    const int key = WaitStart(1).param[0];
    m_list->EmitDownLoadPose(key, 10000);
    WAIT_COMPARE(m_list->TaskStatus(0), 3);
    const int second = WaitStart(2).param[0];
    QCOMPARE(m_list->RunningRow(), 1);

    // Deleting the row above the running one keeps progress on the running row.
    QTest::mousePress(Button(0, "m_btnDelete"), Qt::LeftButton);
    // The press alone removes the row, so no full click is sent: its release would go to a button
    // whose row is already gone. The running download moves up from row 1 to row 0.
    QCOMPARE(m_list->count(), 2);
    QCOMPARE(m_list->RunningRow(), 0);
    m_list->EmitDownLoadPose(second, 640);
    WAIT_COMPARE(Text(0, "m_lbPercentage"), QString("64%"));
    QCOMPARE(Text(1, "m_lbPercentage"), T("Playback.Waiting"));

    // Deleting the loading row stops its download first.
    QTest::mousePress(Button(0, "m_btnDelete"), Qt::LeftButton);
    QCOMPARE(m_list->count(), 1);
    QList<MdlMessage> stops = Posted(404);
    // The first 404 came from the finished download, the second from deleting the loading row.
    // Deleting the finished row in between posted none.
    QCOMPARE(stops.size(), 2);
    QCOMPARE(stops[1].param[0], second);
    QCOMPARE(m_list->RunningRow(), -1);
    QCOMPARE(Text(0, "m_lbCamera"), QString("Lobby:3"));
    const int third = WaitStart(3).param[0];
    QCOMPARE(m_list->TaskSessionKey(0), third);
    QTest::mouseClick(Button(0, "m_btnDelete"), Qt::RightButton); // only the left button deletes
    QCOMPARE(m_list->count(), 1);
}

void TestDownloadList::tooLongPathFailsUnstarted()
{
    CDataManager *dm = CDataManager::GetInstance();
    // The path must fit in 255 bytes. Device 8 needs 180 for the folder, 1 for the slash and 90
    // for the name, 271 even without the temporary directory. Device 1 needs 180 + 1 + 31 = 212,
    // so it fits while the temporary directory and its slash take at most 43 bytes.
    dm->m_settings.remoteRecordPath = m_dir.filePath(QString(180, QLatin1Char('d')));
    // Both devices are logged in, so the login cannot be what keeps row 0 from starting.
    dm->SetLoginHandle(8, 9);
    dm->SetLoginHandle(1, 7);
    m_list->AddTask(NewTask(8, 0));
    m_list->AddTask(NewTask(1, 0));
    // The first request posted is already the second row's: row 0 fails without a 403 and without
    // a session key, and does not hold up the queue.
    const MdlMessage start = WaitStart(1);
    QCOMPARE(m_list->TaskStatus(0), 4);
    QCOMPARE(m_list->TaskSessionKey(0), 0);
    QCOMPARE(Text(0, "m_lbPercentage"), T("Playback.Failed"));
    QVERIFY(QString::fromUtf8(start.text1).endsWith("/03_Lobby_1_20240305_090702.h264"));
    QVERIFY(qstrlen(start.text1) <= 255);
}

void TestDownloadList::unknownDeviceGetsNoRow()
{
    // AddTask returns true even when it adds no row, for an unknown device as for null, so its
    // result does not tell whether a row was made.
    QVERIFY(m_list->AddTask(NewTask(55, 0)));
    QCOMPARE(m_list->count(), 0);
    QVERIFY(m_list->AddTask(nullptr));
    QCOMPARE(m_list->count(), 0);
}

QTEST_MAIN(TestDownloadList)
#include "tst_downloadlist.moc"
