/*
 * Calls the Configure library's C functions while a page is alive to serve them, and checks both
 * the requests that come out and the way each wait ends. A request passes through the poster
 * installed by init(), which gives it an id, records it in m_posted and then runs m_onPost, where
 * a test scripts the answer. That answer goes to OnGetConfigResult or OnSetConfigResult with the
 * same id, either inside the post or later from the event loop. The script has to be in place
 * before SetDevice(), Configure_Read() or Configure_Write() posts, because the caller stays
 * blocked until its id is answered.
 */
#include "devicefixture.h"
#include "subremotecfg.h"

#include "configure.h"
#include "core/handletable.h"
#include "data/datamanager.h"
#include "hub/controllers/configurehandle.h"
#include "kovorecords.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <functional>

// The remote-configuration page: its hosting of the Configure library, the
// device-information block, and the waits for 262 / 263. Requests are
// caught at the configuration controller, which files them under ids of
// this test; answers are given as the main window hands them on.
class TestSubRemoteCfg : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void form();
    void answers_data();
    void answers();
    void answerFromAnotherThread();
    void deviceInfoBlock();
    void requests_data();
    void requests();
    void answerBeforeThePostReturns();
    void onlyTheMatchingIdEndsTheWait();
    void nestedCallWaitsOnItsOwnId();
    void configureCallsInOrder();
    void configurePageReadsAndWritesTheNetwork();

private:
    // The first call has no buffer and only gives the length; the extra byte leaves room for the
    // terminator. Empty parts are skipped, so a newline at the end of the text adds no entry to
    // the list.
    static QStringList Journal()
    {
        QByteArray text(Configure_Journal(nullptr, 0) + 1, '\0');
        Configure_Journal(text.data(), text.size());
        return QString::fromUtf8(text.constData()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    CDeviceFixture m_fixture;
    QList<MdlMessage> m_posted;
    // Not reset by init(), so ids go on rising from 101 through the whole run and no two tests
    // share one.
    quint32 m_seq = 100;
    // What the poster does after filing a request (answer it, or not).
    std::function<void(const MdlMessage &)> m_onPost;
};

void TestSubRemoteCfg::initTestCase()
{
    m_fixture.Start();
}

void TestSubRemoteCfg::init()
{
    QVERIFY(m_fixture.ResetDevices());
    m_posted.clear();
    // Drops the previous test's script, which may hold a reference to a page that is gone.
    m_onPost = nullptr;
    CConfigureHandle::GetInstance()->SetPoster([this](MdlMessage &record) {
        // The id goes into the caller's record before it is copied and before m_onPost runs, so
        // the sender, m_posted and the script agree on it.
        record.seqId = ++m_seq;
        m_posted << record;
        if (m_onPost)
            m_onPost(record);
    });
}

void TestSubRemoteCfg::cleanup()
{
    // The poster captures this test object, while the controller is a shared instance that other
    // code can still reach.
    CConfigureHandle::GetInstance()->SetPoster(nullptr);
}

void TestSubRemoteCfg::form()
{
    CSubRemoteCfg page;
    QCOMPARE(page.objectName(), QStringLiteral("CSubRemoteCfg"));
    QCOMPARE(page.minimumSize(), QSize(300, 300));
    QCOMPARE(page.DeviceId(), 0L);
    // The refresh's network read is answered at once.
    m_onPost = [&page](const MdlMessage &r) { page.OnGetConfigResult(int(r.seqId), -1); };
    page.SetDevice(17);
    QCOMPARE(page.DeviceId(), 17L);
    page.ShowAt(true);
    QVERIFY(page.isVisible());
    QWidget *hosted = page.findChild<QWidget *>(QStringLiteral("ConfigurePage"));
    QVERIFY(hosted);
    QVERIFY(hosted->isVisible());
}

void TestSubRemoteCfg::answers_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("answeredId");
    QTest::addColumn<bool>("ends");
    // answers() makes 41 the pending id, so 40 and 42 are the neighbours on either side of it.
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
    // Sets the id without posting or waiting, which leaves the comparison of ids as the one thing
    // under test.
    page.SetPendingId(41);
    QSignalSpy exits(&page, &CSubRemoteCfg::sig_exit);
    if (write)
        page.OnSetConfigResult(answeredId, -1);
    else
        page.OnGetConfigResult(answeredId, -1);
    QCOMPARE(exits.count(), ends ? 1 : 0);
    // The answer carries -1 and not 0, so a result stored for the wrong id would show.
    QCOMPARE(page.Result(), ends ? -1 : 0);
}

// The answer arrives on the result loop; the waiting loop sees the stored
// result when the signal reaches it.
void TestSubRemoteCfg::answerFromAnotherThread()
{
    CSubRemoteCfg page;
    page.SetPendingId(7);
    QEventLoop wait;
    // No answer here carries 99; if it is still there at the end, the signal did not arrive.
    int seen = 99;
    // The context object lives in this thread, so a signal sent from the worker is queued to it.
    // An answer that comes before exec() stays in the queue and still ends the loop.
    connect(&page, &CSubRemoteCfg::sig_exit, &wait, [&] {
        seen = page.Result();
        wait.quit();
    });
    QThread *loop = QThread::create([&page] { page.OnGetConfigResult(7, -1); });
    // Keeps a lost signal from hanging the run: the loop ends after a minute and the comparison
    // below fails on 99.
    QTimer::singleShot(60000, &wait, &QEventLoop::quit);
    loop->start();
    wait.exec();
    loop->wait();
    delete loop;
    QCOMPARE(seen, -1);
}

void TestSubRemoteCfg::deviceInfoBlock()
{
    CSubRemoteCfg page;
    unsigned char block[40];
    // The fill pattern marks bytes that nobody wrote, both for the refused read and for the end of
    // the block.
    std::memset(block, 0xAB, sizeof block);
    // No device yet: -1, nothing written, nothing sent.
    QCOMPARE(Configure_Read(0, 0, 0, block, 0), -1);
    QCOMPARE(int(block[0]), 0xAB);
    {
        DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(13);
        QVERIFY(device);
        // Five different counts, so two members swapped in the block cannot go unnoticed.
        device->TotalChannel = 8;
        device->AlarmChannel = 4;
        device->AlarmOutChannel = 2;
        device->DiskNum = 1;
        device->DigitChannel = 3;
        device->DevFlag1 = 0x11;
        device->DevFlag2 = 0x22;
        // Pairs with GetDevice() and comes before the page looks the same device up.
        device->Release();
    }
    m_onPost = [&page](const MdlMessage &r) { page.OnGetConfigResult(int(r.seqId), 0); };
    page.SetDevice(13);
    // SetDevice() posts requests of its own; with those cleared, an empty list shows that this
    // read is answered from the device store without any request.
    m_posted.clear();
    QCOMPARE(Configure_Read(0, 0, 0, block, 0), 0);
    QVERIFY(m_posted.isEmpty());
    // The counts are 32-bit values in bytes 0 to 19, followed by twelve zero bytes.
    const int32_t counts[5] = {8, 4, 2, 1, 3};
    QVERIFY(std::memcmp(block, counts, sizeof counts) == 0);
    for (int i = 20; i < 32; ++i)
        QCOMPARE(int(block[i]), 0);
    // The flags stand in reverse order: DevFlag2 at byte 32, DevFlag1 at byte 33.
    QCOMPARE(int(block[32]), 0x22);
    QCOMPARE(int(block[33]), 0x11);
    QCOMPARE(int(block[34]), 0);
    QCOMPARE(int(block[35]), 0);
    // Exactly 36 bytes.
    QCOMPARE(int(block[36]), 0xAB);
    // A device gone from the store: -1.
    m_onPost = [&page](const MdlMessage &r) { page.OnGetConfigResult(int(r.seqId), -1); };
    page.SetDevice(999);
    QCOMPARE(Configure_Read(0, 0, 0, block, 0), -1);
}

void TestSubRemoteCfg::requests_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("result");
    QTest::newRow("read answered 0") << false << 0;
    QTest::newRow("read answered -1") << false << -1;
    QTest::newRow("write answered 0") << true << 0;
    QTest::newRow("write answered -1") << true << -1;
}

void TestSubRemoteCfg::requests()
{
    QFETCH(bool, write);
    QFETCH(int, result);
    CSubRemoteCfg page;
    m_onPost = [&page](const MdlMessage &r) { page.OnGetConfigResult(int(r.seqId), 0); };
    page.SetDevice(13);
    m_posted.clear();
    // The answer comes later, through the event loop.
    m_onPost = [&page, write, result](const MdlMessage &r) {
        // The id is copied because the timer fires after this call has returned, when the record
        // must not be relied on.
        const int id = int(r.seqId);
        QTimer::singleShot(20, &page, [&page, id, write, result] {
            if (write)
                page.OnSetConfigResult(id, result);
            else
                page.OnGetConfigResult(id, result);
        });
    };
    char buffer[64] = {};
    // The arguments differ from one another so that a mix-up shows: 3 has to arrive at offset 20,
    // and the last one, 5 or 9, at offset 16.
    const int got = write ? Configure_Write(1040, 3, buffer, 5) : Configure_Read(1040, 3, 6, buffer, 9);
    QCOMPARE(got, result);
    QCOMPARE(m_posted.size(), 1);
    const MdlMessage &r = m_posted.first();
    const char *bytes = reinterpret_cast<const char *>(&r);
    // Reads by byte offset, which checks the layout of the record and not just its members; memcpy
    // keeps clear of alignment and aliasing rules.
    auto word = [bytes](int offset) {
        int32_t v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    };
    QCOMPARE(r.code, write ? 263 : 262);
    QCOMPARE(word(40), 13);
    QCOMPARE(word(44), 1040);
    QCOMPARE(word(20), 3);
    QCOMPARE(word(16), write ? 5 : 9);
    // The buffer and the input travel by token.
    QCOMPARE(TokenToPointer(quint32(word(32))), static_cast<void *>(buffer));
    if (!write)
        QVERIFY(word(36) != 0);
    QCOMPARE(page.WaitDepth(), 0);
}

void TestSubRemoteCfg::answerBeforeThePostReturns()
{
    CSubRemoteCfg page;
    // The answer is given inside the post, before the id is returned.
    m_onPost = [&page](const MdlMessage &r) { page.OnGetConfigResult(int(r.seqId), -1); };
    char buffer[8] = {};
    // No second answer follows, so a page that lost the early one would wait here without end.
    QCOMPARE(Configure_Read(7, 0, 0, buffer, 0), -1);
    m_onPost = [&page](const MdlMessage &r) { page.OnSetConfigResult(int(r.seqId), 0); };
    QCOMPARE(Configure_Write(7, 0, buffer, 0), 0);
    QCOMPARE(page.WaitDepth(), 0);
}

void TestSubRemoteCfg::onlyTheMatchingIdEndsTheWait()
{
    CSubRemoteCfg page;
    QStringList events;
    m_onPost = [&](const MdlMessage &r) {
        const int id = int(r.seqId);
        // Another id first: the wait goes on, and queued calls run meanwhile.
        QTimer::singleShot(0, &page, [&page, id, &events] {
            page.OnGetConfigResult(id + 50, 0);
            events << QStringLiteral("other answered");
        });
        QTimer::singleShot(30, &page, [&page, id, &events] {
            events << QStringLiteral("queued call ran, depth %1").arg(page.WaitDepth());
            page.OnGetConfigResult(id, -1);
        });
    };
    char buffer[8] = {};
    QCOMPARE(Configure_Read(9, 0, 0, buffer, 0), -1);
    // The order proves that the wrong id did not end the wait: the second entry comes 30 ms later,
    // still inside the same read.
    QCOMPARE(events, QStringList({QStringLiteral("other answered"), QStringLiteral("queued call ran, depth 1")}));
}

void TestSubRemoteCfg::nestedCallWaitsOnItsOwnId()
{
    CSubRemoteCfg page;
    QList<int> ids;
    int inner = 99;
    m_onPost = [&](const MdlMessage &r) {
        ids << int(r.seqId);
        // The first post belongs to the outer read, the second to the read started from within its
        // wait.
        if (ids.size() == 1) {
            // While the outer read waits, the library reads again.
            QTimer::singleShot(0, &page, [&] {
                char b[8] = {};
                inner = Configure_Read(9, 1, 0, b, 0);
            });
        } else {
            // The outer answer comes first and must not end the inner wait.
            QTimer::singleShot(0, &page, [&page, &ids] { page.OnGetConfigResult(ids.at(0), 0); });
            QTimer::singleShot(30, &page, [&page, &ids] {
                QCOMPARE(page.WaitDepth(), 2);
                // The pending id is that of the innermost wait, not of the first request.
                QCOMPARE(page.PendingId(), ids.at(1));
                page.OnGetConfigResult(ids.at(1), -1);
            });
        }
    };
    char buffer[8] = {};
    // The outer read returns its own 0 although that answer came while the inner wait was running,
    // so the result must be kept until the inner read has returned -1.
    QCOMPARE(Configure_Read(9, 0, 0, buffer, 0), 0);
    QCOMPARE(inner, -1);
    QCOMPARE(ids.size(), 2);
    QVERIFY(ids.at(0) != ids.at(1));
    QCOMPARE(page.WaitDepth(), 0);
}

void TestSubRemoteCfg::configureCallsInOrder()
{
    // The journal belongs to the library, not to a page, so entries of earlier tests would still
    // be in it.
    Configure_ClearJournal();
    {
        // The host owns the page and takes it along at the closing brace; that is what puts UnInit
        // in the journal before it is read.
        QWidget host;
        host.resize(800, 600);
        auto *page = new CSubRemoteCfg(&host);
        page->setGeometry(10, 20, 400, 300);
        m_onPost = [page](const MdlMessage &r) { page->OnGetConfigResult(int(r.seqId), -1); };
        page->SetDevice(13);
        page->ShowAt(true);
        page->ShowAt(true);
    }
    const QString language = CInitLanguage::GetInstance()->GetLanguagePath();
    QCOMPARE(Journal(), QStringList({QStringLiteral("Language ") + language, QStringLiteral("Init"),
                                     QStringLiteral("SetCallbackFunc"), QStringLiteral("Refresh"),
                                     QStringLiteral("MoveWindow 10,20,400,300,1"),
                                     QStringLiteral("MoveWindow 10,20,400,300,1"), QStringLiteral("UnInit")}));
}

void TestSubRemoteCfg::configurePageReadsAndWritesTheNetwork()
{
    CSubRemoteCfg page;
    VG_NET_CONFIGURE written{};
    m_onPost = [&page, &written](const MdlMessage &r) {
        // param[4] holds the token of the caller's buffer and param[7] the command, here 41 for
        // the network block.
        void *buffer = TokenToPointer(quint32(r.param[4]));
        if (r.code == 262 && r.param[7] == 41) {
            VG_NET_CONFIGURE network{};
            std::strcpy(network.szIp, "127.0.0.31");
            network.nPort = 5031;
            std::memcpy(buffer, &network, sizeof network);
        } else if (r.code == 263) {
            std::memcpy(&written, buffer, sizeof written);
        }
        // Comes last: the answer ends the wait, and the caller may use the buffer from then on.
        page.OnGetConfigResult(int(r.seqId), 0);
    };
    page.SetDevice(13);
    QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("address"))->text(), QStringLiteral("127.0.0.31"));
    QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("port"))->text(), QStringLiteral("5031"));
    page.findChild<QLineEdit *>(QStringLiteral("port"))->setText(QStringLiteral("5032"));
    // click() runs the handler directly and the write is answered inside its post, so both the
    // request and the written block are ready on return.
    page.findChild<QPushButton *>(QStringLiteral("apply"))->click();
    QCOMPARE(m_posted.last().code, 263);
    QCOMPARE(m_posted.last().param[7], 41);
    // Only the port was edited; the address has to come back unchanged because the whole block is
    // written.
    QCOMPARE(QByteArray(written.szIp), QByteArray("127.0.0.31"));
    QCOMPARE(written.nPort, 5032);
}

QTEST_MAIN(TestSubRemoteCfg)
#include "tst_subremotecfg.moc"
