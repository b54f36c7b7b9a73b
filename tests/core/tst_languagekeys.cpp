// Every language key the program looks up has a text in the shipped English.ini. The keys are found by scanning
// the program's sources (languagekeyscan.h); keys of the file that no source names are listed as a warning.
#include "languagekeyscan.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>

namespace {

// ORV3_SOURCE_DIR has to reach the compiler as a string literal, since QStringLiteral is built at
// compile time. Callers add the '/' themselves and later cut size() + 1 characters off a path, so
// the folder must come without a trailing slash.
QString SourceDir()
{
    return QStringLiteral(ORV3_SOURCE_DIR);
}

// A file that cannot be opened gives a null string, which callers cannot tell from an empty file.
// The checks for more than 100 entries further down catch a missing language file or an empty
// scan.
QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The [String] entries of a language file as the program reads them: a line with '[' and ']' starts a section,
// the key ends at the first '='.
struct LanguageFile
{
    // A QMap keeps the keys sorted, so the lists built from it come out in the same order on each
    // run. Of a repeated key the last text stays.
    QMap<QString, QString> texts;
    // Holds one entry for each repetition: a key that stands three times in the file is listed
    // twice.
    QStringList duplicates;
    QStringList unreadable; // lines of [String] the program would take for a section
};

LanguageFile ReadLanguageFile(const QString &path)
{
    LanguageFile file;
    QString section;
    const QStringList lines = ReadText(path).split(QLatin1Char('\n'));
    for (QString line : lines) {
        // The file is read without QIODevice::Text, so lines ending in CR LF still carry the '\r'
        // after the split. Left there it would become part of the text and hide an empty one from
        // a plain comparison.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The brackets may stand anywhere in the line. An entry such as "Done [%1]=Ready"
        // therefore ends up here and not among the texts.
        if (line.contains(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            // Within [String] a bracketed line with a '=' is recorded as lost, and the section
            // stays as it is. If it changed the section, the entries after it would be skipped too
            // and show up as missing keys.
            if (section == QLatin1String("String") && line.contains(QLatin1Char('=')))
                file.unreadable << line;
            else
                section = line.trimmed().mid(1).chopped(1);
            continue;
        }
        // Only the first '=' divides: "A=B=C" gives the key "A" and the text "B=C". Blanks around
        // it are kept on both sides, so "A =B" has the key "A " with the blank.
        const int eq = line.indexOf(QLatin1Char('='));
        if (section != QLatin1String("String") || eq < 0)
            continue;
        const QString key = line.left(eq);
        // Has to be asked before the insert, because QMap::insert replaces an existing text
        // without a sign.
        if (file.texts.contains(key))
            file.duplicates << key;
        file.texts.insert(key, line.mid(eq + 1));
    }
    return file;
}

// The program's sources: the main program and the pane grid, without the pane grid's demo program.
CLanguageKeyScan ScanProgram(const QSet<QString> &sections)
{
    CLanguageKeyScan scan;
    // The sections are set before any file is added, the same order as in scanFindsKeys. They let
    // the scan recognise a literal such as "Tip.Done" even where it is not passed straight to a
    // translation.
    scan.SetSections(sections);
    QStringList headers;
    QStringList sources;
    for (const char *folder : {"app", "panegrid"}) {
        QDirIterator it(SourceDir() + QLatin1Char('/') + QLatin1String(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The iterator also descends into subfolders, so the demo program can only be left out
            // by its path.
            if (path.contains(QLatin1String("/demo/")))
                continue;
            (path.endsWith(QLatin1String(".h")) ? headers : sources) << path;
        }
    }
    // QDirIterator promises no order. Sorting makes the scan, and with it the printed lists, the
    // same on each machine.
    headers.sort();
    sources.sort();
    // Headers go in ahead of the sources, so that a translating function declared in a header is
    // known when a source that calls it is read. Paths are cut to the form "app/devices/texts.h",
    // which scanFindsKeys uses as well.
    for (const QString &path : qAsConst(headers))
        scan.AddHeader(path.mid(SourceDir().size() + 1), ReadText(path));
    for (const QString &path : qAsConst(sources))
        scan.AddSource(path.mid(SourceDir().size() + 1), ReadText(path));
    return scan;
}

} // namespace

// The first two tests check the scan itself on small pieces of source and need no files. The last
// two apply it to the real language file and the real sources, so their result means little while
// the first two fail.
class TestLanguageKeys : public QObject
{
    Q_OBJECT

private slots:
    void scanFindsKeys_data();
    void scanFindsKeys();
    void composedKeyMatches_data();
    void composedKeyMatches();
    void englishFileReadsWhole();
    void everyKeyHasEnglishText();
};

void TestLanguageKeys::scanFindsKeys_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("keys");

    // The third call passes two adjacent literals, which C++ joins to one string: the key is
    // "Three" and not its two halves.
    QTest::newRow("direct calls")
        << QString()
        << QStringLiteral("void f() { a(CInitLanguage::Translate(QStringLiteral(\"Tip.One\")));\n"
                          "b(CInitLanguage::GetInstance()->TranslateKey(QLatin1String(\"Two\")));\n"
                          "c(CInitLanguage::Translate(\"Thr\" \"ee\")); }")
        << QStringList{"Thr" "ee", "Tip.One", "Two"};
    // Tr hands its parameter on to Translate, so the literals at its calls are keys. The call
    // through an object, other.Tr, is some other function of the same name and must add nothing.
    QTest::newRow("a function that translates its argument")
        << QString()
        << QStringLiteral("QString Tr(const char *key) { return CInitLanguage::Translate(QString::fromLatin1(key)); }\n"
                          "void f() { label->setText(Tr(\"Save\")); other.Tr(\"not a key\"); }")
        << QStringList{"Save"};
    // The include names "devices/texts.h" while the header is added as "app/devices/texts.h"; the
    // scan has to bring the two together.
    QTest::newRow("a function declared in an included header")
        << QStringLiteral("inline QString Text(const QString &key) { return CInitLanguage::Translate(key); }")
        << QStringLiteral("#include \"devices/texts.h\"\nvoid f() { g(Text(QStringLiteral(\"Device name\"))); }")
        << QStringList{"Device name"};
    // Here the translated expression is a variable, and the keys stand in its initialiser: an
    // indexed array, one member of a table of structs, and a braced list in a range-based for.
    QTest::newRow("a table and a braced list")
        << QString()
        << QStringLiteral("const char *const kDays[] = {\"Sunday\", \"Monday\"};\n"
                          "struct S { int k; const char *title; };\nconst S kSpecs[] = {{1, \"First\"}, {2, \"Second\"}};\n"
                          "void f() { for (int d = 0; d < 2; ++d) add(CInitLanguage::Translate(QLatin1String(kDays[d])));\n"
                          "for (const S &spec : kSpecs) add(CInitLanguage::Translate(QString::fromLatin1(spec.title)));\n"
                          "for (const char *t : {\"Main\", \"Sub\"}) add(CInitLanguage::Translate(QLatin1String(t))); }")
        << QStringList{"First", "Main", "Monday", "Second", "Sub", "Sunday"};
    // Neither Tip literal is passed to a translation; their known section alone makes them keys.
    // "Other.Thing" has no known section, and "Tip.xml" is not to be taken for a key in spite of
    // its section.
    QTest::newRow("shaped like a key of a known section")
        << QString()
        << QStringLiteral("void f() { const QString key = ok ? QStringLiteral(\"Tip.Done\") : QStringLiteral(\"Tip.Failed\");\n"
                          "g(QStringLiteral(\"Other.Thing\")); h(QStringLiteral(\"Tip.xml\")); }")
        << QStringList{"Tip.Done", "Tip.Failed"};
    // A key with a placeholder is kept as written, "%1" included, and is compared later by
    // Matches. "[%1]" is not expected as a key, nor is "filled", which only goes into a
    // placeholder.
    QTest::newRow("composed and filled-in parts")
        << QString()
        << QStringLiteral("void f() { a(CInitLanguage::Translate(QStringLiteral(\"Config.Sect_%1\").arg(s + 1)));\n"
                          "b(CInitLanguage::Translate(QStringLiteral(\"[%1]\")).arg(name));\n"
                          "c(CInitLanguage::Translate(QStringLiteral(\"%1 of %2\").arg(QStringLiteral(\"filled\")))); }")
        << QStringList{"%1 of %2", "Config.Sect_%1"};
    // The quote inside '"' must not open a string, and the digit separator in 1'000 must not open
    // a character literal. Either mistake would swallow the real call behind them.
    QTest::newRow("comments and characters")
        << QString()
        << QStringLiteral("// CInitLanguage::Translate(\"In a comment\")\n/* Translate(\"Block\") */\n"
                          "char q = '\"'; int n = 1'000; void f() { CInitLanguage::Translate(QStringLiteral(\"Real\")); }")
        << QStringList{"Real"};
    // The scanned text holds the escapes \" and \x21, which have to be decoded before the
    // comparison: \x21 is '!'.
    QTest::newRow("escapes")
        << QString()
        << QStringLiteral("void f() { CInitLanguage::Translate(QStringLiteral(\"Say \\\"hi\\\"\\x21\")); }")
        << QStringList{QStringLiteral("Say \"hi\"!")};
}

void TestLanguageKeys::scanFindsKeys()
{
    QFETCH(QString, header);
    QFETCH(QString, source);
    QFETCH(QStringList, keys);
    CLanguageKeyScan scan;
    scan.SetSections({QStringLiteral("Tip"), QStringLiteral("Config")});
    if (!header.isEmpty())
        scan.AddHeader(QStringLiteral("app/devices/texts.h"), header);
    scan.AddSource(QStringLiteral("app/x.cpp"), source);
    // Both lists are sorted and compared whole, so a key found too many fails the row just as a
    // missing one does.
    QStringList found = scan.Keys().keys();
    found.sort();
    keys.sort();
    QCOMPARE(found, keys);
}

void TestLanguageKeys::composedKeyMatches_data()
{
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("fileKey");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same") << "Tip.Done" << "Tip.Done" << true;
    QTest::newRow("other") << "Tip.Done" << "Tip.Done!" << false;
    // A placeholder stands for at least one character: "Config.Sect_3" fits, the bare
    // "Config.Sect_" of the next row does not.
    QTest::newRow("number filled in") << "Config.Sect_%1" << "Config.Sect_3" << true;
    QTest::newRow("nothing filled in") << "Config.Sect_%1" << "Config.Sect_" << false;
    // The key is no pattern apart from its placeholders. With '.' as a wildcard, "A.b_%1" would
    // also accept "AXb_1".
    QTest::newRow("dot is no wildcard") << "A.b_%1" << "AXb_1" << false;
}

void TestLanguageKeys::composedKeyMatches()
{
    QFETCH(QString, used);
    QFETCH(QString, fileKey);
    QFETCH(bool, matches);
    QCOMPARE(CLanguageKeyScan::Matches(used, fileKey), matches);
}

void TestLanguageKeys::englishFileReadsWhole()
{
    const LanguageFile english = ReadLanguageFile(SourceDir() + QStringLiteral("/dist/Language/English.ini"));
    // Without this check an unreadable file would pass: it gives no entries, and the lists tested
    // below would all be empty.
    QVERIFY(english.texts.size() > 100);
    QVERIFY2(english.duplicates.isEmpty(), qPrintable(english.duplicates.join(QLatin1String("\n"))));
    QVERIFY2(english.unreadable.isEmpty(), qPrintable(english.unreadable.join(QLatin1String("\n"))));
    // A text of blanks alone counts as empty too, since it would show nothing on the screen.
    QStringList empty;
    for (auto it = english.texts.cbegin(); it != english.texts.cend(); ++it)
        if (it.value().trimmed().isEmpty())
            empty << it.key();
    QVERIFY2(empty.isEmpty(), qPrintable(empty.join(QLatin1String("\n"))));
}

void TestLanguageKeys::everyKeyHasEnglishText()
{
    const LanguageFile english = ReadLanguageFile(SourceDir() + QStringLiteral("/dist/Language/English.ini"));
    // The sections come from the file itself: "Config.Sect_3" adds "Config". A new section in the
    // file is thus picked up by the scan without a change here.
    QSet<QString> sections;
    for (auto it = english.texts.cbegin(); it != english.texts.cend(); ++it)
        if (it.key().contains(QLatin1Char('.')))
            sections.insert(it.key().section(QLatin1Char('.'), 0, 0));
    const CLanguageKeyScan scan = ScanProgram(sections);
    // Guards against a scan that finds hardly anything, for instance with a wrong source folder;
    // the loop below would then report nothing missing.
    QVERIFY(scan.Keys().size() > 100);

    QStringList missing;
    QSet<QString> used;
    for (auto it = scan.Keys().cbegin(); it != scan.Keys().cend(); ++it) {
        bool found = false;
        // The loop goes on after a match, because a composed key can fit several entries:
        // "Config.Sect_%1" marks Config.Sect_1 and Config.Sect_2 alike. Stopping at the first
        // would list the others as unused.
        for (auto e = english.texts.cbegin(); e != english.texts.cend(); ++e) {
            if (CLanguageKeyScan::Matches(it.key(), e.key())) {
                found = true;
                used.insert(e.key());
            }
        }
        // Both values go into one arg call, which fills the places in a single pass. With two
        // chained calls the "%1" inside a key such as "Config.Sect_%1" would be filled by the
        // second.
        if (!found)
            missing << QStringLiteral("%1  (%2)").arg(it.key(), it.value().join(QLatin1String(", ")));
    }

    // A key may also reach the translation through a variable the scan cannot follow: any literal naming it counts.
    QStringList unused;
    // An unused entry only causes a warning and does not fail the test; a missing text does.
    for (auto e = english.texts.cbegin(); e != english.texts.cend(); ++e)
        if (!used.contains(e.key()) && !scan.Literals().contains(e.key()))
            unused << e.key();
    if (!unused.isEmpty())
        qWarning("English.ini keys that no source names:\n  %s", qPrintable(unused.join(QLatin1String("\n  "))));

    // The message of a failed check is cut short: the whole list goes to the log first.
    if (!missing.isEmpty())
        qWarning("Keys without an English text:\n  %s", qPrintable(missing.join(QLatin1String("\n  "))));
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 keys without an English text").arg(missing.size())));
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestLanguageKeys)
#include "tst_languagekeys.moc"
