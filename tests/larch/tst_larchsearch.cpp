// Larch's LAN search through the Sadp stand-in over 150 simulated devices: at
// most 100 rows, each at the row's offsets, with the type from the device's
// code and the password from the setting beside the plug-in.
#include "devsimfixture.h"
#include "kovointerface.h"

#include <QtTest>
#include <cstring>
#include <dlfcn.h>

// Builds a simulator configuration of 150 larch devices and one of another make, loads the plug-in
// with dlopen, initialises it and then searches, since the search entry belongs to the library
// just set up. The returned rows are read as raw bytes. Each row's name carries its device's
// index, so address, port, MAC and type are worked out again from that index and the order of the
// rows does not matter. CodeOf feeds both the configuration and the expectation, so the two cannot
// disagree.
class TestLarchSearch : public QObject
{
    Q_OBJECT

private slots:
    void hundredRowsOf150();
};

namespace {

int CodeOf(int i)
{
    // Several codes sit just outside a range of TypeOf: 2200 before 2201, 705 after 704, 19 before
    // 20. The modulus below must equal the number of entries.
    static const int codes[] = {2201, 2204, 2206, 701, 703, 704, 20, 28, 31, 69, 0, 2200, 705, 19};
    return codes[i % 14];
}

int TypeOf(int code)
{
    // Of the codes used, 20, 28, 701 and 2206 end here, 31 and 69 in the next test, and 0, 19, 705
    // and 2200 fall through to DVR.
    if (code == 20 || (code >= 27 && code <= 29) || (code >= 2201 && code <= 2206) || (code >= 701 && code <= 704))
        return KOVO_DEV_NVR;
    if (code >= 30 && code <= 69)
        return KOVO_DEV_IPC;
    return KOVO_DEV_DVR;
}

} // namespace

void TestLarchSearch::hundredRowsOf150()
{
    QString config;
    for (int i = 0; i < 150; ++i)
        config += QString("[device d%1]\nmake = larch\npassword = x\ntype-code = %2\ntype-text = DS-%1-XYZ\n"
                          "mac = 02:00:00:00:%3:%4\n")
                      .arg(i)
                      .arg(CodeOf(i))
                      .arg(i / 256, 2, 16, QChar('0'))
                      .arg(i % 256, 2, 16, QChar('0'));
    config += "[device other]\nmake = rowan\npassword = x\n";
    CDevsimFixture sim;
    QVERIFY2(sim.Start(config, 60000), qPrintable(sim.Error()));

    void *lib = dlopen(LARCH_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    auto init = reinterpret_cast<PFN_Kovo_InitSDK>(dlsym(lib, "Kovo_InitSDK"));
    auto search = reinterpret_cast<PFN_Kovo_SearchDevice>(dlsym(lib, "Kovo_SearchDevice"));
    QVERIFY(init(4));
    std::vector<SearchRow> rows(KOVO_SEARCH_MAX_ROWS);
    int count = 0;
    // The devices answer at once; the wait only bounds a loaded machine.
    QVERIFY(search(rows.data(), &count, 3000));
    QCOMPARE(count, 100);
    QSet<int> ports;
    for (int r = 0; r < count; ++r) {
        // Read by byte offset and not through SearchRow's members, so that the layout itself is
        // checked.
        const char *row = reinterpret_cast<const char *>(&rows[r]);
        const QString name = QString::fromLatin1(row);
        QRegularExpressionMatch m = QRegularExpression("^DS-(\\d+)-XYZ$").match(name);
        QVERIFY2(m.hasMatch(), qPrintable(name));
        const int i = m.captured(1).toInt();
        const QString device = QString("d%1").arg(i);
        QCOMPARE(QString::fromLatin1(row + 64), sim.DeviceAddress(device));
        QCOMPARE(QByteArray(row + 96), QByteArray("admin"));
        QCOMPARE(QByteArray(row + 160), QByteArray("60718"));
        int port, type, factory;
        std::memcpy(&port, row + 224, 4);
        std::memcpy(&type, row + 268, 4);
        std::memcpy(&factory, row + 272, 4);
        QCOMPARE(port, sim.DevicePort(device));
        QCOMPARE(QByteArray(row + 228),
                 QString("02-00-00-00-%1-%2").arg(i / 256, 2, 16, QChar('0')).arg(i % 256, 2, 16, QChar('0')).toLatin1());
        QCOMPARE(type, TypeOf(CodeOf(i)));
        QCOMPARE(factory, 4);
        ports.insert(port);
    }
    // A device returned twice would leave fewer than 100 distinct ports.
    QCOMPARE(ports.size(), 100);
}

QTEST_GUILESS_MAIN(TestLarchSearch)
#include "tst_larchsearch.moc"
