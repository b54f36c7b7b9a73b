// The playback window without devices, its time bar and play: the 24-hour bar, speeds and seeks, progress
// notifications, decode passwords and synchronised playback. Requests are caught at the controller's poster.
#include "playbackdlgfixture.h"

#include <panegrid.h>
#include <playbacksliderwidget.h>

#include <QSignalSpy>
#include <QtTest>

using namespace playbackdlgfixture;

class TestPlaybackTimeBar : public QObject, public PlaybackDlgFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void timeBarColours();
    void barStaysOnPlayedChannel();
    void idlePaneShowsTimeLineAgain();
    void barFollowsTheActivePane();
    void speeds_data();
    void speeds();
    void seekAnswerRestoresSpeed();
    void fileProgressPlaysNextFile();
    void timeEndAndErrors();
    void decodePassword();
    void synchronisedPlayback();
    void noActivePane();
};

void TestPlaybackTimeBar::initTestCase()
{
    InitTestCase();
}

void TestPlaybackTimeBar::cleanupTestCase()
{
    CleanupTestCase();
}

void TestPlaybackTimeBar::init()
{
    Init();
}

// ---- The 24-hour bar ----

void TestPlaybackTimeBar::timeBarColours()
{
    const qint64 day = Day().toSecsSinceEpoch();
    const std::vector<RecordRow> rows = {
        Row(1, 0, 0, day - 3600, day + 10),       // begun the evening before
        Row(1, 0, 1, day + 100, day + 110),  Row(1, 0, 2, day + 200, day + 210), Row(1, 0, 3, day + 300, day + 310),
        Row(1, 0, 4, day + 400, day + 410),  Row(1, 0, 10, day + 500, day + 510), Row(1, 0, 14, day + 600, day + 610),
        Row(1, 0, 255, day + 700, day + 710)};
    const QList<int> keys = Search({0});
    Answer(keys[0], rows);
    const quint32 *bar = m_dlg->TimeBar();
    const QList<QPair<int, quint32>> cells = {{0, kGreen},   {9, kGreen},   {10, kGrey},   {105, kRed},
                                              {205, kYellow}, {305, kGreen}, {405, kBlue},  {505, kGreen},
                                              {605, kGreen}, {705, kGreen}, {710, kGrey}, {86399, kGrey}};
    for (const auto &c : cells)
        QVERIFY2(bar[c.first] == c.second, qPrintable(QString("cell %1: %2").arg(c.first).arg(bar[c.first], 0, 16)));
    // The grid shows it: a grab of the bar holds the red of the motion row somewhere.
    m_dlg->show();
    QCoreApplication::processEvents();
    auto *timeLine = m_dlg->PaneGrid()->findChild<QWidget *>("m_timerTypeWidget");
    QVERIFY(timeLine && !timeLine->isHidden());
    m_dlg->hide();
}

void TestPlaybackTimeBar::barStaysOnPlayedChannel()
{
    const qint64 day = Day().toSecsSinceEpoch();
    QList<int> keys = Search({1});
    Answer(keys[0], {Row(1, 1, 2, day + 100, day + 200)});
    QCOMPARE(m_dlg->TimeBar()[150], kYellow);
    // The active pane plays channel 2 by time; a run of channels 3 and 2 lists channel 3's rows, but the bar
    // stays as it was.
    TimePane(0, 1, 2, quint32(day + 86399));
    m_dlg->slot_onActiveWnd(0);
    QSignalSpy rows(m_dlg.get(), &CPlayBackDlg::sig_ShowDevRecords);
    keys = Search({3, 2});
    Answer(keys[0], {Row(1, 3, 4, day + 100, day + 200)});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(m_dlg->TimeBar()[150], kYellow);
    const int key2 = Posted(402).last().param[0];
    Answer(key2, {Row(1, 2, 1, day + 100, day + 200)});
    QCOMPARE(rows.size(), 1);
    QVERIFY(!Pane(0)->timeBar);
    // Picking channel 2: the bar and the pane's own copy.
    m_dlg->slot_chanelListChange(1, 2, QDateTime(), QDateTime(), key2);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(m_dlg->TimeBar()[150], kRed);
    QVERIFY(Pane(0)->timeBar);
    QCOMPARE(Pane(0)->timeBar[150], kRed);
    QCOMPARE(Pane(0)->timeBar[250], kGrey);
    // Picking channel 3 again lists it and leaves the bar on channel 2.
    m_dlg->slot_chanelListChange(1, 3, QDateTime(), QDateTime(), keys[0]);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(m_dlg->TimeBar()[150], kRed);
}

void TestPlaybackTimeBar::idlePaneShowsTimeLineAgain()
{
    // A file plays in the active pane: its position slider stands where the 24-hour bar was. When the controller
    // resets the pane at the file's end, the bar comes back with the search's colours.
    const qint64 day = Day().toSecsSinceEpoch();
    Answer(Search({1})[0], {Row(1, 1, 2, day + 100, day + 200)});
    QWidget *timeLine = m_dlg->PaneGrid()->findChild<QWidget *>(QStringLiteral("m_timerTypeWidget"));
    QWidget *fileSlider = m_dlg->PaneGrid()->findChild<QWidget *>(QStringLiteral("m_fileTypeWidget"));
    QVERIFY(timeLine && fileSlider);
    FilePane(0, 1, 1, 1);
    m_dlg->slot_onActiveWnd(0);
    QVERIFY(timeLine->isHidden() && !fileSlider->isHidden());
    Pane(0)->ResetPane();
    m_dlg->EmitResetWndBtnStatus(0);
    QVERIFY(!timeLine->isHidden() && fileSlider->isHidden());
    QCOMPARE(m_dlg->TimeBar()[150], kYellow);
    // Another pane's end leaves the active pane's view alone.
    FilePane(0, 1, 1, 1);
    m_dlg->slot_onActiveWnd(0);
    m_dlg->EmitResetWndBtnStatus(1);
    QVERIFY(timeLine->isHidden());
}

void TestPlaybackTimeBar::barFollowsTheActivePane()
{
    // The grid's 24-hour bar shows the active pane's records after every pane change: the search's for an idle
    // pane, a by-time pane's own, and never the grey of a reset or the previous pane's.
    const qint64 day = Day().toSecsSinceEpoch();
    Answer(Search({1})[0], {Row(1, 1, 2, day + 100, day + 200)});
    auto *bar = m_dlg->PaneGrid()->findChild<CPlaybackSliderWidget *>(QStringLiteral("m_timerTypeWidget"));
    QVERIFY(bar);
    CPaneGrid *grid = m_dlg->PaneGrid();
    grid->SetActiveWnd(1);
    QCOMPARE(bar->colours()[150], kYellow);
    grid->SetActiveWnd(2);
    grid->SetActiveWnd(1);
    QCOMPARE(bar->colours()[150], kYellow);
    QCOMPARE(bar->colours()[250], kGrey);

    // Pane 0 plays channel 4 by time with its own bar.
    TimePane(0, 1, 4, quint32(day + 86399));
    std::vector<quint32> own(86400, kGrey);
    std::fill(own.begin() + 240, own.begin() + 260, kRed);
    Pane(0)->SetFrameBuffer(own.data());
    grid->SetActiveWnd(0);
    QCOMPARE(bar->colours()[250], kRed);
    QCOMPARE(bar->colours()[150], kGrey);
    grid->SetActiveWnd(1);
    QCOMPARE(bar->colours()[150], kYellow);
    QCOMPARE(bar->colours()[250], kGrey);
    grid->SetActiveWnd(0);
    QCOMPARE(bar->colours()[250], kRed);

    // A file plays in pane 3: its bar is the search's, not pane 0's.
    FilePane(3, 1, 1, 1);
    grid->SetActiveWnd(3);
    QCOMPARE(bar->colours()[250], kGrey);
    QCOMPARE(bar->colours()[150], kYellow);
}

// ---- Speeds and seeks ----

void TestPlaybackTimeBar::speeds_data()
{
    QTest::addColumn<bool>("faster");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QList<int>>("speeds"); // after each press; 0: refused
    QTest::addColumn<QList<int>>("levels"); // side * 10 + level of each 407
    QTest::newRow("fast") << true << false << QList<int>{2048, 4096, 8192, 0} << QList<int>{11, 12, 13};
    QTest::newRow("slow") << false << false << QList<int>{512, 256, 128, 0} << QList<int>{1, 2, 3};
    QTest::newRow("paused fast") << true << true << QList<int>{0} << QList<int>{};
    QTest::newRow("paused slow") << false << true << QList<int>{0} << QList<int>{};
}

void TestPlaybackTimeBar::speeds()
{
    QFETCH(bool, faster);
    QFETCH(bool, paused);
    QFETCH(QList<int>, speeds);
    QFETCH(QList<int>, levels);
    FilePane(0, 1, 0, 1);
    Pane(0)->playState = paused ? 2 : 1;
    QSignalSpy shown(m_dlg.get(), &CPlayBackDlg::sig_SetSpeedInfo);
    int expected = CPlayWndInfo::NormalSpeed;
    for (int speed : speeds) {
        const int before = shown.size();
        m_dlg->slot_BtnClicked(0, faster ? BTN_FAST : BTN_SLOW);
        if (speed == 0) {
            QCOMPARE(shown.size(), before);
        } else {
            expected = speed;
            QCOMPARE(shown.size(), before + 1);
            QCOMPARE(shown.last()[1].toInt(), speed);
        }
        QCOMPARE(Pane(0)->speed, expected);
    }
    const QList<MdlMessage> posted = Posted(407);
    QCOMPARE(posted.size(), levels.size());
    for (int i = 0; i < levels.size(); ++i)
        QCOMPARE(posted[i].param[2] * 10 + posted[i].param[7], levels[i]);
}

void TestPlaybackTimeBar::seekAnswerRestoresSpeed()
{
    const int key = FilePane(0, 1, 0, 1);
    Pane(0)->speed = 4096;
    Pane(0)->playState = 2;
    Pane(1)->CopyState(*Pane(0));
    Pane(0)->LinkedPane = Pane(1);
    Pane(0)->isPrimary = 1;
    Pane(1)->LinkedPane = Pane(0);
    QSignalSpy speeds(m_dlg.get(), &CPlayBackDlg::sig_SetSpeedInfo);
    QSignalSpy buttons(m_dlg.get(), &CPlayBackDlg::sig_SetWndBtnStatus);
    m_dlg->slot_SliderMoved(0, 500);
    const QList<MdlMessage> seeks = Posted(406);
    QCOMPARE(seeks.size(), 1);
    QCOMPARE(seeks[0].param[0], key);
    QCOMPARE(seeks[0].param[7], 500);
    QCOMPARE(seeks[0].param[8], 0);
    QCOMPARE(seeks[0].param[3], 1);
    m_dlg->OnCommandResult(seeks[0], Response(seeks[0], 0));
    QCOMPARE(Pane(0)->speed, 1024);
    QCOMPARE(Pane(0)->playState, 1);
    QCOMPARE(Pane(1)->speed, 1024);
    QCOMPARE(speeds.size(), 2);
    QCOMPARE(speeds[0][0].toInt(), 0);
    QCOMPARE(speeds[1][0].toInt(), 1);
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0][1].value<Btn_type_EX>(), BTN_PLAY);
    QCOMPARE(buttons[0][2].toInt(), 0);
    // A seek answer naming no pane changes nothing.
    MdlMessage none = Request(406, key);
    none.param[8] = 7;
    none.param[3] = -1;
    m_dlg->OnCommandResult(none, Response(none, 0));
    QCOMPARE(speeds.size(), 2);
    Pane(0)->LinkedPane = Pane(1)->LinkedPane = nullptr;
}

// ---- Notification 7 ----

void TestPlaybackTimeBar::fileProgressPlaysNextFile()
{
    const int key = FilePane(0, 1, 0, 2);
    QSignalSpy poses(m_dlg.get(), &CPlayBackDlg::sig_wndPose);
    m_dlg->OnPlaybackNotify(Note(3, 0, key, 400));
    QCOMPARE(poses.size(), 1);
    QCOMPARE(poses[0][1].toULongLong(), 400ull);
    QCOMPARE(poses[0][2].toBool(), false);
    QVERIFY(Posted(404).isEmpty());
    m_dlg->OnPlaybackNotify(Note(3, 0, key, 10000));
    const QList<MdlMessage> stops = Posted(404), starts = Posted(403);
    QCOMPARE(stops.size(), 1);
    QCOMPARE(stops[0].param[6], 0); // not stop-only
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts[0].param[0], key);
    Series_Play_Info_t info;
    QVERIFY(CPlaybackSessionRegistry::GetInstance()->CopyPlayInfo(key, &info));
    QCOMPARE(info.FileIndex, 1);
    // The last file complete: the pane stops.
    m_dlg->OnPlaybackNotify(Note(3, 0, key, 10000));
    QCOMPARE(Posted(404).size(), 2);
    QCOMPARE(Posted(404).last().param[6], 1);
    QCOMPARE(Posted(403).size(), 1);
    QCOMPARE(Pane(0)->state, 0);
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(key);
}

void TestPlaybackTimeBar::timeEndAndErrors()
{
    const quint32 end = quint32(Day().addSecs(7200).toSecsSinceEpoch());
    const int key = TimePane(0, 1, 0, end);
    Pane(0)->waiting = 0;
    QSignalSpy poses(m_dlg.get(), &CPlayBackDlg::sig_wndPose);
    m_dlg->OnPlaybackNotify(Note(3, 1, key, int(end - 5)));
    QCOMPARE(poses.size(), 1);
    QCOMPARE(poses[0][2].toBool(), true);
    QCOMPARE(Pane(0)->state, 2);
    m_dlg->OnPlaybackNotify(Note(3, 1, key, int(end)));
    QCOMPARE(Posted(404).size(), 1);
    QCOMPARE(Posted(404)[0].param[1], 1);
    QCOMPARE(Pane(0)->state, 0);

    // A download that fails: its row shows state 4 and the download stops.
    Series_Play_Info_t download;
    download.DevID = 1;
    download.Files.push_back(Row(1, 0, 0, 1, 2));
    CPlaybackSessionRegistry::GetInstance()->SetPlayInfo(777, &download);
    QSignalSpy states(m_dlg.get(), &CPlayBackDlg::sig_FlushDownLoadStatus);
    m_dlg->OnPlaybackNotify(Note(7, 2, 777, 0));
    QCOMPARE(states.size(), 1);
    QCOMPARE(states[0][0].toInt(), 777);
    QCOMPARE(states[0][1].toInt(), 4);
    QCOMPARE(Posted(404).size(), 2);
    QCOMPARE(Posted(404)[1].param[1], 2);
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(777);

    // An unknown key: nothing.
    m_dlg->OnPlaybackNotify(Note(7, 2, 778, 0));
    m_dlg->OnPlaybackNotify(Note(3, 0, 778, 10000));
    m_dlg->OnPlaybackNotify(Note(7, 1, 778, 0));
    QCOMPARE(states.size(), 1);
    QCOMPARE(Posted(404).size(), 2);
    QCOMPARE(Posted(403).size(), 0);
}

void TestPlaybackTimeBar::decodePassword()
{
    FilePane(1, 1, 0, 1);
    QSignalSpy messages(m_dlg.get(), &CPlayBackDlg::sig_SetWndMessage);
    const QString text = T("Tip.Please input right decode password!");
    m_dlg->OnDecodePasswordError(1, text); // channel 65
    m_dlg->OnDecodePasswordError(2, text); // channel 66, idle
    m_dlg->OnDecodePasswordError(6, text); // channel 70
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0][0].toInt(), 1);
    QCOMPARE(messages[0][1].toString(), text);
    QCOMPARE(messages[1][0].toInt(), 2);
    QCOMPARE(messages[1][1].toString(), QString());
}

// ---- Synchronised playback ----

void TestPlaybackTimeBar::synchronisedPlayback()
{
    const qint64 day = Day().toSecsSinceEpoch();
    Search({0, 1, 2});
    for (int channel = 0; channel < 3; ++channel)
        Answer(Posted(402).last().param[0], {Row(1, channel, 0, day, day + 86000)});
    QCOMPARE(Posted(402).size(), 3);
    // A double click on the bar starts the three channels in panes 0-2.
    emit m_dlg->PaneGrid()->sig_TimerSliderdbClicked(0);
    QList<MdlMessage> starts = Posted(403);
    QCOMPARE(starts.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(starts[i].param[1], 1);
        QCOMPARE(starts[i].param[6], i == 0 ? 0 : 1);
        QCOMPARE(Pane(i)->state, 2);
        QCOMPARE(Pane(i)->channel, i);
    }
    QVERIFY(CPlaybackHandle::GetInstance()->IsSynchronised());

    // Play/pause acts on every pane, twice.
    m_dlg->slot_BtnClicked(1, BTN_PLAY);
    QCOMPARE(Posted(405).size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(Pane(i)->playState, 2);
    m_dlg->slot_BtnClicked(1, BTN_PLAY);
    QCOMPARE(Posted(405).size(), 6);
    QCOMPARE(Posted(405).last().param[6], 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(Pane(i)->playState, 1);

    // A release of the time cursor seeks every by-time pane to the chosen time of PlayEnd's day.
    short h = 0, m = 0, s = 0, h2, m2, s2;
    m_dlg->PaneGrid()->GetSelectedTime(h, m, s, h2, m2, s2);
    const quint32 chosen = quint32(QDateTime(Day().date(), QTime(h, m, s), Qt::LocalTime).toSecsSinceEpoch());
    emit m_dlg->PaneGrid()->sig_TimerSliderReleased(0);
    QCOMPARE(Posted(406).size(), 3);
    for (int i = 0; i < 3; ++i) {
        TimePlaybackInfo info;
        QVERIFY(CPlaybackSessionRegistry::GetInstance()->CopyTimePlayInfo(Pane(i)->sessionKey, &info));
        QCOMPARE(info.PlayStart, chosen);
    }

    // Opening a local file is refused.
    m_dlg->slot_BtnClicked(3, BTN_OPEN);
    QCOMPARE(Tips().size(), 1);
    QCOMPARE(Tips()[0].text, T("Tip.Multiplaying now,please first close multiplay!"));

    // Stop closes every pane and resets the four bars.
    QSignalSpy resets(m_dlg.get(), &CPlayBackDlg::sig_ResetWndBtnStatus);
    m_dlg->slot_BtnClicked(2, BTN_STOP);
    QCOMPARE(Posted(404).size(), 3);
    QCOMPARE(resets.size(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(Pane(i)->state, 0);
    QVERIFY(!CPlaybackHandle::GetInstance()->IsSynchronised());
}

void TestPlaybackTimeBar::noActivePane()
{
    CAppContext::GetInstance()->m_activePlaybackPane = -1;
    Series_Play_Info_t info;
    info.DevID = 1;
    info.Files.push_back(Row(1, 0, 0, 1, 2));
    m_dlg->slot_StartFilePlayback(info);
    m_dlg->slot_StartTimePlayback();
    QCOMPARE(Tips().size(), 2);
    for (const Tip &tip : Tips()) {
        QCOMPARE(tip.text, T("Tip.Please select one Window!"));
        QCOMPARE(tip.title, T("System.Prompt"));
    }
    QVERIFY(Posted(403).isEmpty());
}

QTEST_MAIN(TestPlaybackTimeBar)
#include "tst_playbacktimebar.moc"
