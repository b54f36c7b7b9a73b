/*
 * Drives the configuration controller with a poster that only collects records in m_posted, so a
 * posted record goes no further until a test sends it on. The tests of the posted fields stop
 * there. The others call Start for a hub with device 7 logged in, then either let RunPosted take
 * the oldest record through it or build an answer by hand. Effects are read from signals, the data
 * manager and a relay probe. The controllers are shared instances, so init and cleanup set them up
 * and release them around each data row.
 */
#include "hubtestkit.h"
#include "logindevicemdl.h"

#include "core/handletable.h"
#include "data/datamanager.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "mainwindow/mainwidget.h"
#include "kovorecords.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>
#include <memory>

// The configuration controller: what each operation posts, and how answers of the real hub and configuration
// module (on the scriptable fake adapters) turn into signals, the decoder division and channel images.
class TestConfigureHandle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void postsTheRecordFields_data();
    void postsTheRecordFields();
    void networkBlocksTravelAsText();
    void channelNamesThroughTheHub_data();
    void channelNamesThroughTheHub();
    void displayModeSetsDivision();
    void divisionFollowsWordOne_data();
    void divisionFollowsWordOne();
    void decoderChannelsFillTheCallersBlock();
    void alarmOutputImage_data();
    void alarmOutputImage();

private:
    void Start();
    // Runs one posted request through the hub and hands its answer to the controller; the answer's result, or
    // -100 when none came.
    int RunPosted();

    // Declared before the hub so that the kit is destroyed after it, the same order cleanup
    // follows.
    std::unique_ptr<HubTestKit> m_kit;
    std::unique_ptr<ManualHub> m_hub;
    // The hub's callback holds this object's address, so cleanup destroys the hub while this still
    // exists.
    UiRecords m_ui;
    // Records in the order they were posted. RunPosted removes the one it sends; the field tests
    // only read them.
    QList<MdlMessage> m_posted;
};

void TestConfigureHandle::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_posted.clear();
    CConfigureHandle::GetInstance()->SetPoster([this](const MdlMessage &r) { m_posted.append(r); });
    // The decoder's login goes through the device controller.
    CDeviceHandle::GetInstance()->SetPoster([this](const MdlMessage &r) { m_posted.append(r); });
}

void TestConfigureHandle::cleanup()
{
    // The posters installed by init capture this object, so the controllers holding them are
    // released here and init installs new ones for the next row.
    CConfigureHandle::ReleaseInstance();
    CDeviceHandle::ReleaseInstance();
    m_hub.reset();
    m_kit.reset();
    // Drops answers nobody took; this object lives on, and a later RunPosted could match one of
    // them by its code.
    m_ui.Take();
}

// Logs in device 7 only: device 8 is loaded into the kit but never announced to the hub.
void TestConfigureHandle::Start()
{
    m_kit.reset(new HubTestKit({0}));
    QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
    m_kit->LoadDevices({{7, 0, "127.0.0.5"}, {8, 0, "127.0.0.6"}});
    m_hub.reset(new ManualHub);
    m_hub->SetUiCallback(&UiRecords::Callback, &m_ui);
    // The announcement is pumped through before the login queue is stepped, and a second Pump
    // follows before the login state is checked; 2 means logged in.
    MdlMessage added = Notify(203, 7);
    m_hub->PostRequest(&added);
    m_hub->Pump();
    static_cast<CLoginDeviceMdl *>(m_hub->Module(MDL_MODULE_LOGIN))->LoginQueueStep();
    m_hub->Pump();
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(7), 2);
    // Throws away what the login left in the answers and the adapter's journal, so that a test
    // meets only the results of its own request.
    m_ui.Take();
    m_kit->Adapter(0).TakeJournal();
}

int TestConfigureHandle::RunPosted()
{
    // -100 differs from the results the tests expect (-1, 0 and 1), so a missing answer cannot
    // pass for a real one.
    if (m_posted.isEmpty())
        return -100;
    MdlMessage request = m_posted.takeFirst();
    // The answer is matched below by kind and code, not by this number: a request 264 takes the
    // first response with code 264.
    request.seqId = 41;
    m_hub->PostRequest(&request);
    m_hub->Pump();
    for (const MdlMessage &m : m_ui.Take()) {
        if (m.kind == MDL_KIND_RESPONSE && m.code == request.code) {
            // The controller handles the answer before the result is returned, so callers can
            // check signals and stored values straight away. Its own return value is not looked
            // at.
            CConfigureHandle::GetInstance()->OnResponse(request, m);
            return m.result;
        }
    }
    return -100;
}

typedef std::function<void(CConfigureHandle *)> Operation;
typedef QMap<int, int> Words;
// Lets a std::function be a column of test data. Words needs no such line, as Qt registers a QMap
// of known types by itself.
Q_DECLARE_METATYPE(Operation)

namespace {
// At file scope because the data function only stores the operations: the addresses must still
// hold when the test runs them and compares. It also lets the lambdas use the buffers without a
// capture.
char g_block[64];
char g_in[16];
} // namespace

void TestConfigureHandle::postsTheRecordFields_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<int>("code");
    // word index -> value; -2 stands for the token of g_block, -3 for that of g_in.
    QTest::addColumn<Words>("words");
    QTest::newRow("264") << Operation([](CConfigureHandle *h) { h->RequestDeviceInfo(7); }) << 264
                         << Words{{6, 7}};
    QTest::newRow("269") << Operation([](CConfigureHandle *h) { h->RequestDisplayMode(9); }) << 269
                         << Words{{6, 9}};
    // -1 is an ordinary expected value here, unlike the markers -2 and -3: word 6 is 3, word 7 is
    // -1 and word 4 holds the token of g_block.
    QTest::newRow("266") << Operation([](CConfigureHandle *h) { h->GetDecoderChannels(3, -1, g_block); }) << 266
                         << Words{{6, 3}, {7, -1}, {4, -2}};
    QTest::newRow("267") << Operation([](CConfigureHandle *h) { h->SetDecoderChannel(3, 5, g_block); }) << 267
                         << Words{{6, 3}, {7, 5}, {4, -2}};
    // The first two arguments go to words 8 and 9 and the last two to words 6 and 7, so 11, 2, 3,
    // 4 must not arrive in plain sequence.
    QTest::newRow("268") << Operation([](CConfigureHandle *h) { h->BindDecoderChannel(11, 2, 3, 4); }) << 268
                         << Words{{8, 11}, {9, 2}, {6, 3}, {7, 4}};
    QTest::newRow("270") << Operation([](CConfigureHandle *h) { h->SetDisplayMode(3, 1, 6); }) << 270
                         << Words{{6, 3}, {0, 1}, {1, 6}};
    QTest::newRow("262") << Operation([](CConfigureHandle *h) { h->GetDevConfig(5, 2, 1040, g_in, g_block, 9); })
                         << 262 << Words{{6, 5}, {1, 2}, {7, 1040}, {5, -3}, {4, -2}, {0, 9}};
    // A null pointer travels as token 0 in word 5. Word 0 is not listed because the last argument
    // is 0, and unlisted words must be zero anyway.
    QTest::newRow("262 without in-parameter")
        << Operation([](CConfigureHandle *h) { h->GetDevConfig(5, 2, 1040, nullptr, g_block, 0); }) << 262
        << Words{{6, 5}, {1, 2}, {7, 1040}, {5, 0}, {4, -2}};
    QTest::newRow("263") << Operation([](CConfigureHandle *h) { h->SetDevConfig(5, 1, 1041, g_block, 2); }) << 263
                         << Words{{6, 5}, {1, 1}, {7, 1041}, {4, -2}, {0, 2}};
    QTest::newRow("272") << Operation([](CConfigureHandle *h) { h->SetAlarmOutput(5, 3, 1, 1); }) << 272
                         << Words{{6, 5}, {1, 3}, {7, 1}, {0, 1}};
    QTest::newRow("login decoder") << Operation([](CConfigureHandle *h) { h->LoginDecoder(12); }) << 202
                                   << Words{{6, 12}};
}

void TestConfigureHandle::postsTheRecordFields()
{
    QFETCH(Operation, operation);
    QFETCH(int, code);
    QFETCH(Words, words);
    operation(CConfigureHandle::GetInstance());
    QCOMPARE(m_posted.size(), 1);
    const MdlMessage &r = m_posted.first();
    QCOMPARE(r.code, code);
    QCOMPARE(r.kind, int(MDL_KIND_REQUEST));
    for (auto it = words.begin(); it != words.end(); ++it) {
        // Token numbers depend on what was registered earlier, so the pointer behind the token is
        // compared, not the number.
        if (it.value() == -2)
            QCOMPARE(TokenToPointer(quint32(r.param[it.key()])), static_cast<void *>(g_block));
        else if (it.value() == -3)
            QCOMPARE(TokenToPointer(quint32(r.param[it.key()])), static_cast<void *>(g_in));
        else
            QCOMPARE(r.param[it.key()], it.value());
    }
    // Catches an operation that fills a word it should leave alone: for 264 only word 6 may differ
    // from zero.
    for (int i = 0; i < 10; ++i) {
        if (!words.contains(i))
            QVERIFY2(r.param[i] == 0, qPrintable(QStringLiteral("word %1 set").arg(i)));
    }
}

void TestConfigureHandle::networkBlocksTravelAsText()
{
    VG_NET_CONFIGURE config;
    // Each block gets its own fill byte (0x5A, 0x33, 0x44), so a swapped or shortened copy shows
    // in the comparisons of the full size.
    std::memset(&config, 0x5A, sizeof config);
    char login[CConfigureHandle::LOGIN_INFO_SIZE];
    std::memset(login, 0x33, sizeof login);
    CConfigureHandle::GetInstance()->ChangeDeviceNetwork(config, login);
    VG_CONFIG_NET_COMMON common;
    std::memset(&common, 0x44, sizeof common);
    CConfigureHandle::GetInstance()->SetNetworkOverLan(common, login);
    QCOMPARE(m_posted.size(), 2);
    QCOMPARE(m_posted[0].code, 273);
    QCOMPARE(std::memcmp(m_posted[0].text1, &config, sizeof config), 0);
    QCOMPARE(std::memcmp(m_posted[0].text2, login, sizeof login), 0);
    QCOMPARE(m_posted[1].code, 274);
    QCOMPARE(std::memcmp(m_posted[1].text1, &common, sizeof common), 0);
    QCOMPARE(std::memcmp(m_posted[1].text2, login, sizeof login), 0);
    // The same buffer keeps one token however many requests name it.
    CConfigureHandle::GetInstance()->GetDecoderChannels(3, -1, g_block);
    CConfigureHandle::GetInstance()->SetDecoderChannel(3, 0, g_block);
    // Indexes 2 and 3, since the two network records are still in the list.
    QCOMPARE(m_posted[2].param[4], m_posted[3].param[4]);
}

void TestConfigureHandle::channelNamesThroughTheHub_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("result");
    QTest::newRow("logged in: names refreshed") << 7 << 0;
    // Start does not load device 99, so the hub's answer is -1 and no signal may follow.
    QTest::newRow("unknown device: nothing") << 99 << -1;
}

void TestConfigureHandle::channelNamesThroughTheHub()
{
    QFETCH(int, device);
    QFETCH(int, result);
    Start();
    // A spy counts only what is emitted after it is made, so it comes before the request.
    QSignalSpy refreshed(CConfigureHandle::GetInstance(), &CConfigureHandle::sig_RefreshChannelName);
    CConfigureHandle::GetInstance()->RequestDeviceInfo(device);
    QCOMPARE(RunPosted(), result);
    QCOMPARE(refreshed.size(), result == 0 ? 1 : 0);
    if (result == 0)
        QCOMPARE(refreshed.first().first().value<long>(), long(device));
}

void TestConfigureHandle::displayModeSetsDivision()
{
    Start();
    // Starting from 1 makes the 4 below proof that the answer was applied.
    CDataManager::GetInstance()->SetDecoderDivision(7, 1);
    QSignalSpy logined(CConfigureHandle::GetInstance(), &CConfigureHandle::sig_deviceLogined);
    QSignalSpy div(CConfigureHandle::GetInstance(), &CConfigureHandle::refreshDecodeScreenDiv);
    CConfigureHandle::GetInstance()->RequestDisplayMode(7);
    // Counted before the answer has run: the request itself emits this signal, while the
    // division's signal waits for the answer.
    QCOMPARE(logined.size(), 1);
    QCOMPARE(RunPosted(), 1);
    // The fake decoder reports a split display (word 1 non-zero).
    QCOMPARE(CDataManager::GetInstance()->GetDecoderDivision(7), 4);
    QCOMPARE(div.size(), 1);
    QCOMPARE(div.first().first().value<ulong>(), 7ul);
}

void TestConfigureHandle::divisionFollowsWordOne_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("word1");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("division");
    // Word 1 of the answer alone decides: zero gives division 1, anything else gives 4, negative
    // values included.
    QTest::newRow("268, word 1 zero") << 268 << 0 << 0 << 1;
    QTest::newRow("268, word 1 set") << 268 << 1 << 0 << 4;
    QTest::newRow("269, word 1 zero") << 269 << 0 << 1 << 1;
    QTest::newRow("269, word 1 negative") << 269 << -3 << 1 << 4;
    // A failed answer is applied like a good one: result -1 with word 1 zero still sets division
    // 1.
    QTest::newRow("268 failed, word 1 zero") << 268 << 0 << -1 << 1;
}

void TestConfigureHandle::divisionFollowsWordOne()
{
    QFETCH(int, code);
    QFETCH(int, word1);
    QFETCH(int, result);
    QFETCH(int, division);
    Start(); // the division reads back only for a logged-in decoder
    // Starts from the opposite value, 4 where 1 is expected and 1 where 4 is, so a division left
    // unchanged fails the row.
    CDataManager::GetInstance()->SetDecoderDivision(7, division == 1 ? 4 : 1);
    QSignalSpy div(CConfigureHandle::GetInstance(), &CConfigureHandle::refreshDecodeScreenDiv);
    // The answer is made by hand, without the hub, because the rows need exact values in word 1
    // and in the result.
    MdlMessage request = Request(code, 7);
    MdlMessage response = request;
    response.kind = MDL_KIND_RESPONSE;
    response.result = result;
    response.param[1] = word1;
    QCOMPARE(CConfigureHandle::GetInstance()->OnResponse(request, response), 0);
    QCOMPARE(CDataManager::GetInstance()->GetDecoderDivision(7), division);
    // One refresh is expected in every row, the failed one included.
    QCOMPARE(div.size(), 1);
}

void TestConfigureHandle::decoderChannelsFillTheCallersBlock()
{
    Start();
    // The request carries only a token for this memory, so the block has to stay allocated until
    // the answer has been handled.
    std::unique_ptr<unsigned char[]> block(new unsigned char[CConfigureHandle::IP_CHANNEL_BLOCK_SIZE]());
    QSignalSpy got(CConfigureHandle::GetInstance(), &CConfigureHandle::updateDigiChTourCfg);
    CConfigureHandle::GetInstance()->GetDecoderChannels(7, -1, block.get());
    QCOMPARE(RunPosted(), 1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().first().toBool(), true);
    // A channel outside the block is refused: false, and the block is not touched.
    std::unique_ptr<unsigned char[]> other(new unsigned char[CConfigureHandle::IP_CHANNEL_BLOCK_SIZE]());
    CConfigureHandle::GetInstance()->GetDecoderChannels(7, 40, other.get());
    QCOMPARE(RunPosted(), -1);
    // The signal comes for a refusal too; only its argument tells success from failure.
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.last().first().toBool(), false);
    QSignalSpy set(CConfigureHandle::GetInstance(), &CConfigureHandle::digiChTourSeted);
    CConfigureHandle::GetInstance()->SetDecoderChannel(7, 0, block.get());
    QCOMPARE(RunPosted(), 1);
    QCOMPARE(set.size(), 1);
    QCOMPARE(set.first().first().toBool(), true);
    // Taken out of the table before the memory is freed. A later block at the same address would
    // otherwise be given the old token.
    CHandleTable::Instance().UnregisterPointer(block.get());
    CHandleTable::Instance().UnregisterPointer(other.get());
}

void TestConfigureHandle::alarmOutputImage_data()
{
    QTest::addColumn<int>("on");
    QTest::addColumn<bool>("deleteFirst");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("state");
    // The state shown is the reverse of the switch: on = 1 expects state 0, on = 0 expects state
    // 1.
    QTest::newRow("switched on") << 1 << false << 1 << 1 << 0;
    QTest::newRow("switched off") << 0 << false << 1 << 1 << 1;
    QTest::newRow("camera switched on") << 1 << false << 2 << 1 << 0;
    // With no image expected, the state column is not compared in this row.
    QTest::newRow("device deleted meanwhile: no icon") << 1 << true << 1 << 0 << 0;
}

namespace {
// What the main window's relays were asked, by the configuration controller's answer handling.
QList<QVariantList> g_images;
// A plain function without a context argument, hence the list at file scope. Other relays are
// ignored, so they cannot disturb the count.
void ImageProbe(const char *relay, const QVariantList &args)
{
    if (qstrcmp(relay, "SetChannelImage") == 0)
        g_images.append(args);
}
} // namespace

// The answer reaches the device tree through the main window's channel-image relay, the way the tree's own
// double click (tests/live) sees it: tree item token, output, state, camera flag, alarm-output flag.
void TestConfigureHandle::alarmOutputImage()
{
    QFETCH(int, on);
    QFETCH(bool, deleteFirst);
    QFETCH(int, type);
    QFETCH(int, images);
    QFETCH(int, state);
    Start();
    int item = 0;
    // The int serves only as an address to stand for a tree item. Registering it first gives the
    // number the relay must report, as one pointer keeps one token.
    const quint32 token = PointerToToken(&item);
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(7);
    QVERIFY(device);
    device->SetTreeItem(&item);
    device->DevType = type;
    // Pairs with GetDevice above; the device is not used past this point and is fetched anew at
    // the end.
    device->Release();
    g_images.clear();
    CMainWidget::SetRelayProbe(&ImageProbe);
    CConfigureHandle::GetInstance()->SetAlarmOutput(7, 2, 1, (unsigned char)on);
    // Copied now because RunPosted removes the record from the list.
    MdlMessage request = m_posted.first();
    QCOMPARE(RunPosted(), 0);
    // The answer above arrived while the device existed and may have set an image, so the list is
    // emptied and only the repeated answer counts.
    if (deleteFirst) {
        // Answer the same record again once the device is gone.
        g_images.clear();
        MdlMessage response = request;
        response.kind = MDL_KIND_RESPONSE;
        CDataManager::GetInstance()->DeleteDevice(7);
        CConfigureHandle::GetInstance()->OnResponse(request, response);
    }
    // Removed before the comparisons below, since a failed one leaves the function at once.
    CMainWidget::SetRelayProbe(nullptr);
    QCOMPARE(g_images.size(), images);
    // For "switched on" this is the token, output 2, state 0, false, true; only type 2 turns the
    // fourth value to true.
    if (images)
        QCOMPARE(g_images.first(), (QVariantList{token, 2, state, type == 2, true}));
    // Null in the row that deleted the device. Otherwise the device still points at the local item
    // and must let go of it before the function ends.
    device = CDataManager::GetInstance()->GetDevice(7);
    if (device) {
        device->SetTreeItem(nullptr);
        device->Release();
    }
    // Released last, so that another object at this stack address does not inherit the token.
    ReleaseToken(token);
}

QTEST_GUILESS_MAIN(TestConfigureHandle)
#include "tst_configurehandle.moc"
