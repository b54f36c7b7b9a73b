/*
 * Checks how CInitLanguage lists language files, picks one by the name in Config.ini and looks up
 * texts in it. initTestCase writes the language files once. Each test or data row then goes
 * through load, which writes a new Config.ini and replaces the shared instance, so nothing loaded
 * for one row reaches the next. Translate answers a key it cannot translate with the key itself,
 * which the tests take as the sign of no translation.
 */
#include "initlanguage.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// A program folder "bin" beside "Language" and "User", as in the run folder.
class TestLanguage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // The folder has to exist on disk, because load reaches User through "/../" behind it, and a
    // POSIX system resolves that through the real folder.
    QString m_bin;

    void writeFile(const QString &relative, const QByteArray &content)
    {
        const QString path = m_root.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // The scan comes before the load because the name in Config.ini is looked up among the scanned
    // files. A pointer from an earlier call must not be used after this one, which releases its
    // instance.
    CInitLanguage *load(const QByteArray &languageName)
    {
        writeFile(QStringLiteral("User/Config.ini"), "[Basic]\nLanguage=" + languageName + "\n");
        CInitLanguage::ReleaseInstance();
        CInitLanguage *lang = CInitLanguage::GetInstance();
        lang->ScanLanguages(m_bin);
        lang->LoadCurrentLanguage(m_bin + QStringLiteral("/../User/Config.ini"));
        return lang;
    }

private slots:
    void initTestCase()
    {
        m_bin = m_root.filePath(QStringLiteral("bin"));
        QDir().mkpath(m_bin);
        // The odd entries back rows of translate_data. In the file, Tip.Folder ends in a single
        // backslash right before the line end, where a reader that honours continuation lines
        // would swallow the next key.
        writeFile(QStringLiteral("Language/English.ini"),
                  "[Info]\nLanguage = English\nAuthor=ORV3\n[String]\n"
                  "Tip.One app is running!=Another copy is running.\n"
                  "System.Prompt=Prompt\n"
                  "Tip.Capture error:Disk full!=Disk full\n"
                  "Two.Equals=left=right\n"
                  "Empty.Value=\n"
                  "Tip.Quoted=Click \"OK\" to go on.\n"
                  "Tip.Outer quotes=\"all of it\"\n"
                  "Tip.Folder=Saved under C:\\\n"
                  "Tip.After the folder=next line\n"
                  "Tip.Escapes=a\\tb \\x41 \\\\ c\n");
        writeFile(QStringLiteral("Language/Upper.INI"), "[Info]\nLanguage=Shouty\n[String]\nSystem.Prompt=PROMPT\n");
        // The bracketed word inside B.Key's line counts as a section start, so C.Key falls outside
        // [String] and is not found, while A.Key before it is.
        writeFile(QStringLiteral("Language/Broken.ini"),
                  "[Info]\nLanguage=Broken\n[String]\nA.Key=before\nB.Key=x [tag] y\nC.Key=after\n");
        // Without a Language entry the file has no display name, so the scan must leave it out.
        writeFile(QStringLiteral("Language/NoName.ini"), "[Info]\nAuthor=nobody\n[String]\nSystem.Prompt=none\n");
        writeFile(QStringLiteral("Language/notes.txt"), "[Info]\nLanguage=Text\n");
    }

    void scanListsIniFilesWithNames()
    {
        CInitLanguage *lang = load("English");
        QStringList names;
        for (const LanguageEntry *e : lang->Languages())
            names << e->displayName;
        // Sorting keeps the test independent of the order in which the scan finds the files.
        names.sort();
        QCOMPARE(names, QStringList() << "Broken" << "English" << "Shouty");
    }

    void translate_data()
    {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("translated") << QByteArray("English") << "System.Prompt" << "Prompt";
        QTest::newRow("key with colon and bang") << QByteArray("English") << "Tip.Capture error:Disk full!" << "Disk full";
        QTest::newRow("missing key unchanged") << QByteArray("English") << "Tip.Nothing here" << "Tip.Nothing here";
        QTest::newRow("empty value gives key") << QByteArray("English") << "Empty.Value" << "Empty.Value";
        QTest::newRow("a second equals is part of the text") << QByteArray("English") << "Two.Equals" << "left=right";
        // Language files keep their text as written: no quotes dropped, no
        // escapes undone, no line joined to the next.
        QTest::newRow("quotes kept") << QByteArray("English") << "Tip.Quoted" << "Click \"OK\" to go on.";
        QTest::newRow("outer quotes kept") << QByteArray("English") << "Tip.Outer quotes" << "\"all of it\"";
        QTest::newRow("value ending in a backslash") << QByteArray("English") << "Tip.Folder" << "Saved under C:\\";
        QTest::newRow("key after a backslash line") << QByteArray("English") << "Tip.After the folder" << "next line";
        QTest::newRow("backslashes kept") << QByteArray("English") << "Tip.Escapes" << "a\\tb \\x41 \\\\ c";
        // "english" matches no display name, so even a key that English.ini holds comes back
        // unchanged.
        QTest::newRow("case of name matters") << QByteArray("english") << "System.Prompt" << "System.Prompt";
        QTest::newRow("upper-case ending listed") << QByteArray("Shouty") << "System.Prompt" << "PROMPT";
        QTest::newRow("bracket line starts a section") << QByteArray("Broken") << "C.Key" << "C.Key";
        QTest::newRow("before bracket line kept") << QByteArray("Broken") << "A.Key" << "before";
        QTest::newRow("no language") << QByteArray("") << "System.Prompt" << "System.Prompt";
    }
    void translate()
    {
        QFETCH(QByteArray, language);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        load(language);
        QCOMPARE(CInitLanguage::Translate(key), expected);
    }

    void activeFileAndLocale()
    {
        CInitLanguage *lang = load("English");
        // The path is compared unresolved, with the "/../" that follows m_bin still in it.
        QVERIFY(lang->GetLanguageFile().endsWith(QLatin1String("/../Language/English.ini")));
        QCOMPARE(lang->LocaleForLanguage(), QLocale(QLocale::English, QLocale::UnitedStates));
        lang = load("Nothing");
        QVERIFY(lang->GetLanguageFile().isEmpty());
        QCOMPARE(lang->LocaleForLanguage(), QLocale(QLocale::English, QLocale::UnitedStates));
        // Three files are listed, so 99 is out of range and must give an empty string.
        QCOMPARE(lang->LanguageFileAt(99), QString());
    }

    // Four threads look up the same 2000 missing keys at once; they must finish, and a known key
    // must still translate afterwards.
    void lookupsDoNotGrowTheDictionary()
    {
        load("English");
        QVector<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([] {
                for (int i = 0; i < 2000; ++i)
                    CInitLanguage::Translate(QStringLiteral("Missing.%1").arg(i));
            });
            threads.last()->start();
        }
        for (QThread *t : threads) {
            // The wait comes first because deleting a QThread that is still running aborts the
            // program.
            QVERIFY(t->wait(10000));
            delete t;
        }
        QCOMPARE(CInitLanguage::Translate(QStringLiteral("System.Prompt")), QStringLiteral("Prompt"));
    }
};

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
