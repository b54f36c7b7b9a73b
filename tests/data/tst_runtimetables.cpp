/*
 * The tests store data in a fresh CDataManager through its setters and read it back through the
 * getters, so none depends on what another stored. Values, Formats and Names build the structs the
 * setters take, with contents that show which entry came back. A slot with a _data twin runs once
 * per row of that table and reads its columns with QFETCH. The walks and stream info calls answer
 * 0 for a hit and -1 for none, and several tests preset the output to show that a miss leaves it
 * alone. The last test calls the manager from several threads and checks the result after joining
 * them.
 */
#include "data/datamanager.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

// The data manager's run-time tables: channel states, talk formats, channel
// names, the walks, the TV wall's divisions and what a device deletion drops.
class tst_RunTimeTables : public QObject
{
    Q_OBJECT

private slots:
    void deviceChannelStates_data();
    void deviceChannelStates();
    void streamInfoEntry_data();
    void streamInfoEntry();
    void channelName_data();
    void channelName();
    void walksEndWithMinusOne();
    void decoderDivision_data();
    void decoderDivision();
    void deleteDeviceDropsRunTimeData();
    void concurrentWriters();
};

namespace {

// Arguments left out become 0, so Values(1) gives 1, 0, 0, 0. deviceChannelStates compares two of
// these structs byte by byte, so a field added to the struct has to be set here as well.
ChannelStateValues Values(int a, int b = 0, int c = 0, int d = 0)
{
    ChannelStateValues v;
    v.values[0] = a;
    v.values[1] = b;
    v.values[2] = c;
    v.values[3] = d;
    return v;
}

// The count is stored as given and is not tied to the number of types, which lets a row claim
// fewer entries than are filled, or far more than the array holds. The types themselves are
// written without a bounds check and have to fit the array.
TalkFormatList Formats(int count, std::initializer_list<int> types)
{
    TalkFormatList list;
    memset(&list, 0, sizeof list);
    list.nCount = count;
    int i = 0;
    for (int t : types) {
        list.formats[i].nEncodeType = t;
        // With types 1, 2 and 14 the rates are 1000, 1001 and 1002, so a rate of 1001 proves that
        // the second entry was handed out.
        list.formats[i].nSampleRate = 1000 + i;   // tells the entries apart
        ++i;
    }
    return list;
}

// Channels count from 0 but the names from 1, so entry 0 is "CH1". Entries 2 and 5 are then
// overwritten with the two awkward cases, a multi-byte name and an unterminated one.
ChannelNameBlock Names()
{
    ChannelNameBlock block;
    memset(&block, 0, sizeof block);
    for (int i = 0; i < KOVO_NAME_CHANNELS; ++i) {
        block.entries[i].nChannel = i;
        qsnprintf(block.entries[i].szName, sizeof block.entries[i].szName, "CH%d", i + 1);
    }
    const QByteArray chinese = QString::fromUtf8("\xe5\xa4\xa7\xe9\x97\xa8").toUtf8();   // "main gate"
    // The extra byte copies the terminator that QByteArray keeps behind its data: six bytes of
    // text and one zero.
    memcpy(block.entries[2].szName, chinese.constData(), size_t(chinese.size()) + 1);
    // a name filling its whole field, without a terminator
    memset(block.entries[5].szName, 'x', sizeof block.entries[5].szName);
    return block;
}

} // namespace

void tst_RunTimeTables::deviceChannelStates_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("changed");
    QTest::newRow("1:0") << QByteArray("1:0") << true;
    QTest::newRow("1:5") << QByteArray("1:5") << true;
    // Keys are "device:channel". Device 1 must be matched up to the colon, since a bare match on
    // "1" would also change 12:0 and 10:1.
    QTest::newRow("12:0 starts with 1") << QByteArray("12:0") << false;
    QTest::newRow("2:1 other device") << QByteArray("2:1") << false;
    QTest::newRow("10:1") << QByteArray("10:1") << false;
}

void tst_RunTimeTables::deviceChannelStates()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, changed);
    CDataManager dm;
    for (const char *k : {"1:0", "1:5", "12:0", "2:1", "10:1"})
        dm.SetChannelState(k, Values(7, 7, 7, 7));
    dm.SetDeviceChannelStates(1, Values(1, 2, 4, 8));
    // The preset of -1 is neither the old nor the new value, so a getter that reports success
    // without filling v fails the comparison.
    ChannelStateValues v = Values(-1);
    QVERIFY(dm.GetChannelState(key, &v));
    const ChannelStateValues expected = changed ? Values(1, 2, 4, 8) : Values(7, 7, 7, 7);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&v), sizeof v),
             QByteArray(reinterpret_cast<const char *>(&expected), sizeof expected));
    // keys the device did not have are not created
    QVERIFY(!dm.GetChannelState("1:1", &v));
}

void tst_RunTimeTables::streamInfoEntry_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("rate");   // sample rate of the entry handed out; -1 unchanged
    QTest::newRow("match second") << true << 3 << 2 << 0 << 1001;
    QTest::newRow("no match: first") << true << 3 << 9 << 0 << 1000;
    // Type 14 is filled in at index 2, but a count of 2 covers only indexes 0 and 1. The search
    // must not see it and falls back to the first entry, rate 1000.
    QTest::newRow("match past count ignored") << true << 2 << 14 << 0 << 1000;
    QTest::newRow("count 0") << true << 0 << 1 << -1 << -1;
    QTest::newRow("negative count") << true << -5 << 1 << -1 << -1;
    // The stored count cannot be used as the loop limit here, as it would run past the array. The
    // search has to stop at the array's own size and still finds type 2 at index 1.
    QTest::newRow("count beyond the list's room") << true << 100000 << 2 << 0 << 1001;
    QTest::newRow("no list") << false << 0 << 1 << -1 << -1;
}

void tst_RunTimeTables::streamInfoEntry()
{
    QFETCH(bool, stored);
    QFETCH(int, count);
    QFETCH(int, type);
    QFETCH(int, result);
    QFETCH(int, rate);
    CDataManager dm;
    if (stored) {
        TalkFormatList list = Formats(count, {1, 2, 14});
        dm.SetStreamInfo(4, &list);
    }
    TalkFormat out;
    memset(&out, 0, sizeof out);
    // Set after the zeroing, because no entry has a rate of -1: if it is still there, the failed
    // call wrote nothing to the rate.
    out.nSampleRate = -1;
    QCOMPARE(dm.GetStreamInfoEntry(4, type, &out), result);
    QCOMPARE(out.nSampleRate, rate);
}

void tst_RunTimeTables::channelName_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("name");
    QTest::newRow("entry 0") << 3 << 0 << "CH1";
    QTest::newRow("entry 2 UTF-8") << 3 << 2 << QString::fromUtf8("\xe5\xa4\xa7\xe9\x97\xa8");
    // Nothing terminates this name, so the read must stop at the field's width, which gives
    // exactly 128 characters.
    QTest::newRow("full field") << 3 << 5 << QString(128, 'x');
    // Channels on either side of the valid range, like a device without names, give an empty
    // string and must not index the block.
    QTest::newRow("channel 32") << 3 << 32 << QString();
    QTest::newRow("channel -1") << 3 << -1 << QString();
    QTest::newRow("device without block") << 4 << 0 << QString();
}

void tst_RunTimeTables::channelName()
{
    QFETCH(int, device);
    QFETCH(int, channel);
    QFETCH(QString, name);
    CDataManager dm;
    ChannelNameBlock block = Names();
    dm.SetChannelNames(3, &block);
    QCOMPARE(dm.GetChannelName(device, channel), name);
}

void tst_RunTimeTables::walksEndWithMinusOne()
{
    CDataManager dm;
    // These three presets are checked after the failed calls below: a walk that answers -1 must
    // leave its outputs as they were.
    uint8_t flag = 9;
    QByteArray key = "unchanged";
    NetSdkInfo info;
    memset(&info, 0, sizeof info);
    info.nFactory = -7;
    // empty tables, and a next before any first
    QCOMPARE(dm.GetFirstRecordingFlag(&flag, &key), -1);
    QCOMPARE(dm.GetNextRecordingFlag(&flag, &key), -1);
    QCOMPARE(dm.GetFirstNetSdkInfo(&info), -1);
    QCOMPARE(dm.GetNextNetSdkInfo(&info), -1);
    QCOMPARE(int(flag), 9);
    QCOMPARE(key, QByteArray("unchanged"));
    QCOMPARE(info.nFactory, -7);

    dm.SetChannelRecording("2:0", 1);
    QCOMPARE(dm.GetFirstRecordingFlag(&flag, &key), 0);
    QCOMPARE(key, QByteArray("2:0"));
    QCOMPARE(dm.GetNextRecordingFlag(&flag, &key), -1);

    // adapters in factory-code order; an entry removed or added mid-walk never
    // breaks the walk
    for (int code : {11, 1, 3}) {
        NetSdkInfo n;
        memset(&n, 0, sizeof n);
        n.byLoaded = 1;
        n.nFactory = code;
        dm.AddNetSdkInfo(code, n);
    }
    QList<int> seen;
    for (int rc = dm.GetFirstNetSdkInfo(&info); rc == 0; rc = dm.GetNextNetSdkInfo(&info))
        seen << info.nFactory;
    QCOMPARE(seen, QList<int>({1, 3, 11}));
    QCOMPARE(dm.GetNextNetSdkInfo(&info), -1);

    // A flag of 0 is still an entry: 1:0 is expected in the walk along with the channels that are
    // recording.
    dm.SetChannelRecording("1:0", 0);
    dm.SetChannelRecording("1:1", 1);
    QList<QByteArray> keys;
    QCOMPARE(dm.GetFirstRecordingFlag(&flag, &key), 0);
    keys << key;
    // The walk stands on 1:0 when this key arrives. Keys sort as text, so 1:05 falls between 1:0
    // and 1:1 and is still ahead of the cursor. 2:0 remains from the first walk above.
    dm.SetChannelRecording("1:05", 1);   // sorts after 1:0, is walked
    while (dm.GetNextRecordingFlag(&flag, &key) == 0)
        keys << key;
    QCOMPARE(keys, QList<QByteArray>({"1:0", "1:05", "1:1", "2:0"}));
}

// The stored division is handed out only in login state 2. In states 3 and 0 the answer is 0
// although 9 is stored, the same as when nothing was stored.
void tst_RunTimeTables::decoderDivision_data()
{
    QTest::addColumn<int>("loginState");
    QTest::addColumn<int>("stored");   // -1: none stored
    QTest::addColumn<int>("division");
    QTest::newRow("logged in") << 2 << 9 << 9;
    QTest::newRow("logged in, none stored") << 2 << -1 << 0;
    QTest::newRow("disconnected") << 3 << 9 << 0;
    QTest::newRow("logged out") << 0 << 9 << 0;
}

void tst_RunTimeTables::decoderDivision()
{
    QFETCH(int, loginState);
    QFETCH(int, stored);
    QFETCH(int, division);
    CDataManager dm;
    dm.SetLoginState(6, loginState);
    if (stored >= 0)
        dm.SetDecoderDivision(6, stored);
    QCOMPARE(dm.GetDecoderDivision(6), division);
}

void tst_RunTimeTables::deleteDeviceDropsRunTimeData()
{
    CDataManager dm;
    TalkFormatList formats = Formats(1, {1});
    ChannelNameBlock names = Names();
    const uint8_t run[16] = {1, 2, 3};
    DecodeInfoBlock decode;
    memset(&decode, 0, sizeof decode);
    decode.nDeviceId = 1;
    // Device 11 gets the same data as device 1. Its keys also begin with "1", so a deletion
    // matching too loosely would show up in the last checks.
    for (int id : {1, 11}) {
        dm.SetLoginState(id, 2);
        dm.SetStreamInfo(id, &formats);
        dm.SetChannelNames(id, &names);
        dm.SetChannelState(CDataManager::ChannelKey(id, 0), Values(1));
        dm.SetChannelState(CDataManager::ChannelKey(id, 3), Values(1));
        dm.SetChannelRecording(CDataManager::ChannelKey(id, 0), 1);
        dm.SetPtzRunState(CDataManager::ChannelKey(id, 0), run);
        dm.SetPaneRestoreInfo(id, 0, decode);
    }
    dm.DeleteDevice(1);

    ChannelStateValues v;
    uint8_t runOut[16];
    QCOMPARE(dm.GetLoginState(1), 0);
    QCOMPARE(dm.GetStreamInfo(1, nullptr), -1);
    QCOMPARE(dm.GetChannelNames(1, nullptr), -1);
    QVERIFY(dm.GetChannelName(1, 0).isEmpty());
    QVERIFY(!dm.GetChannelState("1:0", &v));
    QVERIFY(!dm.GetChannelState("1:3", &v));
    // what the deletion keeps
    QCOMPARE(int(dm.IsChannelRecording("1:0")), 1);
    QCOMPARE(dm.GetPtzRunState("1:0", runOut), 0);
    QCOMPARE(int(runOut[2]), 3);
    QCOMPARE(dm.GetPaneRestoreInfo(1, 0, &decode), 0);
    // and the other device is untouched
    QCOMPARE(dm.GetLoginState(11), 2);
    QVERIFY(dm.GetChannelState("11:0", &v));
    QCOMPARE(dm.GetChannelName(11, 0), QString("CH1"));
}

// Four writers and one reader share a manager. What the getters return meanwhile is ignored, since
// another writer may just have deleted that device; the test is about surviving the calls and
// about the keys left at the end.
void tst_RunTimeTables::concurrentWriters()
{
    CDataManager dm;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads start; dm and stop
        // are shared and outlive the threads.
        threads.emplace_back([&dm, &stop, t] {
            TalkFormatList formats = Formats(2, {1, 2});
            ChannelNameBlock names = Names();
            for (int i = 0; i < 2000; ++i) {
                // Device i + t modulo 5 and channel i modulo 4 run through all 20 pairs in any 20
                // successive steps, and at the same i the four writers work on different devices.
                const int id = (i + t) % 5;
                const QByteArray key = CDataManager::ChannelKey(id, i % 4);
                dm.SetChannelState(key, Values(i));
                dm.SetDeviceChannelStates(id, Values(t));
                dm.SetChannelRecording(key, uint8_t(i));
                dm.SetStreamInfo(id, &formats);
                dm.SetChannelNames(id, &names);
                dm.SetLoginState(id, 2);
                dm.SetDecoderDivision(id, 4);
                dm.GetDecoderDivision(id);
                TalkFormat f;
                dm.GetStreamInfoEntry(id, 2, &f);
                dm.GetChannelName(id, 1);
                // Recording flags must survive this call, or the final count of 20 keys could not
                // be relied on.
                if (i % 7 == 0)
                    dm.DeleteDeviceData(id);
            }
        });
    }
    threads.emplace_back([&dm, &stop] {
        uint8_t flag;
        QByteArray key;
        while (!stop)
            for (int rc = dm.GetFirstRecordingFlag(&flag, &key); rc == 0; rc = dm.GetNextRecordingFlag(&flag, &key)) {
            }
    });
    // Joins the writers but not the reader, which is last in the list and runs until stop is set.
    // Joining it here would wait forever.
    for (size_t i = 0; i + 1 < threads.size(); ++i)
        threads[i].join();
    stop = true;
    threads.back().join();
    // every channel key written is walked once, in order
    uint8_t flag;
    QByteArray key;
    QList<QByteArray> keys;
    for (int rc = dm.GetFirstRecordingFlag(&flag, &key); rc == 0; rc = dm.GetNextRecordingFlag(&flag, &key))
        keys << key;
    // 5 devices with 4 channels each. The writers have finished, so the walk sees a table that no
    // longer changes.
    QCOMPARE(keys.size(), 20);
    QVERIFY(std::is_sorted(keys.begin(), keys.end()));
}

QTEST_GUILESS_MAIN(tst_RunTimeTables)
#include "tst_runtimetables.moc"
