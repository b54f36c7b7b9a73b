// The first screens an operator meets, in the skin chosen by ORV3_LAYOUT_SKIN, on the layout test's demo store:
// the login dialog whole, with its title and button faces; the business tab's section list in one form from its
// first paint, each title where it was seen until it is pressed, each title whole; and 64 live panes whose
// captions tell the recorder's 64 channels apart and call them as the device tree does.
#include "layoutaudit.h"
#include "uipagebuilder.h"

#include "live/devicetreewidget.h"
#include "live/displaywidget.h"
#include "live/rtmonitoroption.h"
#include "mainwindow/mainwidget.h"
#include "users/logindialog.h"
#include "widgets/mytoolbox.h"
#include "widgets/toolboxitem.h"

#include <videowidget.h>

#include <QLabel>
#include <QSet>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

QString SizeText(QSize s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// The mean colour distance between two same-sized pictures over a rectangle.
double Difference(const QImage &a, const QImage &b, const QRect &r)
{
    double sum = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            sum += qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue());
            ++n;
        }
    return n ? sum / n : 0;
}

// Prints each fault under what was looked at; true when there is none.
bool Clean(const char *what, QSize size, const QStringList &faults)
{
    for (const QString &f : faults)
        std::fprintf(stderr, "  %s %s: %s\n", what, qPrintable(SizeText(size)), qPrintable(f));
    return faults.isEmpty();
}

} // namespace

class TestFirstScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginDialogWhole_data();
    void loginDialogWhole();
    void businessSectionsStayPut_data();
    void businessSectionsStayPut();
    void paneCaptionsTellChannelsApart_data();
    void paneCaptionsTellChannelsApart();

private:
    const UiScene *Scene(const QString &name) const;
    void AddSizes();

    std::unique_ptr<CUiPageBuilder> m_builder;
    std::unique_ptr<CLayoutAudit> m_audit;
    QList<UiScene> m_scenes;
};

void TestFirstScreens::initTestCase()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    m_builder = std::make_unique<CUiPageBuilder>();
    QVERIFY2(m_builder->SetupError().isEmpty(), qPrintable(m_builder->SetupError()));
    // No allowances: nothing of these screens may stand out of its parent or lie over a sibling.
    m_audit = std::make_unique<CLayoutAudit>(CLayoutAudit::ReadKeys(m_builder->LanguageFile()));
    m_scenes = m_builder->Scenes();
    for (const char *name : {"dialog-login", "live-64panes"})
        QVERIFY2(Scene(QLatin1String(name)), name);
}

void TestFirstScreens::cleanupTestCase()
{
    m_scenes.clear();
    m_builder.reset();
}

const UiScene *TestFirstScreens::Scene(const QString &name) const
{
    for (const UiScene &s : m_scenes)
        if (s.name == name)
            return &s;
    return nullptr;
}

void TestFirstScreens::AddSizes()
{
    QTest::addColumn<QSize>("size");
    for (const QSize &size : {QSize(1010, 700), QSize(1280, 800), QSize(1600, 1000)})
        QTest::addRow("%dx%d", size.width(), size.height()) << size;
}

void TestFirstScreens::loginDialogWhole_data()
{
    AddSizes();
}

void TestFirstScreens::loginDialogWhole()
{
    // Over the main window at each size: every widget inside the dialog and none cut, a title to read, and the
    // two buttons on a face of their own (not the dialog's background showing through).
    QFETCH(QSize, size);
    m_builder->SetWindowSize(size);
    const UiScene *scene = Scene(QStringLiteral("dialog-login"));
    QWidget *dialog = scene->open();
    QVERIFY(dialog);
    CUiPageBuilder::Settle();
    QTest::qWait(20);
    CUiPageBuilder::Settle();
    QStringList faults = m_audit->Faults(dialog);
    const QRect whole = dialog->rect();
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(dialog))
            continue;
        const QRect at(w->mapTo(dialog, QPoint(0, 0)), w->size());
        if (!whole.contains(at))
            faults << QStringLiteral("outside the dialog: %1 at %2,%3 %4 in %5")
                          .arg(CLayoutAudit::Describe(w)).arg(at.x()).arg(at.y()).arg(SizeText(at.size()),
                                                                                           SizeText(whole.size()));
    }
    auto *title = dialog->findChild<QLabel *>(QStringLiteral("m_lbTitle"));
    QVERIFY(title);
    if (!title->isVisibleTo(dialog) || title->text().trimmed().isEmpty())
        faults << QStringLiteral("the title bar shows no title");
    const QImage with = dialog->grab().toImage();
    QList<QWidget *> buttons{dialog->findChild<QWidget *>(QStringLiteral("m_OKBtn")),
                             dialog->findChild<QWidget *>(QStringLiteral("m_CancelBtn"))};
    for (QWidget *b : buttons)
        b->hide();
    const QImage without = dialog->grab().toImage();
    for (QWidget *b : buttons) {
        b->show();
        // The button's left end, clear of its centred text.
        const QRect plate(b->mapTo(dialog, QPoint(3, 4)), QSize(qMax(4, b->width() / 6), b->height() - 8));
        const double difference = Difference(with, without, plate);
        if (difference < 12)
            faults << QStringLiteral("no face: %1 (it differs from what lies under it by %2)")
                          .arg(CLayoutAudit::Describe(b)).arg(difference, 0, 'f', 1);
    }
    scene->close();
    QVERIFY2(Clean("login", size, faults), "the faults are listed above");
}

void TestFirstScreens::businessSectionsStayPut_data()
{
    AddSizes();
}

void TestFirstScreens::businessSectionsStayPut()
{
    // The operator sees the section list at its first paint and presses each later title where he saw it: every
    // press lands on that title, and pressing the open first section again gives back the first form. Every
    // title is whole, also in the bold of an open section.
    QFETCH(QSize, size);
    m_builder->SetWindowSize(size);
    CMainWidget *main = m_builder->MainWindow();
    main->slot_ChangePage(CMainWidget::PageBusiness);
    CUiPageBuilder::Settle();
    QTest::qWait(20);
    CUiPageBuilder::Settle();
    CMyToolBox *box = main->CurrentPage() ? main->CurrentPage()->findChild<CMyToolBox *>() : nullptr;
    QVERIFY(box);
    const QList<CToolBoxItem *> titles = box->findChildren<CToolBoxItem *>();
    QCOMPARE(titles.size(), box->count());
    QVERIFY(box->count() >= 3);
    QCOMPARE(box->currentIndex(), 0);
    auto geometry = [&] {
        QList<QRect> rects;
        for (CToolBoxItem *t : titles)
            rects << QRect(t->mapTo(main, QPoint(0, 0)), t->size());
        return rects;
    };
    QStringList faults;
    auto checkWhole = [&](const QString &when) {
        for (CToolBoxItem *t : titles) {
            QFont bold = t->font();
            bold.setBold(true);
            const int room = t->width() - 20; // where the title draws its text, shortened when it needs more
            const QFontMetrics fm(bold);
            const QString shown = fm.elidedText(t->titleText(), Qt::ElideRight, room);
            if (shown != t->titleText())
                faults << QStringLiteral("%1: \"%2\" is cut to \"%3\"").arg(when, t->titleText(), shown);
        }
    };
    const QList<QRect> first = geometry();
    checkWhole(QStringLiteral("first paint"));
    for (int i = 1; i < titles.size(); ++i) {
        const QPoint aim = first[i].center();
        QWidget *hit = main->childAt(aim);
        QTest::mouseClick(hit ? hit : main, Qt::LeftButton, Qt::NoModifier,
                          hit ? hit->mapFrom(main, aim) : aim);
        CUiPageBuilder::Settle();
        if (box->currentIndex() != i)
            faults << QStringLiteral("a press where \"%1\" was seen at %2,%3 opened %4")
                          .arg(titles[i]->titleText()).arg(aim.x()).arg(aim.y())
                          .arg(box->currentIndex() >= 0 ? titles[box->currentIndex()]->titleText()
                                                        : QStringLiteral("nothing"));
        checkWhole(QStringLiteral("after pressing \"%1\"").arg(titles[i]->titleText()));
    }
    QTest::mouseClick(titles[0], Qt::LeftButton);
    CUiPageBuilder::Settle();
    QCOMPARE(box->currentIndex(), 0);
    const QList<QRect> again = geometry();
    for (int i = 0; i < titles.size(); ++i)
        if (again[i] != first[i])
            faults << QStringLiteral("\"%1\" stood at %2,%3 %4 at the first paint, at %5,%6 %7 with the same "
                                     "section open")
                          .arg(titles[i]->titleText())
                          .arg(first[i].x()).arg(first[i].y()).arg(SizeText(first[i].size()))
                          .arg(again[i].x()).arg(again[i].y()).arg(SizeText(again[i].size()));
    QVERIFY2(Clean("business", size, faults), "the faults are listed above");
}

void TestFirstScreens::paneCaptionsTellChannelsApart_data()
{
    QTest::addColumn<QSize>("size");
    for (const QSize &size : {QSize(1010, 700), QSize(1600, 1000)})
        QTest::addRow("%dx%d", size.width(), size.height()) << size;
}

void TestFirstScreens::paneCaptionsTellChannelsApart()
{
    // The 64-channel recorder in all 64 panes: each caption is the device's name and the channel's name as the
    // device tree gives it, and what each pane shows of it is whole in its bar and differs from every other.
    QFETCH(QSize, size);
    m_builder->SetWindowSize(size);
    const UiScene *scene = Scene(QStringLiteral("live-64panes"));
    QWidget *window = scene->open();
    QVERIFY(window);
    CUiPageBuilder::Settle();
    auto *display = window->findChild<CDisplayWidget *>();
    QVERIFY(display);
    QTreeWidgetItem *device = CMainWidget::RtMonitorOption()->DeviceTree()->DeviceItem(CUiPageBuilder::kWallDevice);
    QVERIFY(device);
    QCOMPARE(device->childCount(), 64);
    QMap<int, CVideoWidget *> panes;
    for (CVideoWidget *pane : display->findChildren<CVideoWidget *>())
        panes.insert(pane->PaneIndex(), pane);
    QStringList faults;
    QMap<QString, int> shown;
    for (int n = 0; n < 64; ++n) {
        CVideoWidget *pane = panes.value(n);
        QVERIFY(pane && pane->isVisible());
        const QString wanted = device->text(0) + QLatin1Char(':') + device->child(n)->text(0);
        if (pane->Title() != wanted)
            faults << QStringLiteral("pane %1 is titled \"%2\", the tree calls it \"%3\"").arg(n + 1)
                          .arg(pane->Title(), wanted);
        auto *caption = pane->TitleBar()->findChild<QLabel *>(QStringLiteral("TitleLabel"));
        QVERIFY(caption);
        const QString text = caption->text();
        if (!pane->TitleBar()->contentsRect().contains(caption->geometry()))
            faults << QStringLiteral("pane %1: its caption stands out of its bar").arg(n + 1);
        const int needs = caption->fontMetrics().horizontalAdvance(text);
        if (needs > caption->contentsRect().width())
            faults << QStringLiteral("pane %1: \"%2\" needs %3 px, its caption has %4").arg(n + 1).arg(text)
                          .arg(needs).arg(caption->contentsRect().width());
        if (shown.contains(text))
            faults << QStringLiteral("panes %1 and %2 both read \"%3\"")
                          .arg(shown.value(text) + 1).arg(n + 1).arg(text);
        shown.insert(text, n);
    }
    scene->close();
    QVERIFY2(Clean("panes", size, faults), "the faults are listed above");
}

QTEST_MAIN(TestFirstScreens)
#include "tst_firstscreens.moc"
