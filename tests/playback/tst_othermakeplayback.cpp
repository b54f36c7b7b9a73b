#include "playbackfixture.h"

#include "core/appcontext.h"
#include "hub/controllers/playbackhandle.h"
#include "hub/logicmdl.h"
#include "hub/playbackmdl.h"
#include "media/decodechannel.h"
#include "media/playbacksession.h"
#include "playback/playbackdlg.h"
#include "playback/playbacksessionregistry.h"

#include "../rundeadline.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>

using namespace playbackfixture;

// Recordings of another make's simulated recorder through the playback module: found by a search, played by file in
// a playback pane, downloaded to a local file (the name's extension as the user gave it), and the download then
// played as a local file through the playback controller; the hub's close while a recording plays from a recorder
// that stopped answering. Built once per make (ORV3_MAKE, ORV3_FACTORY, ORV3_DOWNLOAD_EXT).
class TestOtherMakePlayback : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void foundRecordingPlaysByFile();
    void downloadEndsAndPlaysAsLocalFile();
    void closeDuringPlaybackOfSilentRecorder();

private:
    MdlMessage Request(int code, int key, int kind = 0);
    MdlMessage Post(const MdlMessage &record);
    // Searches channel 0 over [start, end] under the key; the one row found, or false.
    bool FindOne(int key, int start, int end, RecordRow *row);
    // Finds the one recording of channel 0 from the hour given (over the seconds given) under searchKey and registers
    // its playback by file under searchKey + 1, into the playback pane given (none: -1); false when not found.
    bool RegisterFound(int searchKey, int hour, int seconds, int pane);

    Rig m_rig;
    UiInbox m_inbox;
    std::unique_ptr<CLogicMdl> m_hub;
    std::unique_ptr<CPlayBackDlg> m_dlg;
    quint32 m_seq = 1000;
};

namespace {

QString MakeConfig()
{
    QString text = QStringLiteral("[device dvr]\nmake = " ORV3_MAKE "\npassword = 1234\nkind = DVR\ntype-code = 20\n"
                                  "channels = 2\nfps = 25\nloop = 25\n");
    text += QString("record = 0 3 %1 60 600000 ch0-long.264\n").arg(Day().addSecs(8 * 3600).toString(Qt::ISODate));
    text += QString("record = 0 3 %1 2 40000 ch0-short.264\n").arg(Day().addSecs(10 * 3600).toString(Qt::ISODate));
    return text;
}

} // namespace

void TestOtherMakePlayback::initTestCase()
{
    QVERIFY(m_rig.Start(MakeConfig(), 2, ORV3_FACTORY));
    // The window first: the rig's grid then takes the four pane records.
    m_dlg = std::make_unique<CPlayBackDlg>();
    for (int i = 0; i < 4; ++i)
        CAppContext::GetInstance()->SetPlaybackPaneWindow(m_rig.Pane(i), m_rig.Pane(i)->winId(), i);
    CPlaybackHandle::GetInstance()->SetPoster([](const MdlMessage &) {});
    m_hub = std::make_unique<CLogicMdl>();
    m_hub->SetUiCallback(&UiInbox::Callback, &m_inbox);
}

void TestOtherMakePlayback::cleanupTestCase()
{
    m_hub.reset();
    m_dlg.reset();
    m_rig.Stop();
    CDecodeManager::ReleaseInstance();
    SetMediaSdkManager(nullptr);
}

MdlMessage TestOtherMakePlayback::Request(int code, int key, int kind)
{
    MdlMessage m = MdlZeroed();
    m.code = code;
    m.kind = MDL_KIND_REQUEST;
    m.seqId = ++m_seq;
    m.param[0] = key;
    m.param[1] = kind;
    return m;
}

MdlMessage TestOtherMakePlayback::Post(const MdlMessage &record)
{
    m_hub->PostRequest(&record);
    MdlMessage response = MdlZeroed();
    response.result = 12345;
    if (!m_inbox.WaitResponse(record.seqId, &response, 60000))
        qWarning() << "no response to" << record.code;
    return response;
}

bool TestOtherMakePlayback::FindOne(int key, int start, int end, RecordRow *row)
{
    RecordQuery q{};
    q.nTag = 1;
    q.nChannel = 0;
    q.nStart = start;
    q.nEnd = end;
    q.nRecordType = 0;
    q.nMaxRows = 320;
    CPlaybackSessionRegistry::GetInstance()->SetQuery(key, &q);
    if (Post(Request(402, key)).result != 0)
        return false;
    VG_Record_Result_Info set;
    if (CPlaybackSessionRegistry::GetInstance()->GetQueryResult(key, &set) != 0 || set.TotalCount != 1)
        return false;
    *row = *set.Row(0);
    return true;
}

bool TestOtherMakePlayback::RegisterFound(int searchKey, int hour, int seconds, int pane)
{
    const int day = int(Day().toSecsSinceEpoch());
    RecordRow row{};
    if (!FindOne(searchKey, day + hour * 3600, day + hour * 3600 + seconds, &row))
        return false;
    Series_Play_Info_t f;
    f.SessionKey = searchKey + 1;
    f.DevID = 1;
    f.Channel = 0;
    if (pane >= 0) {
        f.WndNo = pane;
        f.PaneWidget = m_rig.Pane(pane);
    }
    f.Files.push_back(row);
    CPlaybackSessionRegistry::GetInstance()->SetPlayInfo(searchKey + 1, &f);
    return true;
}

void TestOtherMakePlayback::foundRecordingPlaysByFile()
{
    auto *module = static_cast<CPlayBackMdl *>(m_hub->Module(MDL_MODULE_PLAYBACK));
    QWidget *pane = m_rig.Pane(0);
    const QImage before = pane->grab().toImage();
    QVERIFY(RegisterFound(700, 8, 600, 0));
    QCOMPARE(Post(Request(403, 701, 0)).result, 0);
    CPlaybackSession *session = module->FindSession(1, 0);
    QVERIFY(session && session->IsRunning());
    // The recording's pictures reach the pane.
    WAIT_VERIFY(pane->grab().toImage() != before);
    QCOMPARE(Post(Request(404, 701, 0)).result, 0);
    QVERIFY(!module->FindSession(1, 0));
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(701);
}

void TestOtherMakePlayback::downloadEndsAndPlaysAsLocalFile()
{
    QVERIFY(RegisterFound(710, 10, 10, -1));
    // Local files name their adapter first: the play library is chosen by it.
    const QString name = QStringLiteral("%1_Dvr_1_20260101_100000").arg(ORV3_FACTORY, 2, 10, QLatin1Char('0'));
    const QString target = m_rig.TempPath(name + ORV3_DOWNLOAD_EXT);
    MdlMessage start = Request(403, 711, 2);
    qstrncpy(start.text1, target.toUtf8().constData(), sizeof start.text1);
    QCOMPARE(Post(start).result, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_inbox.Notes(711).isEmpty() && m_inbox.Notes(711).last().param[7] == 10000, 120000);
    QCOMPARE(Post(Request(404, 711, 2)).result, 0);
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(711);
    QVERIFY(QFileInfo(target).size() > 1000);
    // The downloaded file plays as a local file in a playback pane.
    Series_Play_Info_t local;
    local.IsLocal = 1;
    local.WndNo = 2;
    local.NewSession = true;
    RecordRow file{};
    qstrncpy(file.szFileName, target.toUtf8().constData(), sizeof file.szFileName);
    local.Files.push_back(file);
    QWidget *pane = m_rig.Pane(2);
    const QImage blank = pane->grab().toImage();
    QVERIFY(CPlaybackHandle::GetInstance()->PlayLocalFile(local));
    WAIT_VERIFY(pane->grab().toImage() != blank);
}

// A recording plays from the recorder, which then stops answering; a second later (it is seen as lost only after 6 s)
// the hub closes. The playback's stop would wait for the recorder: the close does not. Last: it ends the hub.
void TestOtherMakePlayback::closeDuringPlaybackOfSilentRecorder()
{
    QVERIFY(RegisterFound(720, 8, 600, 1));
    QCOMPARE(Post(Request(403, 721, 0)).result, 0);
    CPlaybackSession *session = static_cast<CPlayBackMdl *>(m_hub->Module(MDL_MODULE_PLAYBACK))->FindSession(1, 0);
    QVERIFY(session && session->IsRunning());
    QVERIFY(m_rig.Sim().Silent(QStringLiteral("dvr")));
    QTest::qWait(1000);
    QElapsedTimer close;
    close.start();
    {
        RunDeadline deadline(9000, "the hub's close");
        m_hub.reset();
    }
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(721);
    QVERIFY2(close.elapsed() < 3000, qPrintable(QString("the close took %1 ms").arg(close.elapsed())));
}

QTEST_MAIN(TestOtherMakePlayback)
#include "tst_othermakeplayback.moc"
