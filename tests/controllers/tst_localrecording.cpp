/*
 * Sets up live panes and a faked drive, calls the device controller and checks what comes out: the
 * records it posts, the relay calls it makes and the rows in the recording index. Most cases
 * hand-build an answer or notification and pass it straight to OnResponse or OnNotification, so
 * the hub takes no part. The last case lets posted records through to the hub, and their answers
 * come back through the result loop. The controller, settings, panes and index are singletons
 * shared by the cases, so init and cleanup put the settings, panes and flags back. Files and index
 * rows stay, which is why lookups go by a path, device or channel of the case's own.
 */
#include "devsimfixture.h"
#include "hubtestkit.h"

#include "core/appcontext.h"
#include "core/handletable.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "data/recordindexdb.h"
#include "diskspace.h"
#include "hub/commandpost.h"
#include "hub/controllers/devicehandle.h"
#include "decodemanager.h"
#include "mainwindow/mainwidget.h"
#include "mediasdk.h"
#include "newplayer.h"
#include "../statewait.h"

#include <panegrid.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <mutex>

// Local recording through the device controller: the start checks on a faked recording drive, the records it
// posts, and the recording index filled from finished recordings and snapshots. The devsim case runs the real
// command path: the hub and its live view module, the inbox and the result loop.
namespace {

// The simulator backs kGate, kOther is only loaded into the device store, and kUnknown is never
// loaded, so its lookups find no device. Some cases spell recording keys out, such as "12:0" and
// "13:0", and those texts must follow these numbers.
enum { kGate = 12, kOther = 13, kUnknown = 99 };

// What the main window's relays were asked, in order.
struct RelayCalls
{
    // Guards calls. Probe, Take and Clear each lock it themselves, so a caller must not hold it
    // already.
    std::mutex mutex;
    QList<QPair<QByteArray, QVariantList>> calls;

    // The relay probe is set as a plain function with no context argument, so the list it appends
    // to has to be reachable through a static instance.
    static RelayCalls &Instance()
    {
        static RelayCalls r;
        return r;
    }
    static void Probe(const char *relay, const QVariantList &args)
    {
        std::lock_guard<std::mutex> lock(Instance().mutex);
        Instance().calls.append(qMakePair(QByteArray(relay), args));
    }
    // Copies the matching argument lists in call order and leaves the list as it is: a second Take
    // of the same relay returns the same calls again until Clear is called.
    QList<QVariantList> Take(const QByteArray &relay)
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<QVariantList> out;
        for (const auto &c : calls)
            if (c.first == relay)
                out.append(c.second);
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }
};

// The total is fixed at 1 TiB, so a case varies only whether the drive can be read and how much of
// it is free.
platform::DiskSpace Space(bool ok, quint64 freeBytes)
{
    platform::DiskSpace s;
    s.ok = ok;
    s.totalBytes = quint64(1) << 40;
    s.freeBytes = freeBytes;
    return s;
}

// 1048576 bytes. With init's minFreeSpace of 1, the drive cases expect exactly this much free
// space to be too little and twice as much to be enough.
const quint64 kMiB = quint64(1) << 20;

// Fields not set here stay zero from the memset. The time range runs from 0 to 2147483647, so a
// row is not left out for its time. The row limit of 320 has to match the buffer that Search
// passes in.
RecordQuery Query(int device, int channel, int type, bool picture)
{
    RecordQuery q;
    std::memset(&q, 0, sizeof q);
    q.bySearchFlag = picture ? 1 : 0;
    q.nTag = device;
    q.nChannel = channel;
    q.nRecordType = type;
    q.nStart = 0;
    q.nEnd = std::numeric_limits<qint32>::max();
    q.nMaxRows = 320;
    return q;
}

// Returns just the rows that were filled in; a count of zero or below gives an empty list.
QList<RecordRow> Search(int device, int channel, int type, bool picture = false)
{
    std::vector<RecordRow> rows(320);
    const int n = CRecordIndexDB::GetInstance()->SearchFiles(Query(device, channel, type, picture), rows.data(),
                                                             int(rows.size()));
    QList<RecordRow> out;
    for (int i = 0; i < n; ++i)
        out.append(rows[size_t(i)]);
    return out;
}

// Makes the parent folder first and replaces a file of the same name. The content is a repeated
// byte, since the cases look only at size and presence; a short write counts as failure.
bool WriteBytes(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(QByteArray(int(size), 'r')) == size;
}

// Builds the notification of a finished recording: the channel in param 0, the status in param 1,
// start and end times 300 seconds apart in params 7 and 8, the file name in text1 and its folder
// in text2. finishedFiles expects both times back unchanged in the index row.
MdlMessage FileDone(int deviceId, int channel, int status, const QByteArray &folder, const QByteArray &name)
{
    MdlMessage m = Notify(10, deviceId);
    m.param[0] = channel;
    m.param[1] = status;
    m.param[7] = 1700000000;
    m.param[8] = 1700000300;
    MdlSetText(m.text1, name);
    MdlSetText(m.text2, folder);
    return m;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and puts init and cleanup around
// each data row. The declaration order therefore matters here: the simulator case has to stay
// last.
class TestLocalRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startAllWithoutFolder();
    void startChecksOnTheDrive_data();
    void startChecksOnTheDrive();
    void overwriteWaitsForRecycling();
    void toggleAndStopAll();
    void answersMirrorTheFlag_data();
    void answersMirrorTheFlag();
    void finishedFiles_data();
    void finishedFiles();
    void onlyWholePathsAreIndexed_data();
    void onlyWholePathsAreIndexed();
    void cutFolderRemovesNothing();
    void refusedPathsAreToldOnce_data();
    void refusedPathsAreToldOnce();
    void fullDriveRecyclesWithoutWaiting();
    void snapshots_data();
    void snapshots();
    void recordingOnDevsimIsIndexed();

private:
    // Live pane i shows the device's channel (as an answered open leaves it).
    void ShowOnPane(int i, int deviceId, int channel);
    QList<MdlMessage> Posted(int code);
    // An indexed manual recording of the other device that fills the faked drive until it is removed.
    QString FillDriveWith(const QString &name, int channel);
    QString RecordFolder() const { return m_dir.filePath(QStringLiteral("record")); }
    // The paths the index file holds for manual recordings, read on a connection of the test's own (a search
    // would drop rows whose file is missing).
    QList<QByteArray> StoredPaths();

    // Declared first, so it is destroyed after the other members, and the folder is removed only
    // once whatever used its files is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<CDevsimFixture> m_sim;
    std::unique_ptr<HubTestKit> m_kit;
    std::unique_ptr<CResultLoop> m_loop;
    std::unique_ptr<CPaneGrid> m_grid;
    // Guards m_posted and m_handled, which are appended to from the poster and from the result
    // loop's callback while a case reads them.
    std::mutex m_mutex;
    QList<MdlMessage> m_posted;   // every record the controller posted
    QList<MdlMessage> m_handled;  // every record the result loop handed to the controller
    // While false, a posted record ends in m_posted and the hub never sees it. It is atomic
    // because the poster reads it without holding m_mutex.
    std::atomic<bool> m_forward{false};
};

void TestLocalRecording::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(m_dir.isValid());
    // The index is told that bin is the program folder and keeps its file in User beside it, the
    // path StoredPaths opens. Both folders must exist, and the program folder must be set, before
    // the index instance is first asked for.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("User"))));
    CRecordIndexDB::SetProgramFolder(m_dir.filePath(QStringLiteral("bin")));
    QVERIFY(CRecordIndexDB::GetInstance()->IsOpen());

    // The simulator starts before the devices are loaded, because the gate's address and port are
    // read from the running simulator. Its two channels are the 0 and 1 used throughout the cases.
    m_sim.reset(new CDevsimFixture);
    QVERIFY2(m_sim->Start(QStringLiteral("[device gate]\nmake = rowan\npassword = good\nkind = DVR\nchannels = 2\n"
                                         "fps = 25\n")),
             qPrintable(m_sim->Error()));
    m_kit.reset(new HubTestKit({}, true, true));
    QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
    m_kit->now = quint32(QDateTime::currentSecsSinceEpoch());
    TestDevice gate{kGate, 0, m_sim->DeviceAddress(QStringLiteral("gate")).toUtf8()};
    gate.port = m_sim->DevicePort(QStringLiteral("gate"));
    gate.name = "Gate";
    // No case asks for a connection to this device; it serves for store lookups, recording flags
    // and index rows.
    TestDevice other{kOther, 0, "127.0.0.1"};
    other.port = 1;
    m_kit->LoadDevices({gate, other});
    SetMediaSdkManager(m_kit->Sdk());

    NewPlayer::GetInstance();
    QVERIFY(CDecodeManager::GetInstance()->CreateChannels(CDecodeManager::MaxChannels));
    m_grid.reset(new CPaneGrid(nullptr, WND_TYPE_LIVE, 64));
    m_grid->resize(640, 480);
    m_grid->SetShowWndNo(4);
    m_grid->show();
    // Only the first four panes get a window. Cases that use panes 5 and 7 work on the pane's
    // state alone.
    for (int i = 0; i < 4; ++i) {
        QWidget *pane = static_cast<QWidget *>(m_grid->GetHWND(i));
        CAppContext::GetInstance()->SetLivePaneWindow(pane, quintptr(pane->winId()), i);
    }

    // The real command path: the context's hub, its inbox and a result loop that hands the controller's records
    // to it.
    CCommandPost::ConnectHub(this);
    m_loop.reset(new CResultLoop([this](const MdlMessage *request, const MdlMessage &record) {
        // Records meant for other receivers are dropped here and do not show up in m_handled
        // either.
        if (MdlReceiverFor(record.kind, record.code) != MDL_TO_DEVICE_HANDLE)
            return;
        // A record that comes with its request is an answer; one without a request is a
        // notification from the device side.
        if (request)
            CDeviceHandle::GetInstance()->OnResponse(*request, record);
        else
            CDeviceHandle::GetInstance()->OnNotification(record);
        // Listed only after the controller has dealt with the record. A case that finds a record
        // in m_handled can therefore check the pane and the flags at once, without another wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handled.append(record);
    }));
    m_loop->Start();
    CMainWidget::SetRelayProbe(&RelayCalls::Probe);
}

// The order matters: the loop stops before the controller it calls is released, the media SDK
// pointer is cleared before the kit that owns it goes, and the simulator goes after the kit that
// talks to it.
void TestLocalRecording::cleanupTestCase()
{
    CMainWidget::SetRelayProbe(nullptr);
    m_loop->Stop();
    m_loop.reset();
    CAppContext::GetInstance()->ReleaseLogicMdl();
    CDeviceHandle::ReleaseInstance();
    m_grid.reset();
    CDecodeManager::ReleaseInstance();
    SetMediaSdkManager(nullptr);
    CRecordIndexDB::ReleaseInstance();
    m_kit.reset();
    m_sim.reset();
}

void TestLocalRecording::init()
{
    // Set anew for each case and data row, because cases change them: one clears the folder,
    // others turn overwriting on or set another record type.
    SettingsBlock &s = CDataManager::GetInstance()->m_settings;
    s.manualRecordPath = RecordFolder();
    s.picturePath = m_dir.filePath(QStringLiteral("pictures"));
    s.cover = false;
    s.recordType = 0;
    s.minFreeSpace = 1;
    m_forward = false;
    CDeviceHandle::GetInstance()->SetPoster([this](const MdlMessage &record) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_posted.append(record);
        }
        // Reached with m_mutex already released by the inner block. The result loop's callback
        // takes the same mutex, so posting to the hub does not happen under it.
        if (m_forward)
            CCommandPost::PostCommand(record);
    });
    RelayCalls::Instance().Clear();
}

void TestLocalRecording::cleanup()
{
    // The faked drive is taken away here, or its lambda would answer the next case too.
    platform::SetDiskSpaceQuery(nullptr);
    for (int i = 0; i < CAppContext::LivePaneCount; ++i) {
        std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
        CAppContext::GetInstance()->GetLivePane(i)->ResetPane();
    }
    // Clears the flags of both known devices under the "device:channel" key. A flag left at 1
    // would make the next StartRecordAll pass over that channel and turn the next ToggleRecord
    // into a stop.
    for (int device : {kGate, kOther})
        for (int channel : {0, 1})
            CDataManager::GetInstance()->SetChannelRecording(QByteArray::number(device) + ':' +
                                                                 QByteArray::number(channel),
                                                             0);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posted.clear();
    m_handled.clear();
}

// Writes the fields straight into the pane under the pane mutex, so no stream is opened and
// nothing is posted.
void TestLocalRecording::ShowOnPane(int i, int deviceId, int channel)
{
    std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
    CPlayWndInfo *pane = CAppContext::GetInstance()->GetLivePane(i);
    pane->state = 1;
    pane->playState = 1;
    pane->DisplayKind = 1;
    pane->deviceId = deviceId;
    pane->channel = channel;
}

// Returns a copy made under the lock, so the caller can index it freely; records posted later are
// not in it.
QList<MdlMessage> TestLocalRecording::Posted(int code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return WithCode(m_posted, code);
}

// Returns the file's path, or an empty string when the file or its index row could not be made,
// which callers check before going on.
QString TestLocalRecording::FillDriveWith(const QString &name, int channel)
{
    const QString path = RecordFolder() + QLatin1Char('/') + name;
    RecordRow row;
    std::memset(&row, 0, sizeof row);
    row.nTag = kOther;
    // The type under which the cases search for manual recordings.
    row.byRecordType = 4;
    row.byChannel = quint8(channel);
    row.nStart = 100;
    row.nEnd = 200;
    // In KB, matching the 4096 bytes written below.
    row.nFileSize = 4;
    qstrncpy(row.szFileName, path.toUtf8().constData(), sizeof row.szFileName);
    if (!WriteBytes(path, 4096) || !CRecordIndexDB::GetInstance()->AddFile(row))
        return QString();
    // Free space depends on the file: 1 MiB while it exists, which is too little to record, and 64
    // MiB once it is deleted. Recycling this one file is thus what ends the shortage.
    platform::SetDiskSpaceQuery([path](const QString &) { return Space(true, QFile::exists(path) ? kMiB : 64 * kMiB); });
    return path;
}

// Gives an empty list when the file cannot be opened or the query fails. The inner block makes the
// query and the connection object go out of scope before removeDatabase, which Qt requires of a
// connection that is to be removed.
QList<QByteArray> TestLocalRecording::StoredPaths()
{
    QList<QByteArray> out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(m_dir.filePath(QStringLiteral("User/StoryageInfo.db")));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT filePath FROM ManualRecord")))
                while (q.next())
                    out << q.value(0).toString().toUtf8();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return out;
}

void TestLocalRecording::startAllWithoutFolder()
{
    CDataManager::GetInstance()->m_settings.manualRecordPath.clear();
    // No pane to start: the folder is not looked at.
    QCOMPARE(CDeviceHandle::GetInstance()->StartRecordAll(), 0);
    ShowOnPane(0, kGate, 0);
    ShowOnPane(1, kGate, 1);
    // With panes to start, the missing folder now counts. ToggleRecord gives the same -1, since
    // channel 1 is not recording and the toggle is therefore a start.
    QCOMPARE(CDeviceHandle::GetInstance()->StartRecordAll(), -1);
    QCOMPARE(CDeviceHandle::GetInstance()->ToggleRecord(1), -1);
    QVERIFY(Posted(157).isEmpty());
}

// The limit is init's minFreeSpace of 1, and free space equal to it is not enough: 2 MiB starts
// both panes, 1 MiB starts none.
void TestLocalRecording::startChecksOnTheDrive_data()
{
    QTest::addColumn<bool>("cover");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<quint64>("freeBytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("starts");
    QTest::newRow("2 MB free: both panes start") << false << true << 2 * kMiB << 0 << true;
    QTest::newRow("1 MB free, overwrite off: skipped, 0") << false << true << kMiB << 0 << false;
    QTest::newRow("1 MB free, overwrite on, nothing to recycle: -2") << true << true << kMiB << -2 << false;
    // An unreadable drive is not handled like a full one: with overwriting off, a full drive is
    // skipped with 0, while this gives -2.
    QTest::newRow("drive unreadable: -2") << false << false << quint64(0) << -2 << false;
    QTest::newRow("drive unreadable, overwrite on: -2") << true << false << quint64(0) << -2 << false;
}

void TestLocalRecording::startChecksOnTheDrive()
{
    QFETCH(bool, cover);
    QFETCH(bool, readable);
    QFETCH(quint64, freeBytes);
    QFETCH(int, result);
    QFETCH(bool, starts);
    SettingsBlock &s = CDataManager::GetInstance()->m_settings;
    s.cover = cover;
    // Differs from init's 0, so the 1 expected in param 1 of the posted requests must come from
    // this setting.
    s.recordType = 1;
    platform::SetDiskSpaceQuery([=](const QString &) { return Space(readable, freeBytes); });
    ShowOnPane(0, kGate, 0);
    ShowOnPane(3, kGate, 1);
    // A channel that records already is left alone.
    ShowOnPane(5, kOther, 0);
    CDataManager::GetInstance()->SetChannelRecording("13:0", 1);

    QCOMPARE(CDeviceHandle::GetInstance()->StartRecordAll(), result);
    const QList<MdlMessage> posted = Posted(157);
    QCOMPARE(posted.size(), starts ? 2 : 0);
    if (!starts)
        return;
    // Pane 3 shows channel 1, so pane and channel differ: param 0 has to carry the channel and
    // parkId the pane, by which the answer later finds its way back.
    const int panes[] = {0, 3};
    for (int i = 0; i < 2; ++i) {
        const MdlMessage &m = posted[i];
        QCOMPARE(m.kind, qint32(MDL_KIND_REQUEST));
        QCOMPARE(m.param[MDL_PARAM_DEVICE], qint32(kGate));
        QCOMPARE(m.param[0], i);
        QCOMPARE(m.param[1], 1);
        QCOMPARE(m.parkId, panes[i]);
    }
    QVERIFY(Posted(158).isEmpty());
}

void TestLocalRecording::overwriteWaitsForRecycling()
{
    CDataManager::GetInstance()->m_settings.cover = true;
    const QString old = FillDriveWith(QStringLiteral("old.h264"), 0);
    QVERIFY(!old.isEmpty());
    ShowOnPane(0, kGate, 0);
    ShowOnPane(1, kGate, 1);

    // The counter runs on over the whole program, so the case compares with its value from before
    // the start. One run is expected for the two panes together.
    const int runs = CRecordIndexDB::GetInstance()->RecycleRuns();
    QCOMPARE(CDeviceHandle::GetInstance()->StartRecordAll(), 0);
    // The start waited for the recycling: the old file is gone and both panes started.
    QVERIFY(!QFile::exists(old));
    QCOMPARE(CRecordIndexDB::GetInstance()->RecycleRuns(), runs + 1);
    QCOMPARE(Posted(157).size(), 2);
    QVERIFY(Search(kOther, 0, 4).isEmpty());
}

void TestLocalRecording::toggleAndStopAll()
{
    platform::SetDiskSpaceQuery([](const QString &) { return Space(true, 64 * kMiB); });
    ShowOnPane(0, kGate, 0);
    ShowOnPane(1, kGate, 1);
    ShowOnPane(5, kOther, 0);
    CDataManager::GetInstance()->SetChannelRecording("12:0", 1);
    CDataManager::GetInstance()->SetChannelRecording("13:0", 1);
    CDeviceHandle *handle = CDeviceHandle::GetInstance();

    // A recording pane stops, another starts, an empty or unknown pane does nothing.
    QCOMPARE(handle->ToggleRecord(0), 0);
    QCOMPARE(handle->ToggleRecord(1), 0);
    // Pane 2 exists but shows nothing; 64 and -1 lie outside the grid's 0 to 63. All three return
    // 0 and post nothing, as the counts below show.
    QCOMPARE(handle->ToggleRecord(2), 0);
    QCOMPARE(handle->ToggleRecord(64), 0);
    QCOMPARE(handle->ToggleRecord(-1), 0);
    QCOMPARE(Posted(158).size(), 1);
    QCOMPARE(Posted(158)[0].parkId, 0);
    QCOMPARE(Posted(158)[0].param[0], 0);
    QCOMPARE(Posted(157).size(), 1);
    QCOMPARE(Posted(157)[0].parkId, 1);
    QCOMPARE(Posted(157)[0].param[0], 1);

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.clear();
    }
    // The earlier requests were not forwarded, so the flags are still as set above: 12:0 and 13:0
    // record, 12:1 does not. Stops are therefore expected for panes 0 and 5 and not for pane 1.
    handle->StopRecordAll();
    QCOMPARE(Posted(157).size(), 0);
    const QList<MdlMessage> stops = Posted(158);
    QCOMPARE(stops.size(), 2);
    QCOMPARE(stops[0].param[MDL_PARAM_DEVICE], qint32(kGate));
    QCOMPARE(stops[0].parkId, 0);
    QCOMPARE(stops[1].param[MDL_PARAM_DEVICE], qint32(kOther));
    QCOMPARE(stops[1].parkId, 5);
}

// Image 3 stands for recording and 2 for not recording. In the last row the pane has moved on to
// channel 0 when the answer for channel 1 arrives: the pane must not show as recording, and the
// tree is given image 0.
void TestLocalRecording::answersMirrorTheFlag_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("devType");
    QTest::addColumn<int>("paneChannel");
    QTest::addColumn<int>("recording");
    QTest::addColumn<int>("image");
    QTest::newRow("157 started, recorder channel") << 157 << 1 << 1 << 1 << 1 << 3;
    QTest::newRow("157 refused") << 157 << 0 << 1 << 1 << 0 << 2;
    QTest::newRow("158, camera entry") << 158 << 0 << 2 << 1 << 0 << 2;
    QTest::newRow("157 started, camera entry") << 157 << 1 << 3 << 1 << 1 << 3;
    QTest::newRow("the pane shows another channel by now") << 157 << 1 << 1 << 0 << 0 << 0;
}

void TestLocalRecording::answersMirrorTheFlag()
{
    QFETCH(int, code);
    QFETCH(int, flag);
    QFETCH(int, devType);
    QFETCH(int, paneChannel);
    QFETCH(int, recording);
    QFETCH(int, image);
    static int treeItem;
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(kGate);
    QVERIFY(device);
    const int oldType = device->DevType;
    device->DevType = devType;
    device->SetTreeItem(&treeItem);
    ShowOnPane(7, kGate, paneChannel);
    CDataManager::GetInstance()->SetChannelRecording("12:1", uint8_t(flag));

    MdlMessage request = Request(code, kGate, 77);
    request.param[0] = 1;
    request.parkId = 7;
    MdlMessage response = request;
    response.kind = MDL_KIND_RESPONSE;
    // Flag and result agree in each row: flag 1 comes with result 0, flag 0 with -1.
    response.result = flag ? 0 : -1;
    CDeviceHandle::GetInstance()->OnResponse(request, response);
    // The device is put back before the first comparison, because a failing QCOMPARE leaves the
    // function at once and later cases use the same device. The token is read before the tree item
    // is cleared, and the reference from GetDevice is given back last.
    device->DevType = oldType;
    const quint32 itemToken = device->TreeItem;
    device->SetTreeItem(nullptr);
    device->Release();

    {
        std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
        QCOMPARE(int(CAppContext::GetInstance()->GetLivePane(7)->recording), recording);
    }
    RelayCalls &relays = RelayCalls::Instance();
    QCOMPARE(relays.Take("FreshRtMonitor"), QList<QVariantList>({{7}}));
    // The tree item crosses as its handle-table token.
    const QVariant item = QVariant::fromValue(itemToken);
    // Types 2 and 3 have one tree entry for the whole device, so its own image changes; otherwise
    // the image belongs to a channel below the device. Just one of the two relays may be called.
    if (devType == 2 || devType == 3) {
        QCOMPARE(relays.Take("SetDevImage"), QList<QVariantList>({{item, image, true}}));
        QVERIFY(relays.Take("SetChannelImage").isEmpty());
    } else {
        QCOMPARE(relays.Take("SetChannelImage"), QList<QVariantList>({{item, 1, image, false, false}}));
        QVERIFY(relays.Take("SetDevImage").isEmpty());
    }
}

// Size decides about the file: over 1024 bytes it is indexed, otherwise deleted. Status decides
// about the flag: 0, 2 and 3 end the recording, while 1 and the unlisted 9 leave it on. For an
// unknown device neither rule applies, so file and flag stay as they were.
void TestLocalRecording::finishedFiles_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("size"); // -1: no file
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("recording"); // the channel's flag afterwards
    QTest::addColumn<bool>("treeImage");
    const int gate = kGate;
    QTest::newRow("stopped, 1025 bytes: indexed as 1 KB") << gate << 0 << qint64(1025) << true << true << 0 << true;
    QTest::newRow("stopped, 1024 bytes: deleted") << gate << 0 << qint64(1024) << false << false << 0 << true;
    QTest::newRow("stopped, no file") << gate << 0 << qint64(-1) << false << false << 0 << true;
    QTest::newRow("cut at the pack interval: goes on") << gate << 1 << qint64(5000) << true << true << 1 << true;
    QTest::newRow("drive full: stopped") << gate << 2 << qint64(3000) << true << true << 0 << true;
    QTest::newRow("device away: no tree image") << gate << 3 << qint64(3000) << true << true << 0 << false;
    QTest::newRow("another status: goes on") << gate << 9 << qint64(3000) << true << true << 1 << true;
    QTest::newRow("unknown device: nothing") << int(kUnknown) << 0 << qint64(3000) << false << true << 1 << false;
}

void TestLocalRecording::finishedFiles()
{
    QFETCH(int, device);
    QFETCH(int, status);
    QFETCH(qint64, size);
    QFETCH(bool, indexed);
    QFETCH(bool, kept);
    QFETCH(int, recording);
    QFETCH(bool, treeImage);
    // Gives each data row a file name of its own, since files and index rows of earlier data rows
    // are still there.
    static int fileNo = 0;
    const QByteArray name = "00_Gate_1_" + QByteArray::number(++fileNo) + ".h264";
    const QString path = RecordFolder() + QLatin1Char('/') + QString::fromUtf8(name);
    if (size >= 0)
        QVERIFY(WriteBytes(path, size));
    ShowOnPane(2, device, 1);
    const QByteArray key = QByteArray::number(device) + ":1";
    // Starts at 1, so a status that ends the recording shows as a change to 0.
    CDataManager::GetInstance()->SetChannelRecording(key, 1);

    MdlMessage done = FileDone(device, 1, status, RecordFolder().toUtf8(), name);
    QCOMPARE(CDeviceHandle::GetInstance()->OnNotification(done), 0);

    QCOMPARE(QFile::exists(path), kept && size >= 0);
    QCOMPARE(int(CDataManager::GetInstance()->IsChannelRecording(key)), recording);
    QList<RecordRow> rows;
    // Earlier rows leave their recordings under the same device and channel, so only this row's
    // path counts.
    for (const RecordRow &r : Search(device, 1, 4))
        if (QByteArray(r.szFileName) == path.toUtf8())
            rows.append(r);
    QCOMPARE(rows.size(), indexed ? 1 : 0);
    if (indexed) {
        // Whole KB, rounded down: 1025 bytes give 1 and 5000 bytes give 4.
        QCOMPARE(rows[0].nFileSize, qint32(size / 1024));
        QCOMPARE(rows[0].nStart, 1700000000);
        QCOMPARE(rows[0].nEnd, 1700000300);
        QCOMPARE(int(rows[0].byTypeAbove10), 0);
    }
    RelayCalls &relays = RelayCalls::Instance();
    if (device == kGate) {
        std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
        QCOMPARE(int(CAppContext::GetInstance()->GetLivePane(2)->recording), recording);
        QCOMPARE(relays.Take("SetWndBtnState"), QList<QVariantList>({{2, 1, recording}}));
        QCOMPARE(relays.Take("FreshRtMonitor"), QList<QVariantList>({{2}}));
    } else {
        QVERIFY(relays.Take("SetWndBtnState").isEmpty());
    }
    const QList<QVariantList> images = relays.Take("SetChannelImage");
    QCOMPARE(images.size(), treeImage ? 1 : 0);
    if (treeImage) {
        QCOMPARE(images[0][1].toInt(), 1);
        QCOMPARE(images[0][2].toInt(), recording ? 3 : 2);
    }
}

// 255 bytes is the longest path that is indexed. The 263 of the last row is a 256-byte folder, the
// slash and the 6 bytes of "x.h264".
void TestLocalRecording::onlyWholePathsAreIndexed_data()
{
    QTest::addColumn<int>("pathBytes");
    QTest::addColumn<bool>("terminated");
    QTest::addColumn<bool>("indexed");
    QTest::newRow("255 bytes: indexed whole") << 255 << true << true;
    QTest::newRow("256 bytes: not indexed") << 256 << true << false;
    QTest::newRow("300 bytes: not indexed") << 300 << true << false;
    QTest::newRow("a folder text without terminator: not indexed") << 263 << false << false;
}

void TestLocalRecording::onlyWholePathsAreIndexed()
{
    QFETCH(int, pathBytes);
    QFETCH(bool, terminated);
    QFETCH(bool, indexed);
    // folder + "/" + name of the wanted length, each text within its field of the notification.
    QByteArray folder = QDir(RecordFolder()).absolutePath().toUtf8() + "/long/";
    // Leaves 20 bytes for the name where it can: for 255 the folder gets 234 and 234 + 1 + 20 =
    // 255. For 300 the folder stops at 240 to stay within its field, and the name takes the other
    // 59.
    const int folderBytes = terminated ? qMin(pathBytes - 21, 240) : 256;
    // A temporary folder that is too deep fails here, before the padding length below could become
    // negative.
    QVERIFY(folderBytes > folder.size());
    folder += QByteArray(folderBytes - folder.size(), 'd');
    const QByteArray number = QByteArray::number(pathBytes);
    // The 13 are the bytes of "_Gate_2_" and ".h264". For 255 bytes that leaves 255 - 1 - 234 - 13
    // - 3 = 4 filler letters. The length at the front keeps the rows' file names apart.
    const QByteArray name = terminated ? number + "_Gate_2_" +
                                             QByteArray(pathBytes - 1 - folderBytes - 13 - number.size(), 'n') + ".h264"
                                       : QByteArray("x.h264");
    const QByteArray path = folder + '/' + name;
    QCOMPARE(path.size(), pathBytes);
    QVERIFY(WriteBytes(QString::fromUtf8(path), 4096));

    MdlMessage done = FileDone(kGate, 1, 0, QByteArray(), name);
    // The folder is copied byte for byte instead of with MdlSetText, so that 256 bytes fill the
    // field and leave no terminator. Shorter folders are ended by the zeros set here.
    std::memset(done.text2, 0, sizeof done.text2);
    std::memcpy(done.text2, folder.constData(), size_t(folder.size()));
    CDeviceHandle::GetInstance()->OnNotification(done);

    bool found = false;
    for (const QByteArray &stored : StoredPaths()) {
        // No stored path is a cut of this one.
        QVERIFY(stored == path || !path.startsWith(stored));
        found = found || stored == path;
    }
    QCOMPARE(found, indexed);
    // The search hands the row out whole.
    bool searched = false;
    for (const RecordRow &r : Search(kGate, 1, 4))
        searched = searched || QByteArray(r.szFileName) == path;
    QCOMPARE(searched, indexed);
    // A file that is not indexed is kept.
    QVERIFY(QFile::exists(QString::fromUtf8(path)));
}

// A folder text that fills its whole field may have been cut: the small file it names with the file name is
// another recording's and stays.
void TestLocalRecording::cutFolderRemovesNothing()
{
    QByteArray folder = QDir(RecordFolder()).absolutePath().toUtf8() + "/cut/";
    folder += QByteArray(255 - folder.size(), 'c');
    QCOMPARE(folder.size(), 255);
    const QByteArray name = "00_Gate_2_20240101_000000.h264";
    const QString other = QString::fromUtf8(folder + '/' + name);
    // At 100 bytes the file is below the size at which a finished recording is deleted, so it
    // would go if the path were taken as whole.
    QVERIFY(WriteBytes(other, 100));

    CDeviceHandle::GetInstance()->OnNotification(FileDone(kGate, 1, 0, folder, name));
    QVERIFY(QFile::exists(other));
    for (const QByteArray &stored : StoredPaths())
        QVERIFY(!stored.startsWith(folder));
}

void TestLocalRecording::refusedPathsAreToldOnce_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QList<int>>("told"); // notices after each result
    const int tooLong = MDL_RESULT_PATH_TOO_LONG;
    // The first too-long result is told, the second is not. The plain failure -1 does not make the
    // next one told again; only the later 0 does, so the last result gives a second notice.
    // Starting with a success makes the sequence independent of what earlier cases left behind.
    const QList<int> results{0, tooLong, tooLong, -1, tooLong, 0, tooLong};
    const QList<int> told{0, 1, 0, 0, 0, 0, 1};
    QTest::newRow("snapshots") << 14 << results << told;
    QTest::newRow("recording starts") << 157 << results << told;
}

// A snapshot or recording refused for its path tells the user once, until one succeeds again: alarms that snap
// or record all day do not stack the same notice.
void TestLocalRecording::refusedPathsAreToldOnce()
{
    QFETCH(int, code);
    QFETCH(QList<int>, results);
    QFETCH(QList<int>, told);
    const QString key = code == 14 ? QStringLiteral("Tip.Capture error:The path is too long!")
                                   : QStringLiteral("Tip.Record error:The path is too long!");
    ShowOnPane(3, kGate, 1);
    for (int i = 0; i < results.size(); ++i) {
        // Snapshot results arrive as notifications, recording starts as answers to a request, so
        // the two codes enter the controller by different methods.
        if (code == 14) {
            MdlMessage shot = Notify(14, kGate);
            shot.result = results[i];
            shot.param[1] = 2;
            CDeviceHandle::GetInstance()->OnNotification(shot);
        } else {
            MdlMessage request = Request(157, kGate, 80 + quint32(i));
            request.param[0] = 1;
            request.parkId = 3;
            MdlMessage response = request;
            response.kind = MDL_KIND_RESPONSE;
            response.result = results[i];
            CDeviceHandle::GetInstance()->OnResponse(request, response);
        }
        const QList<QVariantList> tips = RelayCalls::Instance().Take("ShowTipMessage");
        // Take leaves the calls in place; without this the counts would add up over the rounds
        // instead of giving the notices of one result.
        RelayCalls::Instance().Clear();
        QVERIFY2(tips.size() == told[i], qPrintable(QString("after result %1: %2 notices").arg(i).arg(tips.size())));
        if (!tips.isEmpty())
            QCOMPARE(tips[0][0].toString(), CInitLanguage::Translate(key));
    }
}

void TestLocalRecording::fullDriveRecyclesWithoutWaiting()
{
    const QString old = FillDriveWith(QStringLiteral("older.h264"), 1);
    QVERIFY(!old.isEmpty());
    const int runs = CRecordIndexDB::GetInstance()->RecycleRuns();
    // Overwriting is off here, as init leaves it, and the full-drive notification still recycles.
    // The run is counted by the time the call returns, while the deletion happens on the recycling
    // thread and has to be waited for.
    QCOMPARE(CDeviceHandle::GetInstance()->OnNotification(Notify(11, 0)), 0);
    QCOMPARE(CRecordIndexDB::GetInstance()->RecycleRuns(), runs + 1);
    WAIT_VERIFY(!QFile::exists(old));
    // The recycling thread reads the settings: let it end before the next case changes them.
    CRecordIndexDB::GetInstance()->StopRecycle();
    QVERIFY(Search(kOther, 1, 4).isEmpty());
    QVERIFY(Posted(157).isEmpty());
}

// Reasons 15 and 16 are both filed as type 11; 14 and 2 keep their own number. A failed snapshot
// is not indexed even when its file exists.
void TestLocalRecording::snapshots_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("file");
    QTest::addColumn<int>("type"); // -1: not indexed
    QTest::newRow("user snapshot") << int(kGate) << 0 << 14 << true << 14;
    QTest::newRow("video blind: type 11") << int(kGate) << 0 << 16 << true << 11;
    QTest::newRow("video loss: type 11") << int(kGate) << 0 << 15 << true << 11;
    QTest::newRow("motion keeps its reason") << int(kGate) << 0 << 2 << true << 2;
    QTest::newRow("failed snapshot") << int(kGate) << -1 << 14 << true << -1;
    QTest::newRow("no file") << int(kGate) << 0 << 14 << false << -1;
    QTest::newRow("unknown device") << int(kUnknown) << 0 << 14 << true << -1;
}

void TestLocalRecording::snapshots()
{
    QFETCH(int, device);
    QFETCH(int, result);
    QFETCH(int, reason);
    QFETCH(bool, file);
    QFETCH(int, type);
    static int shotNo = 0;
    const QString path = m_dir.filePath(QStringLiteral("pictures/[RealCapture][Gate_1]%1.jpg").arg(++shotNo));
    if (file)
        QVERIFY(WriteBytes(path, 3000));
    MdlMessage shot = Notify(14, device);
    shot.result = result;
    shot.param[0] = 0;
    shot.param[1] = reason;
    shot.param[7] = 1700000123;
    MdlSetText(shot.text1, path.toUtf8());
    QCOMPARE(CDeviceHandle::GetInstance()->OnNotification(shot), 0);

    int found = 0;
    // Looks under the filed types and the raw reasons 15 and 16 alike, so a snapshot filed under
    // the wrong type or filed twice is noticed.
    for (int t : {2, 11, 14, 15, 16}) {
        for (const RecordRow &r : Search(device, 0, t, true)) {
            if (QByteArray(r.szFileName) != path.toUtf8())
                continue;
            ++found;
            QCOMPARE(t, type);
            QCOMPARE(int(r.byRecordType), type);
            QCOMPARE(r.nStart, 1700000123);
            QCOMPARE(r.nEnd, 1700000123);
            // 3000 bytes in whole KB. A snapshot has a single moment, so its time serves as both
            // start and end.
            QCOMPARE(r.nFileSize, 2);
        }
    }
    QCOMPARE(found, type >= 0 ? 1 : 0);
}

void TestLocalRecording::recordingOnDevsimIsIndexed()
{
    // Runs last: from its first recording on, the live view's record watch reads the settings every pass.
    m_forward = true;
    const QString folder = m_dir.filePath(QStringLiteral("devsim"));
    CDataManager::GetInstance()->m_settings.manualRecordPath = folder;
    CDeviceHandle *handle = CDeviceHandle::GetInstance();
    // Looks through what the controller has handled since the case began, not just new records.
    // The match runs with m_mutex held, so it must not take that mutex itself.
    auto handled = [this](int code, const std::function<bool(const MdlMessage &)> &match) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const MdlMessage &m : WithCode(m_handled, code))
            if (match(m))
                return true;
        return false;
    };
    auto paneRecording = [] {
        std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
        return int(CAppContext::GetInstance()->GetLivePane(0)->recording);
    };

    // A device added to the store goes into the login queue and is logged in.
    handle->AddDevice(kGate);
    WAIT_COMPARE(CDataManager::GetInstance()->GetLoginState(kGate), 2);
    handle->OpenVideo(kGate, 0, 1, 0, 1);
    // The toggle below acts on what pane 0 shows, so the answer to the open has to be taken in
    // first.
    WAIT_VERIFY(handled(3, [](const MdlMessage &m) { return m.param[3] == 0 && m.param[1] == 0; }));

    QCOMPARE(handle->ToggleRecord(0), 0);
    WAIT_VERIFY(handled(157, [](const MdlMessage &m) { return m.result == 0; }));
    QCOMPARE(paneRecording(), 1);
    QVERIFY(CDataManager::GetInstance()->IsChannelRecording("12:0"));
    // Let the file grow past a few pictures.
    auto recorded = [folder]() -> QFileInfo {
        // Channel 0 is numbered 1 in the file name. The folder is listed anew on each call because
        // a QFileInfo keeps the size it has read; with no file yet, the empty one has size 0 and
        // the wait goes on.
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*Gate_1_*.h264")}, QDir::Files);
        return files.isEmpty() ? QFileInfo() : files.first();
    };
    // Also far above the 1024 bytes up to which a finished recording is deleted instead of
    // indexed.
    WAIT_VERIFY(recorded().size() > 20000);

    // The channel's flag is set now, so the same call that started the recording stops it; the
    // finished file is then reported with status 0.
    QCOMPARE(handle->ToggleRecord(0), 0);
    WAIT_VERIFY(handled(10, [](const MdlMessage &m) { return m.param[1] == 0; }));
    WAIT_COMPARE(paneRecording(), 0);
    QVERIFY(!CDataManager::GetInstance()->IsChannelRecording("12:0"));

    const QFileInfo file = recorded();
    QVERIFY(file.exists());
    const QList<RecordRow> rows = Search(kGate, 0, 4);
    // Exactly one row can be expected, because the earlier manual recordings of this device were
    // all reported for channel 1.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(QByteArray(rows[0].szFileName), file.absoluteFilePath().toUtf8());
    QCOMPARE(qint64(rows[0].nFileSize), file.size() / 1024);
    QVERIFY(rows[0].nEnd >= rows[0].nStart);
    QVERIFY(rows[0].nStart > 0);

    handle->CloseVideo(0, 1);
    // Waits for the close to be answered, so the stream is not still open when cleanup resets the
    // panes.
    WAIT_VERIFY(handled(152, [](const MdlMessage &) { return true; }));
}

// The pane grid is a widget, so the test needs the application object that QTEST_MAIN creates.
QTEST_MAIN(TestLocalRecording)
#include "tst_localrecording.moc"
