// Every page and dialog of the program on the demo store, at the default
// window size and at a large one: no raw language key, no sibling widgets
// drawn over each other, every label, button, tab and header text whole,
// every list and edit at least as large as it needs, and a main window that
// keeps the size it was given whatever page is shown.
//
// With ORV3_GALLERY_DIR set, each scene is also saved as
// <dir>/<scene>-<width>x<height>.png (scripts/gallery.sh), with -<skin> added for
// a skin other than the default one (ORV3_LAYOUT_SKIN).
#include "layoutaudit.h"
#include "uipagebuilder.h"

#include "alarms/alarmnoticebar.h"
#include "mainwindow/mainwidget.h"
#include "playback/playbackdlg.h"
#include "widgets/rollingsubtitles.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTableWidget>
#include <QDir>
#include <QScreen>
#include <QLabel>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Where the program lays one widget over another on purpose.
const QList<OverlapAllowance> kOverlaps{
    {"CMainWidget", "Loadmeter", "statusBar", "the load gauge sits in the bottom right corner, over the status strip"},
    {"FormResizer", "SizeHandleRect", "QFrame", "the size handles stand on the corners and edges of the TV-wall item's frame"},
    {"QHeaderView", "QLineEdit", "qt_scrollarea_viewport", "the device tree's search field stands in its header"},
    {"QHeaderView", "QToolButton", "qt_scrollarea_viewport", "the search button stands in the tree's header"},
    {"CListManageBase", "CPushButton", "qt_scrollarea_viewport", "the new-entry button floats under the last entry"},
    {"CPTZButtons", "CPushButton", "CPushButton", "the direction pad's masked buttons share one disc"},
    {"CMapView", "ContralPanel", "QWidget", "the navigation panel floats over the map"},
    {"CMapView", "CThumbnail", "QWidget", "the thumbnail sits in the map's bottom right corner"},
    {"ContralPanel", "QSlider", "QToolButton", "the zoom buttons are placed 3 px into the zoom slider's ends"},
};

// Where the program lets a widget stand partly outside its parent on purpose.
const QList<OutsideAllowance> kOutside{
    {"CRollingSubtitles", "QLabel", "the rolling notice text runs through its strip and out of it"},
    {"FormResizer", "SizeHandleRect", "the size handles stand half over the TV-wall item's edges"},
    {"background", "widget", "the message and about boxes' content panel keeps 450 x 180 in its smaller box; its text, "
                             "picture and buttons lie inside the box"},
};

const QList<QSize> kSizes{QSize(1010, 700), QSize(1600, 1000)};

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void refusalLineRollsWhole_data();
    void refusalLineRollsWhole();
    void scene_data();
    void scene();
    void mainWindowKeepsItsSize_data();
    void mainWindowKeepsItsSize();
    void auditFindsFaults_data();
    void auditFindsFaults();
    void auditSingleChecks();

private:
    std::unique_ptr<CUiPageBuilder> m_builder;
    std::unique_ptr<CLayoutAudit> m_audit;
    QList<UiScene> m_scenes;
};

void TestLayout::initTestCase()
{
    // The program's own debug lines and Qt's warnings about skin pictures would bury the faults.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    m_builder = std::make_unique<CUiPageBuilder>();
    QVERIFY2(m_builder->SetupError().isEmpty(), qPrintable(m_builder->SetupError()));
    const QSet<QString> keys = CLayoutAudit::ReadKeys(m_builder->LanguageFile());
    QVERIFY(keys.size() > 100);
    m_audit = std::make_unique<CLayoutAudit>(keys);
    m_audit->AllowOverlaps(kOverlaps);
    m_audit->AllowOutside(kOutside);
    m_scenes = m_builder->Scenes();
    QVERIFY(m_scenes.size() > 10);
}

void TestLayout::cleanupTestCase()
{
    m_scenes.clear();
    m_builder.reset();
}

void TestLayout::refusalLineRollsWhole_data()
{
    QTest::addColumn<QSize>("size");
    for (const QSize &size : kSizes)
        QTest::addRow("%dx%d", size.width(), size.height()) << size;
}

void TestLayout::refusalLineRollsWhole()
{
    // Every demo device's login ran out of time unanswered; the notice bar rolls its refusal line, longer than
    // the strip's first text, whole, and the audit finds nothing wrong with it.
    QFETCH(QSize, size);
    m_builder->SetWindowSize(size);
    CMainWidget *main = m_builder->MainWindow();
    main->slot_ChangePage(CMainWidget::PageMonitor);
    CAlarmNoticeBar *bar = m_builder->NoticeBar();
    QVERIFY(bar);
    CRollingSubtitles *strip = bar->Rolling();
    QVERIFY(strip->restartTimerId() != 0);
    QLabel *label = strip->label();
    QVERIFY2(m_builder->RollToRefusalLine(), qPrintable(label->text()));
    // The line begins with the time it was told, whose digits differ in width: the same refusal is told again at a
    // time the test fixes, so that the text measured is the same at every run, and after a short line, so that it is
    // longer than the text before it. Both stay in the notice window's list, which a later scene looks over: the short
    // line is a word, as the program's lines are (a lone dash is one row of pixels, no text the audit can read).
    const QString rolled = label->text();
    const QTime at(0, 8, 47);
    QVERIFY2(m_builder->RollToLineTold(QStringLiteral("OK"), at), qPrintable(label->text()));
    QVERIFY2(m_builder->RollToLineTold(rolled.mid(rolled.indexOf(QLatin1Char(' ')) + 1), at), qPrintable(label->text()));
    CUiPageBuilder::Settle();
    const int need = label->fontMetrics().horizontalAdvance(label->text());
    QVERIFY2(label->width() >= need, qPrintable(QStringLiteral("\"%1\": %2 px of %3").arg(label->text())
                                                     .arg(label->width()).arg(need)));
    QCOMPARE(strip->animation()->endValue().toRect().right(), -1);
    const QStringList cut = m_audit->Faults(main).filter(QStringLiteral("CRollingSubtitles"));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

void TestLayout::scene_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QSize>("size");
    for (const QSize &size : kSizes)
        for (int i = 0; i < m_scenes.size(); ++i)
            QTest::addRow("%s %dx%d", qPrintable(m_scenes[i].name), size.width(), size.height()) << i << size;
}

void TestLayout::scene()
{
    QFETCH(int, index);
    QFETCH(QSize, size);
    const UiScene &s = m_scenes.at(index);
    m_builder->SetWindowSize(size);
    QWidget *window = s.open();
    QVERIFY2(window, qPrintable(s.name));
    CUiPageBuilder::Settle();
    QTest::qWait(20);
    CUiPageBuilder::Settle();

    const QString gallery = qEnvironmentVariable("ORV3_GALLERY_DIR");
    if (!gallery.isEmpty()) {
        QDir().mkpath(gallery);
        // The default skin's pictures carry no skin name, the others' end in it.
        const QString skin = CUiPageBuilder::Skin().isEmpty() ? QString() : QLatin1Char('-') + CUiPageBuilder::Skin();
        window->grab().save(QStringLiteral("%1/%2-%3x%4%5.png")
                                .arg(gallery, s.name).arg(size.width()).arg(size.height()).arg(skin),
                            "PNG");
    }
    QStringList faults = m_audit->Faults(window);
    CMainWidget *main = m_builder->MainWindow();
    if (main->width() > size.width() || main->height() > size.height())
        faults << QStringLiteral("the main window grew from %1x%2 to %3x%4")
                      .arg(size.width()).arg(size.height()).arg(main->width()).arg(main->height());
    if (s.windowSized && window != main && (window->width() > size.width() || window->height() > size.height()))
        faults << QStringLiteral("the window grew from %1x%2 to %3x%4")
                      .arg(size.width()).arg(size.height()).arg(window->width()).arg(window->height());
    if (s.close)
        s.close();
    for (const QString &f : qAsConst(faults))
        std::fprintf(stderr, "  %s: %s\n", qPrintable(s.name), qPrintable(f));
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, listed above").arg(faults.size())));
}

void TestLayout::mainWindowKeepsItsSize_data()
{
    QTest::addColumn<QSize>("size");
    for (const QSize &size : {QSize(1010, 700), QSize(1280, 800)})
        QTest::addRow("%dx%d", size.width(), size.height()) << size;
}

void TestLayout::mainWindowKeepsItsSize()
{
    // Every page straight from every other page, then maximise and restore (twice, with a page move while
    // maximised): the window keeps the size it was given, stays on the screen where the screen holds it, and
    // the playback window opens over it at its size.
    QFETCH(QSize, size);
    m_builder->SetWindowSize(size);
    CMainWidget *main = m_builder->MainWindow();
    // Centred on the screen as the program starts, where the screen holds it.
    const QRect area = main->screen()->availableGeometry();
    if (area.width() >= size.width() && area.height() >= size.height()) {
        main->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
        CUiPageBuilder::Settle();
        QTest::qWait(20);
    }
    const QRect given = main->frameGeometry();
    QVERIFY2(given.size() == size, qPrintable(QStringLiteral("set to %1x%2, is %3x%4").arg(size.width())
                                                   .arg(size.height()).arg(given.width()).arg(given.height())));
    auto *maxBtn = main->findChild<QAbstractButton *>(QStringLiteral("maxBtn"));
    QVERIFY(maxBtn);
    const QStringList names{"live", "playback", "users", "devices", "business", "system"};
    const QList<int> pages{CMainWidget::PageMonitor, CMainWidget::PagePlayback, CMainWidget::PageUsers,
                           CMainWidget::PageDevices, CMainWidget::PageBusiness, CMainWidget::PageSystem};
    const bool screenHolds = main->screen()->availableGeometry().contains(given);
    QStringList faults;
    auto sizeText = [](QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); };
    auto look = [&](const QString &step, QSize want) {
        CUiPageBuilder::Settle();
        QTest::qWait(10);
        CUiPageBuilder::Settle();
        if (want.isValid() && main->frameGeometry().size() != want)
            faults << QStringLiteral("%1: the window is %2, not %3")
                          .arg(step, sizeText(main->frameGeometry().size()), sizeText(want));
        // Only a screen that holds the window it was given can show one that leaves it (offscreen's is 800x600).
        if (screenHolds) {
            const QString off = CLayoutAudit::OffScreen(main);
            if (!off.isEmpty())
                faults << step + QStringLiteral(": ") + off;
        }
        for (const QString &f : m_audit->Outside(main))
            faults << step + QStringLiteral(": ") + f;
        if (main->minimumSizeHint().width() > size.width() || main->minimumSizeHint().height() > size.height())
            faults << QStringLiteral("%1: the page needs %2, more than the window's %3")
                          .arg(step, sizeText(main->minimumSizeHint()), sizeText(size));
        CPlayBackDlg *playback = main->PlaybackDlg();
        if (playback && playback->isVisible()) {
            if (playback->geometry() != main->geometry())
                faults << QStringLiteral("%1: the playback window is %2 at %3,%4 over a window of %5 at %6,%7")
                              .arg(step, sizeText(playback->size())).arg(playback->x()).arg(playback->y())
                              .arg(sizeText(main->size())).arg(main->x()).arg(main->y());
            const QString poff = screenHolds ? CLayoutAudit::OffScreen(playback) : QString();
            if (!poff.isEmpty())
                faults << step + QStringLiteral(": playback: ") + poff;
        }
    };
    // Playback is a window over the main one; its own tabs lead back to the pages.
    auto go = [&](int page) {
        CPlayBackDlg *playback = main->PlaybackDlg();
        if (playback && playback->isVisible() && page != CMainWidget::PagePlayback)
            playback->slot_btnClicked(page);
        else
            main->slot_ChangePage(page);
    };
    auto tour = [&](const QString &state) {
        for (int from = 0; from < pages.size(); ++from)
            for (int to = 0; to < pages.size(); ++to) {
                if (from == to)
                    continue;
                go(pages[from]);
                CUiPageBuilder::Settle();
                go(pages[to]);
                look(QStringLiteral("%1%2 to %3").arg(state, names[from], names[to]), size);
            }
        go(CMainWidget::PageMonitor);
    };
    tour(QString());
    QScreen *screen = main->screen();
    // Maximised, the window fills the screen's free area; a screen smaller than the window it was given (the
    // offscreen one) leaves only the way back to be checked.
    const QSize maximised = screenHolds ? screen->availableGeometry().size() : QSize();
    for (int round = 1; round <= 2; ++round) {
        maxBtn->click();
        look(QStringLiteral("maximise %1").arg(round), maximised);
        go(CMainWidget::PageBusiness);
        CUiPageBuilder::Settle();
        go(CMainWidget::PageMonitor);
        look(QStringLiteral("maximised, business to live %1").arg(round), maximised);
        maxBtn->click();
        look(QStringLiteral("restore %1").arg(round), size);
        if (main->frameGeometry().topLeft() != given.topLeft())
            faults << QStringLiteral("restore %1: the window is at %2,%3, not %4,%5").arg(round)
                          .arg(main->x()).arg(main->y()).arg(given.x()).arg(given.y());
    }
    tour(QStringLiteral("after maximise: "));
    for (const QString &f : qAsConst(faults))
        std::fprintf(stderr, "  %s\n", qPrintable(f));
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, listed above").arg(faults.size())));
}

namespace {

// A marquee that puts the next text into its label as the notice bar does.
class RollingStrip : public CRollingSubtitles
{
public:
    using CRollingSubtitles::CRollingSubtitles;
    QString next;
    void slot_nextItem() override
    {
        label()->setText(next);
        label()->adjustSize();
    }
};

// One small window with one fault of a kind (or none), and the start of the line the audit must give for it.
struct FaultCase
{
    const char *name;
    const char *expected; // empty: no fault at all
    std::function<void(QWidget *)> build;
};

QWidget *At(QWidget *w, int x, int y, int width, int height)
{
    w->setGeometry(x, y, width, height);
    return w;
}

const QList<FaultCase> &FaultCases()
{
    static const QList<FaultCase> cases{
        {"clean", "", [](QWidget *w) {
             At(new QLabel(QStringLiteral("A label"), w), 0, 0, 150, 30);
             At(new QPushButton(QStringLiteral("OK"), w), 0, 40, 100, 30);
             auto *edit = new QLineEdit(QStringLiteral("text"), w);
             At(edit, 0, 80, 150, 30);
             auto *combo = new QComboBox(w);
             combo->addItem(QStringLiteral("Entry"));
             At(combo, 0, 120, 150, 30);
             auto *box = new QCheckBox(QStringLiteral("Check"), w);
             At(box, 0, 160, 150, 30);
             auto *table = new QTableWidget(3, 1, w);
             for (int r = 0; r < 3; ++r) {
                 auto *item = new QTableWidgetItem(QStringLiteral("Row %1").arg(r));
                 item->setCheckState(r ? Qt::Unchecked : Qt::Checked);
                 table->setItem(r, 0, item);
             }
             At(table, 200, 0, 190, 150);
             auto *tabs = new QTabBar(w);
             tabs->addTab(QStringLiteral("Tab"));
             At(tabs, 200, 160, 190, 30);
             auto *group = new QGroupBox(QStringLiteral("Group"), w);
             At(group, 200, 200, 190, 90);
         }},
        {"rolling line", "", [](QWidget *w) {
             // A line wider than its strip, in a strip that rolls it through: shown whole.
             auto *strip = new RollingStrip(w);
             At(strip, 0, 0, 200, 25);
             strip->next = QStringLiteral("Device [Car park recorder] login failed: the device does not answer "
                                          "and more words than the strip's first text holds");
             strip->startRolling();
             QTimerEvent tick(strip->restartTimerId());
             QCoreApplication::sendEvent(strip, &tick);
         }},
        {"cut rolling line", "text cut: \"Device [Car park recorder] login failed: the device does not answer and more",
         [](QWidget *w) {
             // The label kept the width of the text before: the end of the line never shows.
             auto *strip = new RollingStrip(w);
             At(strip, 0, 0, 390, 25);
             strip->startRolling();
             strip->label()->setText(QStringLiteral("Device [Car park recorder] login failed: the device does not "
                                                    "answer and more words than the strip's first text holds"));
         }},
        {"still line", "text cut: \"Device [Car park recorder] login failed: the device does not answer\"",
         [](QWidget *w) {
             // Whole in its label, but in a strip that does not roll: only what fits its 200 px shows.
             auto *strip = new RollingStrip(w);
             At(strip, 0, 0, 200, 25);
             strip->label()->setText(QStringLiteral("Device [Car park recorder] login failed: the device does not answer"));
             strip->label()->adjustSize();
             strip->label()->move(0, 0);
         }},
        {"key", "key shown: \"Tip.Login error\"",
         [](QWidget *w) { At(new QLabel(QStringLiteral("Tip.Login error"), w), 0, 0, 200, 30); }},
        {"cut button", "text cut: \"A button with a long caption\"",
         [](QWidget *w) { At(new QPushButton(QStringLiteral("A button with a long caption"), w), 0, 40, 40, 30); }},
        {"cut combo box", "text cut: \"A long combo box entry\"", [](QWidget *w) {
             auto *combo = new QComboBox(w);
             combo->addItem(QStringLiteral("A long combo box entry"));
             combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
             combo->setMinimumContentsLength(3);
             At(combo, 0, 0, 90, 30);
         }},
        {"cut edit", "text cut: \"A long value in an edit\"",
         [](QWidget *w) { At(new QLineEdit(QStringLiteral("A long value in an edit"), w), 0, 0, 80, 30); }},
        {"overlap", "overlap: QWidget/QLabel", [](QWidget *w) {
             At(new QLabel(QStringLiteral("one"), w), 0, 100, 100, 30);
             At(new QLabel(QStringLiteral("two"), w), 50, 110, 100, 30);
         }},
        {"outside", "outside: QWidget/QLabel", [](QWidget *w) {
             At(new QLabel(QStringLiteral("beyond"), w), 350, 0, 100, 30);
         }},
        {"too small", "too small: QWidget/QListWidget",
         [](QWidget *w) { At(new QListWidget(w), 200, 0, 150, 20); }},
        {"few rows", "too small: QWidget/QListWidget shows", [](QWidget *w) {
             auto *list = new QListWidget(w);
             for (int i = 0; i < 10; ++i) {
                 list->addItem(QStringLiteral("Entry %1").arg(i));
                 list->item(i)->setSizeHint(QSize(100, 50));
             }
             list->setMinimumSize(0, 0);
             At(list, 0, 0, 200, list->minimumSizeHint().height() + 2);
         }},
        {"entry cut", "entry cut: \"A long entry of a narrow list\"", [](QWidget *w) {
             auto *list = new QListWidget(w);
             list->addItem(QStringLiteral("A long entry of a narrow list"));
             list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             At(list, 0, 0, qMax(list->minimumSizeHint().width() + 4, 60), 120);
         }},
        {"faint label", "unreadable: \"Faint\"", [](QWidget *w) {
             At(new QLabel(QStringLiteral("Faint"), w), 0, 0, 100, 30)->setStyleSheet(
                 QStringLiteral("color:#e4e4e4; background:white;"));
         }},
        {"faint push button", "unreadable: \"Dark\"", [](QWidget *w) {
             At(new QPushButton(QStringLiteral("Dark"), w), 0, 0, 100, 30)->setStyleSheet(
                 QStringLiteral("QPushButton{color:#383838; background:#282828; border:1px solid #808080;}"));
         }},
        {"faint edit", "unreadable: \"Pale\"", [](QWidget *w) {
             At(new QLineEdit(QStringLiteral("Pale"), w), 0, 0, 120, 30)->setStyleSheet(
                 QStringLiteral("QLineEdit{color:#e8e8e8; background:white; border:1px solid black;}"));
         }},
        {"faint typed text", "unreadable: typed text in QWidget/QLineEdit", [](QWidget *w) {
             At(new QLineEdit(w), 0, 0, 120, 30)->setStyleSheet(
                 QStringLiteral("QLineEdit{color:#f0f0f0; background:white; border:1px solid black;}"));
         }},
        {"faint combo box", "unreadable: \"Hidden\"", [](QWidget *w) {
             auto *combo = new QComboBox(w);
             combo->addItem(QStringLiteral("Hidden"));
             combo->setStyleSheet(QStringLiteral("QComboBox{color:#303030; background:#282828; border:1px solid #808080;}"));
             At(combo, 0, 0, 140, 30);
         }},
        {"faint check box", "unreadable: \"Shadow\"", [](QWidget *w) {
             At(new QCheckBox(QStringLiteral("Shadow"), w), 0, 0, 120, 30)->setStyleSheet(
                 QStringLiteral("QCheckBox{color:#303030; background:#282828;}"));
         }},
        {"invisible check box frame", "invisible check box: QWidget/QCheckBox", [](QWidget *w) {
             At(new QCheckBox(QStringLiteral("Frame"), w), 0, 0, 120, 30)->setStyleSheet(
                 QStringLiteral("QCheckBox{color:white; background:#282828;}"
                                "QCheckBox::indicator{width:13px; height:13px; border:1px solid #2c2c2c;"
                                " background:#282828;}"));
         }},
        {"faint group title", "unreadable: \"Title\"", [](QWidget *w) {
             At(new QGroupBox(QStringLiteral("Title"), w), 0, 0, 200, 100)->setStyleSheet(
                 QStringLiteral("QGroupBox{border:1px solid white; margin-top:16px;}"
                                "QGroupBox::title{subcontrol-origin:margin; left:8px; color:#2a2d33;}"));
         }},
        {"faint tab", "unreadable: \"Pale tab\"", [](QWidget *w) {
             auto *tabs = new QTabBar(w);
             tabs->addTab(QStringLiteral("Pale tab"));
             tabs->setStyleSheet(QStringLiteral("QTabBar::tab{color:#dcdcdc; background:#e4e4e4; padding:4px;}"));
             At(tabs, 0, 0, 200, 30);
         }},
        {"faint cell", "unreadable: \"Grey row\" in row 1", [](QWidget *w) {
             auto *table = new QTableWidget(3, 1, w);
             for (int r = 0; r < 3; ++r) {
                 auto *item = new QTableWidgetItem(r == 1 ? QStringLiteral("Grey row") : QStringLiteral("Row"));
                 if (r == 1)
                     item->setForeground(QColor(0xe6, 0xe6, 0xe6));
                 table->setItem(r, 0, item);
             }
             table->setStyleSheet(QStringLiteral("QTableWidget{background:white; color:black;}"));
             At(table, 0, 0, 200, 150);
         }},
        {"invisible cell check box", "invisible check box: row 0 of QWidget/QTableWidget", [](QWidget *w) {
             auto *table = new QTableWidget(3, 1, w);
             for (int r = 0; r < 3; ++r) {
                 auto *item = new QTableWidgetItem(QStringLiteral("Row %1").arg(r));
                 item->setCheckState(Qt::Unchecked);
                 table->setItem(r, 0, item);
             }
             table->setStyleSheet(QStringLiteral("QTableWidget{background:#282828; color:white;}"
                                                 "QTableWidget::indicator{width:13px; height:13px; border:none;"
                                                 " background:#282828;}"));
             At(table, 0, 0, 200, 150);
         }},
    };
    return cases;
}

} // namespace

void TestLayout::auditFindsFaults_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < FaultCases().size(); ++i)
        QTest::addRow("%s", FaultCases()[i].name) << i;
}

void TestLayout::auditFindsFaults()
{
    // The checks themselves, on a small window with one fault of one kind: that fault is found, and nothing else.
    QFETCH(int, index);
    const FaultCase &c = FaultCases()[index];
    QWidget w;
    w.setAutoFillBackground(true);
    w.resize(400, 300);
    c.build(&w);
    w.show();
    CUiPageBuilder::Settle();
    const QStringList faults = m_audit->Faults(&w);
    const QString all = faults.join(QLatin1Char('\n'));
    const QString expected = QLatin1String(c.expected);
    if (expected.isEmpty()) {
        QVERIFY2(faults.isEmpty(), qPrintable(all));
        return;
    }
    QVERIFY2(!faults.isEmpty() && faults.first().startsWith(expected), qPrintable(all));
    for (const QString &f : faults)
        QVERIFY2(f.startsWith(expected.section(QLatin1Char(':'), 0, 0)), qPrintable(all));
}

void TestLayout::auditSingleChecks()
{
    QVERIFY(m_audit->LooksLikeKey(QStringLiteral("Oper.Device[Demo recorder]Tip.Login success")));
    QVERIFY(!m_audit->LooksLikeKey(QStringLiteral("Demo recorder 127.0.0.1")));
    QVERIFY(!m_audit->LooksLikeKey(QStringLiteral("ch0_1.264")));
    // A file's name in a message, whose stem is a section of the language file, against a key of that section.
    QVERIFY(!m_audit->LooksLikeKey(QStringLiteral("the settings file (Config.ini) could not be written")));
    QVERIFY(m_audit->LooksLikeKey(QStringLiteral("Config.Set")));
    // A window hanging over the screen's edge, and one on it.
    QWidget w;
    w.resize(200, 100);
    w.show();
    const QRect area = w.screen()->availableGeometry();
    w.move(area.right() - 100, area.top());
    CUiPageBuilder::Settle();
    QVERIFY2(CLayoutAudit::OffScreen(&w).startsWith(QLatin1String("off the screen: QWidget")),
             qPrintable(CLayoutAudit::OffScreen(&w)));
    w.move(area.topLeft());
    CUiPageBuilder::Settle();
    QVERIFY2(CLayoutAudit::OffScreen(&w).isEmpty(), qPrintable(CLayoutAudit::OffScreen(&w)));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
