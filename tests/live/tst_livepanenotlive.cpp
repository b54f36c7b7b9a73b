// The live page's "not live" mark against simulated Rowan recorders through the real hub: it follows the pictures
// the play port delivers, not what a pane's pixels look like. Panes whose pattern repeats every 2 s and panes on a
// still scene (one picture, looped) stay live while their pictures come; a stream whose pictures stop while its data
// still comes is marked within the rule's time and unmarked at its next picture, the mark standing first in a title
// that the pane's bar has to shorten. A pane given another stream starts afresh: the old stream's mark goes and the new
// stream has the whole time for its first picture; two panes swapped keep each stream's own mark.
#include "devicehandlerig.h"

#include "core/initlanguage.h"
#include "live/displaywidget.h"
#include "media/decodechannel.h"
#include "media/decodemanager.h"
#include "../statewait.h"

#include <videowidget.h>

#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

enum { kGate = DeviceHandleRig::Gate, kYard = DeviceHandleRig::Yard, kDock = DeviceHandleRig::Dock };

// A device and channel name as long as operators give them: the pane's bar has to shorten it.
const QString kTitle = QStringLiteral("Demo recorder in the loading yard behind the north warehouse:Front door");

} // namespace

class TestLivePaneNotLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void movingAndStillPanesStayLive();
    void stalledStreamIsMarkedUntilItsNextPicture_data();
    void stalledStreamIsMarkedUntilItsNextPicture();
    void switchedPaneIsANewStart_data();
    void switchedPaneIsANewStart();
    void swappedPanesKeepTheirStreamsMarks();

private:
    QWidget *Pane(int i) { return static_cast<QWidget *>(m_page->Grid()->GetHWND(i)); }
    CVideoWidget *VideoWidget(int i)
    {
        QWidget *w = Pane(i);
        while (w && !qobject_cast<CVideoWidget *>(w))
            w = w->parentWidget();
        return static_cast<CVideoWidget *>(w);
    }
    // What the pane's title bar shows of its title: the whole or its shortened form.
    QLabel *Caption(int i) { return VideoWidget(i)->TitleBar()->findChild<QLabel *>(QStringLiteral("TitleLabel")); }
    // The play port of the device channel's live stream and its picture count; -1 when none decodes it.
    static int PortOf(int deviceId, int channel, uint64_t *pictures = nullptr)
    {
        int port = -1;
        uint64_t n = 0;
        if (!CDecodeManager::LivePictures(deviceId, channel, &port, &n))
            return -1;
        if (pictures)
            *pictures = n;
        return port;
    }
    // Opens the channel in the pane and waits for its pictures.
    bool Play(int deviceId, int channel, int pane)
    {
        return m_rig.OpenAndWait(deviceId, channel, pane, 1) == 0 &&
               DeviceHandleRig::WaitFor([=] { return DeviceHandleRig::ShowsStripes(Pane(pane), channel + 1); });
    }

    // The pane's title is its record's, as the controller's open gives it: a long one here, as a device with a long
    // name has.
    void ShowLongTitle(int pane)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
            CAppContext::GetInstance()->GetLivePane(pane)->title = kTitle;
        }
        m_page->slot_SetWindTitle(pane, 0, kTitle);
    }

    QTemporaryDir m_settings;
    DeviceHandleRig m_rig;
    std::unique_ptr<CDisplayWidget> m_page;
};

void TestLivePaneNotLive::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // The run folder's language, chosen by a settings file of the test's own.
    QVERIFY(m_settings.isValid());
    QFile config(m_settings.filePath(QStringLiteral("Config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly) && config.write("[Basic]\nLanguage=English\n") > 0);
    config.close();
    CInitLanguage *language = CInitLanguage::GetInstance();
    QVERIFY(language->ScanLanguages(qEnvironmentVariable("ORV3_RUN_DIR") + QStringLiteral("/bin")));
    QVERIFY(language->LoadCurrentLanguage(config.fileName()));
    // gate: 50 pictures looped at 25 a second, so a moving pane shows the same picture every 2 s; yard: a still
    // scene, one picture looped.
    m_rig.deviceLines.insert(QStringLiteral("gate"), QStringLiteral("fps = 25\nloop = 50\n"));
    m_rig.deviceLines.insert(QStringLiteral("yard"), QStringLiteral("loop = 1\n"));
    // dock: one picture a second, so that a new stream's pictures can be held from its first.
    m_rig.deviceLines.insert(QStringLiteral("dock"), QStringLiteral("fps = 1\n"));
    const QString error = m_rig.Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_rig.LogIn(kYard));
    QVERIFY(m_rig.LogIn(kDock));
    m_page.reset(new CDisplayWidget);
    m_page->SetPoster(&DeviceHandleRig::PostAndLog);
    m_page->resize(800, 600);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
}

void TestLivePaneNotLive::cleanupTestCase()
{
    m_page.reset();
    m_rig.Stop();
}

void TestLivePaneNotLive::cleanup()
{
    for (int i = 0; i < CDecodeManager::LivePorts; ++i)
        if (CDecodeChannel *channel = CDecodeManager::GetInstance()->GetChannel(i))
            channel->Pause(0, false);
    QVERIFY(m_rig.WaitSettled());
    QVERIFY(m_rig.CloseAllPanes());
}

// Four panes, two of each recorder, watched for the rule's time and half again: none is marked while its pictures
// come, whether its picture repeats every 2 s or never changes.
void TestLivePaneNotLive::movingAndStillPanesStayLive()
{
    m_page->setPageNum(4);
    const struct { int device, channel; } shown[] = {{kGate, 0}, {kGate, 1}, {kYard, 0}, {kYard, 1}};
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(Play(shown[i].device, shown[i].channel, i), qPrintable(QString::number(i)));
        ShowLongTitle(i);
    }
    // The still scene is still: its pane shows the same picture a second apart.
    const QImage before = Pane(2)->grab().toImage();
    QTest::qWait(1000);
    QCOMPARE(Pane(2)->grab().toImage(), before);

    uint64_t startCount[4] = {};
    for (int i = 0; i < 4; ++i)
        QVERIFY(PortOf(shown[i].device, shown[i].channel, &startCount[i]) >= 0);
    const QString mark = CInitLanguage::Translate(QStringLiteral("Dis.Not live"));
    const int watchMs = CDisplayWidget::FreezeAfterMs * 3 / 2;
    QElapsedTimer watching;
    watching.start();
    int marked = -1;
    DeviceHandleRig::WaitFor([&] {
        for (int i = 0; i < 4 && marked < 0; ++i)
            if (m_page->IsPaneFrozen(i) || VideoWidget(i)->Title().contains(mark))
                marked = i;
        return marked >= 0 || watching.elapsed() > watchMs;
    }, 2 * watchMs);
    if (marked >= 0) {
        uint64_t now = 0;
        PortOf(shown[marked].device, shown[marked].channel, &now);
        QFAIL(qPrintable(QStringLiteral("pane %1 marked not live after %2 ms, its stream delivered %3 pictures")
                             .arg(marked).arg(watching.elapsed()).arg(now - startCount[marked])));
    }
    for (int i = 0; i < 4; ++i) {
        uint64_t now = 0;
        QVERIFY(PortOf(shown[i].device, shown[i].channel, &now) >= 0);
        QVERIFY2(now > startCount[i] + 10, qPrintable(QString::number(i)));
        QCOMPARE(VideoWidget(i)->Title(), kTitle);
    }
}

void TestLivePaneNotLive::stalledStreamIsMarkedUntilItsNextPicture_data()
{
    QTest::addColumn<QSize>("page");
    QTest::addColumn<int>("panes");
    // The live page's room in the main window at its default 1010 x 700.
    for (int panes : {4, 9, 16})
        QTest::addRow("%d panes, window 1010x700", panes) << QSize(736, 572) << panes;
}

// The play port holds its pictures while the stream's data keeps coming: the pane is marked once no picture has come
// for the rule's time, not before; the mark is first in the title and stays whole when the bar shortens the title,
// and the reason is over the picture. At the next picture the pane is unmarked and its title is its own again.
void TestLivePaneNotLive::stalledStreamIsMarkedUntilItsNextPicture()
{
    QFETCH(QSize, page);
    QFETCH(int, panes);
    m_page->setPageNum(panes);
    m_page->resize(page);
    QVERIFY(Play(kGate, 1, 0));
    ShowLongTitle(0);
    QLabel *caption = Caption(0);
    QVERIFY(caption);

    const int port = PortOf(kGate, 1);
    QVERIFY(port >= 0);
    // A pane just opened again may carry its last mark until its first picture is seen.
    QVERIFY(DeviceHandleRig::WaitFor([this] { return !m_page->IsPaneFrozen(0); }, 5000));
    CDecodeManager::GetInstance()->GetChannel(port)->Pause(0, true);
    QElapsedTimer held;
    held.start();
    const bool marked = DeviceHandleRig::WaitFor([this] { return m_page->IsPaneFrozen(0); },
                                                 CDisplayWidget::FreezeAfterMs * 4);
    const qint64 markedAfter = held.elapsed();
    QVERIFY2(marked, "a stream without pictures is still shown as live");
    qInfo("marked %lld ms after its pictures were held", markedAfter);
    QVERIFY2(markedAfter >= CDisplayWidget::FreezeAfterMs - CDisplayWidget::FreezeCheckInterval,
             qPrintable(QString::number(markedAfter)));
    // Late only by what a loaded machine adds to the checks.
    QVERIFY2(markedAfter <= CDisplayWidget::FreezeAfterMs + 5000, qPrintable(QString::number(markedAfter)));
    QCOMPARE(DeviceHandleRig::Live(0).reconnecting, 0);

    const QString mark = CInitLanguage::Translate(QStringLiteral("Dis.Not live"));
    QVERIFY(!mark.isEmpty() && !mark.startsWith(QLatin1String("Dis.")));
    WAIT_VERIFY2(caption->text().startsWith(mark), qPrintable(caption->text()));
    QVERIFY(VideoWidget(0)->Title().endsWith(kTitle));
    // The bar at this size shortens the marked title: the mark stays whole where the rest is cut.
    QVERIFY2(caption->text() != VideoWidget(0)->Title(), qPrintable(caption->text()));
    const QString reason = CInitLanguage::Translate(QStringLiteral("Dis.Not live reason"))
                               .arg(int(CDisplayWidget::FreezeAfterMs / 1000));
    QVERIFY(reason.contains(QLatin1String("10")));
    QCOMPARE(Pane(0)->toolTip(), reason);

    uint64_t atRelease = 0;
    QCOMPARE(PortOf(kGate, 1, &atRelease), port);
    CDecodeManager::GetInstance()->GetChannel(port)->Pause(0, false);
    QElapsedTimer released;
    released.start();
    QVERIFY(DeviceHandleRig::WaitFor([&] {
        uint64_t now = 0;
        return PortOf(kGate, 1, &now) == port && now > atRelease;
    }));
    const qint64 pictureAfter = released.elapsed();
    QVERIFY2(DeviceHandleRig::WaitFor([this] { return !m_page->IsPaneFrozen(0); }, 5000),
             "the pane is still marked after its next picture");
    qInfo("next picture %lld ms after the release, unmarked %lld ms after it", pictureAfter,
          released.elapsed() - pictureAfter);
    QCOMPARE(VideoWidget(0)->Title(), kTitle);
    QVERIFY(Pane(0)->toolTip().isEmpty());

    // Closed, the stream is no port's any more: a later open on another port is not judged by this one's count.
    QVERIFY(m_rig.CloseAllPanes());
    QCOMPARE(PortOf(kGate, 1), -1);
}

void TestLivePaneNotLive::switchedPaneIsANewStart_data()
{
    QTest::addColumn<bool>("marked"); // switched once the stalled stream is marked; else just before
    QTest::newRow("switched while marked") << true;
    QTest::newRow("switched 9 s into a stall") << false;
}

// A pane whose stream has stalled is given another channel, as the device tree does; the page learns of it only from
// the pane's record. The old stream's mark and reason go at once, and the new stream, whose pictures are held from
// its first, is not marked before it has had the whole time for a picture; at its picture it is live.
void TestLivePaneNotLive::switchedPaneIsANewStart()
{
    QFETCH(bool, marked);
    m_page->setPageNum(4);
    m_page->resize(800, 600);
    QVERIFY(Play(kGate, 1, 0));
    ShowLongTitle(0);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return !m_page->IsPaneFrozen(0); }, 5000));
    const int port = PortOf(kGate, 1);
    QVERIFY(port >= 0);
    CDecodeManager::GetInstance()->GetChannel(port)->Pause(0, true);
    QElapsedTimer held;
    held.start();
    if (marked) {
        QVERIFY(DeviceHandleRig::WaitFor([this] { return m_page->IsPaneFrozen(0); }, CDisplayWidget::FreezeAfterMs * 4));
        QVERIFY(!Pane(0)->toolTip().isEmpty());
    } else {
        // The stall the switch interrupts: just short of the rule's time.
        const int stallMs = CDisplayWidget::FreezeAfterMs - 2 * CDisplayWidget::FreezeCheckInterval;
        QVERIFY(DeviceHandleRig::WaitFor([&] { return held.elapsed() >= stallMs; }, stallMs * 2));
    }
    qInfo("switched %lld ms into the stall, %s", held.elapsed(), m_page->IsPaneFrozen(0) ? "marked" : "not marked");

    QElapsedTimer switched;
    switched.start();
    m_rig.Clear();
    CDeviceHandle::GetInstance()->OpenVideo(kDock, 0, 1, 0, 1);
    // The new stream's pictures are held as soon as it has a port: as far as pictures go it is still opening.
    int newPort = -1;
    QVERIFY(DeviceHandleRig::WaitFor([&] { return (newPort = PortOf(kDock, 0)) >= 0; }));
    CDecodeManager::GetInstance()->GetChannel(newPort)->Pause(0, true);
    MdlMessage answer;
    QVERIFY(m_rig.WaitOpenAnswer(0, 1, &answer));
    QCOMPARE(answer.param[1], 0);
    const bool cleared = DeviceHandleRig::WaitFor(
        [this] { return !m_page->IsPaneFrozen(0) && Pane(0)->toolTip().isEmpty(); }, 5000);
    QVERIFY2(cleared, qPrintable(QStringLiteral("the old stream's mark is on the new one %1 ms after the switch: %2")
                                     .arg(switched.elapsed()).arg(Caption(0)->text())));
    qInfo("the old mark gone %lld ms after the switch", switched.elapsed());

    QVERIFY(DeviceHandleRig::WaitFor([this] { return m_page->IsPaneFrozen(0); }, CDisplayWidget::FreezeAfterMs * 4));
    const qint64 markedAfter = switched.elapsed();
    QVERIFY2(markedAfter >= CDisplayWidget::FreezeAfterMs,
             qPrintable(QStringLiteral("the new stream was marked %1 ms after the switch").arg(markedAfter)));
    qInfo("the new stream marked %lld ms after the switch", markedAfter);
    QCOMPARE(Pane(0)->toolTip(), CInitLanguage::Translate(QStringLiteral("Dis.Not live reason"))
                                     .arg(int(CDisplayWidget::FreezeAfterMs / 1000)));
    CDecodeManager::GetInstance()->GetChannel(newPort)->Pause(0, false);
    QVERIFY2(DeviceHandleRig::WaitFor([this] { return !m_page->IsPaneFrozen(0); }, 10000),
             "the new stream is still marked after its picture");
    QVERIFY(Pane(0)->toolTip().isEmpty());
}

// Two panes swapped by dragging one onto the other: each stream keeps its watch, so the stalled stream is marked in
// the pane it went to, with its reason, and the live one is not marked in the other.
void TestLivePaneNotLive::swappedPanesKeepTheirStreamsMarks()
{
    m_page->setPageNum(4);
    m_page->resize(800, 600);
    QVERIFY(Play(kGate, 1, 0));
    QVERIFY(Play(kYard, 0, 1));
    QVERIFY(DeviceHandleRig::WaitFor([this] { return !m_page->IsPaneFrozen(0) && !m_page->IsPaneFrozen(1); }, 5000));
    const int port = PortOf(kGate, 1);
    QVERIFY(port >= 0);
    CDecodeManager::GetInstance()->GetChannel(port)->Pause(0, true);
    QVERIFY(DeviceHandleRig::WaitFor([this] { return m_page->IsPaneFrozen(0); }, CDisplayWidget::FreezeAfterMs * 4));
    QVERIFY(!m_page->IsPaneFrozen(1));

    m_page->slot_ExchangeDisplay(0, 1);
    QVERIFY(DeviceHandleRig::WaitFor([] {
        return DeviceHandleRig::Live(0).deviceId == kYard && DeviceHandleRig::Live(1).deviceId == kGate;
    }));
    QElapsedTimer swapped;
    swapped.start();
    const bool followed = DeviceHandleRig::WaitFor(
        [this] { return m_page->IsPaneFrozen(1) && !m_page->IsPaneFrozen(0); }, 5000);
    QVERIFY2(followed, qPrintable(QStringLiteral("%1 ms after the swap: the stalled stream's pane %2, the live one's %3")
                                      .arg(swapped.elapsed())
                                      .arg(m_page->IsPaneFrozen(1) ? "marked" : "not marked")
                                      .arg(m_page->IsPaneFrozen(0) ? "marked" : "not marked")));
    QCOMPARE(Pane(1)->toolTip(), CInitLanguage::Translate(QStringLiteral("Dis.Not live reason"))
                                     .arg(int(CDisplayWidget::FreezeAfterMs / 1000)));
    QVERIFY(Pane(0)->toolTip().isEmpty());
}

QTEST_MAIN(TestLivePaneNotLive)
#include "tst_livepanenotlive.moc"
