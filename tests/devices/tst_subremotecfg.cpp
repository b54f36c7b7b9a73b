#include "subremotecfg.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

class TestSubRemoteCfg : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void answers_data();
    void answers();
    void answerFromAnotherThread();
};

void TestSubRemoteCfg::form()
{
    CSubRemoteCfg page;
    QCOMPARE(page.objectName(), QStringLiteral("CSubRemoteCfg"));
    QCOMPARE(page.minimumSize(), QSize(300, 300));
    QCOMPARE(page.DeviceId(), 0L);
    page.SetDevice(17);
    QCOMPARE(page.DeviceId(), 17L);
    page.ShowAt(true);
    QVERIFY(page.isVisible());
}

void TestSubRemoteCfg::answers_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("answeredId");
    QTest::addColumn<bool>("ends");
    QTest::newRow("read, pending id") << false << 41 << true;
    QTest::newRow("write, pending id") << true << 41 << true;
    QTest::newRow("read, other id") << false << 40 << false;
    QTest::newRow("write, other id") << true << 42 << false;
}

void TestSubRemoteCfg::answers()
{
    QFETCH(bool, write);
    QFETCH(int, answeredId);
    QFETCH(bool, ends);
    CSubRemoteCfg page;
    page.SetPendingId(41);
    QSignalSpy exits(&page, &CSubRemoteCfg::sig_exit);
    if (write)
        page.OnSetConfigResult(answeredId, -1);
    else
        page.OnGetConfigResult(answeredId, -1);
    QCOMPARE(exits.count(), ends ? 1 : 0);
    QCOMPARE(page.Result(), ends ? -1 : 0);
}

// The answer arrives on the result loop; the waiting loop sees the stored
// result when the signal reaches it.
void TestSubRemoteCfg::answerFromAnotherThread()
{
    CSubRemoteCfg page;
    page.SetPendingId(7);
    QEventLoop wait;
    int seen = 99;
    connect(&page, &CSubRemoteCfg::sig_exit, &wait, [&] {
        seen = page.Result();
        wait.quit();
    });
    QThread *loop = QThread::create([&page] { page.OnGetConfigResult(7, -1); });
    QTimer::singleShot(60000, &wait, &QEventLoop::quit);
    loop->start();
    wait.exec();
    loop->wait();
    delete loop;
    QCOMPARE(seen, -1);
}

QTEST_MAIN(TestSubRemoteCfg)
#include "tst_subremotecfg.moc"
