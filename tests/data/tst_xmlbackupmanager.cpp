/*
 * Exercises a store that keeps backup settings, disks and channels from one XML document, checking
 * return codes and the exact bytes written. Load remembers the path and refills the store; Save
 * writes to that path, so a Load has to come first even when no file exists yet. The codes checked
 * are 0 for success, -101 for no usable path, -102 for a file that cannot be read or written, -201
 * for a wrong root and -202 for a Channel without Name. Slots ending in _data supply the rows for
 * the slot of the same name.
 */
#include "data/xmlbackupmanager.h"

#include "storefixture.h"

#include <QtTest>

static const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n";

// Written in the exact form Save produces: four-space indents, this attribute order and
// self-closed empty elements. Another layout would fail the byte comparison. Disk 3 stands before
// disk 1 to show that file order is kept rather than sorted.
static const char kFixture[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n"
    "<BackupManager>\n"
    "    <Maininfo Name=\"Night &amp; day \xc3\xa9t\xc3\xa9\" PacketTime=\"30\" Cover=\"1\" Reservetime=\"-2\" Linkpackettime=\"4\">\n"
    "        <Disk Diskid=\"3\" />\n"
    "        <Disk Diskid=\"1\" />\n"
    "    </Maininfo>\n"
    "    <ChannelS>\n"
    "        <Channel DevID=\"12\" ChannelNo=\"0\" Name=\"Channel1\" channeltype=\"2\" />\n"
    "        <Channel DevID=\"12\" ChannelNo=\"3\" Name=\"Port4\" channeltype=\"3\" />\n"
    "    </ChannelS>\n"
    "</BackupManager>\n";

class tst_XmlBackUpManager : public QObject
{
    Q_OBJECT

private slots:
    void freshStoreSavesMinimalFile();
    void loadSaveIsByteIdentical();
    void brokenFiles_data();
    void brokenFiles();
    void mainValues_data();
    void mainValues();
    void missingFileKeepsPathForSave();
    void channelAndDiskWalks();
    void textsStayInTheirFields();
    void failedSaveKeepsTarget();
    void unreadableFileIsNotSavedOver_data();
    void unreadableFileIsNotSavedOver();

private:
    StoreFixture m_fx;
};

// Walks with the store's own cursor, so calling it moves that cursor: afterwards GetNextChannel
// gives null until GetFirstChannel restarts the walk.
static QList<int> ChannelNos(CXmlBackUpManager &store)
{
    QList<int> out;
    for (CXmlBackupChannel *c = store.GetFirstChannel(); c; c = store.GetNextChannel())
        out << c->GetChannelNo();
    return out;
}

static QList<int> Disks(CXmlBackUpManager &store)
{
    QList<int> out;
    for (CXmlBackupDisk *d = store.GetFirstDisk(); d; d = store.GetNextDisk())
        out << d->GetDiskId();
    return out;
}

// Loading a file that does not exist fails but keeps its path, so the next Save creates the file
// from the defaults 15, 0, 5 and 1. With no channels or disks, no ChannelS is written and Maininfo
// closes itself.
void tst_XmlBackUpManager::freshStoreSavesMinimalFile()
{
    CXmlBackUpManager store;
    QCOMPARE(store.Save(), -101); // no path yet
    const QString path = m_fx.fresh("backup.xml");
    QCOMPARE(store.Load(path.toUtf8().constData()), -102);
    QCOMPARE(store.Save(), 0);
    QCOMPARE(StoreFixture::read(path),
             QByteArray(kDecl) + "<BackupManager>\n    <Maininfo Name=\"\" PacketTime=\"15\" Cover=\"0\" Reservetime=\"5\" "
                                 "Linkpackettime=\"1\" />\n</BackupManager>\n");
}

void tst_XmlBackUpManager::loadSaveIsByteIdentical()
{
    const QString path = m_fx.write(kFixture, "backup.xml");
    CXmlBackUpManager store;
    QCOMPARE(store.Load(path.toUtf8().constData()), 0);
    QCOMPARE(store.GetPacketTime(), 30);
    QVERIFY(store.GetCover());
    QCOMPARE(store.GetReserveTime(), -2);
    QCOMPARE(store.GetLinkPacketTime(), 4);
    QCOMPARE(Disks(store), (QList<int>{3, 1}));
    QCOMPARE(ChannelNos(store), (QList<int>{0, 3}));
    QCOMPARE(QByteArray(store.GetFirstChannel()->GetName()), QByteArray("Channel1"));
    // Depends on the GetFirstChannel call just above, which put the cursor on channel 0; the next
    // one is ChannelNo 3.
    QCOMPARE(store.GetNextChannel()->GetChannelType(), 3);
    QVERIFY(store.HasChannel(12, 3));
    QVERIFY(!store.HasChannel(3, 12));
    QCOMPARE(QByteArray(store.GetPath()), path.toUtf8());
    // With the file gone, the bytes compared below can only come from what the store holds.
    QVERIFY(QFile::remove(path));
    QCOMPARE(store.Save(), 0); // back to where it came from
    QCOMPARE(StoreFixture::read(path), QByteArray(kFixture));
}

// The content <folder> makes BrokenFile put a directory at the path. Rows that fail with -102 or
// -201 share one result: the main values stay at 20 and "old", while both lists are emptied.
void tst_XmlBackUpManager::brokenFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("packetTime"); // 20 and "old" before the load,
    QTest::addColumn<QByteArray>("name"); // with disk 9 and channel 9
    QTest::addColumn<QList<int>>("disks");
    QTest::addColumn<QList<int>>("channels");

    const QByteArray d(kDecl);
    QTest::newRow("missing") << QByteArray("<missing>") << -102 << 20 << QByteArray("old") << QList<int>{} << QList<int>{};
    QTest::newRow("folder") << QByteArray("<folder>") << -102 << 20 << QByteArray("old") << QList<int>{} << QList<int>{};
    QTest::newRow("empty") << QByteArray() << -102 << 20 << QByteArray("old") << QList<int>{} << QList<int>{};
    QTest::newRow("not well-formed") << d + "<BackupManager><Maininfo PacketTime=\"1\">" << -102 << 20 << QByteArray("old")
                                     << QList<int>{} << QList<int>{};
    QTest::newRow("wrong root") << d + "<Backup />" << -201 << 20 << QByteArray("old") << QList<int>{} << QList<int>{};
    // Load stops at the Channel that lacks Name and keeps what it has read so far: Maininfo with
    // its disk 2, and channels 1 and 2. Channel 4 is complete but comes after the stop.
    QTest::newRow("third Channel without Name")
        << d + "<BackupManager><Maininfo Name=\"n\" PacketTime=\"1\"><Disk Diskid=\"2\" /></Maininfo><ChannelS>"
               "<Channel DevID=\"1\" ChannelNo=\"1\" Name=\"a\" channeltype=\"2\" />"
               "<Channel DevID=\"1\" ChannelNo=\"2\" Name=\"b\" channeltype=\"2\" />"
               "<Channel DevID=\"1\" ChannelNo=\"3\" channeltype=\"2\" />"
               "<Channel DevID=\"1\" ChannelNo=\"4\" Name=\"d\" channeltype=\"2\" /></ChannelS></BackupManager>"
        << -202 << 1 << QByteArray("n") << QList<int>{2} << QList<int>{1, 2};
    // Disks count only directly under the first Maininfo, so of 5, 6 and 8 just disk 6 is read,
    // and channel 7 lies outside ChannelS. That Maininfo has no attributes: PacketTime becomes 0,
    // but the absent Name leaves "old" in place. Reading the second Maininfo would give 99 and
    // "second".
    QTest::newRow("elements elsewhere are not read")
        << d + "<BackupManager><Disk Diskid=\"5\" /><Channel DevID=\"1\" ChannelNo=\"7\" Name=\"x\" channeltype=\"2\" />"
               "<Maininfo><Disk Diskid=\"6\" /><Other><Disk Diskid=\"8\" /></Other></Maininfo>"
               "<Maininfo Name=\"second\" PacketTime=\"99\" /></BackupManager>"
        << 0 << 0 << QByteArray("old") << QList<int>{6} << QList<int>{};
}

// Fills the store before loading so that kept and replaced values can be told apart; disk 9 and
// channel 9 have to disappear in each row.
void tst_XmlBackUpManager::brokenFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    const QString path = BrokenFile(m_fx, content, "backup.xml");
    CXmlBackUpManager store;
    store.SetPacketTime(20);
    store.SetName("old");
    store.AddDisk(9);
    store.AddChannel(9, 9, "nine", 2);
    QCOMPARE(store.Load(path.toUtf8().constData()), code);
    QTEST(store.GetPacketTime(), "packetTime");
    QTEST(QByteArray(store.GetName()), "name");
    QTEST(Disks(store), "disks");
    QTEST(ChannelNos(store), "channels");
    QCOMPARE(QByteArray(store.GetPath()), path.toUtf8());

    // A null path changes nothing, not even the remembered path.
    QCOMPARE(store.Load(nullptr), -101);
    QCOMPARE(QByteArray(store.GetPath()), path.toUtf8());
}

void tst_XmlBackUpManager::mainValues_data()
{
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("no Maininfo keeps the defaults")
        << QByteArray("<BackupManager />")
        << QByteArray("<Maininfo Name=\"\" PacketTime=\"15\" Cover=\"0\" Reservetime=\"5\" Linkpackettime=\"1\" />");
    QTest::newRow("absent numbers read as 0")
        << QByteArray("<BackupManager><Maininfo Name=\"n\" /></BackupManager>")
        << QByteArray("<Maininfo Name=\"n\" PacketTime=\"0\" Cover=\"0\" Reservetime=\"0\" Linkpackettime=\"0\" />");
    // Reading stops at the first character that does not belong to the number: 30abc gives 30, "
    // +8" gives 8 because a leading space and sign are accepted, and x1 gives 0. A nonzero Cover
    // is written back as 1.
    QTest::newRow("atoi rules, Cover 7 is true")
        << QByteArray("<BackupManager><Maininfo PacketTime=\"30abc\" Cover=\"7\" Reservetime=\" +8\" Linkpackettime=\"x1\" /></BackupManager>")
        << QByteArray("<Maininfo Name=\"\" PacketTime=\"30\" Cover=\"1\" Reservetime=\"8\" Linkpackettime=\"0\" />");
    QTest::newRow("Cover text is false")
        << QByteArray("<BackupManager><Maininfo Cover=\"yes\" PacketTime=\"2\" /></BackupManager>")
        << QByteArray("<Maininfo Name=\"\" PacketTime=\"2\" Cover=\"0\" Reservetime=\"0\" Linkpackettime=\"0\" />");
}

void tst_XmlBackUpManager::mainValues()
{
    QFETCH(QByteArray, root);
    QFETCH(QByteArray, written);
    const QString path = m_fx.write(QByteArray(kDecl) + root, "backup.xml");
    CXmlBackUpManager store;
    QCOMPARE(store.Load(path.toUtf8().constData()), 0);
    QCOMPARE(store.Save(), 0);
    QCOMPARE(StoreFixture::read(path), QByteArray(kDecl) + "<BackupManager>\n    " + written + "\n</BackupManager>\n");
}

void tst_XmlBackUpManager::missingFileKeepsPathForSave()
{
    const QString path = m_fx.fresh("backup.xml");
    CXmlBackUpManager store;
    QCOMPARE(store.Load(path.toUtf8().constData()), -102);
    store.SetPacketTime(60);
    store.SetCover(true);
    store.SetLinkPacketTime(3);
    store.AddChannel(4, 1, "Channel2", 2);
    QCOMPARE(store.Save(), 0);
    CXmlBackUpManager again;
    QCOMPARE(again.Load(path.toUtf8().constData()), 0);
    QCOMPARE(again.GetPacketTime(), 60);
    QVERIFY(again.GetCover());
    QCOMPARE(again.GetLinkPacketTime(), 3);
    QCOMPARE(ChannelNos(again), QList<int>{1});

    // A path that does not fit its field is refused, not cut to another file.
    const QByteArray longPath = QByteArray(300, 'a').prepend('/');
    // The path is 301 bytes long, a slash and 300 letters. The refusal comes before anything is
    // cleared, so channel 1 and the old path remain.
    QCOMPARE(again.Load(longPath.constData()), -101);
    QCOMPARE(QByteArray(again.GetPath()), path.toUtf8());
    QCOMPARE(ChannelNos(again), QList<int>{1});
}

void tst_XmlBackUpManager::channelAndDiskWalks()
{
    CXmlBackUpManager store;
    QVERIFY(!store.GetFirstChannel());
    QVERIFY(!store.GetNextChannel());
    store.AddChannel(1, 0, "a", 2);
    store.AddChannel(1, 1, "b", 2);
    QCOMPARE(store.GetFirstChannel()->GetChannelNo(), 0);
    QCOMPARE(store.GetNextChannel()->GetChannelNo(), 1);
    QVERIFY(!store.GetNextChannel());
    QVERIFY(!store.GetNextChannel());
    store.ClearChannels();
    QVERIFY(!store.GetNextChannel());
    QVERIFY(!store.GetFirstChannel());

    for (int id : {4, 5, 4, 6})
        store.AddDisk(id);
    QVERIFY(store.HasDisk(5));
    QVERIFY(!store.HasDisk(7));
    // DeleteDisk answers false whether or not it deleted; a walk standing on
    // the deleted disk goes on with the one after it.
    QCOMPARE(store.GetFirstDisk()->GetDiskId(), 4);
    QCOMPARE(store.GetNextDisk()->GetDiskId(), 5);
    QVERIFY(!store.DeleteDisk(5));
    // Deleting 5 left 4, 4, 6. The entry after the deleted one is the second 4; a cursor that also
    // moved on a place would answer 6.
    QCOMPARE(store.GetNextDisk()->GetDiskId(), 4);
    QVERIFY(!store.DeleteDisk(4));
    QVERIFY(!store.DeleteDisk(7));
    // One call removes one match: of the two 4s one is left, and the call with 7 changed nothing.
    QCOMPARE(Disks(store), (QList<int>{4, 6}));
    store.ClearDisks();
    QVERIFY(!store.GetNextDisk());
    QVERIFY(!store.GetFirstDisk());
}

// The name is 150 characters of three bytes, 450 bytes in all. It is cut to 255 bytes, 85 whole
// characters, in the store and to 33 bytes, 11 whole characters, in a channel, so no character is
// split.
void tst_XmlBackUpManager::textsStayInTheirFields()
{
    QByteArray longName;
    for (int i = 0; i < 150; ++i)
        longName += "\xe2\x82\xac"; // three bytes each
    const QString path = m_fx.write(QByteArray(kDecl) + "<BackupManager><Maininfo Name=\"" + longName + "\" /><ChannelS>"
                                        "<Channel DevID=\"1\" ChannelNo=\"1\" Name=\"" + longName + "\" channeltype=\"2\" />"
                                        "</ChannelS></BackupManager>",
                                    "backup.xml");
    CXmlBackUpManager store;
    QCOMPARE(store.Load(path.toUtf8().constData()), 0);
    QCOMPARE(qstrlen(store.GetName()), 255u);
    QCOMPARE(qstrlen(store.GetFirstChannel()->GetName()), 33u);
    store.SetName(nullptr);
    QCOMPARE(qstrlen(store.GetName()), 255u);
    store.SetName("short");
    QCOMPARE(QByteArray(store.GetName()), QByteArray("short"));
    QCOMPARE(QByteArray(store.AddChannel(1, 2, "Channel3", 2)->GetName()), QByteArray("Channel3"));
}

void tst_XmlBackUpManager::failedSaveKeepsTarget()
{
    const QString path = BrokenFile(m_fx, "<folder>", "backup.xml");
    CXmlBackUpManager store;
    QCOMPARE(store.Load(path.toUtf8().constData()), -102);
    QCOMPARE(store.Save(), -102);
    QVERIFY(QFileInfo(path).isDir());
}

// The second column is -102 where the file has content that the store could not take in, and 0
// where the file is empty and nothing can be lost.
void tst_XmlBackUpManager::unreadableFileIsNotSavedOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("saved"); // the Save after a change
    const QByteArray full(kFixture);
    QTest::newRow("truncated") << full.left(full.size() / 2) << -102;
    // The length 11 covers the NUL and the ten characters of the tag. Without it the array would
    // end at the NUL and be empty.
    QTest::newRow("NUL byte") << QByteArray(full).replace("<ChannelS>", QByteArray("\0<ChannelS>", 11)) << -102;
    QTest::newRow("wrong root") << QByteArray(kDecl) + "<Backup />\n" << -102;
    QTest::newRow("Channel without Name")
        << QByteArray(kDecl) + "<BackupManager><ChannelS><Channel DevID=\"1\" ChannelNo=\"3\" /></ChannelS></BackupManager>"
        << -102;
    QTest::newRow("empty file: nothing to keep") << QByteArray() << 0;
}

void tst_XmlBackUpManager::unreadableFileIsNotSavedOver()
{
    QFETCH(QByteArray, content);
    QFETCH(int, saved);
    const QString path = m_fx.write(content, "backup.xml");
    CXmlBackUpManager store;
    QVERIFY(store.Load(path.toUtf8().constData()) != 0);
    store.SetPacketTime(60);
    store.AddChannel(4, 1, "Channel2", 2);
    QCOMPARE(store.Save(), saved);
    if (saved != 0)
        QCOMPARE(StoreFixture::read(path), content);

    // A file that loads afterwards is saved again.
    const QString good = m_fx.write(kFixture, "good.xml");
    // The refusal to save belongs to the last load, not to the store: one successful load lifts
    // it.
    QCOMPARE(store.Load(good.toUtf8().constData()), 0);
    store.SetPacketTime(61);
    QCOMPARE(store.Save(), 0);
    QVERIFY(StoreFixture::read(good).contains("PacketTime=\"61\""));
}

// Creates a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_XmlBackUpManager)
#include "tst_xmlbackupmanager.moc"
