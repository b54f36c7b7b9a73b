// The Larch plug-in shows exactly the 27 common exports, and the adapter
// object behind them goes with Kovo_UnInitSDK.
#include "kovointerface.h"

#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>
#include <dlfcn.h>

class TestLarchExports : public QObject
{
    Q_OBJECT

private slots:
    void exactlyTheCommonExports();
    void answersWithoutDevice();
};

void TestLarchExports::exactlyTheCommonExports()
{
    const QString nm = QStandardPaths::findExecutable("nm");
    if (nm.isEmpty())
        QSKIP("nm is not installed");
    QProcess proc;
    proc.start(nm, {"-D", "--defined-only", QStringLiteral(LARCH_PLUGIN_PATH)});
    QVERIFY(proc.waitForFinished(60000));
    QCOMPARE(proc.exitCode(), 0);
    QSet<QString> exported;
    for (const QByteArray &line : proc.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 3)
            exported.insert(QString::fromLatin1(parts[2]));
    }
    const char *names[] = {KOVO_EXPORT_NAMES};
    QSet<QString> expected;
    for (int i = 0; i < KOVO_COMMON_EXPORT_COUNT; ++i)
        expected.insert(QString::fromLatin1(names[i]));
    QCOMPARE(exported - expected, QSet<QString>());
    QCOMPARE(expected - exported, QSet<QString>());
}

void TestLarchExports::answersWithoutDevice()
{
    void *lib = dlopen(LARCH_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    auto p2p = reinterpret_cast<PFN_KOVO_InitP2PServerAddress>(dlsym(lib, "KOVO_InitP2PServerAddress"));
    auto stop = reinterpret_cast<PFN_Kovo_StopRealPlay>(dlsym(lib, "Kovo_StopRealPlay"));
    auto uninit = reinterpret_cast<PFN_Kovo_UnInitSDK>(dlsym(lib, "Kovo_UnInitSDK"));
    auto config = reinterpret_cast<PFN_Kovo_GetDevConfig>(dlsym(lib, "Kovo_GetDevConfig"));
    QVERIFY(p2p && stop && uninit && config);
    QVERIFY(!p2p("127.0.0.1", 1, "u", "p", 0));
    QVERIFY(!stop(1500, 0, 0));
    QVERIFY(!config(1000, 1, 0, nullptr, nullptr, 0, 0, false));
    uninit();
    QVERIFY(!stop(1000, 0, 0));
    uninit();
}

QTEST_GUILESS_MAIN(TestLarchExports)
#include "tst_larchexports.moc"
