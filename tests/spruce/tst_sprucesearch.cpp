// Spruce's LAN search through the libdads stand-in over 150 simulated devices:
// at most 100 rows with address, MAC, port, type 2 and the factory code, and
// the password from the setting beside the plug-in ("pelto" unless set).
#include "devsimfixture.h"
#include "kovointerface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <dlfcn.h>

// Runs the plug-in's search against 150 simulated devices and checks each row byte by byte. The
// index of a device is written into its MAC address, so rows() can work back from a row to the
// device and compare address and port with the simulator's. The search is run from two folders,
// the second a copy with its own setting file that initTestCase must have written before the
// plug-in is loaded from there.
class TestSpruceSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rows_data();
    void rows();

private:
    CDevsimFixture m_sim;
    QTemporaryDir m_copy;
};

namespace {

// Puts the index into the last two bytes, so each device has its own address: 149 is 0x95 and
// gives 02:00:00:01:00:95.
QString Mac(int i)
{
    return QString("02:00:00:01:%1:%2").arg(i / 256, 2, 16, QChar('0')).arg(i % 256, 2, 16, QChar('0'));
}

} // namespace

void TestSpruceSearch::initTestCase()
{
    QString config;
    for (int i = 0; i < 150; ++i)
        config += QString("[device d%1]\nmake = spruce\npassword = x\nmac = %2\n").arg(i).arg(Mac(i));
    config += "[device other]\nmake = larch\npassword = x\n";
    QVERIFY2(m_sim.Start(config, 60000), qPrintable(m_sim.Error()));

    // A second copy of the plug-in and its libraries, with a setting of its own beside it.
    QVERIFY(m_copy.isValid());
    const QDir from = QFileInfo(QStringLiteral(SPRUCE_PLUGIN_PATH)).dir();
    // All three go along, because the copy is meant to run on the libraries in its own folder.
    for (const char *name : {"libSpruce.so", "libTEKSDK.so", "libdads.so"})
        QVERIFY(QFile::copy(from.filePath(name), m_copy.filePath(name)));
    // The destructor closes the file at the end of this function, so the text is on disk before
    // rows() loads the copy.
    QFile ini(m_copy.filePath("Spruce.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Search]\nDefaultPassword=k7-site\n");
}

void TestSpruceSearch::rows_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<int>("factory");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("shipped setting") << QStringLiteral(SPRUCE_PLUGIN_PATH) << 6 << QByteArray("pelto");
    QTest::newRow("own setting, factory 21") << m_copy.filePath("libSpruce.so") << 21 << QByteArray("k7-site");
}

void TestSpruceSearch::rows()
{
    QFETCH(QString, plugin);
    QFETCH(int, factory);
    QFETCH(QByteArray, password);
    // Another path is another library to the loader, so the copy starts with its own state and not
    // with that of the first row.
    void *lib = dlopen(plugin.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    auto init = reinterpret_cast<PFN_Kovo_InitSDK>(dlsym(lib, "Kovo_InitSDK"));
    auto search = reinterpret_cast<PFN_Kovo_SearchDevice>(dlsym(lib, "Kovo_SearchDevice"));
    QVERIFY(init && search);
    QVERIFY(init(factory));
    std::vector<SearchRow> rows(KOVO_SEARCH_MAX_ROWS);
    int count = 0;
    // The devices answer at once; the wait only bounds a loaded machine.
    QVERIFY(search(rows.data(), &count, 3000));
    QCOMPARE(count, 100);
    QSet<int> ports;
    for (int r = 0; r < count; ++r) {
        // Read as raw bytes at fixed offsets, so a change in the layout of the row fails here even
        // if the struct's fields still fit together.
        const char *row = reinterpret_cast<const char *>(&rows[r]);
        QCOMPARE(QByteArray(row, 64), QByteArray(64, '\0'));
        const QString mac = QString::fromLatin1(row + 228);
        QRegularExpressionMatch m = QRegularExpression("^02-00-00-01-([0-9a-f]{2})-([0-9a-f]{2})$").match(mac);
        QVERIFY2(m.hasMatch(), qPrintable(mac));
        // Undoes Mac(): 00-95 gives 0 * 256 + 149, so the row belongs to d149.
        const int i = m.captured(1).toInt(nullptr, 16) * 256 + m.captured(2).toInt(nullptr, 16);
        const QString device = QString("d%1").arg(i);
        QCOMPARE(QString::fromLatin1(row + 64), m_sim.DeviceAddress(device));
        QCOMPARE(QByteArray(row + 96), QByteArray("admin"));
        QCOMPARE(QByteArray(row + 160), password);
        int port, type, fac;
        // Copied out, since the offset in a char buffer may not be read through an int pointer.
        std::memcpy(&port, row + 224, 4);
        std::memcpy(&type, row + 268, 4);
        std::memcpy(&fac, row + 272, 4);
        QCOMPARE(port, m_sim.DevicePort(device));
        QCOMPARE(type, 2);
        QCOMPARE(fac, factory);
        ports.insert(port);
    }
    // A hundred different ports mean that no device takes up two rows.
    QCOMPARE(ports.size(), 100);
}

QTEST_GUILESS_MAIN(TestSpruceSearch)
#include "tst_sprucesearch.moc"
