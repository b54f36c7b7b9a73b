#include "storedfilesfixture.h"

// The XML stores of a user's folder, damaged in the ways a disk, a crash or a hand edit damages them: whatever does
// not load is kept under a name of its own before the first write, the user is told of it, and what is written
// instead is well-formed and owner-only. Config.ini's cases are tst_storedconfig.
class tst_StoredFiles : public QObject, protected StoredFilesFixture
{
    Q_OBJECT

private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void damagedFileIsSetAsideBeforeTheFirstWrite_data();
    void damagedFileIsSetAsideBeforeTheFirstWrite();
    void damagedFileWithNothingToWriteStaysInPlace();
    void nestingIsBoundedBeforeParsing_data();
    void nestingIsBoundedBeforeParsing();
    void charactersXmlCannotHoldAreDroppedOnLoad();
    void storeThroughALinkStaysALink_data();
    void storeThroughALinkStaysALink();
};

void tst_StoredFiles::damagedFileIsSetAsideBeforeTheFirstWrite_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QByteArray>("damaged");

    QByteArray garbage;
    for (int i = 0; i < 700; ++i)
        garbage += char((i * 7919 + 13) % 256);
    const QByteArray deep = QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000);

    const struct
    {
        Store store;
        const char *name;
        const char *root;
    } xmlStores[] = {
        {DataXml, "data.xml", "DeviceInfo"},         {UserList, "userlist.xml", "Userinfo"},
        {AlarmLink, "alarmlink.xml", "AlarmLink"},   {MonitorScheme, "MonitorScheme.xml", "MonitorScheme"},
        {Backup, "backup.xml", "BackupManager"},     {BackupPeriod, "backupPeriod.xml", "BackupManager"},
        {UserInfo, "userinfo.xml", "Userinfo"},
    };
    for (const auto &s : xmlStores) {
        const QByteArray root(s.root);
        const QByteArray whole = s.store == DataXml ? QByteArray(kStoreAdminData)
                                 : s.store == UserInfo
                                     ? QByteArray(kUserInfo)
                                     : QByteArray(kDecl) + "<" + root + ">\n    <Item Name=\"x\" />\n</" + root + ">\n";
        QTest::newRow(QByteArray(s.name) + " truncated") << s.store << whole.left(whole.size() / 2);
        QTest::newRow(QByteArray(s.name) + " garbage") << s.store << garbage;
        QTest::newRow(QByteArray(s.name) + " wrong root") << s.store << QByteArray(kDecl) + "<Wrong Name=\"x\" />\n";
        QTest::newRow(QByteArray(s.name) + " nested 100000 deep")
            << s.store << QByteArray(kDecl) + "<" + root + ">" + deep + "</" + root + ">\n";
    }
    for (Store store : {UserConfig, GlobalConfig}) {
        const QByteArray name = store == UserConfig ? "user Config.ini" : "global Config.ini";
        QTest::newRow(name + " truncated") << store << QByteArray("[Basic]\nRecoverPreview=false\n[Sto");
        QTest::newRow(name + " garbage") << store << garbage;
        // QSettings ends a line at a lone CR as well: its ']' is on another line.
        QTest::newRow(name + " garbage with CR, no LF") << store << QByteArray("[Login\r\x7f\x03]=\x91\rUser=admin\n");
    }
}

void tst_StoredFiles::damagedFileIsSetAsideBeforeTheFirstWrite()
{
    QFETCH(Store, store);
    QFETCH(QByteArray, damaged);
    const QString path = pathOf(store);
    write(path, damaged);
    logIn();
    QVERIFY(m_dm->UnreadableFiles().contains(path)
            || (store == Backup && m_dm->GetBackupManager()->IsFileKept())
            || (store == BackupPeriod && m_dm->GetBackupPeriodManager()->IsFileKept()));
    // Loading alone moves nothing and tells nothing of a move.
    QCOMPARE(read(path), damaged);
    QVERIFY(m_told.isEmpty());

    QCOMPARE(changeAndSave(store), 0);
    const QStringList aside = setAside(path);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(read(aside.first()), damaged);
    QCOMPARE(m_told, (QList<QPair<QString, QString>>{qMakePair(path, aside.first())}));
    const QByteArray written = read(path);
    QVERIFY(!written.isEmpty());
    if (path.endsWith(".ini"))
        QVERIFY(IniFileReads(path));
    else
        QVERIFY2(wellFormedXml(written), written.constData());

    // Once aside, later saves write in place: nothing more is moved or told.
    QCOMPARE(changeAndSave(store), 0);
    QCOMPARE(setAside(path).size(), 1);
    QCOMPARE(m_told.size(), 1);
}

void tst_StoredFiles::damagedFileWithNothingToWriteStaysInPlace()
{
    // The close writes data.xml only when something changed: a damaged file
    // nobody changed is not replaced by what could be read of it (here the
    // next id, no device, and the root group the tree is given).
    const QByteArray damaged = QByteArray(kStoreAdminData).left(200);
    write(pathOf(DataXml), damaged);
    logIn();
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    delete m_dm;
    m_dm = nullptr;
    QCOMPARE(read(pathOf(DataXml)), damaged);
    QVERIFY(setAside(pathOf(DataXml)).isEmpty());
    QVERIFY(m_told.isEmpty());
}

void tst_StoredFiles::nestingIsBoundedBeforeParsing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("loads");
    auto nest = [](int depth, const QByteArray &open, const QByteArray &close) {
        return open.repeated(depth) + close.repeated(depth);
    };
    QTest::newRow("256 levels") << nest(256, "<a>", "</a>") << true;
    QTest::newRow("257 levels") << nest(257, "<a>", "</a>") << false;
    QTest::newRow("100000 levels") << nest(100000, "<a>", "</a>") << false;
    QTest::newRow("siblings do not add up") << "<r>" + QByteArray("<a><b/></a>").repeated(5000) + "</r>" << true;
    QTest::newRow("'/' and '>' inside quotes")
        << nest(100000, "<a b=\"/\" c='>'>", "</a>") << false;
    QTest::newRow("after a processing instruction")
        << "<?pi x>" + nest(100000, "<a>", "</a>") << false;
    QTest::newRow("after comments and CDATA")
        << "<r><!-- <b> --><![CDATA[<c>]]>" + nest(100000, "<a>", "</a>") + "</r>" << false;
    QTest::newRow("markup in comments and CDATA is not nesting")
        << "<r><!--" + QByteArray("<a>").repeated(1000) + "--><![CDATA[" + QByteArray("<a>").repeated(1000) + "]]></r>"
        << true;
}

void tst_StoredFiles::nestingIsBoundedBeforeParsing()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, loads);
    const QString path = m_root.filePath("deep.xml");
    write(path, text);
    TiXmlDocument doc;
    QCOMPARE(LoadXmlDocument(&doc, path.toStdString()), loads);
    QCOMPARE(doc.RootElement() != nullptr, loads);
}

void tst_StoredFiles::charactersXmlCannotHoldAreDroppedOnLoad()
{
    QByteArray data(kStoreAdminData);
    data.replace("DevName=\"Gate\"", "DevName=\"Ga&#x1D;t\xA4\xFF" "e&#x20AC;&#xFFFF;\"");
    write(pathOf(DataXml), data);
    logIn();
    QCOMPARE(m_dm->DeviceCount(), 2);
    // The record reads without them, as the file will hold it. The bytes
    // that are no UTF-8 are no text of the code page either: they are not
    // dropped but marked. (The file is read in the code page as a whole;
    // its character references still name their characters.)
    DEVICE_INFO *gate = m_dm->GetDevice(3);
    QVERIFY(gate);
    const QByteArray name(gate->DevName);
    gate->Release();
    QCOMPARE(name, QByteArray("Gat\xEF\xBF\xBD\xEF\xBF\xBD" "e\xE2\x82\xAC"));

    GroupEntry area;
    area.ParentID = 0;
    area.SetName("South");
    QVERIFY(m_dm->AddGroup(&area) > 0);
    QCOMPARE(m_dm->SaveDeviceData(), 0);
    const QByteArray saved = read(pathOf(DataXml));
    QVERIFY2(wellFormedXml(saved), saved.constData());
    QVERIFY(saved.contains("DevName=\"Gat\xEF\xBF\xBD\xEF\xBF\xBD" "e\xE2\x82\xAC\""));
    // Every other device is written as it was read.
    const QByteArray yard = QByteArray(kStoreAdminData).mid(QByteArray(kStoreAdminData).indexOf("<Device ID=\"5\""));
    QVERIFY(saved.contains(yard.left(yard.indexOf('\n'))));
}

// A store that is a symbolic link (to a file in another folder, through a
// chain of links, by a relative or an absolute name) stays one at every
// save: the new text goes to the file it leads to, a copy a save keeps (of
// a damaged file, of one in another encoding) lies beside the link, and
// nothing else is left beside either.
void tst_StoredFiles::storeThroughALinkStaysALink_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QByteArray>("content"); // null: as the fixture wrote it
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("kept");
    QTest::newRow("data.xml, a relative link") << DataXml << QByteArray() << 1 << true << false;
    QTest::newRow("data.xml, a chain of two absolute links") << DataXml << QByteArray() << 2 << false << false;
    QTest::newRow("userlist.xml, a chain of two relative links") << UserList << QByteArray() << 2 << true << false;
    QTest::newRow("alarmlink.xml, an absolute link") << AlarmLink << QByteArray() << 1 << false << false;
    QTest::newRow("MonitorScheme.xml, a relative link") << MonitorScheme << QByteArray() << 1 << true << false;
    QTest::newRow("backupPeriod.xml, a relative link") << BackupPeriod << QByteArray() << 1 << true << false;
    QTest::newRow("data.xml damaged, a relative link")
        << DataXml << QByteArray(kStoreAdminData).left(200) << 1 << true << true;
    QByteArray latin1(kStoreAdminData);
    latin1.replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"").replace("DevName=\"Gate\"", "DevName=\"Gr\xFCn\"");
    QTest::newRow("data.xml in another encoding, a chain of two relative links")
        << DataXml << latin1 << 2 << true << true;
}

void tst_StoredFiles::storeThroughALinkStaysALink()
{
    QFETCH(Store, store);
    QFETCH(QByteArray, content);
    QFETCH(int, links);
    QFETCH(bool, relative);
    QFETCH(bool, kept);
    if (content.isNull())
        content = read(pathOf(store));
    saveThroughLinks(store, content, links, relative, kept, [content](const QString &target) {
        const QByteArray saved = read(target);
        QVERIFY(saved != content);
        QVERIFY2(wellFormedXml(saved), saved.constData());
    });
}

QTEST_GUILESS_MAIN(tst_StoredFiles)
#include "tst_storedfiles.moc"
