// Maple and Cedar against a scripted SDK: the calls each interface operation makes by ordinal, and what comes back.
#include "fakedhnetsdk.h"
#include "staticframesplit.h"
#include "sdkdahuaconnect.h"
#include "vendorpacket.h"

#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

Q_DECLARE_METATYPE(SDKDahuaConnect::Variant)

SDKDahuaConnect::Variant ThisPluginVariant()
{
    // External linkage, unlike the helpers below, so other translation units can link to it; the
    // tests here choose their variant through Make().
    return SDKDahuaConnect::Maple;
}

namespace {

// Each call gives a separate adapter over the same fake function table. The password set here is
// the one that comes back in search rows; it is not the login password, which login() passes
// separately.
std::unique_ptr<SDKDahuaConnect> Make(SDKDahuaConnect::Variant variant = SDKDahuaConnect::Maple,
                                      const std::string &password = "pelto")
{
    return std::unique_ptr<SDKDahuaConnect>(
        new SDKDahuaConnect(variant, fakedh::Api(), &StaticFramesplit, password));
}

// Target of the void *user argument in the three callbacks below. Only handles, numbers and
// lengths are kept, not the bytes, so nothing here points into a buffer after the callback
// returns. The object has to be alive whenever a callback can fire.
struct Received {
    std::vector<std::pair<int, int>> data;   // (type, length)
    std::vector<std::vector<int>> alarms;    // login, type, length
    std::vector<std::vector<int>> disconnects;
};

// The stream handle is not recorded, so streams sharing one Received cannot be told apart in data.
void OnData(int, int type, unsigned char *, int length, void *user)
{
    static_cast<Received *>(user)->data.push_back({type, length});
}

void OnAlarm(int login, int type, unsigned char *, int length, void *user)
{
    static_cast<Received *>(user)->alarms.push_back({login, type, length});
}

void OnDisconnect(int login, int v1, int v2, void *user)
{
    static_cast<Received *>(user)->disconnects.push_back({login, v1, v2});
}

// Port and MAC are the same in each record, so search rows can be checked for them in one loop;
// the address, type text and name are what vary.
DhSearchRecord Found(const char *address, const char *type = "DVR", const char *name = "")
{
    DhSearchRecord r;
    std::memset(&r, 0, sizeof r);
    // Copying at most size - 1 bytes into a zeroed record leaves the last byte zero, so an
    // overlong text is cut but still terminated.
    std::strncpy(r.address, address, sizeof r.address - 1);
    std::strncpy(r.typeText, type, sizeof r.typeText - 1);
    std::strncpy(r.deviceName, name, sizeof r.deviceName - 1);
    std::strncpy(r.mac, "00:1a:2b:30:00:01", sizeof r.mac - 1);
    r.port = 37777;
    return r;
}

// The device's network settings as the fake returns them. netConfigWrite() builds the same record
// again as its "before" image, so the result must stay the same on every call. Only interface 0
// has addresses; the rest is zero, the interface modes included.
QByteArray NetRecord()
{
    DhNetRecord r;
    std::memset(&r, 0, sizeof r);
    r.size = sizeof r;
    r.tcpPort = 37777;
    r.secondPort = 37778;
    std::strcpy(r.interfaces[0].address, "127.0.0.31");
    std::strcpy(r.interfaces[0].mask, "255.0.0.0");
    std::strcpy(r.interfaces[0].gateway, "127.0.0.1");
    std::strcpy(r.interfaces[0].mac, "00:1a:2b:30:00:01");
    return QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
}

} // namespace

class TestMapleAdapter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so scripted
    // answers and recorded calls do not carry over.
    void init() { fakedh::Reset(); }
    void initSdk();
    void login_data();
    void login();
    void loginFailureStillFillsCounts();
    void logout();
    void realPlayCodes_data();
    void realPlayCodes();
    void realPlayFailures();
    void liveFramesAndStop();
    void logoutEndsItsLiveStreams();
    void keyFrame();
    void channelNames();
    void talkFormats_data();
    void talkFormats();
    void netConfigRead_data();
    void netConfigRead();
    void netConfigReadBadAnswer();
    void netConfigWrite_data();
    void netConfigWrite();
    void ptz_data();
    void ptz();
    void ioControl_data();
    void ioControl();
    void alarms_data();
    void alarms();
    void disconnectPassesZeroAddress();
    void search();
    void searchNothingFound();
    void talk();
};

void TestMapleAdapter::initSdk()
{
    auto adapter = Make();
    // The 99 given here appears in none of the recorded calls.
    QVERIFY(adapter->Kovo_InitSDK(99));
    QCOMPARE(fakedh::Calls(), QStringList({"1", "7", "133 5000 1000 1 0 3000 0 1000 0 0 0 0 0"}));
    adapter->Kovo_UnInitSDK();
    QCOMPARE(fakedh::Calls().last(), QString("2"));
    // The same two numbers come back as nFactory in the search rows.
    QCOMPARE(adapter->Factory(), 3);
    QCOMPARE(Make(SDKDahuaConnect::Cedar)->Factory(), 11);
}

// "fourth" is what login() expects in nDisks: 9 is the channel count, 5 the ipChannels value of
// the device configuration. It does not follow from the type being known: 20 and 28 have device
// types of their own but still take 5, while 31 takes 9. Unlisted codes such as 25 or 255 fall
// back to type 1.
void TestMapleAdapter::login_data()
{
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<int>("devType");
    QTest::addColumn<int>("fourth");
    // Channels 9; the device block's byte 182 is 5.
    for (int code : {3, 21, 22, 23, 24, 26})
        QTest::addRow("type %d", code) << code << 6 << 9;
    QTest::newRow("type 20") << 20 << 2 << 5;
    QTest::newRow("type 28") << 28 << 5 << 5;
    QTest::newRow("type 31: channel count in the fourth field") << 31 << 4 << 9;
    for (int code : {0, 1, 25, 27, 29, 255})
        QTest::addRow("type %d", code) << code << 1 << 5;
}

void TestMapleAdapter::login()
{
    QFETCH(int, typeCode);
    QFETCH(int, devType);
    QFETCH(int, fourth);
    auto &script = fakedh::Get().script;
    script.login = 77;
    script.device.deviceType = uint8_t(typeCode);
    // The counts 9, 4, 2, 5 and 42 all differ, so a value copied into the wrong field shows up as
    // a mismatch.
    script.device.channels = 9;
    script.device.alarmInputs = 4;
    script.device.alarmOutputs = 2;
    script.deviceConfig.ipChannels = 5;
    script.deviceConfig.deviceValue = 42;
    auto adapter = Make();
    DevInfo info;
    // Filling with 0xff instead of zero makes a field the adapter forgets to write differ from
    // every expected value.
    std::memset(&info, 0xff, sizeof info);
    QCOMPARE(adapter->Kovo_LoginDevice("127.0.0.31", 37777, "admin", "pw", &info, 3), 77);
    QCOMPARE(info.nChannels, 9);
    QCOMPARE(info.nAlarmIn, 4);
    QCOMPARE(info.nAlarmOut, 2);
    QCOMPARE(info.nDevType, devType);
    QCOMPARE(info.nDisks, fourth);
    QCOMPARE(info.nDevValue, 42);
    // Order matters: 85 and 72 take the handle 77 that call 5 has just returned. The last argument
    // of Kovo_LoginDevice, 3, is not in the list.
    QCOMPARE(fakedh::Calls(), QStringList({"5 127.0.0.31 37777 admin pw", "85 77", "72 77 1 -1 212 500"}));
}

// Reset leaves the scripted login handle at 0, which is a refused login. The channel count and
// type still come from the device block, and type code 0 gives device type 1. nDisks keeps the
// caller's 123, and the follow-up calls 85 and 72 are not made, since there is no handle to make
// them with.
void TestMapleAdapter::loginFailureStillFillsCounts()
{
    fakedh::Get().script.device.channels = 3;
    auto adapter = Make();
    DevInfo info;
    std::memset(&info, 0, sizeof info);
    info.nDisks = 123;
    QCOMPARE(adapter->Kovo_LoginDevice("127.0.0.31", 37777, "admin", "bad", &info, 0), 0);
    QCOMPARE(info.nChannels, 3);
    QCOMPARE(info.nDevType, 1);
    QCOMPARE(info.nDisks, 123);
    QCOMPARE(fakedh::Calls().size(), 1);
}

void TestMapleAdapter::logout()
{
    auto adapter = Make();
    QCOMPARE(adapter->Kovo_Logout(77), 1);
    // Comparing the whole list pins the order as well: 9 goes out before 6, both with the login
    // handle.
    QCOMPARE(fakedh::Calls(), QStringList({"9 77", "6 77"}));
}

// The texts read: ordinal, login, channel, window, stream code. Types 1 to 4 go out one higher (1
// becomes 2, 4 becomes 5), while 0, 5 and 6 keep their number. Types 4 and 5 therefore both send
// code 5 and differ only in the channel, as 5 and 6 lower it by one: channel 3 is sent as 2.
void TestMapleAdapter::realPlayCodes_data()
{
    QTest::addColumn<int>("streamType");
    QTest::addColumn<QString>("call");
    QTest::newRow("0") << 0 << "88 5 3 8 0";
    QTest::newRow("1") << 1 << "88 5 3 8 2";
    QTest::newRow("2") << 2 << "88 5 3 8 3";
    QTest::newRow("3") << 3 << "88 5 3 8 4";
    QTest::newRow("4") << 4 << "88 5 3 8 5";
    QTest::newRow("6: channel - 1") << 6 << "88 5 2 8 6";
    QTest::newRow("5: channel - 1") << 5 << "88 5 2 8 5";
}

void TestMapleAdapter::realPlayCodes()
{
    QFETCH(int, streamType);
    QFETCH(QString, call);
    fakedh::Get().script.realPlay = 40;
    auto adapter = Make();
    int error = 0;
    QCOMPARE(adapter->Kovo_StartRealPlay(5, 3, streamType, 8, &OnData, nullptr, &error), 40);
    // "cb" stands for a callback that is set, "null" for one that is cleared. The callback is
    // attached with the handle 40 that call 88 returned, so it can only come second.
    QCOMPARE(fakedh::Calls(), QStringList({call, "20 40 cb"}));
    QCOMPARE(adapter->StreamCount(), 1);
}

void TestMapleAdapter::realPlayFailures()
{
    auto adapter = Make();
    int error = 0;
    fakedh::Get().script.realPlay = 0;
    // A handle of 0 or below means no stream. The SDK's value is returned unchanged, 0 or -3, and
    // error keeps its 0 through both calls, so the caller has to look at the returned handle and
    // not just at error.
    QCOMPARE(adapter->Kovo_StartRealPlay(5, 0, 0, 0, &OnData, nullptr, &error), 0);
    fakedh::Get().script.realPlay = -3;
    QCOMPARE(adapter->Kovo_StartRealPlay(5, 0, 0, 0, &OnData, nullptr, &error), -3);
    QCOMPARE(error, 0);
    // The data callback cannot be set: -10009, and the SDK stream is stopped again.
    fakedh::Reset();
    fakedh::Get().script.realPlay = 41;
    fakedh::Get().script.dataCallbackFails = true;
    // The SDK did open stream 41, yet the caller gets 0: by then the handle has been stopped with
    // call 12 and must not be used. No entry remains for it either.
    QCOMPARE(adapter->Kovo_StartRealPlay(5, 0, 0, 0, &OnData, nullptr, &error), 0);
    QCOMPARE(error, -10009);
    QCOMPARE(fakedh::Calls(), QStringList({"88 5 0 0 0", "20 41 cb", "12 41"}));
    QCOMPARE(adapter->StreamCount(), 0);
}

void TestMapleAdapter::liveFramesAndStop()
{
    fakedh::Get().script.realPlay = 40;
    auto adapter = Make();
    Received received;
    int error = 0;
    QCOMPARE(adapter->Kovo_StartRealPlay(5, 0, 0, 0, &OnData, &received, &error), 40);
    // The function and its user pointer are copied out of the fake, so they stay usable after the
    // stream is stopped and the fake is reset. That is how the test can deliver a packet that
    // arrives late.
    const auto callback = fakedh::Get().dataCallbacks[40];
    QVERIFY(callback.first);
    vendorstream::PacketInfo info;
    info.width = 352;
    info.height = 288;
    std::vector<uint8_t> packet;
    std::vector<uint8_t> payload(100, 1);
    vendorstream::AppendPacket(info, payload.data(), 100, &packet);
    callback.first(40, 0, packet.data(), uint32_t(packet.size()), callback.second);
    callback.first(41, 0, packet.data(), uint32_t(packet.size()), callback.second);   // unknown stream: dropped
    // One packet results in two deliveries: a 16-byte block of type 1, then the frame as type 3
    // with its 100 payload bytes. The second call above, for handle 41, adds nothing.
    QCOMPARE(received.data, (std::vector<std::pair<int, int>>{{1, 16}, {3, 100}}));
    fakedh::Reset();
    QVERIFY(adapter->Kovo_StopRealPlay(40, 0, 0));
    // The callback is cleared before the stream is stopped. In the other order the SDK could still
    // call into a stream that is being closed.
    QCOMPARE(fakedh::Calls(), QStringList({"20 40 null", "12 40"}));
    QCOMPARE(adapter->StreamCount(), 0);
    // The same packet after the stop: the count stays at the two deliveries from before.
    callback.first(40, 0, packet.data(), uint32_t(packet.size()), callback.second);
    QCOMPARE(received.data.size(), size_t(2));
    // A stop the SDK refuses keeps the entry.
    fakedh::Get().script.realPlay = 42;
    QCOMPARE(adapter->Kovo_StartRealPlay(5, 0, 0, 0, &OnData, &received, &error), 42);
    fakedh::Get().script.stopFails = true;
    QVERIFY(!adapter->Kovo_StopRealPlay(42, 0, 0));
    // The entry for 40 went with its successful stop, so the one counted here is 42, still held
    // because the stop returned false.
    QCOMPARE(adapter->StreamCount(), 1);
}

// A lost device is logged out before its panes close their streams: the SDK has ended them with the login, refuses
// the stops that follow, and the streams' entries (parser and frame buffers) must not stay behind with each outage.
void TestMapleAdapter::logoutEndsItsLiveStreams()
{
    auto adapter = Make();
    Received received;
    int error = 0;
    // The fake returns whatever realPlay holds, so it is set anew for each stream. 40 and 41
    // belong to login 5 and 42 to login 6, which lets the logout of 5 show that it removes by
    // login and not everything.
    for (int stream : {40, 41, 42}) {
        fakedh::Get().script.realPlay = stream;
        QCOMPARE(adapter->Kovo_StartRealPlay(stream == 42 ? 6 : 5, 0, 0, 0, &OnData, &received, &error), stream);
    }
    const auto callback = fakedh::Get().dataCallbacks[40];
    QCOMPARE(adapter->StreamCount(), 3);
    QCOMPARE(adapter->Kovo_Logout(5), 1);
    QCOMPARE(adapter->StreamCount(), 1);   // the other login's stream runs on
    fakedh::Get().script.stopFails = true;
    // The late stops fail and change nothing: the count stays at 1, which is stream 42 of the
    // other login.
    QVERIFY(!adapter->Kovo_StopRealPlay(40, 0, 0));
    QVERIFY(!adapter->Kovo_StopRealPlay(41, 0, 0));
    QCOMPARE(adapter->StreamCount(), 1);
    // Data of an ended stream that was on its way reaches nobody.
    vendorstream::PacketInfo info;
    std::vector<uint8_t> packet;
    std::vector<uint8_t> payload(100, 1);
    vendorstream::AppendPacket(info, payload.data(), 100, &packet);
    // The user pointer captured at start is used after its stream's entry is gone, so the adapter
    // has to find the stream by handle each time and accept finding none.
    callback.first(40, 0, packet.data(), uint32_t(packet.size()), callback.second);
    QVERIFY(received.data.empty());
    fakedh::Get().script.stopFails = false;
    QVERIFY(adapter->Kovo_StopRealPlay(42, 0, 0));
    QCOMPARE(adapter->StreamCount(), 0);
}

void TestMapleAdapter::keyFrame()
{
    auto adapter = Make();
    // Four stream numbers become two: 0 and 1 send 0, 2 and 3 send 1. The channel goes out as
    // given, without the lowering that real play does for types 5 and 6.
    for (int stream : {0, 1, 2, 3})
        QVERIFY(adapter->Kovo_MakeKeyFrame(5, 2, stream));
    QCOMPARE(fakedh::Calls(), QStringList({"63 5 2 0", "63 5 2 0", "63 5 2 1", "63 5 2 1"}));
}

void TestMapleAdapter::channelNames()
{
    // 中文 in CP936, and a name of 200 such characters that fills its record to the end.
    const QByteArray chinese("\xd6\xd0\xce\xc4");
    // 84 repeats of two characters are 168 characters in 336 bytes. In UTF-8 each takes 3 bytes,
    // 504 in all, far more than the 127 bytes plus ending zero a name in the block can hold.
    const QByteArray longName = chinese.repeated(84);   // 336 bytes: the whole text field, no ending zero
    fakedh::Get().script.channelRecords = fakedh::ChannelRecords({chinese, "Gate", longName});
    auto adapter = Make();
    // The non-zero fill shows that the adapter writes the whole block: entry 31 has no record
    // behind it and must still read as an empty name.
    std::vector<char> out(sizeof(ChannelNameBlock), '\x7f');
    QVERIFY(adapter->Kovo_GetDevConfig(5, 1, 2, nullptr, out.data(), 0, 0, false));
    QCOMPARE(fakedh::Calls(), QStringList({"72 5 1 2 10880 1000"}));
    const ChannelNameBlock *block = reinterpret_cast<const ChannelNameBlock *>(out.data());
    QCOMPARE(QString::fromUtf8(block->entries[0].szName), QString::fromUtf8("中文"));
    QCOMPARE(QByteArray(block->entries[1].szName), QByteArray("Gate"));
    const QByteArray cut(block->entries[2].szName);
    QVERIFY(cut.size() <= 127);
    // A cut in the middle of a character would leave a remainder here. The longest whole fit is 42
    // characters, 126 bytes; together with the lower bound below, 120, 123 and 126 pass.
    QCOMPARE(cut.size() % 3, 0);   // whole characters only
    QVERIFY(QString::fromUtf8("中文").repeated(84).startsWith(QString::fromUtf8(cut)));
    QVERIFY(cut.size() >= 120);
    // Numbers are positions in the block, from 0, even though the request started at channel 2,
    // and entries without a name are numbered too.
    for (int i = 0; i < KOVO_NAME_CHANNELS; ++i)
        QCOMPARE(block->entries[i].nChannel, i);
    QCOMPARE(QByteArray(block->entries[31].szName), QByteArray());
    fakedh::Get().script.configFails = true;
    QVERIFY(!adapter->Kovo_GetDevConfig(5, 1, 0, nullptr, out.data(), 0, 0, false));
    QVERIFY(!adapter->Kovo_GetDevConfig(5, 7, 0, nullptr, out.data(), 0, 0, false));
}

// The device's count is not taken as it is but limited to 0..64, the size of the answer's table:
// 1000 becomes 64 and -5 becomes 0. Without the limit the copy would run past the table.
void TestMapleAdapter::talkFormats_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");
    QTest::newRow("two") << 2 << 2;
    QTest::newRow("all 64 the answer holds") << 64 << 64;
    QTest::newRow("more than the answer holds") << 1000 << 64;
    QTest::newRow("negative") << -5 << 0;
}

void TestMapleAdapter::talkFormats()
{
    QFETCH(int, count);
    QFETCH(int, expected);
    auto &formats = fakedh::Get().script.talkFormats;
    formats.count = count;
    // All 64 entries are filled whatever the count says. With a count of 2 the other 62 hold
    // real-looking values that must not reach the list, and as encodeType starts at 1, a 0 in the
    // result means "not copied".
    for (int i = 0; i < 64; ++i) {
        formats.entries[i].encodeType = i + 1;
        formats.entries[i].bits = 8;
        formats.entries[i].sampleRate = 8000 + i;
    }
    auto adapter = Make();
    TalkFormatList list;
    // The 0x55 fill makes the zeros expected below, in nReserved and in the entries past the
    // count, something the adapter has to write itself.
    std::memset(&list, 0x55, sizeof list);
    QVERIFY(adapter->Kovo_GetDevConfig(5, 2, 0, nullptr, &list, 0, 0, false));
    QCOMPARE(fakedh::Calls(), QStringList({"83 5 9 4932 1000"}));
    QCOMPARE(list.nCount, expected);
    for (int i = 0; i < expected; ++i) {
        QCOMPARE(list.formats[i].nEncodeType, i + 1);
        QCOMPARE(list.formats[i].nSampleRate, 8000 + i);
        QCOMPARE(list.formats[i].nReserved, 0);
    }
    for (int i = expected; i < KOVO_TALK_MAX_FORMATS; ++i)
        QCOMPARE(list.formats[i].nEncodeType, 0);
}

void TestMapleAdapter::netConfigRead_data()
{
    QTest::addColumn<SDKDahuaConnect::Variant>("variant");
    QTest::addColumn<int>("switchBytes");
    QTest::newRow("Maple clears bytes 108-111") << SDKDahuaConnect::Maple << 0;
    // 0x01010101 is the fill byte of the block, 0x01, read as a four-byte integer, so it means the
    // bytes were not touched. It is the same in either byte order.
    QTest::newRow("Cedar leaves them") << SDKDahuaConnect::Cedar << 0x01010101;
}

void TestMapleAdapter::netConfigRead()
{
    QFETCH(SDKDahuaConnect::Variant, variant);
    QFETCH(int, switchBytes);
    fakedh::Get().script.netRecord = NetRecord();
    auto adapter = Make(variant);
    VG_NET_CONFIGURE block;
    std::memset(&block, 0x01, sizeof block);
    // Command 41 becomes command 2 towards the SDK, and the channel is sent as 0 although 3 was
    // asked for.
    QVERIFY(adapter->Kovo_GetDevConfig(5, 41, 3, nullptr, &block, 0, 0, false));
    QCOMPARE(fakedh::Calls(), QStringList({"72 5 2 0 1852 2000"}));
    // Comparing 16 bytes and not just the text checks that the zeros after the address are copied
    // too; left over fill bytes would fail here.
    QCOMPARE(QByteArray(block.szIp, 16), QByteArray("127.0.0.31").leftJustified(16, '\0'));
    QCOMPARE(QByteArray(block.szMask, 16), QByteArray("255.0.0.0").leftJustified(16, '\0'));
    QCOMPARE(QByteArray(block.szGateway, 16), QByteArray("127.0.0.1").leftJustified(16, '\0'));
    QCOMPARE(QByteArray(block.szMac), QByteArray("00:1a:2b:30:00:01"));
    // Bytes of the block outside the copied fields keep what they held.
    QCOMPARE(QByteArray(block.szIp + 16, 4), QByteArray(4, '\x01'));
    QCOMPARE(block.nPort, 37777);
    // Still the fill value: the second port of the record goes to nNetValue, and nPort2 is left
    // alone.
    QCOMPARE(block.nPort2, 0x01010101);
    QCOMPARE(block.nNetValue, 37778);
    QCOMPARE(block.nValid, 1);
    int switches;
    std::memcpy(&switches, block.bySwitch, 4);
    QCOMPARE(switches, switchBytes);
}

void TestMapleAdapter::netConfigReadBadAnswer()
{
    fakedh::Get().script.netRecord = NetRecord();
    fakedh::Get().script.netReturned = 1000;
    auto adapter = Make();
    VG_NET_CONFIGURE block;
    std::memset(&block, 0x33, sizeof block);
    // Only 1000 of 1852 bytes came back. The result is still true, but the block is all zeros, so
    // nValid is 0 where a whole answer sets it to 1. A caller that looks only at the result would
    // take empty settings for real ones.
    QVERIFY(adapter->Kovo_GetDevConfig(5, 41, 0, nullptr, &block, 0, 0, false));   // the call's own success
    QCOMPARE(QByteArray(reinterpret_cast<char *>(&block), sizeof block), QByteArray(sizeof block, '\0'));
    fakedh::Get().script.configFails = true;
    std::memset(&block, 0x33, sizeof block);
    QVERIFY(!adapter->Kovo_GetDevConfig(5, 41, 0, nullptr, &block, 0, 0, false));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(&block), sizeof block), QByteArray(sizeof block, '\0'));
    // A write reads first and writes nothing when the read is not whole.
    fakedh::Get().script.configFails = false;
    fakedh::Reset();
    fakedh::Get().script.netRecord = NetRecord();
    // One byte short of 1852 is already too little. The write still returns true, so the absence
    // of call 73 is the only sign that the device was not changed.
    fakedh::Get().script.netReturned = 1851;
    QVERIFY(adapter->Kovo_SetDevConfig(5, 41, 0, &block, 0, false));
    QCOMPARE(fakedh::Calls(), QStringList({"72 5 2 0 1852 2000"}));
    QVERIFY(!adapter->Kovo_SetDevConfig(5, 40, 0, &block, 0, false));
}

void TestMapleAdapter::netConfigWrite_data()
{
    QTest::addColumn<SDKDahuaConnect::Variant>("variant");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("everything");
    QTest::addColumn<int>("modeByte0");
    QTest::addColumn<int>("modeByte1");
    // With bySwitch starting 1, 2, Maple in mode 0 ends with 7 in the first interface's mode and 0
    // in the second's. The zeros in the other rows are what the record already held when it was
    // read.
    QTest::newRow("Maple mode 1: address and port only") << SDKDahuaConnect::Maple << 1 << false << 0 << 0;
    QTest::newRow("Maple mode 0: all, interface modes") << SDKDahuaConnect::Maple << 0 << true << 7 << 0;
    QTest::newRow("Cedar mode 0: all, no interface modes") << SDKDahuaConnect::Cedar << 0 << true << 0 << 0;
}

void TestMapleAdapter::netConfigWrite()
{
    QFETCH(SDKDahuaConnect::Variant, variant);
    QFETCH(int, mode);
    QFETCH(bool, everything);
    QFETCH(int, modeByte0);
    QFETCH(int, modeByte1);
    fakedh::Get().script.netRecord = NetRecord();
    auto adapter = Make(variant);
    VG_NET_CONFIGURE block;
    std::memset(&block, 0, sizeof block);
    // Each value differs from the one in NetRecord(), so a field that was written can be told from
    // one that was kept.
    std::strcpy(block.szIp, "127.0.0.44");
    std::strcpy(block.szMask, "255.255.0.0");
    std::strcpy(block.szGateway, "127.0.0.2");
    std::strcpy(block.szMac, "00:1a:2b:30:00:99");
    block.nPort = 40000;
    block.nNetValue = 40001;
    block.bySwitch[0] = 1;
    block.bySwitch[1] = 2;
    QVERIFY(adapter->Kovo_SetDevConfig(5, 41, 0, &block, mode, false));
    // The record is read, changed and written back whole, because the block holds only a few of
    // its 1852 bytes; writing without reading first would wipe the rest.
    QCOMPARE(fakedh::Calls(), QStringList({"72 5 2 0 1852 2000", "73 5 2 0 1852 1000"}));
    const QByteArray written = fakedh::Get().lastSetConfig;
    QCOMPARE(written.size(), 1852);
    const QByteArray before = NetRecord();
    DhNetRecord record;
    std::memcpy(&record, written.constData(), sizeof record);
    QCOMPARE(QByteArray(record.interfaces[0].address), QByteArray("127.0.0.44"));
    QCOMPARE(int(record.tcpPort), 40000);
    QCOMPARE(QByteArray(record.interfaces[0].mask), QByteArray(everything ? "255.255.0.0" : "255.0.0.0"));
    QCOMPARE(QByteArray(record.interfaces[0].mac), QByteArray(everything ? "00:1a:2b:30:00:99" : "00:1a:2b:30:00:01"));
    QCOMPARE(int(record.secondPort), everything ? 40001 : 37778);
    QCOMPARE(int(record.interfaces[0].mode), modeByte0);
    QCOMPARE(int(record.interfaces[1].mode), modeByte1);
    // Nothing else in the record changed.
    QByteArray masked = written;
    QByteArray original = before;
    // Blanks the parts that may differ in both copies: 4 bytes at 22 for the two ports, and 184
    // bytes at 32 for two interfaces of 92 bytes each. Every replacement has the length of what it
    // replaces, so later offsets stay right. All other bytes must match exactly.
    for (QByteArray *b : {&masked, &original}) {
        b->replace(22, 4, QByteArray(4, '\0'));
        b->replace(32, 92 * 2, QByteArray(92 * 2, '\0'));
    }
    QCOMPARE(masked, original);
}

// The texts read: ordinal, login, channel, code, three values, stop flag. Codes 11 to 15, 37 to 39
// and 49 go out one lower, while 0, 9, 32 and 35 keep their number. One request for 12, 13, 37, 38
// or 39 sends the same call twice.
void TestMapleAdapter::ptz_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("v0");
    QTest::addColumn<int>("v1");
    QTest::addColumn<int>("v2");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QStringList>("calls");   // empty: false, nothing sent
    QTest::newRow("0 up, speed 6 -> 4") << 0 << 1 << 6 << 9 << 0 << QStringList({"103 5 2 0 1 4 9 0"});
    QTest::newRow("9, speed 1 -> 1, stop") << 9 << 0 << 1 << 0 << 1 << QStringList({"103 5 2 9 0 1 0 1"});
    QTest::newRow("11 -> 10, once") << 11 << 0 << 3 << 0 << 0 << QStringList({"103 5 2 10 0 3 0 0"});
    QTest::newRow("12 set preset -> 11, twice") << 12 << 0 << 7 << 0 << 0 << QStringList({"103 5 2 11 0 7 0 0", "103 5 2 11 0 7 0 0"});
    QTest::newRow("13 -> 12, twice") << 13 << 0 << 7 << 0 << 0 << QStringList({"103 5 2 12 0 7 0 0", "103 5 2 12 0 7 0 0"});
    QTest::newRow("14 run tour: 76") << 14 << 2 << 0 << 0 << 0 << QStringList({"103 5 2 13 2 0 76 0"});
    // Stopping a tour is told by the third value, 96 instead of 76; the stop flag itself is sent
    // as 0 even though the caller set it.
    QTest::newRow("14 stop tour: 96, stop 0") << 14 << 2 << 0 << 0 << 1 << QStringList({"103 5 2 13 2 0 96 0"});
    QTest::newRow("15 -> 14") << 15 << 1 << 2 << 3 << 0 << QStringList({"103 5 2 14 1 2 3 0"});
    // The speed comes from the second value and replaces the first as well, so the 1 given there
    // is lost.
    QTest::newRow("32 speed 8 -> 5 in both") << 32 << 1 << 8 << 0 << 0 << QStringList({"103 5 2 32 5 5 0 0"});
    // Both values are fixed at 1; the 9 and 0 given do not get through.
    QTest::newRow("35") << 35 << 9 << 0 << 0 << 0 << QStringList({"103 5 2 35 1 1 0 0"});
    QTest::newRow("37 -> 36, twice") << 37 << 1 << 2 << 3 << 0 << QStringList({"103 5 2 36 1 2 3 0", "103 5 2 36 1 2 3 0"});
    QTest::newRow("38 -> 37, twice") << 38 << 1 << 2 << 3 << 0 << QStringList({"103 5 2 37 1 2 3 0", "103 5 2 37 1 2 3 0"});
    QTest::newRow("39 -> 38, twice") << 39 << 1 << 2 << 3 << 0 << QStringList({"103 5 2 38 1 2 3 0", "103 5 2 38 1 2 3 0"});
    QTest::newRow("49 -> 48") << 49 << 1 << 2 << 3 << 0 << QStringList({"103 5 2 48 1 2 3 0"});
    // 10 and 36 are refused as input although both are sent to the SDK, for 11 and 37: the numbers
    // on the two sides must not be mixed up.
    for (int code : {10, 36, 16, 20, 31, 50, 99, -1})
        QTest::addRow("%d: not sent", code) << code << 0 << 0 << 0 << 0 << QStringList();
}

void TestMapleAdapter::ptz()
{
    QFETCH(int, code);
    QFETCH(int, v0);
    QFETCH(int, v1);
    QFETCH(int, v2);
    QFETCH(int, stop);
    QFETCH(QStringList, calls);
    auto adapter = Make();
    PtzParam param;
    std::memset(&param, 0, sizeof param);
    param.nValue0 = v0;
    param.nValue1 = v1;
    param.nValue2 = v2;
    param.byStop = uint8_t(stop);
    QCOMPARE(adapter->Kovo_SendPtzCtrl(5, 2, code, &param, nullptr, 0, false), !calls.isEmpty());
    QCOMPARE(fakedh::Calls(), calls);
}

// Types 0 to 2 go out one higher, but 3 becomes 7. Types outside 0 to 3 return false without a
// call.
void TestMapleAdapter::ioControl_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("call");
    QTest::newRow("0") << 0 << "77 5 1 4";
    QTest::newRow("1") << 1 << "77 5 2 4";
    QTest::newRow("2") << 2 << "77 5 3 4";
    QTest::newRow("3") << 3 << "77 5 7 4";
    QTest::newRow("4") << 4 << QString();
    QTest::newRow("-1") << -1 << QString();
}

void TestMapleAdapter::ioControl()
{
    QFETCH(int, type);
    QFETCH(QString, call);
    auto adapter = Make();
    int data = 1;
    QCOMPARE(adapter->Kovo_IoControl(5, type, &data, 4), !call.isEmpty());
    QCOMPARE(fakedh::Calls(), call.isEmpty() ? QStringList() : QStringList(call));
}

// The client's types do not follow the command order: 0x2103 gives 3 and 0x2104 gives 2. The
// length is limited to 32 but not padded: 64 becomes 32, while 2 stays 2.
void TestMapleAdapter::alarms_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("type");     // -1: dropped
    QTest::addColumn<int>("delivered");
    QTest::newRow("0x2101 input") << 0x2101 << 16 << 0 << 16;
    QTest::newRow("0x2102 motion") << 0x2102 << 16 << 1 << 16;
    QTest::newRow("0x2103 loss") << 0x2103 << 16 << 3 << 16;
    QTest::newRow("0x2104 blind") << 0x2104 << 16 << 2 << 16;
    QTest::newRow("0x2105 dropped") << 0x2105 << 16 << -1 << 0;
    QTest::newRow("0x2106 disk full, cut at 32") << 0x2106 << 64 << 4 << 32;
    QTest::newRow("0x2107 disk error") << 0x2107 << 2 << 5 << 2;
    QTest::newRow("0x2108 dropped") << 0x2108 << 16 << -1 << 0;
}

void TestMapleAdapter::alarms()
{
    QFETCH(int, command);
    QFETCH(int, length);
    QFETCH(int, type);
    QFETCH(int, delivered);
    auto adapter = Make();
    Received received;
    // The cast to void * removes the signature, so the compiler cannot check it. OnAlarm has to
    // match exactly what the adapter casts back to for this message kind.
    adapter->Kovo_SetMessageCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), &received);
    std::vector<char> flags(size_t(length), 1);
    // The SDK side gets 1 for dropped commands as well; only what reaches the client differs.
    QCOMPARE(SDKDahuaConnect::OnAlarmMessage(command, 12, flags.data(), uint32_t(length), nullptr, 0, adapter.get()), 1);
    if (type < 0) {
        QVERIFY(received.alarms.empty());
    } else {
        QCOMPARE(received.alarms, (std::vector<std::vector<int>>{{12, type, delivered}}));
    }
    QVERIFY(fakedh::Calls().isEmpty());
    // The keep-alive message only calls ordinal 79.
    QCOMPARE(SDKDahuaConnect::OnAlarmMessage(0x2118, 12, flags.data(), uint32_t(length), nullptr, 0, adapter.get()), 1);
    // The keep-alive is answered with the login handle it came with and is not passed on, so the
    // number of alarms below is unchanged.
    QCOMPARE(fakedh::Calls(), QStringList({"79 12"}));
    QCOMPARE(received.alarms.size(), type < 0 ? size_t(0) : size_t(1));
}

void TestMapleAdapter::disconnectPassesZeroAddress()
{
    auto adapter = Make();
    Received received;
    char address[] = "127.0.0.31";
    SDKDahuaConnect::SdkDisconnectCallback(12, address, 37777, adapter.get());   // no callback set: nothing
    adapter->Kovo_SetMessageCallback(KOVO_MSG_DISCONNECT, reinterpret_cast<void *>(&OnDisconnect), &received);
    SDKDahuaConnect::SdkDisconnectCallback(12, address, 37777, adapter.get());
    // A single entry shows that the call made before registration left nothing behind to deliver
    // later. The address arrives as 0, the port as the second value.
    QCOMPARE(received.disconnects, (std::vector<std::vector<int>>{{12, 0, 37777}}));
}

void TestMapleAdapter::search()
{
    auto &found = fakedh::Get().script.found;
    // Eight records, six rows: fe80::1 and the 17-character address are left out and the others
    // keep their order. In the type text "IP" wins over "NVR", so IP-NVR gives 2 while MP-NVR0204
    // gives 4.
    found << Found("127.0.0.31", "MP-IPC-F", "Front door") << Found("fe80::1") << Found("127.000.000.0031x")
          << Found("127.0.0.32", "MP-NVR0204", "") << Found("127.0.0.33", "MIX-HVR") << Found("127.0.0.34", "NVS")
          << Found("127.0.0.35", "IP-NVR") << Found("127.000.000.031", "DVR");   // 15 characters: kept
    for (SDKDahuaConnect::Variant variant : {SDKDahuaConnect::Maple, SDKDahuaConnect::Cedar}) {
        // Clears only the recorded calls. A full reset would also empty the scripted list of
        // devices, which the second variant still needs.
        fakedh::Get().calls.Clear();
        auto adapter = Make(variant, "secret");
        std::vector<SearchRow> rows(KOVO_SEARCH_MAX_ROWS);
        // A count of -1 cannot be mistaken for a result, so the 6 below must have been written by
        // the search.
        int count = -1;
        QVERIFY(adapter->Kovo_SearchDevice(rows.data(), &count, 10));
        QCOMPARE(fakedh::Calls(), QStringList({"213", "214 1"}));
        QCOMPARE(count, 6);
        const int types[6] = {2, 4, 5, 4, 2, 1};
        const char *addresses[6] = {"127.0.0.31", "127.0.0.32", "127.0.0.33", "127.0.0.34", "127.0.0.35",
                                    "127.000.000.031"};
        for (int i = 0; i < count; ++i) {
            const SearchRow &row = rows[size_t(i)];
            QCOMPARE(QByteArray(row.szIp), QByteArray(addresses[i]));
            QCOMPARE(row.nDevType, types[i]);
            QCOMPARE(row.nFactory, variant == SDKDahuaConnect::Cedar ? 11 : 3);
            QCOMPARE(row.nPort, 37777);
            QCOMPARE(QByteArray(row.szMac), QByteArray("00:1a:2b:30:00:01"));
            QCOMPARE(QByteArray(row.szUser), QByteArray("admin"));
            QCOMPARE(QByteArray(row.szPassword), QByteArray("secret"));
        }
        // Cedar shows the device's own name and Maple the address; without a name both show the
        // address.
        QCOMPARE(QByteArray(rows[0].szName),
                 QByteArray(variant == SDKDahuaConnect::Cedar ? "Front door" : "127.0.0.31"));
        QCOMPARE(QByteArray(rows[1].szName), QByteArray("127.0.0.32"));   // no device name: the address
    }
    // Lower case does not match, so the text falls to 1, the type a plain DVR gets as well.
    QCOMPARE(DeviceTypeFromText("ip"), 1);   // case-sensitive
    QCOMPARE(DeviceTypeFromText("NVR-IP"), 2);
}

// A search without results returns false and leaves the caller's count at 17, so the count means
// something only after true.
void TestMapleAdapter::searchNothingFound()
{
    auto adapter = Make();
    std::vector<SearchRow> rows(KOVO_SEARCH_MAX_ROWS);
    int count = 17;
    QVERIFY(!adapter->Kovo_SearchDevice(rows.data(), &count, 0));
    QCOMPARE(count, 17);
    fakedh::Get().script.search = 0;   // the search does not start: no stop
    fakedh::Get().calls.Clear();
    QVERIFY(!adapter->Kovo_SearchDevice(rows.data(), &count, 0));
    QCOMPARE(fakedh::Calls(), QStringList({"213"}));
    QCOMPARE(count, 17);
}

void TestMapleAdapter::talk()
{
    fakedh::Get().script.talk = 9;
    auto adapter = Make();
    // The fourth number, 1234, must not reach the SDK: the 76-byte block expected below holds the
    // first three as 32-bit integers in 12 bytes, and the other 64 bytes are zero.
    TalkFormat format = {14, 8, 8000, 1234};
    QCOMPARE(adapter->Kovo_StartTalk(5, &format, nullptr, nullptr), 9);
    // The format is set first, then the second mode call goes out without a block, and only then
    // is the talk started.
    QCOMPARE(fakedh::Calls(), QStringList({"120 5 2 block", "120 5 1 null", "93 5"}));
    QByteArray expected(76, '\0');
    const int32_t values[3] = {14, 8, 8000};
    expected.replace(0, 12, QByteArray(reinterpret_cast<const char *>(values), 12));
    // Comparing as hex makes a mismatch readable in the test output.
    QCOMPARE(fakedh::Get().lastTalkEncode.toHex(), expected.toHex());
    unsigned char audio[320] = {};
    QCOMPARE(adapter->Kovo_SendTalkData(9, audio, 320), 320);
    QCOMPARE(adapter->Kovo_StopTalk(9, 0), 1);
    // Skips the three calls of the start.
    QCOMPARE(fakedh::Calls().mid(3), QStringList({"95 9 320", "99 9"}));
    // No talk handle: the last error is read.
    fakedh::Reset();
    QCOMPARE(adapter->Kovo_StartTalk(5, &format, nullptr, nullptr), 0);
    QCOMPARE(fakedh::Calls().last(), QString("90"));
    // The talk mode is refused: no talk is started.
    fakedh::Reset();
    fakedh::Get().script.talkModeFails = true;
    fakedh::Get().script.talk = 9;
    // A handle of 9 is scripted, so the 0 cannot come from a failed start; the missing 93 confirms
    // that the start was not tried.
    QCOMPARE(adapter->Kovo_StartTalk(5, &format, nullptr, nullptr), 0);
    QCOMPARE(fakedh::Calls(), QStringList({"120 5 2 block", "120 5 1 null"}));
}

QTEST_GUILESS_MAIN(TestMapleAdapter)
#include "tst_mapleadapter.moc"
