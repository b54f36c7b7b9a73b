// Live panes moved by the user through the whole main window, against a simulated recorder: a pane dragged onto a
// playing pane, into an empty pane, before it plays, and a pane waiting for a device that cannot be reached. After
// the move both panes play (or wait, saying why) with their titles, and the next start (the layout written at the
// end and read again) opens each channel once, where the user put it.
#include "mainwindowfixture.h"

#include "../statewait.h"
#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "data/playwndinfo.h"
#include "devsimfixture.h"
#include "devsimpicture.h"
#include "live/displaywidget.h"
#include "mainwindow/mainwidget.h"

#include <panegrid.h>
#include <qmylabel.h>

#include <QCursor>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

enum { kGate = 11, kAway = 12 };

// A pane of the layout: where, which device and channel.
struct Placed
{
    int pane, device, channel;
    bool operator==(const Placed &o) const { return pane == o.pane && device == o.device && channel == o.channel; }
    bool operator<(const Placed &o) const { return pane < o.pane; }
};
typedef QList<Placed> Layout;

struct PaneFacts
{
    int state, reconnecting, deviceId, channel;
    QString title;
};

PaneFacts Record(int pane)
{
    CAppContext *ctx = CAppContext::GetInstance();
    std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
    const CPlayWndInfo *p = ctx->GetLivePane(pane);
    return {p->state, p->reconnecting, p->deviceId, p->channel, p->title};
}

QByteArray LayoutFile(int shown, const Layout &panes)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n<monitor ScreenNumber=\"" +
                     QByteArray::number(shown) + "\" bProj=\"0\" ProjName=\"\">\n";
    for (const Placed &p : panes)
        xml += "<Wnd WndNo=\"" + QByteArray::number(p.pane) + "\" RealPlayType=\"1\" DevID=\"" +
               QByteArray::number(p.device) + "\" ChannelNo=\"" + QByteArray::number(p.channel) +
               "\" PlayStatus=\"1\" ShowType=\"0\" supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />\n";
    return xml + "</monitor>\n</preview>\n";
}

// The layout once the pane at from has been dragged onto the pane at to: the two exchange what they hold.
Layout Moved(const Layout &before, int from, int to)
{
    Layout after;
    for (Placed p : before) {
        if (p.pane == from)
            p.pane = to;
        else if (p.pane == to)
            p.pane = from;
        after << p;
    }
    std::sort(after.begin(), after.end());
    return after;
}

// Waits for the state with the tests' bound; true once it holds. A grabbed picture can catch the pattern's moving
// part on the row where stripes are counted: the state is taken as it is seen, not judged again after.
bool WaitFor(const std::function<bool()> &holds)
{
    QElapsedTimer clock;
    clock.start();
    while (!holds()) {
        if (clock.elapsed() > StateWait::kMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

QString Describe(const Layout &panes)
{
    QStringList parts;
    for (const Placed &p : panes)
        parts << QStringLiteral("%1:%2/%3").arg(p.pane).arg(p.device).arg(p.channel);
    return parts.join(QLatin1Char(' '));
}

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestMovedPanes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void movedPanesPlayAndStayWhereTheyArePut_data();
    void movedPanesPlayAndStayWhereTheyArePut();

private:
    CMainWidget *Start(const QByteArray &layout);
    void Close();
    QString File() const { return m_tree->Root() + QStringLiteral("/User/admin/preview.xml"); }
    QByteArray ReadLayout() const;
    Layout SavedLayout() const;
    CDisplayWidget *Page() const { return m_window->findChild<CDisplayWidget *>(); }
    QMyLabel *Label(int pane) const { return static_cast<QMyLabel *>(Page()->Grid()->GetHWND(pane)); }
    // The pane as the layout says it: a channel of the recorder plays its picture under its title; a channel of the
    // device that cannot be reached waits under its title, saying why (*words: those it must say, any when empty);
    // a pane the layout leaves out is empty and says nothing.
    bool Shows(int pane, const Layout &layout, const QString &words, QString *why) const;
    bool ShowsAll(int shown, const Layout &layout, const QString &words, QString *why) const;
    // The user drags the pane at from onto the pane at to, as the grid sees a mouse do it.
    void Drag(int from, int to);

    std::unique_ptr<CDevsimFixture> m_sim;
    std::unique_ptr<CMainWindowTree> m_tree;
    CMainWidget *m_window = nullptr;
};

void TestMovedPanes::initTestCase()
{
    QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    m_sim.reset(new CDevsimFixture);
    QVERIFY2(m_sim->Start(QStringLiteral("[device gate]\nmake = rowan\nchannels = 4\n")), qPrintable(m_sim->Error()));
}

void TestMovedPanes::cleanupTestCase()
{
    m_sim.reset();
}

void TestMovedPanes::cleanup()
{
    Close();
}

CMainWidget *TestMovedPanes::Start(const QByteArray &layout)
{
    m_tree.reset(new CMainWindowTree);
    // Nothing listens at the away device's port.
    m_tree->Login(QStringLiteral("admin"), 0,
                  {{kGate, QStringLiteral("Gate"), m_sim->DeviceAddress("gate"), m_sim->DevicePort("gate")},
                   {kAway, QStringLiteral("Away"), QStringLiteral("127.0.0.1"), 1}});
    CDataManager::GetInstance()->m_settings.recoverPreview = true;
    QFile f(File());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(layout) != layout.size())
        return nullptr;
    f.close();
    m_window = new CMainWidget(CLanguageManage::GetInstance());
    g_MainWidget = m_window;
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        return nullptr;
    m_window->RestorePreview();
    return m_window;
}

void TestMovedPanes::Close()
{
    if (!m_window)
        return;
    m_window->CloseAllWork();
    g_MainWidget = nullptr;
    delete m_window;
    m_window = nullptr;
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
}

QByteArray TestMovedPanes::ReadLayout() const
{
    QFile f(File());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

Layout TestMovedPanes::SavedLayout() const
{
    Layout panes;
    const QRegularExpression wnd(QStringLiteral("<Wnd WndNo=\"(\\d+)\" RealPlayType=\"\\d+\" DevID=\"(\\d+)\" "
                                                "ChannelNo=\"(\\d+)\" PlayStatus=\"1\""));
    auto it = wnd.globalMatch(QString::fromUtf8(ReadLayout()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        panes << Placed{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
    }
    return panes;
}

bool TestMovedPanes::Shows(int pane, const Layout &layout, const QString &words, QString *why) const
{
    const PaneFacts r = Record(pane);
    const QString title = Page()->PaneTitle(pane);
    const QString said = Page()->PaneMessage(pane);
    const QString shown = Label(pane)->MessageText();
    const int stripes = devsim::StripesIn(Label(pane)->grab().toImage());
    *why = QStringLiteral("pane %1: record %2/%3 state %4 waiting %5 title \"%6\", shows \"%7\" (page \"%8\"), "
                          "%9 stripes")
               .arg(pane).arg(r.deviceId).arg(r.channel).arg(r.state).arg(r.reconnecting).arg(title, shown, said)
               .arg(stripes);
    const auto placed = std::find_if(layout.begin(), layout.end(), [pane](const Placed &p) { return p.pane == pane; });
    if (placed == layout.end())
        return r.state == 0 && title.isEmpty() && shown.isEmpty() && said.isEmpty();
    if (r.state != 1 || r.deviceId != placed->device || r.channel != placed->channel || r.title.isEmpty() ||
        title != r.title)
        return false;
    if (placed->device == kGate)
        return r.reconnecting == 0 && stripes == placed->channel + 1 && shown.isEmpty();
    return r.reconnecting == 1 && stripes == 0 && shown == said && !said.isEmpty() &&
           (words.isEmpty() || said == words);
}

bool TestMovedPanes::ShowsAll(int shown, const Layout &layout, const QString &words, QString *why) const
{
    for (int pane = 0; pane < shown; ++pane)
        if (!Shows(pane, layout, words, why))
            return false;
    return true;
}

void TestMovedPanes::Drag(int from, int to)
{
    QMyLabel *source = Label(from);
    QMyLabel *target = Label(to);
    const QPoint start = source->mapToGlobal(source->rect().center());
    const QPoint end = target->mapToGlobal(target->rect().center());
    auto send = [source](QEvent::Type type, const QPoint &global, Qt::MouseButton button, Qt::MouseButtons held) {
        QCursor::setPos(global);
        QMouseEvent e(type, QPointF(source->mapFromGlobal(global)), QPointF(global), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(source, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(3, 3), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
}

void TestMovedPanes::movedPanesPlayAndStayWhereTheyArePut_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("early"); // moved at once, before the recorder's first login

    const Layout four{{0, kGate, 0}, {1, kGate, 1}, {2, kGate, 2}, {3, kGate, 3}};
    QTest::newRow("4 panes: the 1st onto the 4th, both playing") << 4 << four << 0 << 3 << false;
    const Layout three{{0, kGate, 0}, {1, kGate, 1}, {2, kGate, 2}};
    QTest::newRow("9 panes: the 1st onto the 3rd, both playing") << 9 << three << 0 << 2 << false;
    const Layout two{{1, kGate, 1}, {4, kGate, 3}};
    QTest::newRow("9 panes: the 2nd into the empty 9th") << 9 << two << 1 << 8 << false;
    QTest::newRow("9 panes: the 5th into the empty 1st") << 9 << two << 4 << 0 << false;
    const Layout away{{0, kGate, 0}, {1, kAway, 1}};
    QTest::newRow("9 panes: a waiting 2nd into the empty 6th") << 9 << away << 1 << 5 << false;
    QTest::newRow("9 panes: a waiting 2nd onto the playing 1st") << 9 << away << 1 << 0 << false;
    QTest::newRow("9 panes: the playing 1st onto the waiting 2nd") << 9 << away << 0 << 1 << false;
    QTest::newRow("4 panes: the 1st onto the 2nd before either plays") << 4 << Layout{{0, kGate, 0}, {1, kGate, 1}}
                                                                       << 0 << 1 << true;
    QTest::newRow("9 panes: the 1st into the empty 4th before it plays") << 9 << Layout{{0, kGate, 2}} << 0 << 3
                                                                         << true;
}

void TestMovedPanes::movedPanesPlayAndStayWhereTheyArePut()
{
    QFETCH(int, shown);
    QFETCH(Layout, layout);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, early);

    QVERIFY(Start(LayoutFile(shown, layout)));
    QCOMPARE(CAppContext::GetInstance()->m_livePaneCount.load(), shown);
    WAIT_VERIFY(Label(from)->isVisible() && Label(to)->isVisible());
    QString why;
    // What the waiting pane says before it is moved: the words it is to keep.
    QString words;
    if (!early) {
        const QString refused = CInitLanguage::Translate(QStringLiteral("Tip.Waiting for the device:Connection refused"));
        QVERIFY2(WaitFor([&] { return ShowsAll(shown, layout, refused, &why); }), qPrintable(why));
        if (std::any_of(layout.begin(), layout.end(), [](const Placed &p) { return p.device == kAway; }))
            words = refused;
    }

    QElapsedTimer moved;
    moved.start();
    Drag(from, to);
    const Layout after = Moved(layout, from, to);
    QVERIFY2(WaitFor([&] { return ShowsAll(shown, after, words, &why); }),
             qPrintable(Describe(after) + QStringLiteral(" wanted; ") + why));
    qInfo("%s: as put %lld ms after the drag", QTest::currentDataTag(), moved.elapsed());
    // Not a passing state: the panes stay as they are.
    QTest::qWait(1500);
    QVERIFY2(WaitFor([&] { return ShowsAll(shown, after, words, &why); }), qPrintable(why));

    // The end of the program writes each channel once, where it was put; the next start opens them there.
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QCOMPARE(Describe(SavedLayout()), Describe(after));
    const QByteArray saved = ReadLayout();
    Close();
    QVERIFY(Start(saved));
    QElapsedTimer restarted;
    restarted.start();
    QVERIFY2(WaitFor([&] { return ShowsAll(shown, after, QString(), &why); }), qPrintable(why));
    qInfo("%s: the next start shows them %lld ms after its layout was read", QTest::currentDataTag(),
          restarted.elapsed());
}

QTEST_MAIN(TestMovedPanes)
#include "tst_movedpanes.moc"
