/*
 * Rows go into a CSearchResultTables through AddSearchResult, which drops, replaces or appends
 * them by factory code and address. The tests read them back by walking one code's list or by
 * looking up an address across the lists. AddRows and Lists translate between rows and a short
 * text, so one string comparison checks both content and order. The update tests change a stored
 * row by its old address and then find it under the new one, which shows that the lookup follows
 * the change.
 */
#include "data/deviceinfo.h"
#include "data/searchresults.h"

#include <QtTest>

#include <cstring>

// LAN-search rows merged per factory code, the cursor, and the updates after
// a device's network settings changed.
class tst_SearchResults : public QObject
{
    Q_OBJECT

private slots:
    void merge_data();
    void merge();
    void answersWithoutAnAddressOrPort_data();
    void answersWithoutAnAddressOrPort();
    void cursorEndsWithMinusOne();
    void findAndFillTakeFirstListWithMatch();
    void updateNetChangesOnlyItsBytes();
    void updateNetCommon();
};

namespace {

// Zeroing the whole struct first keeps the last byte of each text field 0, as strncpy is given one
// byte less than the field. It also gives unset bytes a known value, which the byte comparison in
// updateNetChangesOnlyItsBytes needs. Port 8000 lies in the accepted range, so a row with a proper
// address is listed.
SearchRow Row(int factory, const char *address, const char *name)
{
    SearchRow r;
    memset(&r, 0, sizeof r);
    r.nFactory = factory;
    strncpy(r.szIp, address, sizeof r.szIp - 1);
    strncpy(r.szName, name, sizeof r.szName - 1);
    strncpy(r.szUser, "admin", sizeof r.szUser - 1);
    strncpy(r.szMac, "00:11:22:33:44:55", sizeof r.szMac - 1);
    r.nPort = 8000;
    r.nDevType = 4;
    return r;
}

// "code address name;..." rows in, in arrival order.
void AddRows(CSearchResultTables &t, const QString &rows)
{
    for (const QString &row : rows.split(';', Qt::SkipEmptyParts)) {
        // Each row must have exactly three parts, so a name cannot contain a space.
        const QStringList f = row.split(' ');
        // The temporary byte arrays live until the end of this statement, so the pointers passed
        // to Row stay valid while it copies them.
        t.AddSearchResult(Row(f[0].toInt(), f[1].toLatin1().constData(), f[2].toLatin1().constData()));
    }
}

// "code address name;..." of every list, codes ascending, rows in list order.
QString Lists(CSearchResultTables &t)
{
    QStringList out;
    // Only these codes are read, so a test that uses another code has to add it here or its rows
    // will not appear in the text.
    for (int code : {0, 1, 3, 4, 5, 11}) {
        SearchRow r;
        for (int rc = t.GetFirstSearchResult(&r, code); rc == 0; rc = t.GetNextSearchResult(&r, code))
            out << QString("%1 %2 %3").arg(code).arg(r.szIp).arg(r.szName);
    }
    return out.join(';');
}

} // namespace

void tst_SearchResults::merge_data()
{
    QTest::addColumn<QString>("arrivals");
    QTest::addColumn<QString>("lists");
    // Together with the next row this shows that arrival order matters: code 1 gives way to an
    // address already listed under code 4, while code 4 is added even if code 1 has the address.
    QTest::newRow("code 1 after code 4: dropped") << "4 10.0.0.1 a;1 10.0.0.1 b" << "4 10.0.0.1 a";
    QTest::newRow("code 4 after code 1: kept") << "1 10.0.0.1 a;4 10.0.0.1 b" << "1 10.0.0.1 a;4 10.0.0.1 b";
    QTest::newRow("code 1 twice: first stays") << "1 10.0.0.1 a;1 10.0.0.1 b;1 10.0.0.2 c"
                                               << "1 10.0.0.1 a;1 10.0.0.2 c";
    // Code 3 gives way to code 11 in the same one-sided manner, but replaces its own earlier row
    // for an address, where codes 0 and 1 keep the first.
    QTest::newRow("code 3 after code 11: dropped") << "11 10.0.0.1 a;3 10.0.0.1 b" << "11 10.0.0.1 a";
    QTest::newRow("code 3 before code 11: both") << "3 10.0.0.1 a;11 10.0.0.1 b" << "3 10.0.0.1 a;11 10.0.0.1 b";
    QTest::newRow("code 3 twice: latest") << "3 10.0.0.1 a;3 10.0.0.1 b" << "3 10.0.0.1 b";
    QTest::newRow("code 0 twice: first stays") << "0 10.0.0.1 a;0 10.0.0.1 b" << "0 10.0.0.1 a";
    // The later row takes the place of the earlier one and does not move to the end, so b still
    // comes before 10.0.0.2.
    QTest::newRow("code 5 twice: latest") << "5 10.0.0.1 a;5 10.0.0.2 x;5 10.0.0.1 b"
                                          << "5 10.0.0.1 b;5 10.0.0.2 x";
    QTest::newRow("prefix is another address") << "5 10.0.0.1 a;5 10.0.0.10 b" << "5 10.0.0.1 a;5 10.0.0.10 b";
}

void tst_SearchResults::merge()
{
    QFETCH(QString, arrivals);
    QFETCH(QString, lists);
    CSearchResultTables t;
    AddRows(t, arrivals);
    QCOMPARE(Lists(t), lists);
    t.ClearSearchResults();
    QCOMPARE(Lists(t), QString());
}

void tst_SearchResults::answersWithoutAnAddressOrPort_data()
{
    QTest::addColumn<QByteArray>("address"); // the whole 32-byte field, cut or padded with zeros
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("listed");
    QTest::newRow("an address and a port") << QByteArray("192.168.1.10") << 8000 << true;
    QTest::newRow("the lowest and highest numbers") << QByteArray("0.0.0.0") << 1 << true;
    QTest::newRow("port 65535") << QByteArray("255.255.255.255") << 65535 << true;
    QTest::newRow("port -1") << QByteArray("192.168.1.10") << -1 << false;
    QTest::newRow("port 0") << QByteArray("192.168.1.10") << 0 << false;
    QTest::newRow("port 65536") << QByteArray("192.168.1.10") << 65536 << false;
    QTest::newRow("empty address") << QByteArray() << 8000 << false;
    QTest::newRow("a word") << QByteArray("unknown") << 8000 << false;
    QTest::newRow("three numbers") << QByteArray("192.168.1") << 8000 << false;
    QTest::newRow("five numbers") << QByteArray("192.168.1.10.5") << 8000 << false;
    QTest::newRow("a number above 255") << QByteArray("192.168.256.10") << 8000 << false;
    // The value would be 1, but a number may have no more than three digits.
    QTest::newRow("four digits") << QByteArray("192.168.0001.10") << 8000 << false;
    QTest::newRow("an empty number") << QByteArray("192..1.10") << 8000 << false;
    QTest::newRow("a trailing dot") << QByteArray("192.168.1.10.") << 8000 << false;
    QTest::newRow("a sign") << QByteArray("192.168.+1.10") << 8000 << false;
    QTest::newRow("a space") << QByteArray("192.168.1.10 ") << 8000 << false;
    QTest::newRow("a port behind it") << QByteArray("192.168.1.10:80") << 8000 << false;
    // The length of 16 is given because the constructor would otherwise stop at the zero: 8 bytes
    // of address, the zero and 7 bytes behind it. Only the part before the zero counts.
    QTest::newRow("bytes behind the terminator") << QByteArray("10.0.0.1\0garbage", 16) << 8000 << true;
    // Padded with the digit 1 to 32 bytes, the text fills the field and leaves no room for a
    // terminator.
    QTest::newRow("a full field without terminator") << QByteArray("10.0.0.1").leftJustified(32, '1') << 8000 << false;
}

// A LAN search answer that names no address or port one could reach is not listed as a device.
void tst_SearchResults::answersWithoutAnAddressOrPort()
{
    QFETCH(QByteArray, address);
    QFETCH(int, port);
    QFETCH(bool, listed);
    CSearchResultTables t;
    for (int factory : {0, 1, 4}) {
        SearchRow r = Row(factory, "", "found");
        // Row left the field zeroed, so a shorter address is terminated by what is already there.
        // The limit keeps a longer one from running into the next field.
        memcpy(r.szIp, address.constData(), size_t(qMin(address.size(), int(sizeof r.szIp))));
        r.nPort = port;
        t.AddSearchResult(r);
        SearchRow out;
        QCOMPARE(t.GetFirstSearchResult(&out, factory) == 0, listed);
        if (listed) {
            // Both sides are read up to the first zero, so the bytes behind the terminator do not
            // take part in the comparison.
            QCOMPARE(QByteArray(out.szIp), QByteArray(address.constData()));
            QCOMPARE(out.nPort, port);
        }
        // Code 1 can be dropped because of a row under another code, so the tables are emptied
        // before the next code is tried.
        t.ClearSearchResults();
    }
}

void tst_SearchResults::cursorEndsWithMinusOne()
{
    CSearchResultTables t;
    SearchRow r = Row(0, "x", "unchanged");
    QCOMPARE(t.GetFirstSearchResult(&r, 4), -1);
    QCOMPARE(t.GetNextSearchResult(&r, 4), -1);
    AddRows(t, "4 10.0.0.1 a");
    QCOMPARE(t.GetFirstSearchResult(&r, 4), 0);
    QCOMPARE(t.GetNextSearchResult(&r, 4), -1);
    QCOMPARE(t.GetNextSearchResult(&r, 4), -1);
    // Reaching the end leaves the last row read in r, even when the next call is repeated.
    QCOMPARE(QByteArray(r.szName), QByteArray("a"));
}

void tst_SearchResults::findAndFillTakeFirstListWithMatch()
{
    CSearchResultTables t;
    // Code 5 arrives first, yet the lookups below must return the row of code 4: the order of the
    // lists decides, not the order of arrival.
    AddRows(t, "5 10.0.0.1 five;4 10.0.0.1 four;4 10.0.0.2 other");
    // Only the address is the key. The factory code 0 given here does not limit the search and is
    // overwritten with the 4 of the row found.
    SearchRow r = Row(0, "10.0.0.1", "");
    QCOMPARE(t.FindSearchResult(&r), 0);
    QCOMPARE(QByteArray(r.szName), QByteArray("four"));
    QCOMPARE(r.nFactory, 4);
    SearchRow missing = Row(0, "10.0.0.9", "keep");
    QCOMPARE(t.FindSearchResult(&missing), -1);
    QCOMPARE(QByteArray(missing.szName), QByteArray("keep"));

    DEVICE_INFO device;
    memset(&device, 0, sizeof device);
    strcpy(device.Adress, "10.0.0.9");
    strcpy(device.DevName, "mine");
    QCOMPARE(t.FillDeviceFromSearch(&device), -1);
    QCOMPARE(QByteArray(device.DevName), QByteArray("mine"));
    strcpy(device.Adress, "10.0.0.1");
    // Set before the fill to a value the search row does not supply, so that a fill overwriting
    // the whole struct would be noticed.
    device.TotalChannel = 16;
    QCOMPARE(t.FillDeviceFromSearch(&device), 0);
    QCOMPARE(QByteArray(device.DevName), QByteArray("four"));
    QCOMPARE(QByteArray(device.UserName), QByteArray("admin"));
    QCOMPARE(QByteArray(device.MAC), QByteArray("00:11:22:33:44:55"));
    QCOMPARE(device.Port, 8000);
    QCOMPARE(device.DevFac, 4);
    QCOMPARE(device.DevType, 4);
    QCOMPARE(device.TotalChannel, 16);   // other fields stay
}

void tst_SearchResults::updateNetChangesOnlyItsBytes()
{
    CSearchResultTables t;
    SearchRow row = Row(4, "192.168.1.10", "cam");
    const unsigned char old[4] = {192, 168, 1, 10};
    memcpy(row.net.byIp, old, 4);
    row.net.nPort = 8000;
    // A non-zero pattern makes it visible if the update clears or rewrites the head of the block.
    memset(row.net.byHead, 0x5A, sizeof row.net.byHead);
    t.AddSearchResult(row);

    VG_NET_CONFIGURE config;
    memset(&config, 0, sizeof config);
    strcpy(config.szIp, "192.168.1.20");
    // No byte for the mask is among the expected changes, so the update must not carry it into the
    // row.
    strcpy(config.szMask, "255.255.255.0");
    config.nPort = 5000;
    QCOMPARE(t.UpdateSearchResultNet("192.168.1.99", config), -1);
    QCOMPARE(t.UpdateSearchResultNet("192.168.1.10", config), 0);

    // The lookup by the new address replaces the whole of this struct with the stored row, while
    // the local row still holds the state before the update.
    SearchRow after = Row(0, "192.168.1.20", "");
    QCOMPARE(t.FindSearchResult(&after), 0);
    const QByteArray before(reinterpret_cast<const char *>(&row), sizeof row);
    const QByteArray now(reinterpret_cast<const char *>(&after), sizeof after);
    // Byte 74 is 64 + 10, where the "1" of "10" becomes "2"; the "0" after it stays. Ports 8000
    // (0x1F40) and 5000 (0x1388) differ in both low bytes, hence two offsets for each port. Byte
    // 343 is the fourth address byte, 340 + 3, going from 10 to 20.
    QList<int> changed;
    for (int i = 0; i < int(sizeof row); ++i)
        if (before[i] != now[i])
            changed << i;
    // address text from byte 64 (".20" over ".10"), port at 224, the block's
    // address at 340 and its port at 356
    QCOMPARE(changed, QList<int>({74, 224, 225, 343, 356, 357}));
    QCOMPARE(int(after.net.byIp[3]), 20);
    QCOMPARE(after.nPort, 5000);
    QCOMPARE(after.net.nPort, 5000);
}

void tst_SearchResults::updateNetCommon()
{
    CSearchResultTables t;
    AddRows(t, "1 127.0.0.5 cam");
    VG_CONFIG_NET_COMMON block;
    memset(&block, 0, sizeof block);
    const unsigned char ip[4] = {127, 0, 0, 9};
    memcpy(block.byIp, ip, 4);
    block.nPort = 9100;
    strcpy(block.szMac, "aa:bb");
    QCOMPARE(t.UpdateSearchResultNetCommon("127.0.0.6", &block), -1);
    QCOMPARE(t.UpdateSearchResultNetCommon("127.0.0.5", &block), 0);
    SearchRow r = Row(0, "127.0.0.9", "");
    QCOMPARE(t.FindSearchResult(&r), 0);
    QCOMPARE(QByteArray(r.szName), QByteArray("cam"));
    // The block is stored whole, including the fields this test left at zero, whereas the update
    // from a VG_NET_CONFIGURE changes single fields.
    QCOMPARE(memcmp(&r.net, &block, sizeof block), 0);
}

QTEST_GUILESS_MAIN(tst_SearchResults)
#include "tst_searchresults.moc"
