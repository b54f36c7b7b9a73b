// The Maple and Cedar plug-ins show exactly the 27 common exports, and answer without a device.
#include "commonexports.h"
#include "kovointerface.h"

#include <QtTest>
#include <dlfcn.h>

// Runs each test once per plug-in path. One test passes the path to the shared export check. The
// other loads the library itself, looks up its entry points by name and calls them with no
// recorder in reach, expecting plain failure answers.
class TestMapleExports : public QObject
{
    Q_OBJECT

private slots:
    void exactlyTheCommonExports_data();
    void exactlyTheCommonExports();
    void answersWithoutDevice_data();
    void answersWithoutDevice();
};

void TestMapleExports::exactlyTheCommonExports_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::newRow("Maple") << QStringLiteral(MAPLE_PLUGIN_PATH);
    QTest::newRow("Cedar") << QStringLiteral(CEDAR_PLUGIN_PATH);
}

void TestMapleExports::exactlyTheCommonExports()
{
    QFETCH(QString, plugin);
    SdkTestKit::CheckCommonExports(plugin);
}

// Borrowing the rows keeps both tests on the same two plug-ins.
void TestMapleExports::answersWithoutDevice_data()
{
    exactlyTheCommonExports_data();
}

void TestMapleExports::answersWithoutDevice()
{
    QFETCH(QString, plugin);
    // RTLD_LOCAL keeps the equal names of the two plug-ins apart, since the first stays loaded
    // when the second row runs. RTLD_NOW makes an unresolved symbol fail here and not at a later
    // call.
    void *lib = dlopen(plugin.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    auto p2p = reinterpret_cast<PFN_KOVO_InitP2PServerAddress>(dlsym(lib, "KOVO_InitP2PServerAddress"));
    auto init = reinterpret_cast<PFN_Kovo_InitSDK>(dlsym(lib, "Kovo_InitSDK"));
    auto stop = reinterpret_cast<PFN_Kovo_StopRealPlay>(dlsym(lib, "Kovo_StopRealPlay"));
    auto uninit = reinterpret_cast<PFN_Kovo_UnInitSDK>(dlsym(lib, "Kovo_UnInitSDK"));
    auto config = reinterpret_cast<PFN_Kovo_GetDevConfig>(dlsym(lib, "Kovo_GetDevConfig"));
    auto query = reinterpret_cast<PFN_Kovo_QueryRecrodFile>(dlsym(lib, "Kovo_QueryRecrodFile"));
    auto sync = reinterpret_cast<PFN_Kovo_SynDeviceTime>(dlsym(lib, "Kovo_SynDeviceTime"));
    auto login = reinterpret_cast<PFN_Kovo_LoginDevice>(dlsym(lib, "Kovo_LoginDevice"));
    // A name that is not exported leaves a null pointer, so all eight are checked before the first
    // call.
    QVERIFY(p2p && init && stop && uninit && config && query && sync && login);
    QVERIFY(init(0));
    QVERIFY(!p2p("127.0.0.1", 1, "u", "p", 0));
    QVERIFY(!stop(12345, 0, 0));
    QVERIFY(!config(1, 99, 0, nullptr, nullptr, 0, 0, false));
    QCOMPARE(query(nullptr, nullptr, nullptr), -1);
    QVERIFY(!sync(1));
    DevInfo info = {};
    // Nothing listens there, and addresses beyond loopback are never tried.
    QCOMPARE(login("127.0.0.1", 1, "admin", "x", &info, 0), 0);
    QCOMPARE(login("192.0.2.1", 37777, "admin", "x", &info, 0), 0);
    uninit();
    // After the shutdown a stop must still answer false, and a second shutdown must do no harm.
    QVERIFY(!stop(1, 0, 0));
    uninit();
}

QTEST_GUILESS_MAIN(TestMapleExports)
#include "tst_mapleexports.moc"
