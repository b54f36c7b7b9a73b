/*
 * Checks when a splitter reports its pane sizes through its own list signal: on show and on
 * resize, but not while the user drags the handle. That signal shares its name with the one of
 * QSplitter, so each connection picks its overload explicitly.
 */
#include "sendmouse.h"
#include "splitter.h"
#include "widgetfixture.h"

#include <QLabel>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QtTest>

class TestSplitter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.Activate(); }

    void showAndResizeReportTheSizes()
    {
        CSplitter splitter;
        // A 1 px handle leaves 201 - 1 = 200 px for the panes, and 301 - 1 = 300 px after the
        // later resize.
        splitter.setHandleWidth(1);
        splitter.addWidget(new QLabel(QStringLiteral("a")));
        splitter.addWidget(new QLabel(QStringLiteral("b")));
        QList<QList<int>> reports;
        connect(&splitter, QOverload<QList<int> &>::of(&CSplitter::splitterMoved),
                [&](QList<int> &sizes) { reports.append(sizes); });
        splitter.resize(201, 20);
        QVERIFY(reports.isEmpty()); // hidden: the resize arrives with the show
        splitter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splitter));
        QVERIFY(reports.size() >= 2);
        QCOMPARE(reports.last(), splitter.sizes());
        reports.clear();

        splitter.resize(301, 20);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.last(), splitter.sizes());
        QCOMPARE(reports.last().at(0) + reports.last().at(1), 300);

        splitter.hide();
        reports.clear();
        // No resize is pending this time, so the show alone gives one report.
        splitter.show();
        QCOMPARE(reports.size(), 1);
    }

    void handleDragUsesOnlyTheSplitterSignal()
    {
        CSplitter splitter;
        splitter.setHandleWidth(4);
        splitter.addWidget(new QLabel(QStringLiteral("a")));
        splitter.addWidget(new QLabel(QStringLiteral("b")));
        splitter.resize(204, 20);
        splitter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splitter));
        splitter.setSizes({100, 100});

        // Connected after the window is up and the sizes are set, so the reports of showing are
        // not counted.
        int ownReports = 0;
        connect(&splitter, QOverload<QList<int> &>::of(&CSplitter::splitterMoved), [&](QList<int> &) { ++ownReports; });
        QSignalSpy moved(&splitter, QOverload<int, int>::of(&QSplitter::splitterMoved));

        // Handle 1 lies between the two panes; QSplitter keeps handle 0 hidden.
        QSplitterHandle *handle = splitter.handle(1);
        const QPoint inHandle(1, 5);
        // A drag of 30 px takes the left pane from 100 to 130.
        const QPoint to = inHandle + QPoint(30, 0);
        SendMouse(handle, QEvent::MouseButtonPress, inHandle, Qt::LeftButton, Qt::LeftButton);
        SendMouse(handle, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        SendMouse(handle, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);

        QVERIFY(moved.count() >= 1);
        QCOMPARE(splitter.sizes().at(0), 130);
        QCOMPARE(ownReports, 0);
    }

private:
    CWidgetFixture m_fixture;
};

QTEST_MAIN(TestSplitter)
#include "tst_splitter.moc"
