// The playback window without devices, its captures and downloads: the record button by play library, a local
// picture handed to the viewer, capture and recording names, a refused recording and downloads reaching the list.
// Requests are caught at the controller's poster.
#include "playbackdlgfixture.h"

#include "data/datamanager.h"
#include "media/playbacksession.h"
#include "playback/downloadlist.h"
#include "playback/downloadtask.h"
#include "../statewait.h"

#include <panegrid.h>

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using namespace playbackdlgfixture;

// Qt Test runs initTestCase once, init before each test or data row, and the others in declared
// order. The fixture base supplies the window as m_dlg, the temporary folder m_dir and the helpers
// Pane, FilePane, Row, Note and Posted. Each test sets up pane or session state, calls a slot of
// the window directly, then checks the pane fields and the caught requests. The three fixture
// calls are wrapped because Qt Test finds its hooks by slot name.
class TestPlaybackCaptures : public QObject, public PlaybackDlgFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void recordButtonByLibrary_data();
    void recordButtonByLibrary();
    void localPictureGoesToTheViewer();
    void names_data();
    void names();
    void recordingRefusedStaysOff();
    void downloadsReachTheList();
};

void TestPlaybackCaptures::initTestCase()
{
    InitTestCase();
}

void TestPlaybackCaptures::cleanupTestCase()
{
    CleanupTestCase();
}

void TestPlaybackCaptures::init()
{
    Init();
}

// ---- Record button and the picture viewer ----

void TestPlaybackCaptures::recordButtonByLibrary_data()
{
    QTest::addColumn<int>("fac");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("library 0") << 0 << true;
    QTest::newRow("library 4") << 4 << false;
    QTest::newRow("library 9") << 9 << false;
}

// Enabling depends on the play library of the pane's session, so the pane needs its session before
// it is activated. Library 0 leaves the button usable; 4 and 9 grey it out.
void TestPlaybackCaptures::recordButtonByLibrary()
{
    QFETCH(int, fac);
    QFETCH(bool, enabled);
    FilePane(2, 1, 0, 1, fac);
    CPaneGrid *grid = m_dlg->PaneGrid();
    // The grid's selection and the window's handling of it are two steps, so the slot is called
    // explicitly after the grid has moved to pane 2.
    grid->SetActiveWnd(2);
    m_dlg->slot_onActiveWnd(2);
    auto *save = grid->findChild<QWidget *>("m_saveBtn");
    QVERIFY(save);
    QCOMPARE(save->isEnabled(), enabled);
    QCOMPARE(CAppContext::GetInstance()->m_activePlaybackPane.load(), 2);
}

void TestPlaybackCaptures::localPictureGoesToTheViewer()
{
    QStringList viewed;
    CPlaybackSession::SetPictureViewer([&viewed](const QString &path) { viewed.append(path); });
    Series_Play_Info_t info;
    info.IsLocal = 1;
    info.IsPicture = true;
    const QByteArray file = m_dir.filePath("pictures/gate 1.jpg").toUtf8();
    RecordRow row = Row(1, 0, 0, 1, 2);
    // qstrncpy ends the name with a NUL but cuts it at the field size, so the temporary path has
    // to fit for the comparison below to hold.
    qstrncpy(row.szFileName, file.constData(), sizeof row.szFileName);
    info.Files.push_back(row);
    m_dlg->slot_StartFilePlayback(info);
    // The viewer lambda holds a reference to the local list, so it is removed before the checks,
    // which can return early.
    CPlaybackSession::SetPictureViewer(nullptr);
    QCOMPARE(viewed, QStringList{QString::fromUtf8(file)});
    QVERIFY(Posted(403).isEmpty());
    QCOMPARE(Pane(0)->state, 0);
}

// ---- Capture and recording names ----

void TestPlaybackCaptures::names_data()
{
    QTest::addColumn<int>("state");   // 2 device recording, 3 local file
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("pane");
    QTest::addColumn<int>("kind");    // 1 capture, 2 recording
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("fac");     // -1: no session record
    QTest::addColumn<QString>("name"); // empty: refused
    // A file opened locally has no device, so its name carries just the pane number: pane 2 gives
    // WndNo_2.
    QTest::newRow("local capture") << 3 << 0 << 2 << 1 << 0 << 0 << "pictures/new/WndNo_2CapTime_20150305_140309.jpg";
    QTest::newRow("device capture") << 2 << 1 << 1 << 1 << 0 << 0 << "pictures/new/Gate_1_1CapTime_20150305_140309.jpg";
    QTest::newRow("bitmap capture") << 2 << 1 << 1 << 1 << 1 << 0 << "pictures/new/Gate_1_1CapTime_20150305_140309.bmp";
    QTest::newRow("device recording")
        << 2 << 1 << 0 << 2 << 1 << 0 << "records/0_Net_Gate_1_0_StartTime_20150305_140309.avi";
    QTest::newRow("raw recording without session")
        << 2 << 1 << 3 << 2 << 0 << -1 << "records/Net_Gate_1_3_StartTime_20150305_140309.h264";
    QTest::newRow("local recording")
        << 3 << 0 << 0 << 2 << 0 << 3 << "records/3_Local_WndNo_0_StartTime_20150305_140309.h264";
    QTest::newRow("local recording without session")
        << 3 << 0 << 1 << 2 << 1 << -1 << "records/Local_WndNo_1_StartTime_20150305_140309.avi";
    // The dots, slash and backslash of "../up\x" each become an underscore, giving ___up_x. The 1
    // after it matches device 1's rows, so it is not the device id.
    QTest::newRow("name that climbs folders")
        << 2 << 2 << 0 << 1 << 0 << 0 << "pictures/new/___up_x_1_0CapTime_20150305_140309.jpg";
    QTest::newRow("unknown device") << 2 << 9 << 0 << 1 << 0 << 0 << "";
    QTest::newRow("unknown kind") << 2 << 1 << 0 << 3 << 0 << 0 << "";
}

void TestPlaybackCaptures::names()
{
    QFETCH(int, state);
    QFETCH(int, device);
    QFETCH(int, pane);
    QFETCH(int, kind);
    QFETCH(int, format);
    QFETCH(int, fac);
    QFETCH(QString, name);
    // Starting without the folder shows that building a capture name also creates the directory it
    // points into.
    QDir(m_dir.filePath("pictures")).removeRecursively();
    CPlayBackDlg::SetClock([] { return QDateTime(QDate(2015, 3, 5), QTime(14, 3, 9), Qt::LocalTime); });
    int key = 0;
    if (fac >= 0) {
        key = FilePane(pane, device, 0, 1, fac);
    } else {
        Pane(pane)->deviceId = device;
        // No session is registered under 999999, so the name has to be built without the library
        // prefix.
        Pane(pane)->sessionKey = 999999;
    }
    Pane(pane)->state = state;
    QString path;
    const bool made = m_dlg->MakeFileName(kind, pane, &path, format);
    // Clock and session record are put back before the checks, because a failing QCOMPARE leaves
    // the function at once.
    CPlayBackDlg::SetClock(nullptr);
    if (key)
        CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(key);
    QCOMPARE(made, !name.isEmpty());
    if (!made)
        return;
    QCOMPARE(path, m_dir.filePath(name));
    QVERIFY(QFileInfo(path).dir().exists());
}

void TestPlaybackCaptures::recordingRefusedStaysOff()
{
    // Pane 0 plays a device file, but its decode channel has no stream to record: the recording is refused.
    FilePane(0, 1, 0, 1);
    m_dlg->slot_BtnClicked(0, BTN_RECORD);
    QCOMPARE(Pane(0)->recording, quint8(0));
    // Buttons of an idle pane change nothing.
    m_dlg->slot_BtnClicked(1, BTN_FAST);
    m_dlg->slot_BtnClicked(1, BTN_STOP);
    QVERIFY(Posted(404).isEmpty() && Posted(407).isEmpty());
}

// ---- Downloads ----

void TestPlaybackCaptures::downloadsReachTheList()
{
    CDataManager::GetInstance()->SetLoginHandle(1, 77); // only logged-in devices download
    auto *task = new DownloadTask;
    task->ByFile = true;
    task->DevID = 1;
    task->Kind = DownloadTask::KindRecordFiles;
    task->Rows.push_back(Row(1, 0, 0, 100, 200));
    QVERIFY(m_dlg->AddDownloadTask(task));
    CDownloadList *list = m_dlg->DownloadList();
    QCOMPARE(list->count(), 1);
    // The list starts it through the controller; progress and the end come back through the window.
    WAIT_VERIFY(list->TaskSessionKey(0) > 0);
    const int key = list->TaskSessionKey(0);
    QCOMPARE(Posted(403).size(), 1);
    QCOMPARE(Posted(403)[0].param[1], 2);
    // Report 3 for session type 2 at position 10000 means that the download is complete; it must
    // lead to exactly one stop request.
    m_dlg->OnPlaybackNotify(Note(3, 2, key, 10000));
    WAIT_COMPARE(list->TaskStatus(0), int(DownloadTask::Done));
    QCOMPARE(Posted(404).size(), 1);
    // The answer to the start, later than the end: the row stays done.
    m_dlg->EmitFlushDownLoadStatus(ulong(key), 1, QString());
    QCoreApplication::processEvents();
    QCOMPARE(list->TaskStatus(0), int(DownloadTask::Done));
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(key);
    CDataManager::GetInstance()->SetLoginHandle(1, 0);
}

QTEST_MAIN(TestPlaybackCaptures)
#include "tst_playbackcaptures.moc"
