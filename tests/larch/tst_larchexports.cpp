// The Larch plug-in shows exactly the 27 common exports, and the adapter
// object behind them goes with Kovo_UnInitSDK.
#include "commonexports.h"
#include "kovointerface.h"

#include <QtTest>
#include <dlfcn.h>

// Checks the plug-in's set of exports, then calls some of them with no device and no login. These
// calls must return false rather than fail, both before and after the clean-up.
class TestLarchExports : public QObject
{
    Q_OBJECT

private slots:
    void exactlyTheCommonExports();
    void answersWithoutDevice();
};

void TestLarchExports::exactlyTheCommonExports()
{
    SdkTestKit::CheckCommonExports(QStringLiteral(LARCH_PLUGIN_PATH));
}

void TestLarchExports::answersWithoutDevice()
{
    void *lib = dlopen(LARCH_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    auto p2p = reinterpret_cast<PFN_KOVO_InitP2PServerAddress>(dlsym(lib, "KOVO_InitP2PServerAddress"));
    auto stop = reinterpret_cast<PFN_Kovo_StopRealPlay>(dlsym(lib, "Kovo_StopRealPlay"));
    auto uninit = reinterpret_cast<PFN_Kovo_UnInitSDK>(dlsym(lib, "Kovo_UnInitSDK"));
    auto config = reinterpret_cast<PFN_Kovo_GetDevConfig>(dlsym(lib, "Kovo_GetDevConfig"));
    // dlsym gives null for a missing name, so the pointers are checked before the first call.
    QVERIFY(p2p && stop && uninit && config);
    QVERIFY(!p2p("127.0.0.1", 1, "u", "p", 0));
    QVERIFY(!stop(1500, 0, 0));
    QVERIFY(!config(1000, 1, 0, nullptr, nullptr, 0, 0, false));
    uninit();
    // The export must still refuse an unknown handle once the adapter object is gone.
    QVERIFY(!stop(1000, 0, 0));
    // A repeated clean-up must do no harm.
    uninit();
}

QTEST_GUILESS_MAIN(TestLarchExports)
#include "tst_larchexports.moc"
