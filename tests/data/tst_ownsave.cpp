#include "codepage.h"
#include "data/settings.h"
#include "data/storednotices.h"
#include "data/storedfile.h"
#include "data/xmldeviceinfo.h"
#include "storefixture.h"
#include "storemark.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The program's own saves read back exactly as written, under every code
// page it offers: a name set, saved, and read by the next start, one-letter
// names and emoji included, the file byte for byte the same at the next
// save and no copy of it kept. Each store carries the program's mark.

namespace {

QStringList GroupNames(XMLDeviceInfo &store)
{
    std::vector<GroupEntry> groups;
    store.GetChildGroups(0, &groups, false);
    QStringList read;
    for (const GroupEntry &group : groups)
        read << QString::fromUtf8(group.Name);
    return read;
}

// What a store left beside the file: copies kept of it (".utf-8-*",
// ".cp936-*", ".bad-*") and temporary files.
QStringList KeptBeside(const QString &path)
{
    return FilesBeside(path, QStringLiteral(".*"));
}

const char kOldConfig[] = "[Basic]\nStartRecordPlan=false\n\n[Storage]\nPicturePath=/pictures\n";

} // namespace

class tst_OwnSave : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_told.clear();
        SetStoredFileNotice([this](const std::string &path, const std::string &) { m_told << QString::fromStdString(path); });
        SetStoredFileConvertedNotice([this](const std::string &path, const std::string &, const std::string &) {
            m_told << QString::fromStdString(path);
        });
    }

    void cleanup()
    {
        platform::SetSystemCodePage(QByteArray());
        SetStoredFileNotice(nullptr);
        SetStoredFileConvertedNotice(nullptr);
    }

    void everyNameReadsBackExactly_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("name");
        const QStringList names = QString::fromUtf8("Ü|ß|А|Б|Ä|Ö|É|Я|校|站|院|毛|창|채|천|蘇|羅|东|あ|가|😀|⚠️ Back|⚠️ Back Straße|"
                                                    "Büro|Москва|Café|Piso 1º|Halle ß|Lager 3½|前台 Sala 25 m²|3ª Planta 15|3楼|K1路|Lobby 楼|"
                                                    "Cam 2 ½|Zone Я|Block Б|Tor n°2|№5 ⚠️")
                                      .split(QLatin1Char('|'));
        for (const char *codePage : {"CP936", "CP950", "CP932", "CP949", "CP1252", "CP1251"}) {
            for (const QString &name : names)
                QTest::addRow("%s %s", codePage, qPrintable(name)) << QByteArray(codePage) << name;
        }
    }

    // Through the device store: an old ASCII device list (unmarked), a
    // group renamed and saved, the list read again as the next start reads
    // it, then saved again with the same name.
    void everyNameReadsBackExactly()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, name);
        platform::SetSystemCodePage(codePage);
        QTemporaryDir dir;
        const QString path = dir.filePath("User/admin/data.xml");
        QVERIFY(WriteBytes(path, kStoreAdminData));
        {
            XMLDeviceInfo store;
            store.SetFullRecord(true);
            QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
            GroupEntry group;
            group.ID = 1;
            group.SetName(name.toUtf8().constData());
            QVERIFY(store.ModifyGroup(&group));
            QCOMPARE(store.SaveNow(), 0);
        }
        const QByteArray saved = ReadBytes(path);
        QVERIFY(platform::HasStoreMark(saved));
        for (int start = 0; start < 2; ++start) {
            XMLDeviceInfo store;
            store.SetFullRecord(true);
            QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
            QCOMPARE(GroupNames(store), QStringList{name});
            GroupEntry group;
            group.ID = 1;
            group.SetName(name.toUtf8().constData());
            QVERIFY(store.ModifyGroup(&group));
            QCOMPARE(store.SaveNow(), 0);
            QCOMPARE(ReadBytes(path), saved);
        }
        QCOMPARE(KeptBeside(path), QStringList());
        QCOMPARE(m_told, QStringList());
    }

    void everySettingReadsBackExactly_data() { everyNameReadsBackExactly_data(); }

    // Through the settings: an old Config.ini (unmarked), a path set and
    // saved, read again, and saved again unchanged.
    void everySettingReadsBackExactly()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, name);
        platform::SetSystemCodePage(codePage);
        QTemporaryDir dir;
        const QString user = dir.filePath("User/admin");
        const QString config = user + QStringLiteral("/Config.ini");
        QVERIFY(WriteBytes(config, kOldConfig));
        SettingsBlock block;
        LoadSettings(&block, QString(), user);
        block.picturePath = QStringLiteral("/pictures/") + name;
        QVERIFY(SaveSettings(block, QString(), user));
        const QByteArray saved = ReadBytes(config);
        QVERIFY(saved.startsWith(platform::kIniStoreMark));
        for (int start = 0; start < 2; ++start) {
            SettingsBlock read;
            LoadSettings(&read, QString(), user);
            QCOMPARE(read.picturePath, block.picturePath);
            QVERIFY(SaveSettings(read, QString(), user));
            QCOMPARE(ReadBytes(config), saved);
        }
        QCOMPARE(KeptBeside(config), QStringList());
        QCOMPARE(m_told, QStringList());
    }

    // An old file is marked at its first changed write, not before: read
    // and saved with nothing changed, it stays as it is.
    void oldFileStaysUntilSomethingChanges()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("User/admin/data.xml");
        QVERIFY(WriteBytes(path, kStoreAdminData));
        {
            XMLDeviceInfo store;
            store.SetFullRecord(true);
            QCOMPARE(store.Load(QFile::encodeName(path).constData()), 0);
            QCOMPARE(store.SaveNow(), 0);
        }
        QCOMPARE(ReadBytes(path), QByteArray(kStoreAdminData));
        const QString user = dir.filePath("User/admin");
        const QString config = user + QStringLiteral("/Config.ini");
        QVERIFY(WriteBytes(config, kOldConfig));
        SettingsBlock block;
        LoadSettings(&block, QString(), user);
        block.picturePath = QStringLiteral("/elsewhere");
        QVERIFY(SaveSettings(block, QString(), user));
        const QByteArray saved = ReadBytes(config);
        QVERIFY(saved.startsWith(QByteArray(platform::kIniStoreMark) + "\n["));
        // Every reader of the format reads it: QSettings' own.
        {
            QSettings plain(config, QSettings::IniFormat);
            QCOMPARE(plain.value("Storage/PicturePath").toString(), QStringLiteral("/elsewhere"));
            QCOMPARE(plain.status(), QSettings::NoError);
        }
        // The same keys in an old file, saved with nothing changed: it stays.
        const QByteArray old = saved.mid(saved.indexOf('\n') + 1);
        QVERIFY(WriteBytes(config, old));
        SettingsBlock again;
        LoadSettings(&again, QString(), user);
        QVERIFY(SaveSettings(again, QString(), user));
        QCOMPARE(ReadBytes(config), old);
    }

private:
    QStringList m_told;
};

QTEST_GUILESS_MAIN(tst_OwnSave)
#include "tst_ownsave.moc"
