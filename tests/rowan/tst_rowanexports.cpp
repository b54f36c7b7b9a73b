/*
 * Checks the built plug-in from outside: one test compares the dynamic symbols that nm lists for
 * it with KOVO_EXPORT_NAMES, in both directions, and the other loads it with dlopen and looks up
 * each of those names. The tests share only the path in ROWAN_PLUGIN_PATH and can run in either
 * order.
 */
#include "kovointerface.h"

#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>
#include <dlfcn.h>

// The plug-in shows exactly the interface's functions, by their plain names.
class TestRowanExports : public QObject
{
    Q_OBJECT

private slots:
    void onlyInterfaceExported();
    void everyExportBinds();

private:
    static QString PluginPath() { return QStringLiteral(ROWAN_PLUGIN_PATH); }
};

void TestRowanExports::onlyInterfaceExported()
{
    const QString nm = QStandardPaths::findExecutable("nm");
    if (nm.isEmpty())
        QSKIP("nm is not installed");
    QProcess proc;
    proc.start(nm, {"-D", "--defined-only", PluginPath()});
    QVERIFY(proc.waitForFinished(60000));
    QCOMPARE(proc.exitCode(), 0);
    QSet<QString> exported;
    for (const QByteArray &line : proc.readAllStandardOutput().split('\n')) {
        // A symbol line gives address, type and name, three fields; the empty piece after the last
        // newline gives one and is dropped.
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 3 && (parts[1] == "T" || parts[1] == "W" || parts[1] == "D" || parts[1] == "B"))
            exported.insert(QString::fromLatin1(parts[2]));
    }
    const char *names[] = {KOVO_EXPORT_NAMES};
    QSet<QString> expected;
    for (const char *n : names)
        expected.insert(QString::fromLatin1(n));
    QCOMPARE(exported - expected, QSet<QString>());
    QCOMPARE(expected - exported, QSet<QString>());
}

void TestRowanExports::everyExportBinds()
{
    // RTLD_NOW binds the undefined functions during the load, so a missing one fails here instead
    // of at its first call.
    void *lib = dlopen(PluginPath().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    const char *names[] = {KOVO_EXPORT_NAMES};
    for (const char *n : names)
        QVERIFY2(dlsym(lib, n), n);
    // A call before anything else creates the adapter and fails cleanly
    // where nothing is set up.
    auto search = reinterpret_cast<PFN_Kovo_QueryRecrodFile>(dlsym(lib, "Kovo_QueryRecrodFile"));
    RecordQuery query;
    memset(&query, 0, sizeof query);
    QCOMPARE(search(nullptr, nullptr, nullptr), -1);
}

QTEST_GUILESS_MAIN(TestRowanExports)
#include "tst_rowanexports.moc"
