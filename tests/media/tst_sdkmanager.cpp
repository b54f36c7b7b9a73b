/*
 * Checks CSdkManager against an SDKInfo.xml written into a temporary base folder. One test is
 * driven by a table: each row supplies list text, files to create, and the expected adapters, play
 * libraries and prompt count, with the helpers building the XML and flattening the manager's maps
 * into comparable strings. The other copies fake and real libraries into place, then uses a log
 * file, the manager's lookups and calls through the wrappers to check load order and call results.
 * Loading changes the process-wide current folder, so it is saved and restored around the tests.
 */
#include "netsdkinterface.h"
#include "playsdkinterface.h"
#include "sdkmanager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QFile creates a file but not its folders, so these are made first. The file is closed when f
// goes out of scope, so the data is written before the caller goes on. On failure QVERIFY2 returns
// from this helper only; the test is marked failed but continues.
void WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(data);
}

// Resolves symbolic links, so a temporary folder reached through a link still compares equal to
// the current folder as the system reports it. A path that does not exist gives an empty string.
QString Canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// "fac:decode:path:Info" per adapter and "fac:path:Dirpath" per play library, ';'-joined in factory-code order.
QString DescribeNet(const std::map<int, NetSdkEntry> &list)
{
    QStringList parts;
    // std::map iterates by ascending key, so the order in the XML does not show in the result.
    for (const auto &e : list)
        parts << QStringLiteral("%1:%2:%3:%4").arg(e.first).arg(e.second.decode).arg(e.second.path, e.second.Info);
    return parts.join(';');
}

QString DescribePlay(const std::map<int, PlaySdkEntry> &list)
{
    QStringList parts;
    for (const auto &e : list)
        parts << QStringLiteral("%1:%2:%3").arg(e.first).arg(e.second.path, e.second.Dirpath);
    return parts.join(';');
}

// Follows </NetSDK> as a second top-level element, with no root around the two. DescribePlay turns
// it into "7:P/libP.so:P".
const char kPlayList[] = "<PlaySDK><Total Number=\"1\"><PlaySDKName path=\"P/libP.so\" fac=\"7\" Dirpath=\"P\"/>"
                         "</Total></PlaySDK>";

// number is separate from the entries, so a row can announce fewer than it holds. Both go in with
// one arg call, so a percent sign within entries is not taken for a placeholder.
QString NetList(const QString &number, const QString &entries)
{
    return QStringLiteral("<NetSDK><Total Number=\"%1\">%2</Total></NetSDK>").arg(number, entries) +
           QString::fromLatin1(kPlayList);
}

// Builds a complete entry whose values all follow from fac: Adapter("3") is described as
// "3:7:A3/libA.so:Make3". extra adds attributes, children go inside the element.
QString Adapter(const QString &fac, const QString &extra = QString(), const QString &children = QString())
{
    return QStringLiteral("<NetSDKName path=\"A%1/libA.so\" fac=\"%1\" Dirpath=\"A%1\" Info=\"Make%1\" decode=\"7\" %2>"
                          "%3</NetSDKName>")
        .arg(fac, extra, children);
}

}  // namespace

class TestSdkManager : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init and cleanup around every row as well as every plain test, so no row starts
    // in a folder left current by the one before.
    void init() { m_startFolder = QDir::currentPath(); }
    void cleanup() { QDir::setCurrent(m_startFolder); }
    void readsTheList_data();
    void readsTheList();
    void loadsAdaptersInTheirFoldersThenPlayLibraries();

private:
    QString m_startFolder;
};

void TestSdkManager::readsTheList_data()
{
    QTest::addColumn<QString>("xml");           // empty: no list file
    QTest::addColumn<QStringList>("files");     // files made under SDK/ first
    QTest::addColumn<QString>("adapters");
    QTest::addColumn<QString>("players");
    QTest::addColumn<int>("prompts");

    const QString play = QStringLiteral("7:P/libP.so:P");
    // This row reads the real list, so an edit to that file needs the same edit in the expected
    // strings below.
    QFile shipped(SHIPPED_SDKINFO);
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QTest::newRow("the shipped list") << QString::fromUtf8(shipped.readAll()) << QStringList()
                                      << "0:0:Rowan/libRowan.so:Rowan;3:12:Maple/libMaple.so:Maple;4:0:Larch/libLarch.so:Larch;"
                                         "6:12:Spruce/libSpruce.so:Spruce;11:12:Cedar/libCedar.so:Cedar"
                                      << "0:PlayApi/libPlayApi.so:PlayApi;12:PlayFramed/libPlayFramed.so:PlayFramed" << 0;
    // A list that is absent or broken as a whole gives empty lists and no prompt; prompts are for
    // single entries that were refused.
    QTest::newRow("no file") << QString() << QStringList() << QString() << QString() << 0;
    QTest::newRow("not well-formed") << QStringLiteral("<NetSDK><Total Number=\"1\">") << QStringList() << QString()
                                     << QString() << 0;
    QTest::newRow("two adapters, one play library")
        << NetList("2", Adapter("3") + Adapter("0")) << QStringList() << "0:7:A0/libA.so:Make0;3:7:A3/libA.so:Make3"
        << play << 0;
    QTest::newRow("missing decode skips one entry, one prompt")
        << NetList("2", "<NetSDKName path=\"x.so\" fac=\"1\" Dirpath=\"x\" Info=\"I\"/>" + Adapter("2"))
        << QStringList() << "2:7:A2/libA.so:Make2" << play << 1;
    // The first entry lacks path, the second Info, and the play entry Dirpath. All three are
    // dropped, yet the user is told once.
    QTest::newRow("several skipped entries, still one prompt")
        << QStringLiteral("<NetSDK><Total Number=\"3\">") + "<NetSDKName fac=\"1\" Dirpath=\"x\" Info=\"I\" decode=\"1\"/>" +
               "<NetSDKName path=\"x.so\" fac=\"2\" Dirpath=\"x\" decode=\"1\"/>" + Adapter("4") +
               "</Total></NetSDK><PlaySDK><Total Number=\"1\"><PlaySDKName path=\"p.so\" fac=\"7\"/></Total></PlaySDK>"
        << QStringList() << "4:7:A4/libA.so:Make4" << QString() << 1;
    QTest::newRow("missing library file is accepted, its companions unchecked")
        << NetList("1", Adapter("5", QString(), "<Filepath path=\"A5/missing.dat\"/>")) << QStringList()
        << "5:7:A5/libA.so:Make5" << play << 0;
    // Here the library file exists, so its companions are checked and gone.dat rules out entry 5.
    // Entry 6 has no library file and stays listed, as in the row above.
    QTest::newRow("missing companion file skips the entry")
        << NetList("2", Adapter("5", QString(), "<Filepath path=\"A5/here.dat\"/><Filepath path=\"A5/gone.dat\"/>") +
                            Adapter("6"))
        << QStringList({"A5/libA.so", "A5/here.dat"}) << "6:7:A6/libA.so:Make6" << play << 1;
    QTest::newRow("companion files present")
        << NetList("1", Adapter("5", QString(), "<Filepath path=\"A5/here.dat\"/>"))
        << QStringList({"A5/libA.so", "A5/here.dat"}) << "5:7:A5/libA.so:Make5" << play << 0;
    QTest::newRow("duplicate factory code: the later wins")
        << NetList("2", Adapter("3") +
                            "<NetSDKName path=\"B/libB.so\" fac=\"3\" Dirpath=\"B\" Info=\"Later\" decode=\"8\"/>")
        << QStringList() << "3:8:B/libB.so:Later" << play << 0;
    // decode="x" also reads as 0, hence "0:0:". An attribute that is present but not numeric is
    // accepted, whereas a missing one drops the entry.
    QTest::newRow("factory code that is not a number reads as 0")
        << NetList("1", "<NetSDKName path=\"B/libB.so\" fac=\"abc\" Dirpath=\"B\" Info=\"I\" decode=\"x\"/>")
        << QStringList() << "0:0:B/libB.so:I" << play << 0;
    // 12 and -1 fall just outside the accepted range of 0 to 11; 11 is its upper edge.
    QTest::newRow("factory code outside the decode table is refused")
        << NetList("4", Adapter("12") + Adapter("-1") + Adapter("9") + Adapter("11")) << QStringList()
        << "9:7:A9/libA.so:Make9;11:7:A11/libA.so:Make11" << play << 1;
    // The bare entry 2 is refused but still uses up one of the two visits, so entry 3 is never
    // reached.
    QTest::newRow("Number limits the entries visited")
        << NetList("2", Adapter("1") + "<NetSDKName fac=\"2\"/>" + Adapter("3")) << QStringList()
        << "1:7:A1/libA.so:Make1" << play << 1;
    QTest::newRow("no PlaySDK: neither list is read")
        << QStringLiteral("<NetSDK><Total Number=\"1\">") + Adapter("1") + "</Total></NetSDK>" << QStringList()
        << QString() << QString() << 0;
    QTest::newRow("Total without Number leaves that list empty")
        << QStringLiteral("<NetSDK><Total>") + Adapter("1") + "</Total></NetSDK>" + kPlayList << QStringList()
        << QString() << play << 0;
}

// Each list gives the entries and the single prompt it should; loads of missing libraries fail quietly, and the
// data store is handed every accepted adapter.
void TestSdkManager::readsTheList()
{
    QFETCH(QString, xml);
    QFETCH(QStringList, files);
    QFETCH(QString, adapters);
    QFETCH(QString, players);
    QFETCH(int, prompts);

    // Declared before manager, so it is destroyed after it and the folder outlives the manager.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QDir(base.path()).mkpath("SDK");
    if (!xml.isEmpty())
        WriteFile(base.filePath("SDK/SDKInfo.xml"), xml.toUtf8());
    // Enough to pass a check for existence, but not loadable, which keeps the loaded count below
    // at 0.
    for (const QString &f : files)
        WriteFile(base.filePath("SDK/" + f), "not a library");

    // The lists are compared before LoadAll, so reading them must not depend on loading.
    CSdkManager manager(base.path());
    QCOMPARE(DescribeNet(manager.NetSdkList()), adapters);
    QCOMPARE(DescribePlay(manager.PlaySdkList()), players);

    std::map<int, QString> published;
    manager.SetNetSdkInfoSink([&](int fac, const char *info) { published[fac] = QString::fromUtf8(info); });
    // Setting the sink must already have delivered the accepted adapters. Sizes are compared first
    // because published[...] below inserts any key that is absent.
    QCOMPARE(published.size(), manager.NetSdkList().size());
    for (const auto &e : manager.NetSdkList())
        QCOMPARE(published[e.first], QString::fromUtf8(e.second.Info));

    // The prompt is set after the list was read, so a refused entry has to be remembered until
    // then. The count covers both LoadAll calls.
    int shown = 0;
    manager.SetLoadErrorPrompt([&] { ++shown; });
    manager.LoadAll();
    manager.LoadAll();
    QCOMPARE(shown, prompts);
    QCOMPARE(manager.GetNetSdkCount(), 0);  // nothing here is a real library
    QVERIFY(!manager.FirstNetSdk());
    QVERIFY(!manager.FirstPlaySdk());
    // Runs past both ends of the accepted codes. A listed adapter gives its decode value even
    // though its library failed to load; any other code gives -1.
    for (int fac = -2; fac < 14; ++fac) {
        const auto it = manager.NetSdkList().find(fac);
        QCOMPARE(manager.GetDecodeFac(fac), it == manager.NetSdkList().end() ? -1 : it->second.decode);
    }
    QCOMPARE(Canonical(QDir::currentPath()), Canonical(base.path()));
}

// Every adapter is loaded and initialised once with its factory code while its own folder is current, all before
// the first play library; the base folder is current afterwards. Bound calls reach present exports, and a missing
// export answers failure.
void TestSdkManager::loadsAdaptersInTheirFoldersThenPlayLibraries()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString sdk = base.filePath("SDK");
    QVERIFY(QDir().mkpath(sdk + "/FakeA") && QDir().mkpath(sdk + "/FakeB") && QDir().mkpath(sdk + "/Play") &&
            QDir().mkpath(sdk + "/PlayApi"));
    QVERIFY(QFile::copy(FAKE_ADAPTER_FULL, sdk + "/FakeA/libFakeA.so"));
    QVERIFY(QFile::copy(FAKE_ADAPTER_PARTIAL, sdk + "/FakeB/libFakeB.so"));
    QVERIFY(QFile::copy(FAKE_PLAYLIB, sdk + "/Play/libPlay.so"));
    QVERIFY(QFile::copy(PLAYAPI_LIBRARY, sdk + "/PlayApi/libPlayApi.so"));
    // Code 5 is listed before 2, so the log can tell factory-code order from list order. Code 4
    // comes between them and has no folder or library, which shows that a failed load does not
    // stop the next one.
    WriteFile(sdk + "/SDKInfo.xml",
              "<NetSDK><Total Number=\"3\">"
              "<NetSDKName path=\"FakeB/libFakeB.so\" fac=\"5\" Dirpath=\"FakeB\" Info=\"B\" decode=\"9\"/>"
              "<NetSDKName path=\"FakeA/libFakeA.so\" fac=\"2\" Dirpath=\"FakeA\" Info=\"A\" decode=\"7\"/>"
              "<NetSDKName path=\"Gone/libGone.so\" fac=\"4\" Dirpath=\"Gone\" Info=\"G\" decode=\"7\"/>"
              "</Total></NetSDK>"
              "<PlaySDK><Total Number=\"2\">"
              "<PlaySDKName path=\"Play/libPlay.so\" fac=\"7\" Dirpath=\"Play\"/>"
              "<PlaySDKName path=\"PlayApi/libPlayApi.so\" fac=\"9\" Dirpath=\"PlayApi\"/>"
              "</Total></PlaySDK>");
    const QString log = base.filePath("load.log");
    // Must be set before LoadAll, as the fakes write their lines while being loaded and
    // initialised.
    qputenv("ORV3_FAKE_SDK_LOG", QFile::encodeName(log));

    CSdkManager manager(base.path());
    int shown = 0;
    manager.SetLoadErrorPrompt([&] { ++shown; });
    manager.LoadAll();
    manager.LoadAll();  // already loaded: nothing is loaded or initialised again
    // Cleared before the next check, because a failing QCOMPARE returns at once and would leave
    // the variable set for later tests.
    qunsetenv("ORV3_FAKE_SDK_LOG");
    QCOMPARE(shown, 0);
    QCOMPARE(Canonical(QDir::currentPath()), Canonical(base.path()));

    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // Exactly three lines after two LoadAll calls: a repeated initialisation would add more. Each
    // init line holds the factory code and the folder current at that moment.
    QCOMPARE(lines, QStringList({"init 2 " + Canonical(sdk + "/FakeA"), "init 5 " + Canonical(sdk + "/FakeB"),
                                 "play 0 -"}));

    QCOMPARE(manager.GetNetSdkCount(), 2);
    QVERIFY(!manager.GetNetSdk(4));  // listed, but its library is missing
    QCOMPARE(manager.GetDecodeFac(4), 7);
    QCOMPARE(manager.GetDecodeFac(2), 7);
    QCOMPARE(manager.GetDecodeFac(5), 9);
    QCOMPARE(manager.GetDecodeFac(3), -1);
    // NextNetSdk takes no position, so it continues from the preceding FirstNetSdk. The walk goes
    // 2, 5, null, passing over 4, which is listed but not loaded.
    CNetSdkInterface *first = manager.FirstNetSdk();
    QVERIFY(first && first->GetFac() == 2);
    CNetSdkInterface *second = manager.NextNetSdk();
    QVERIFY(second && second->GetFac() == 5);
    QVERIFY(!manager.NextNetSdk());

    CNetSdkInterface *full = manager.GetNetSdk(2);
    CNetSdkInterface *partial = manager.GetNetSdk(5);
    QVERIFY(full && partial);
    // Starts zeroed, so the 4 channels can only come from the login call writing through the
    // pointer.
    DevInfo info{};
    QCOMPARE(partial->LoginDevice("127.0.0.1", 8000, "u", "p", &info, 0), 8001);
    QCOMPARE(info.nChannels, 4);
    VG_CONFIG_NET_COMMON block{};
    RecordQuery query{};
    QVERIFY(full->SynDeviceTime(1));
    QCOMPARE(full->QueryRecrodFile(&query, nullptr, nullptr), 0);
    QCOMPARE(full->SetConfigOverNet(1, -1, &block, 144, 10000), 1);
    // Missing exports: failure, never a result that the caller reads as success.
    QVERIFY(!partial->HasExport("Kovo_SynDeviceTime"));
    QVERIFY(!partial->SynDeviceTime(1));
    // The failure value depends on the call: 0 meant success for this query on the full adapter,
    // so here it must be -1, while StartRealPlay below reports failure as 0.
    QCOMPARE(partial->QueryRecrodFile(&query, nullptr, nullptr), -1);
    QCOMPARE(partial->SetConfigOverNet(1, -1, &block, 144, 10000), -1);
    QVERIFY(!partial->SetMessageCallback(3, nullptr, nullptr));
    QCOMPARE(partial->StartRealPlay(1, 0, 0, 0, nullptr, nullptr, nullptr), 0);

    CPlaySdkInterface *fake = manager.GetPlaySdk(7);
    CPlaySdkInterface *real = manager.GetPlaySdk(9);
    QVERIFY(fake && real);
    QVERIFY(fake->StopSound());
    QVERIFY(!fake->OpenStreamEx(3, 7680000, 0, nullptr, 1, nullptr));
    QCOMPARE(fake->GetPlayPos(3), 0.0f);
    QVERIFY(real->HasExport("PlayApi_QueryInfo"));
    QVERIFY(real->OpenStreamEx(3, 7680000, 0, nullptr, 1, nullptr));
    // The length is passed explicitly because the data begins with zero bytes. Input is accepted
    // only between OpenStreamEx and CloseStream, as the refused repeat below shows.
    QVERIFY(real->InputData(3, "\0\0\0\1", 4, 0));
    QVERIFY(real->CloseStream(3));
    QVERIFY(!real->InputData(3, "\0\0\0\1", 4, 0));
    QCOMPARE(manager.FirstPlaySdk(), fake);
    QCOMPARE(manager.NextPlaySdk(), real);
    QVERIFY(!manager.NextPlaySdk());
}

// Runs without a GUI application, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestSdkManager)
#include "tst_sdkmanager.moc"
