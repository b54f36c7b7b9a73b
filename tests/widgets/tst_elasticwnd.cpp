/*
 * Checks that a collapsible section, its title and its body stay in step, by sending mouse events
 * and comparing the signals, their order and what is visible afterwards. The click tests build
 * their section through NewSection, which connects the signals to the shared m_log, and clear that
 * log once the setup is done so that it holds just the step under test. The title tests grab a
 * title without showing it and read single pixels. initTestCase first puts the icon configuration
 * and two one-colour pictures into the run folder.
 */
#include "eladtictitle.h"
#include "elasticwnd.h"
#include "widgetfixture.h"

#include <QPointer>
#include <QtTest>

namespace {
const QColor kClosedPicture(0, 160, 0);
const QColor kOpenPicture(0, 0, 170);

// Allows for blended edges: a pixel counts when it is nearly opaque and each channel is under 40,
// so (30, 30, 30) passes and the closed picture's green of 160 does not.
bool IsBlack(const QImage &image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.alpha() > 200 && c.red() < 40 && c.green() < 40 && c.blue() < 40;
}
} // namespace

class TestElasticWnd : public QObject
{
    Q_OBJECT
    CWidgetFixture m_run;
    QStringList m_log;

    // A section with a body, its title's and its own signals logged in order.
    CElasticWnd *NewSection(bool accordion, QWidget **body)
    {
        CElasticWnd *section = new CElasticWnd;
        QWidget *title = accordion ? static_cast<QWidget *>(new CEladticTitle(QStringLiteral("Devices"), true))
                                   : new QLabel(QStringLiteral("Card"));
        title->setFixedHeight(20);
        section->setTitleWidget(title, accordion);
        *body = new QWidget;
        (*body)->setFixedHeight(60);
        section->setContentWidget(*body);
        // The argument must be the section itself; another widget is logged as expanded(other) and
        // fails the comparison.
        connect(section, &CElasticWnd::expanded, this, [this, section](QWidget *w) {
            m_log << (w == section ? QStringLiteral("expanded") : QStringLiteral("expanded(other)"));
        });
        connect(section, &CElasticWnd::sig_activeWidget, this, [this] { m_log << QStringLiteral("active"); });
        if (auto *t = qobject_cast<CEladticTitle *>(title)) {
            connect(t, &CEladticTitle::checked, this,
                    [this](bool open) { m_log << QStringLiteral("checked(%1)").arg(open ? "true" : "false"); });
            connect(t, &CEladticTitle::clicked, this, [this] { m_log << QStringLiteral("clicked"); });
        }
        return section;
    }

private slots:
    void initTestCase()
    {
        m_run.Write(QStringLiteral("Resources/icons/IconSetting.Conf"),
                    "[MainWnd]\neladtic=closed.png\neladticck=open.png\n");
        m_run.Picture(QStringLiteral("Resources/icons/closed.png"), kClosedPicture, 24);
        m_run.Picture(QStringLiteral("Resources/icons/open.png"), kOpenPicture, 24);
        m_run.Activate();
    }

    // Runs before each data row as well, so no row sees the log of the one before.
    void init() { m_log.clear(); }

    void titleClicks_data()
    {
        QTest::addColumn<bool>("accordion");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("bodyShown");
        QTest::newRow("open section closes") << true << true << false << false
                                             << QStringList{"active", "checked(false)", "clicked"} << false;
        QTest::newRow("closed section opens") << true << false << false << false
                                              << QStringList{"expanded", "active", "checked(true)", "clicked"} << true;
        QTest::newRow("locked section stays") << true << true << true << false << QStringList{"active"} << true;
        // Two toggles: the click opens the section and logs four entries, the double-click event
        // closes it and logs three, without expanded. The body ends hidden.
        QTest::newRow("double click keeps title and body in step")
            << true << false << false << true
            << QStringList{"expanded", "active", "checked(true)", "clicked", "active", "checked(false)", "clicked"}
            << false;
        QTest::newRow("plain title") << false << false << false << false << QStringList{"expanded", "active"} << true;
        // The body is expected to show even though the row starts with setExpanded(false) and the
        // locked click logs no expanded.
        QTest::newRow("plain title, locked") << false << false << true << false << QStringList{"active"} << true;
    }

    void titleClicks()
    {
        QFETCH(bool, accordion);
        QFETCH(bool, open);
        QFETCH(bool, locked);
        QFETCH(bool, doubleClick);
        QFETCH(QStringList, log);
        QFETCH(bool, bodyShown);
        QWidget *body = nullptr;
        QScopedPointer<CElasticWnd> section(NewSection(accordion, &body));
        // isVisible is false for a child of a hidden parent, so without this the body check would
        // fail for open sections too.
        section->show();
        section->setExpanded(open);
        section->setLocked(locked);
        // The setup logs as well: setExpanded(true) on a closed accordion section gives
        // checked(true).
        m_log.clear();
        QWidget *title = section->titleWidget();
        QTest::mouseClick(title, Qt::LeftButton);
        if (doubleClick) // the second press of a double click comes as a double-click event
            QTest::mouseDClick(title, Qt::LeftButton);
        QTest::mouseClick(title, Qt::RightButton); // other buttons do nothing
        QCOMPARE(m_log, log);
        QCOMPARE(body->isVisible(), bodyShown);
        QCOMPARE(section->isExpanded(), bodyShown);
        if (auto *t = qobject_cast<CEladticTitle *>(title))
            QCOMPARE(t->isChecked(), bodyShown);
    }

    void setExpandedOpensWithoutTheSectionSignal()
    {
        QWidget *body = nullptr;
        QScopedPointer<CElasticWnd> section(NewSection(true, &body));
        section->show();
        section->setExpanded(false);
        m_log.clear();
        // Opening by call is expected to log the title's checked(true) and nothing else, where a
        // click on a closed section also gives expanded, active and clicked.
        section->setExpanded(true);
        QVERIFY(body->isVisible());
        QVERIFY(static_cast<CEladticTitle *>(section->titleWidget())->isChecked());
        QCOMPARE(m_log, QStringList{"checked(true)"});
        // Always open: a click that would close it keeps the body.
        section->setCollapsible(false);
        m_log.clear();
        // The same click on a collapsible open section starts its log with active; here expanded
        // comes first.
        QTest::mouseClick(section->titleWidget(), Qt::LeftButton);
        QVERIFY(body->isVisible());
        QCOMPARE(m_log.first(), QStringLiteral("expanded"));
    }

    void replacedPartsAreDestroyed()
    {
        QWidget *body = nullptr;
        CElasticWnd section;
        QPointer<QWidget> oldTitle = new QLabel;
        QPointer<QWidget> oldBody = new QWidget;
        section.setTitleWidget(oldTitle, false);
        section.setContentWidget(oldBody);
        section.setTitleWidget(new QLabel, false);
        section.setContentWidget(body = new QWidget);
        // QPointer turns null when its object is destroyed. No event loop runs in between, so a
        // deletion put off with deleteLater would not pass.
        QVERIFY(oldTitle.isNull());
        QVERIFY(oldBody.isNull());
        QCOMPARE(section.contentWidget(), body);
    }

    void pictureTitleShowsItsPictureAfterTheFirstCheck()
    {
        CEladticTitle title(QStringLiteral("Tools"), false);
        QCOMPARE(title.maximumHeight(), 24);
        QCOMPARE(title.minimumHeight(), 24);
        QVERIFY(title.styleSheet().isEmpty());
        title.resize(120, 24);
        const QPoint corner(2, 2);
        const QColor before = title.grab().toImage().pixelColor(corner);
        QVERIFY(before != kClosedPicture && before != kOpenPicture);
        // Setting the state, even to false, is what brings the picture in; before it the corner
        // has neither colour.
        title.setChecked(false);
        QCOMPARE(title.grab().toImage().pixelColor(corner), kClosedPicture);
        title.setChecked(true);
        QCOMPARE(title.grab().toImage().pixelColor(corner), kOpenPicture);
        QVERIFY(!title.paintsArrow());
    }

    // The arrow points right while closed and down while open.
    void paintedArrow_data()
    {
        QTest::addColumn<bool>("fromPicture");
        QTest::newRow("painted title") << false;
        QTest::newRow("picture title after setTitleText") << true;
    }

    void paintedArrow()
    {
        QFETCH(bool, fromPicture);
        CEladticTitle title(QStringLiteral("Device list"), !fromPicture);
        if (fromPicture) {
            title.setTitleText(QStringLiteral("Device list with a long name"));
            QVERIFY(title.paintsArrow());
            QVERIFY(title.findChild<QLabel *>()->font().bold());
            QCOMPARE(title.minimumWidth(), title.maximumWidth());
        } else {
            title.resize(100, 20);
        }
        const int w = title.width();
        // The text label lies over the title; clear text leaves only the arrow to see.
        title.findChild<QLabel *>()->setStyleSheet(QStringLiteral("color:rgba(0,0,0,0);"));
        QImage image = title.grab().toImage();
        // Points are counted from the right edge. At width 100 the closed arrow is black at (86,
        // 6) and not at (85, 8) or (94, 9); the open one is black at (85, 8) and (88, 9) and not
        // at (86, 6).
        QVERIFY(IsBlack(image, w - 14, 6));  // the right-pointing triangle's upper part
        QVERIFY(!IsBlack(image, w - 15, 8)); // left of it: only the down triangle reaches here
        QVERIFY(!IsBlack(image, w - 6, 9));
        title.setChecked(true);
        image = title.grab().toImage();
        QVERIFY(!IsBlack(image, w - 14, 6));
        QVERIFY(IsBlack(image, w - 15, 8));
        QVERIFY(IsBlack(image, w - 12, 9));
    }
};

// QTEST_MAIN creates the QApplication that widgets need. The .moc include is required because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestElasticWnd)
#include "tst_elasticwnd.moc"
