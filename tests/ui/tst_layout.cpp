// Every page and dialog of the program on the demo store, at the default
// window size and at a large one: no raw language key, no sibling widgets
// drawn over each other, every label, button, tab and header text whole,
// every list and edit at least as large as it needs, and a main window that
// keeps the size it was given whatever page is shown.
//
// With ORV3_GALLERY_DIR set, each scene is also saved as
// <dir>/<scene>-<width>x<height>.png (scripts/gallery.sh).
#include "layoutaudit.h"
#include "uipagebuilder.h"

#include "mainwindow/mainwidget.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <cstdio>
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

const QList<QSize> kSizes{QSize(1010, 700), QSize(1600, 1000)};

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void scene_data();
    void scene();
    void mainWindowKeepsItsSize_data();
    void mainWindowKeepsItsSize();
    void auditFindsFaults();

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
    m_scenes = m_builder->Scenes();
    QVERIFY(m_scenes.size() > 10);
}

void TestLayout::cleanupTestCase()
{
    m_scenes.clear();
    m_builder.reset();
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
        window->grab().save(QStringLiteral("%1/%2-%3x%4.png").arg(gallery, s.name).arg(size.width()).arg(size.height()),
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
    for (const QSize &size : kSizes)
        QTest::addRow("%dx%d", size.width(), size.height()) << size;
}

void TestLayout::mainWindowKeepsItsSize()
{
    // Every page in turn and back to the live view: the window's frame stays as it was set.
    QFETCH(QSize, size);
    m_builder->SetWindowSize(size);
    CMainWidget *main = m_builder->MainWindow();
    const QRect frame = main->frameGeometry();
    for (int page : {CMainWidget::PageUsers, CMainWidget::PageDevices, CMainWidget::PageBusiness,
                     CMainWidget::PageSystem, CMainWidget::PageMonitor}) {
        main->slot_ChangePage(page);
        CUiPageBuilder::Settle();
        QVERIFY2(main->frameGeometry().size() == frame.size(),
                 qPrintable(QStringLiteral("page %1: %2x%3").arg(page).arg(main->frameGeometry().width())
                                .arg(main->frameGeometry().height())));
    }
}

void TestLayout::auditFindsFaults()
{
    // The checks themselves, on a small window with one fault of each kind.
    QWidget w;
    w.resize(400, 300);
    auto *key = new QLabel(QStringLiteral("Tip.Login error"), &w);
    key->setGeometry(0, 0, 200, 30);
    auto *cut = new QPushButton(QStringLiteral("A button with a long caption"), &w);
    cut->setGeometry(0, 40, 40, 30);
    auto *a = new QLabel(QStringLiteral("one"), &w);
    a->setGeometry(0, 100, 100, 30);
    auto *b = new QLabel(QStringLiteral("two"), &w);
    b->setGeometry(50, 110, 100, 30);
    auto *list = new QListWidget(&w);
    list->setGeometry(200, 0, 150, 20);
    w.show();
    CUiPageBuilder::Settle();
    const QStringList faults = m_audit->Faults(&w);
    const QString all = faults.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QLatin1String("key shown: \"Tip.Login error\"")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("text cut: \"A button with a long caption\"")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("overlap: QWidget/QLabel")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("too small: QWidget/QListWidget")), qPrintable(all));
    QCOMPARE(faults.size(), 4);
    QVERIFY(m_audit->LooksLikeKey(QStringLiteral("Oper.Device[Demo recorder]Tip.Login success")));
    QVERIFY(!m_audit->LooksLikeKey(QStringLiteral("Demo recorder 127.0.0.1")));
    QVERIFY(!m_audit->LooksLikeKey(QStringLiteral("ch0_1.264")));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
