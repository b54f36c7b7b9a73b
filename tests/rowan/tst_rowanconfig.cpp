/*
 * Drives the adapter's Kovo_GetDevConfig and Kovo_SetDevConfig and compares the results with
 * hand-laid blocks and with the fake's log of calls. A test first fills fake::script with the
 * device's blocks, keyed by Wirecore command and channel, and with the results its sets should
 * give. It then calls the adapter and checks the caller's block, the arguments logged or the bytes
 * written. The script and the log are shared by the whole program, so they are reset before each
 * test and again inside tests that count calls in stages. What the adapter learns about a login
 * lives in the adapter instead and survives such a reset.
 */
#include "fakewirecore.h"
#include "rowanadapter.h"

#include <QtTest>
#include <memory>
#include <vector>

// Configuration commands of the Rowan adapter object against a scripted
// Wirecore: which Wirecore calls each makes and how it converts the blocks.
class TestRowanConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Qt Test runs a slot once for each row of the slot with the same name plus _data, so the two
    // names must change together.
    void refusedWithoutCall_data();
    void refusedWithoutCall();
    void channelNamesToUtf8();
    void deviceInformation();
    void network41Get_data();
    void network41Get();
    void network41Set_data();
    void network41Set();
    void channelEntries50_data();
    void channelEntries50();
    void layoutPerLogin();
    void flags110_data();
    void flags110();
    void schedule_data();
    void schedule();
    void ipChannels_data();
    void ipChannels();
    void textsOf130AndEntries();
    void command139AsksForControl();
};

namespace {

const int kLogin = 41;

// Each test builds its own adapter, so a firmware layout learnt for a login in one test cannot
// decide how many writes another test sees.
std::unique_ptr<RowanAdapter> MakeAdapter()
{
    WirecoreApi api;
    int count = 0;
    const WirecoreProc *table = fake::Table(&count);
    api.Bind(table, count);
    return std::unique_ptr<RowanAdapter>(new RowanAdapter(api, fake::Portrelay()));
}

// Copies the bytes instead of casting the pointer, since a block offset need not be aligned for an
// int. It assumes a four-byte int, and offset + 4 must lie within the block.
int Int(const std::vector<unsigned char> &b, int offset)
{
    int v;
    memcpy(&v, b.data() + offset, 4);
    return v;
}

int Int(const unsigned char *b, int offset)
{
    int v;
    memcpy(&v, b + offset, 4);
    return v;
}

void PutInt(std::vector<unsigned char> &b, int offset, int v)
{
    memcpy(b.data() + offset, &v, 4);
}

// A block of n bytes whose every byte tells its position apart.
std::vector<unsigned char> Pattern(int n, int seed)
{
    // Multiplying by 7 alone would repeat every 256 bytes; the i / 251 term breaks that. With seed
    // 1, byte 0 is 13 and byte 256 is 14, so a field copied from 256 bytes too far on still shows.
    std::vector<unsigned char> b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        b[size_t(i)] = uint8_t((i * 7 + seed * 13 + i / 251) & 0xFF);
    return b;
}

void SetRaw(int command, int channel, const std::vector<unsigned char> &block)
{
    // Channel is part of the key, and -1 is a key of its own, not a wildcard. Setting the same
    // pair again replaces the block.
    fake::script.blocks[{command, channel}] = block;
}

// The blocks the sets of a command wrote.
std::vector<std::vector<unsigned char>> Written(int command)
{
    std::vector<std::vector<unsigned char>> out;
    // Operation 11 is a set; its second argument is the Wirecore command and its data the block
    // sent. The blocks come back in the order of the log, which channelEntries50 relies on for its
    // first and last write.
    for (const fake::Call &c : fake::CallsOf(11))
        if (c.args[1] == command)
            out.push_back(c.data);
    return out;
}

int CallCount()
{
    int n = 0;
    // Counts a fixed list of operations, among them 10 for gets, 11 for sets and 36 for the
    // request for control. A new kind of configuration call must be added here, or
    // refusedWithoutCall will not notice it.
    for (const fake::Call &c : fake::Calls())
        n += (c.op == 10 || c.op == 11 || c.op == 13 || c.op == 36 || c.op == 59) ? 1 : 0;
    return n;
}

} // namespace

void TestRowanConfig::init()
{
    // Qt Test calls init before every test function and also before every data row, so a row never
    // sees the calls logged by the previous one.
    fake::Reset();
}

void TestRowanConfig::refusedWithoutCall_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("subType");   // the mode of a set
    QTest::newRow("get 5") << false << 5 << 0 << 0;
    QTest::newRow("get 6") << false << 6 << 0 << 0;
    QTest::newRow("get 51") << false << 51 << 0 << 0;
    QTest::newRow("get unknown") << false << 4000 << 0 << 0;
    // Sub-types 0, 1 and 2 of command 62 are accepted, as the rows of schedule show; 3 is the
    // first past them.
    QTest::newRow("get 62 sub-type 3") << false << 62 << 0 << 3;
    // Command 110 is answered on channels 0 and 2, which flags110 covers, so 1 lies between two
    // accepted values.
    QTest::newRow("get 110 channel 1") << false << 110 << 1 << 0;
    QTest::newRow("set 5") << true << 5 << 0 << 0;
    QTest::newRow("set 51") << true << 51 << 0 << 0;
    QTest::newRow("set unknown") << true << 4000 << 0 << 0;
    // The same command succeeds on channel -1 in command139AsksForControl, so here the channel is
    // the reason for the refusal.
    QTest::newRow("set 139 on channel 3") << true << 139 << 3 << 0;
    QTest::newRow("set 112 (read only)") << true << 112 << -1 << 0;
    QTest::newRow("set 62 sub-type 7") << true << 62 << 0 << 7;
}

void TestRowanConfig::refusedWithoutCall()
{
    QFETCH(bool, set);
    QFETCH(int, command);
    QFETCH(int, channel);
    QFETCH(int, subType);
    auto adapter = MakeAdapter();
    // Larger than the 283408 bytes that command 62 uses, and filled with 0x11 so that a refused
    // get which still touched the start of the caller's block would show.
    std::vector<unsigned char> block(300000, 0x11);
    const bool ok = set ? adapter->Kovo_SetDevConfig(kLogin, command, channel, block.data(), subType, false)
                        : adapter->Kovo_GetDevConfig(kLogin, command, channel, nullptr, block.data(), 0, subType,
                                                     false);
    QVERIFY(!ok);
    QCOMPARE(CallCount(), 0);
    QCOMPARE(int(block[0]), 0x11);
}

void TestRowanConfig::channelNamesToUtf8()
{
    auto adapter = MakeAdapter();
    // 32 slots of 64 bytes, one for each channel name, without a separate terminator.
    std::vector<unsigned char> names(2048, 0);
    const char gate[] = "\xb4\xf3\xc3\xc5";   // two characters of code page 936
    memcpy(names.data() + 64 * 2, gate, 4);
    memcpy(names.data(), "CH1", 3);
    memset(names.data() + 64 * 31, 'z', 64);   // a full slot
    SetRaw(31, 0, names);
    ChannelNameBlock block;
    // The 0x33 fill makes sure the adapter terminates each name itself; zeroed memory would hide a
    // missing terminator. The full slot 31 needs this most, as its 64 characters leave no zero
    // byte to copy.
    memset(&block, 0x33, sizeof block);
    QVERIFY(adapter->Kovo_GetDevConfig(kLogin, 1, 0, nullptr, &block, 0, 0, false));
    const auto gets = fake::CallsOf(10);
    // Command 1 of the adapter becomes Wirecore command 31, and the caller's wait of 0 is replaced
    // by 1000.
    QCOMPARE(gets[0].args, (std::vector<int>{kLogin, 31, 0, 2048, 1000}));
    QCOMPARE(block.entries[2].nChannel, 2);
    QCOMPARE(QString::fromUtf8(block.entries[2].szName), QString::fromUtf8("\xe5\xa4\xa7\xe9\x97\xa8"));
    QCOMPARE(QByteArray(block.entries[0].szName), QByteArray("CH1"));
    QCOMPARE(QByteArray(block.entries[31].szName), QByteArray(64, 'z'));

    // When the read fails the command returns false and the caller's block keeps its old bytes,
    // unlike command 110 on channel 2, which clears the block first.
    fake::script.failGets = {31};
    ChannelNameBlock untouched;
    memset(&untouched, 0x33, sizeof untouched);
    QVERIFY(!adapter->Kovo_GetDevConfig(kLogin, 1, 0, nullptr, &untouched, 0, 0, false));
    QCOMPARE(int(untouched.entries[0].szName[0]), 0x33);

    TalkFormatList formats;
    memset(&formats, 0, sizeof formats);
    QVERIFY(adapter->Kovo_GetDevConfig(kLogin, 2, 0, nullptr, &formats, 0, 0, false));
    QCOMPARE(formats.nCount, 1);
    QCOMPARE(formats.formats[0].nEncodeType, 2);
    QCOMPARE(formats.formats[0].nBitsPerSample, 16);
    QCOMPARE(formats.formats[0].nSampleRate, 8000);
}

void TestRowanConfig::deviceInformation()
{
    auto adapter = MakeAdapter();
    WirecoreDeviceInfo device;
    memset(&device, 0, sizeof device);
    strcpy(device.firmware, "V2.62.R07");
    strcpy(device.text, "\xb4\xf3\xc3\xc5");
    // The fourth number is not part of the printed time: 2026, 3, 4, 0, 5, 6, 7 becomes 2026-03-04
    // 05:06:07.
    device.time = {2026, 3, 4, 0, 5, 6, 7, 0};
    device.deviceKind = WIRECORE_KIND_HVR;
    device.alarmInputs = 4;
    device.alarmOutputs = 2;
    device.analogChannels = 8;
    device.ipChannels = 16;
    fake::SetBlock(17, 0, device);
    // The layout is four texts at 0, 16, 272 and 528 followed by four ints from 560, which ends
    // exactly at 576. The 0xEE fill shows both missing terminators and fields that were left
    // alone.
    std::vector<unsigned char> out(576, 0xEE);
    QVERIFY(adapter->Kovo_GetDevConfig(kLogin, 31, 0, nullptr, out.data(), 3000, 0, false));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out.data())), QByteArray("HVR"));
    QCOMPARE(QString::fromUtf8(reinterpret_cast<char *>(out.data() + 16)), QString::fromUtf8("\xe5\xa4\xa7\xe9\x97\xa8"));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out.data() + 272)), QByteArray("V2.62.R07"));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out.data() + 528)), QByteArray("2026-03-04 05:06:07"));
    QCOMPARE(Int(out, 560), 4);
    QCOMPARE(Int(out, 564), 2);
    QCOMPARE(Int(out, 568), 8);
    QCOMPARE(Int(out, 572), 16);
    QCOMPARE(fake::CallsOf(10)[0].args[4], 3000);   // the caller's wait

    device.deviceKind = 9;   // a kind without a text leaves the field
    fake::SetBlock(17, 0, device);
    memset(out.data(), 0xEE, 16);
    // An unknown kind is not an error: the call succeeds and only the kind text stays as the
    // caller had it.
    QVERIFY(adapter->Kovo_GetDevConfig(kLogin, 31, 0, nullptr, out.data(), 0, 0, false));
    QCOMPARE(int(out[0]), 0xEE);
}

void TestRowanConfig::network41Get_data()
{
    QTest::addColumn<int>("general64");
    QTest::addColumn<QByteArray>("switches");
    // The length is given explicitly because the second byte is zero and would otherwise end the
    // text.
    QTest::newRow("switches read") << 1 << QByteArray("\x01\x00\x01\x01", 4);
    QTest::newRow("general +64 is 0") << 0 << QByteArray(4, '\0');
}

void TestRowanConfig::network41Get()
{
    QFETCH(int, general64);
    QFETCH(QByteArray, switches);
    auto adapter = MakeAdapter();
    WirecoreNetBlock net;
    memset(&net, 0, sizeof net);
    const unsigned char ip[4] = {10, 1, 2, 3}, mask[4] = {255, 255, 0, 0}, gw[4] = {10, 1, 0, 1};
    memcpy(net.ip, ip, 4);
    memcpy(net.mask, mask, 4);
    memcpy(net.gateway, gw, 4);
    net.port = 6000;
    net.secondPort = 6001;
    net.value88 = 99;
    strcpy(net.mac, "00:1a:2b:3c:4d:5e");
    fake::SetBlock(20, -1, net);
    std::vector<unsigned char> general(252, 0);
    // The int at 64 of the general block decides whether the switches are read at all. With 0 the
    // adapter skips the get of command 37 and reports four zero switches, so two gets are logged
    // instead of three.
    PutInt(general, 64, general64);
    SetRaw(9, -1, general);
    std::vector<unsigned char> sw(144, 0);
    // The four switches are ints 36 bytes apart, at 0, 36, 72 and 108. The values 5, 0, 1 and -1
    // must arrive as 1, 0, 1 and 1, so any non-zero value counts as on, negative ones too.
    PutInt(sw, 0, 5);
    PutInt(sw, 72, 1);
    PutInt(sw, 108, -1);
    SetRaw(37, -1, sw);
    VG_NET_CONFIGURE config;
    memset(&config, 0x77, sizeof config);
    QVERIFY(adapter->Kovo_GetDevConfig(kLogin, 41, 0, nullptr, &config, 0, 0, false));
    QCOMPARE(QByteArray(config.szIp), QByteArray("10.1.2.3"));
    QCOMPARE(QByteArray(config.szMask), QByteArray("255.255.0.0"));
    QCOMPARE(QByteArray(config.szGateway), QByteArray("10.1.0.1"));
    QCOMPARE(QByteArray(config.szMac), QByteArray("00:1a:2b:3c:4d:5e"));
    QCOMPARE(config.nPort, 6000);
    QCOMPARE(config.nPort2, 6001);
    QCOMPARE(config.nNetValue, 99);
    QCOMPARE(config.nValid, 1);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(config.bySwitch), 4), switches);
    QCOMPARE(int(fake::CallsOf(10).size()), general64 ? 3 : 2);
    // The caller passed channel 0 and wait 0, yet the network block is asked for with channel -1
    // and a wait of 2000.
    QCOMPARE(fake::CallsOf(10)[0].args, (std::vector<int>{kLogin, 20, -1, 144, 2000}));
}

void TestRowanConfig::network41Set_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("setResult");
    QTest::newRow("mode 0") << 0 << 1;
    QTest::newRow("mode 1") << 1 << 1;
    QTest::newRow("mode 0, block refused") << 0 << 0;
    QTest::newRow("mode 1, block refused") << 1 << -3;
}

void TestRowanConfig::network41Set()
{
    QFETCH(int, mode);
    QFETCH(int, setResult);
    auto adapter = MakeAdapter();
    // The set starts from the block the device holds and changes only the mapped fields. Patterned
    // bytes make an overwritten neighbour visible, where zeros could match by chance.
    const std::vector<unsigned char> net = Pattern(144, 1);
    SetRaw(20, -1, net);
    const std::vector<unsigned char> sw = Pattern(144, 2);
    SetRaw(37, -1, sw);
    // Only a result above zero counts as success, so both 0 and the negative -3 must make the
    // command return false.
    fake::script.setResults[20] = setResult;
    VG_NET_CONFIGURE config;
    memset(&config, 0, sizeof config);
    strcpy(config.szIp, "127.0.0.44");
    strcpy(config.szMask, "255.255.255.0");
    strcpy(config.szGateway, "127.0.0.1");
    strcpy(config.szMac, "aa:bb:cc:dd:ee:ff");
    config.nPort = 7000;
    config.nPort2 = 7001;
    config.nNetValue = 0x01020304;
    config.bySwitch[0] = 1;
    config.bySwitch[2] = 1;
    QCOMPARE(adapter->Kovo_SetDevConfig(kLogin, 41, 5, &config, mode, false), setResult > 0);

    const auto sets = Written(20);
    QCOMPARE(int(sets.size()), 1);
    QCOMPARE(fake::CallsOf(11)[0].args[2], 5);   // the caller's channel
    std::vector<unsigned char> expected = net;
    const unsigned char ip[4] = {127, 0, 0, 44}, mask[4] = {255, 255, 255, 0}, gw[4] = {127, 0, 0, 1};
    memcpy(expected.data() + 64, ip, 4);
    memcpy(expected.data() + 68, mask, 4);
    memcpy(expected.data() + 72, gw, 4);
    PutInt(expected, 80, 7000);
    // Mode 1 writes just the addresses and the first port. Mode 0 adds the MAC text, the value at
    // 88 and the second port at 76. The MAC field is compared over its full 32 bytes, so the zeros
    // after the text must be written as well.
    if (mode == 0) {
        memcpy(expected.data() + 109, config.szMac, 32);
        PutInt(expected, 88, 0x01020304);
        PutInt(expected, 76, 7001);
    }
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(sets[0].data()), 144),
             QByteArray(reinterpret_cast<const char *>(expected.data()), 144));

    const auto switches = Written(37);
    // Mode 0 writes the switches even in the row where the network block is refused, while mode 1
    // never touches them.
    QCOMPARE(int(switches.size()), mode == 0 ? 1 : 0);
    if (mode == 0) {
        std::vector<unsigned char> e = sw;
        // Each switch replaces a whole int, giving 1, 0, 1, 0 at 0, 36, 72 and 108; the other
        // bytes of the device's switch block must come back unchanged.
        for (int i = 0; i < 4; ++i)
            PutInt(e, i * 36, config.bySwitch[i]);
        QVERIFY(switches[0] == e);
    }
}

void TestRowanConfig::channelEntries50_data()
{
    QTest::addColumn<QString>("firmware");   // empty: no get 50 first
    QTest::addColumn<int>("channel");
    QTest::addColumn<QList<int>>("results");   // of the sets, in turn (then 1)
    QTest::addColumn<int>("rereads");          // gets of 19 that succeed (then fail); -1 all
    QTest::addColumn<int>("writes");
    QTest::addColumn<bool>("ok");
    // A new-layout write of all channels sends the whole block 32 times, taking over one more of
    // the caller's entries each time.
    QTest::newRow("new, all") << "V2.62.R07" << -1 << QList<int>{} << -1 << 32 << true;
    // With the new way the result of the last write alone decides: 31 accepted writes followed by
    // a refusal fail, and in the next row 31 refusals followed by an accepted write succeed.
    QTest::newRow("new, all, last write refused") << "V2.62.R07" << -1 << (QList<int>() << QVector<int>(31, 1).toList() << 0) << -1 << 32 << false;
    QTest::newRow("new, all, only last taken") << "V3.0" << -1 << (QList<int>() << QVector<int>(31, 0).toList() << 1) << -1 << 32 << true;
    QTest::newRow("unknown takes the new way") << "" << -1 << QList<int>{} << -1 << 32 << true;
    QTest::newRow("new, one") << "V2.62.R07" << 4 << QList<int>{} << -1 << 1 << true;
    QTest::newRow("old, all") << "V2.61" << -1 << QList<int>{} << -1 << 1 << true;
    // V2.62.R06 still gets the single write and V2.62.R07 the 32 writes, so these two rows fix the
    // border between the layouts.
    QTest::newRow("old, all, refused") << "V2.62.R06" << -1 << QList<int>{0} << -1 << 1 << false;
    QTest::newRow("old, one") << "V2.61" << 4 << QList<int>{} << -1 << 1 << true;
    // The write itself is made and accepted here; the command fails because the entry cannot be
    // read again afterwards.
    QTest::newRow("old, one, re-read fails") << "V2.61" << 4 << QList<int>{} << 2 << 1 << false;
    QTest::newRow("old, one, write refused") << "V2.61" << 4 << QList<int>{0} << -1 << 1 << false;
}

void TestRowanConfig::channelEntries50()
{
    QFETCH(QString, firmware);
    QFETCH(int, channel);
    QFETCH(QList<int>, results);
    QFETCH(int, rereads);
    QFETCH(int, writes);
    QFETCH(bool, ok);
    auto adapter = MakeAdapter();
    std::vector<unsigned char> current(12672, 0xC0);
    // a get 50 learns the login's firmware layout
    if (!firmware.isEmpty()) {
        WirecoreDeviceInfo device;
        memset(&device, 0, sizeof device);
        strncpy(device.firmware, firmware.toLatin1().constData(), sizeof device.firmware - 1);
        fake::SetBlock(17, 0, device);
        QVERIFY(adapter->Kovo_GetDevConfig(kLogin, 50, -1, nullptr, current.data(), 0, 0, false));
    }
    const std::vector<unsigned char> device = Pattern(12672, 3);
    // Drops the calls made while learning the firmware, so the writes are counted from zero. The
    // learnt layout stays, as the adapter holds it.
    fake::Reset();
    fake::script.blocks[{19, -1}] = device;
    if (channel >= 0)
        fake::script.blocks[{19, channel}] = std::vector<unsigned char>(396, 0xD0);
    fake::script.setSequence.assign(results.begin(), results.end());
    if (rereads >= 0)
        fake::script.getsBeforeFail[19] = rereads - 1;   // the first read, then the re-read
    const std::vector<unsigned char> mine = Pattern(12672, 9);
    QCOMPARE(adapter->Kovo_SetDevConfig(kLogin, 50, channel, const_cast<unsigned char *>(mine.data()), 0, false), ok);
    const auto sets = Written(19);
    QCOMPARE(int(sets.size()), writes);
    if (channel >= 0) {
        QCOMPARE(int(sets[0].size()), 396);
        // The caller always passes all 32 entries of 396 bytes, and the channel picks one of them.
        // Channel 4 must send bytes 1584 to 1979, not the start of the block.
        QVERIFY(std::equal(sets[0].begin(), sets[0].end(), mine.begin() + 396 * channel));
        return;
    }
    // the last write carries every entry of the caller; with the new way the
    // n-th write carries the caller's first n entries and the device's others
    QVERIFY(sets.back() == mine);
    if (writes == 32) {
        QVERIFY(std::equal(sets[0].begin(), sets[0].begin() + 396, mine.begin()));
        QVERIFY(std::equal(sets[0].begin() + 396, sets[0].end(), device.begin() + 396));
    }
}

void TestRowanConfig::layoutPerLogin()
{
    auto adapter = MakeAdapter();
    std::vector<unsigned char> block(12672, 0);
    for (const char *firmware : {"V2.61", "V2.62.R07"}) {
        WirecoreDeviceInfo device;
        memset(&device, 0, sizeof device);
        strcpy(device.firmware, firmware);
        fake::SetBlock(17, 0, device);
        // The fifth character tells the two firmware texts apart: V2.61 belongs to login 41 and
        // V2.62.R07 to login 42.
        const int login = firmware[4] == '1' ? 41 : 42;
        QVERIFY(adapter->Kovo_GetDevConfig(login, 50, -1, nullptr, block.data(), 0, 0, false));
    }
    for (int round = 0; round < 2; ++round) {
        // Switching between the logins would expose a layout remembered just once for the whole
        // adapter, since the set for 41 would then follow what 42 had last.
        for (int login : {41, 42, 41}) {
            fake::Reset();
            QVERIFY(adapter->Kovo_SetDevConfig(login, 50, -1, block.data(), 0, false));
            QCOMPARE(int(Written(19).size()), login == 41 ? 1 : 32);
        }
    }
    // once learnt, a login's layout is not read again
    fake::Reset();
    QVERIFY(adapter->Kovo_GetDevConfig(41, 50, 3, nullptr, block.data(), 0, 0, false));
    QCOMPARE(int(fake::CallsOf(10).size()), 1);
    // a logout forgets it
    adapter->Kovo_Logout(41);
    fake::Reset();
    // With the layout forgotten, login 41 counts as unknown and gets the 32 writes of the new way,
    // although its device reported V2.61 before.
    QVERIFY(adapter->Kovo_SetDevConfig(41, 50, -1, block.data(), 0, false));
    QCOMPARE(int(Written(19).size()), 32);
}

void TestRowanConfig::flags110_data()
{
    QTest::addColumn<bool>("deviceRead");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("alarmInputs");
    QTest::addColumn<int>("ipChannels");
    QTest::addColumn<int>("general8");   // -1: get 9 fails
    QTest::addColumn<QByteArray>("flags");
    // Taken together the rows show what drives the flags. Byte 0 needs the device information, and
    // bytes 2 and 3 also need a kind other than NVR. Byte 6 follows the general block's int at 8,
    // and byte 7 the alarm inputs. Byte 9 needs IP channels on an NVR or HVR; the IPC row has four
    // and still gets 0. Bytes 1, 4 and 8 are 1 in every row.
    QTest::newRow("DVR") << true << 0 << 4 << 0 << 1
                         << QByteArray::fromHex("01010101010001010100000000000000");
    QTest::newRow("NVR with IP channels") << true << 1 << 0 << 8 << 0
                                          << QByteArray::fromHex("01010000010000000101000000000000");
    QTest::newRow("NVR without IP channels") << true << 1 << 0 << 0 << 0
                                             << QByteArray::fromHex("01010000010000000100000000000000");
    QTest::newRow("HVR with IP channels") << true << 3 << 2 << 4 << -1
                                          << QByteArray::fromHex("01010101010000010101000000000000");
    QTest::newRow("IPC") << true << 2 << 0 << 4 << 0 << QByteArray::fromHex("01010101010000000100000000000000");
    QTest::newRow("device unread") << false << 1 << 4 << 8 << 1
                                   << QByteArray::fromHex("00010000010001000100000000000000");
}

void TestRowanConfig::flags110()
{
    QFETCH(bool, deviceRead);
    QFETCH(int, kind);
    QFETCH(int, alarmInputs);
    QFETCH(int, ipChannels);
    QFETCH(int, general8);
    QFETCH(QByteArray, flags);
    auto adapter = MakeAdapter();
    WirecoreDeviceInfo device;
    memset(&device, 0, sizeof device);
    device.deviceKind = kind;
    device.alarmInputs = alarmInputs;
    device.ipChannels = ipChannels;
    fake::SetBlock(17, 0, device);
    // A failed read of the device information or the general block does not fail the command; the
    // flags that depend on it just become 0.
    if (!deviceRead)
        fake::script.failGets.insert(17);
    std::vector<unsigned char> general(252, 0);
    PutInt(general, 8, general8);
    SetRaw(9, -1, general);
    if (general8 < 0)
        fake::script.failGets.insert(9);
    unsigned char out[16];
    // The flags after the last one in use must be cleared by the adapter, which the 0xAA fill
    // makes visible.
    memset(out, 0xAA, sizeof out);
    QVERIFY(adapter->Kovo_GetDevConfig(kLogin, 110, 0, nullptr, out, 0, 0, false));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 16).toHex(), flags.toHex());

    // channel 2 clears the caller's block first, also when the read fails
    std::vector<unsigned char> block(3028, 0xAA);
    fake::script.failGets.insert(10);
    QVERIFY(!adapter->Kovo_GetDevConfig(kLogin, 110, 2, nullptr, block.data(), 0, 0, false));
    QVERIFY(block == std::vector<unsigned char>(3028, 0));
}

void TestRowanConfig::schedule_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("subType");
    QTest::addColumn<int>("wirecore");
    QTest::addColumn<int>("deviceSize");
    QTest::addColumn<int>("array");        // offset of the caller's entries
    QTest::addColumn<int>("entrySize");
    QTest::addColumn<int>("schedule");     // device offset of the segments
    QTest::addColumn<int>("entrySchedule");
    // rows: entry offset, kind (0 byte, 1 int, 2 mask), device offset
    QTest::addColumn<QList<int>>("rows");
    // Read in threes. For example 1187, 2, 24 means that the 32 bytes from 1187 of the caller's
    // entry hold the bits of the device int at 24, and 1220, 1, 36 copies a whole int.
    const QList<int> rows61 = {4, 0, 4,   5, 0, 0,   1184, 0, 1477, 1185, 0, 1478, 1186, 0, 1475,
                               1187, 2, 24, 1220, 1, 36, 1224, 0, 1472, 1225, 2, 8,   1260, 1, 12,
                               1264, 0, 1474, 1265, 2, 20, 1297, 0, 1473, 1298, 2, 16, 1332, 1, 32};
    const QList<int> rows62 = {4, 0, 0,   2792, 0, 1473, 2793, 0, 1474, 2794, 0, 1471, 2795, 2, 20,
                               2828, 1, 32, 2832, 0, 1468, 2833, 2, 4,   2868, 1, 8,   2872, 0, 1470,
                               2873, 2, 16, 2905, 0, 1469, 2906, 2, 12, 2940, 1, 28};
    QTest::newRow("61") << 61 << 0 << 27 << 1560 << 8 << 1340 << 296 << 8 << rows61;
    // The three sub-types have separate arrays of 32 entries in one caller block. Each takes 32 *
    // 2952 = 94464 bytes, so they start at 16, 94480 and 188944 and end at 283408.
    QTest::newRow("62 sub-type 1") << 62 << 1 << 26 << 1556 << 188944 << 2952 << 292 << 1616 << rows62;
    QTest::newRow("62 sub-type 0") << 62 << 0 << 24 << 1688 << 16 << 2952 << 424 << 1616 << QList<int>{4, 0, 0};
    QTest::newRow("62 sub-type 2") << 62 << 2 << 25 << 1560 << 94480 << 2952 << 296 << 1616 << QList<int>{4, 0, 0};
}

void TestRowanConfig::schedule()
{
    QFETCH(int, command);
    QFETCH(int, subType);
    QFETCH(int, wirecore);
    QFETCH(int, deviceSize);
    QFETCH(int, array);
    QFETCH(int, entrySize);
    QFETCH(int, schedule);
    QFETCH(int, entrySchedule);
    QFETCH(QList<int>, rows);
    const int channel = 5;
    auto adapter = MakeAdapter();
    const std::vector<unsigned char> device = Pattern(deviceSize, command + subType);
    SetRaw(wirecore, channel, device);
    std::vector<unsigned char> block(command == 61 ? 42888 : 283408, 0);
    QVERIFY(adapter->Kovo_GetDevConfig(kLogin, command, channel, nullptr, block.data(), 0, subType, false));
    QCOMPARE(Int(block, 0), channel);
    if (command == 62)
        QCOMPARE(Int(block, 8), subType == 0 ? 0 : subType == 2 ? 1 : 2);
    unsigned char *entry = block.data() + array + entrySize * channel;
    QCOMPARE(Int(entry, 0), channel);
    for (int i = 0; i < rows.size(); i += 3) {
        const int e = rows[i], kind = rows[i + 1], d = rows[i + 2];
        if (kind == 0)
            QCOMPARE(int(entry[e]), int(device[size_t(d)]));
        else if (kind == 1)
            QCOMPARE(Int(entry, e), Int(device, d));
        else
            for (int n = 0; n < 32; ++n)
                QCOMPARE(int(entry[e + n]), int((unsigned(Int(device, d)) >> n) & 1u));
    }
    // 42 segments of 28 bytes fill 1176 bytes on both sides. The leading int is reduced to a 0 or
    // 1 byte, so its exact value is lost on the way to the caller; the other 24 bytes are copied
    // as they are.
    for (int s = 0; s < 42; ++s) {
        const int dseg = schedule + 28 * s, eseg = entrySchedule + 28 * s;
        QCOMPARE(int(entry[eseg]), Int(device, dseg) != 0 ? 1 : 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(entry + eseg + 4), 24),
                 QByteArray(reinterpret_cast<const char *>(device.data() + dseg + 4), 24));
    }

    // back: every row changed in the entry reaches its device field, and
    // nothing else of the device entry changes
    std::vector<unsigned char> expected = device;
    for (int i = 0; i < rows.size(); i += 3) {
        const int e = rows[i], kind = rows[i + 1], d = rows[i + 2];
        if (kind == 0) {
            entry[e] ^= 0x5A;
            expected[size_t(d)] = entry[e];
        } else if (kind == 1) {
            memcpy(entry + e, entry + e, 0);
            const int v = Int(entry, e) + 12345;
            memcpy(entry + e, &v, 4);
            PutInt(expected, d, v);
        } else {
            unsigned bits = 0;
            for (int n = 0; n < 32; ++n) {
                // Of each three bytes only the first sets its bit, so bits 0, 3, 6 and so on up to
                // 30 are expected. The 7 shows that a set accepts exactly 1, not any non-zero
                // byte.
                entry[e + n] = n % 3 == 0 ? 1 : (n % 3 == 1 ? 0 : 7);   // 7 is not 1: cleared
                bits |= (entry[e + n] == 1 ? 1u : 0u) << n;
            }
            PutInt(expected, d, int(bits));
        }
    }
    for (int s = 0; s < 42; ++s) {
        entry[entrySchedule + 28 * s] = s % 2 ? 1 : 0;
        // The device's leading int must come back as plain 0 or 1, whatever larger pattern value
        // it held before.
        PutInt(expected, schedule + 28 * s, s % 2);
    }
    QVERIFY(adapter->Kovo_SetDevConfig(kLogin, command, channel, block.data(), subType, false));
    const auto sets = Written(wirecore);
    QCOMPARE(int(sets.size()), 1);
    QCOMPARE(int(sets[0].size()), deviceSize);
    // Sub-types 0 and 2 list a single row each, so for them only the number and size of the writes
    // are checked, not the bytes.
    if (command == 61 || subType == 1) {
        for (int i = 0; i < deviceSize; ++i)
            if (sets[0][size_t(i)] != expected[size_t(i)])
                QFAIL(qPrintable(QString("device byte %1 is %2, not %3").arg(i).arg(sets[0][size_t(i)])
                                     .arg(expected[size_t(i)])));
    }
}

void TestRowanConfig::ipChannels_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("connections");   // the device entry's count
    QTest::addColumn<int>("kept");
    QTest::newRow("one channel") << 3 << 2 << 2;
    QTest::newRow("all channels") << -1 << 1 << 1;
    // An entry has room for (2296 - 24) / 284 = 8 connections, so a larger count from the device
    // is cut to 8 before anything is read by it.
    QTest::newRow("count past the entry") << 3 << 1000000 << 8;
    QTest::newRow("negative count") << 3 << -4 << 0;
}

void TestRowanConfig::ipChannels()
{
    QFETCH(int, channel);
    QFETCH(int, connections);
    QFETCH(int, kept);
    const bool one = channel >= 0;
    // For all channels the data goes into entry 7 rather than entry 0, so that a wrong entry
    // stride shows.
    const int c = one ? channel : 7;   // the entry looked at
    auto adapter = MakeAdapter();
    std::vector<unsigned char> device(size_t(2296 * (one ? 1 : 32)), 0);
    unsigned char *d = device.data() + (one ? 0 : 2296 * c);
    PutInt(device, int(d - device.data()) + 0, 11);
    PutInt(device, int(d - device.data()) + 4, 12);
    PutInt(device, int(d - device.data()) + 12, 13);
    PutInt(device, int(d - device.data()) + 16, 14);
    PutInt(device, int(d - device.data()) + 20, connections);
    unsigned char *conn = d + 24 + 284;   // the second connection
    conn[0] = 1;
    strcpy(reinterpret_cast<char *>(conn + 1), "cam-2");
    strcpy(reinterpret_cast<char *>(conn + 65), "127.0.0.8");
    strcpy(reinterpret_cast<char *>(conn + 129), "t64");
    strcpy(reinterpret_cast<char *>(conn + 212), "t32");
    int protocol = 2, v196 = 9, v200 = 200, v204 = 204, v280 = 280;
    memcpy(conn + 276, &protocol, 4);
    memcpy(conn + 196, &v196, 4);
    memcpy(conn + 200, &v200, 4);
    memcpy(conn + 204, &v204, 4);
    memcpy(conn + 280, &v280, 4);
    SetRaw(79, channel, device);
    WirecoreDeviceInfo info;
    memset(&info, 0, sizeof info);
    info.time = {2026, 1, 2, 5, 3, 4, 5, 0};
    fake::SetBlock(17, 0, info);

    auto block = std::make_unique<IpChannelBlock>();
    memset(block.get(), 0, sizeof *block);
    QVERIFY(adapter->Kovo_GetDevConfig(kLogin, 49, channel, nullptr, block.get(), 0, 0, false));
    QCOMPARE(block->nTotalSize, 219908);
    const IpChannelEntry &e = block->channels[c];
    QCOMPARE(e.nValue0, 11);
    QCOMPARE(e.nValue8, 12);
    QCOMPARE(e.nValue16, 13);
    QCOMPARE(e.nValue20, 14);
    QCOMPARE(e.nConnections, kept);
    QCOMPARE(e.deviceTime[0], 2026);
    // The time does not come from the block of command 79 but from the device information, which
    // the adapter reads as well.
    QCOMPARE(e.deviceTime[6], 5);
    if (kept >= 2) {
        const IpChannelConnection &k = e.connections[1];
        QCOMPARE(k.nEnable, 1);
        QCOMPARE(QByteArray(k.szName), QByteArray("cam-2"));
        QCOMPARE(QByteArray(k.szAddress), QByteArray("127.0.0.8"));
        QCOMPARE(QByteArray(k.szText36), QByteArray("t64"));
        QCOMPARE(QByteArray(k.szText4), QByteArray("t32"));
        // Protocol numbers differ between the two sides: 2 on the device is 5 for the caller,
        // while 0 and 1 below come through as the same number.
        QCOMPARE(k.nProtocol, 5);
        QCOMPARE(k.nValue100, 200);
        QCOMPARE(k.nValue172, 204);
        QCOMPARE(k.nValue176, 280);
        QCOMPARE(k.nValue192, 9);
    }
    const int n = std::max(0, std::min(connections, 8));
    // Connections past the count must stay off. The device's second connection is enabled even in
    // the rows that keep one or none, so copying without regard to the count would fail here.
    for (int j = n; j < KOVO_IPCHAN_MAX_CONNECTIONS; ++j)
        QCOMPARE(e.connections[j].nEnable, 0);

    // back: the protocol and the flags the device wants
    if (kept >= 2) {
        block->channels[c].connections[1].nProtocol = 1;
        block->channels[c].connections[1].nEnable = 5;
        block->channels[c].connections[1].nValue172 = 1720;
        strcpy(block->channels[c].connections[1].szName, "renamed");
    }
    QVERIFY(adapter->Kovo_SetDevConfig(kLogin, 49, channel, block.get(), 0, false));
    const auto sets = Written(79);
    QCOMPARE(int(sets.size()), 1);
    QCOMPARE(int(sets[0].size()), one ? 2296 : 73472);
    const unsigned char *w = sets[0].data() + (one ? 0 : 2296 * c);
    QCOMPARE(Int(w, 0), 11);
    // The bounded count is what goes back to the device: -4 is written as 0 and 1000000 as 8.
    QCOMPARE(Int(w, 20), n);
    if (kept >= 2) {
        const unsigned char *wc = w + 24 + 284;
        QCOMPARE(int(wc[0]), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(wc + 1)), QByteArray("renamed"));
        QCOMPARE(Int(wc, 276), 1);
        // Flags are normalised on the way back. The caller's 5 in nEnable and 9 in nValue192 both
        // reach the device as 1.
        QCOMPARE(Int(wc, 196), 1);
        QCOMPARE(Int(wc, 204), one ? 1720 : 204);   // only a one-channel write carries it
        QCOMPARE(Int(w + 24, 276), 0);              // the first connection's protocol, round trip
    }
}

void TestRowanConfig::textsOf130AndEntries()
{
    auto adapter = MakeAdapter();
    std::vector<unsigned char> block(466228, 0);
    PutInt(block, 4100, 1000000);   // counts past the block are bounded
    PutInt(block, 212304, -7);
    // Entry 49 is the last one: 4104 + 50 * 4164 = 212304, where the second count begins. The huge
    // first count must still lead to the conversion of this text, but to no step beyond it.
    memcpy(block.data() + 4104 + 4164 * 49 + 4, "\xb4\xf3", 2);
    SetRaw(1, -1, block);
    std::vector<unsigned char> out(466228, 0);
    QVERIFY(adapter->Kovo_GetDevConfig(kLogin, 130, 0, nullptr, out.data(), 0, 0, false));
    QCOMPARE(QString::fromUtf8(reinterpret_cast<char *>(out.data() + 4104 + 4164 * 49 + 4)),
             QString::fromUtf8("\xe5\xa4\xa7"));

    // an entry of 4232 bytes is written with its texts in the code page
    std::vector<unsigned char> entry(4232, 0);
    strcpy(reinterpret_cast<char *>(entry.data() + 4100), "\xe5\xa4\xa7\xe9\x97\xa8");
    // 32 bytes include the terminator, so 31 of the 60 characters remain.
    memset(entry.data() + 4164, 'q', 60);   // cut to 32 bytes
    QVERIFY(adapter->Kovo_SetDevConfig(kLogin, 131, 0, entry.data(), 0, false));
    const auto sets = Written(2);
    QCOMPARE(int(sets.size()), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(sets[0].data() + 4100)), QByteArray("\xb4\xf3\xc3\xc5"));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(sets[0].data() + 4164)), QByteArray(31, 'q'));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(entry.data() + 4100)),
             QByteArray("\xe5\xa4\xa7\xe9\x97\xa8"));   // the caller's block is left
}

void TestRowanConfig::command139AsksForControl()
{
    auto adapter = MakeAdapter();
    unsigned char block[24] = {1, 2, 3};
    // A set answered with this result makes the adapter ask for control through operation 36. The
    // command then succeeds or fails with the answer to that request, 1 in the first call and 0 in
    // the second.
    fake::script.setResults[29] = WIRECORE_RESULT_NEED_CONTROL;
    fake::script.deviceControlResult = 1;
    QVERIFY(adapter->Kovo_SetDevConfig(kLogin, 139, -1, block, 0, false));
    QCOMPARE(fake::CallsOf(11)[0].args[4], 300000);
    QCOMPARE(fake::CallsOf(36)[0].args, (std::vector<int>{kLogin, 0, 5000}));
    fake::script.deviceControlResult = 0;
    QVERIFY(!adapter->Kovo_SetDevConfig(kLogin, 139, -1, block, 0, false));
    fake::script.setResults[29] = 0;
    fake::Reset();
    QVERIFY(adapter->Kovo_SetDevConfig(kLogin, 139, -1, block, 0, false));
    // A set that is accepted straight away must not ask for control.
    QVERIFY(fake::CallsOf(36).empty());
}

// Runs on QCoreApplication, so no display is needed. The moc output has to be included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRowanConfig)
#include "tst_rowanconfig.moc"
