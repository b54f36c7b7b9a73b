// Every shipped language file (dist/Language) reads whole through both of the program's readers: the
// translation service's dictionary (CInitLanguage, its CIniFile) and the pane grid library's table
// (CLanguageTable). For every key the text shown is exactly what stands after the key's '=' on its line.
#include "inifile.h"
#include "initlanguage.h"
#include "languagetable.h"

#include <QDir>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString LanguageFolder()
{
    return QStringLiteral(ORV3_SOURCE_DIR "/dist/Language");
}

struct Entry
{
    QString section;
    QString key;
    QString text; // all after the key's '=' on its line
};

// The file's lines as they stand: "[Name]" opens a section, any other line with '=' is a key and its text.
QList<Entry> Entries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QList<Entry> entries;
    QString section;
    for (QString line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            section = trimmed.mid(1, trimmed.size() - 2);
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0)
            entries.append({section, line.left(equals), line.mid(equals + 1)});
    }
    return entries;
}

} // namespace

class TestLanguageFiles : public QObject
{
    Q_OBJECT

private slots:
    void valuesReadWhole_data()
    {
        QTest::addColumn<QString>("path");
        const QStringList names = QDir(LanguageFolder()).entryList({QStringLiteral("*ini")}, QDir::Files, QDir::Name);
        QVERIFY(!names.isEmpty());
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << QDir(LanguageFolder()).filePath(name);
    }

    void valuesReadWhole()
    {
        QFETCH(QString, path);
        QList<Entry> entries = Entries(path);
        QVERIFY(entries.size() > 10);
        // A later line of a key replaces an earlier one in both readers.
        QMap<QString, Entry> last;
        for (const Entry &entry : qAsConst(entries))
            last.insert(entry.section + QLatin1Char('/') + entry.key, entry);

        // The translation service, on the file as the program selects it by its display name.
        const QString name = QSettings(path, QSettings::IniFormat).value(QStringLiteral("Info/Language")).toString();
        QVERIFY(!name.isEmpty());
        QTemporaryDir config;
        {
            QFile file(config.filePath(QStringLiteral("Config.ini")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Basic]\nLanguage=" + name.toUtf8() + "\n");
        }
        CInitLanguage::ReleaseInstance();
        CInitLanguage *language = CInitLanguage::GetInstance();
        auto release = qScopeGuard([] { CInitLanguage::ReleaseInstance(); });
        // The program folder is a sibling of Language: the language folder itself does.
        language->ScanLanguages(LanguageFolder());
        QVERIFY(language->LoadCurrentLanguage(config.filePath(QStringLiteral("Config.ini"))));
        QCOMPARE(QFileInfo(language->GetLanguageFile()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());

        const CIniFile dictionary(path, CIniFile::LineRules);
        CLanguageTable table;
        QVERIFY(table.Load(path));
        QStringList cut;
        int texts = 0;
        for (const Entry &entry : qAsConst(last)) {
            const QString sectionKey = entry.section + QLatin1Char('/') + entry.key;
            QStringList wrong;
            if (dictionary.GetValue(sectionKey) != entry.text)
                wrong << QStringLiteral("dictionary: ") + dictionary.GetValue(sectionKey);
            if (table.Value(sectionKey) != entry.text)
                wrong << QStringLiteral("pane grid: ") + table.Value(sectionKey);
            if (entry.section == QLatin1String("String")) {
                ++texts;
                // What a user reads: the text, or the key itself where the text is empty.
                const QString shown = entry.text.isEmpty() ? entry.key : entry.text;
                if (CInitLanguage::Translate(entry.key) != shown)
                    wrong << QStringLiteral("shown: ") + CInitLanguage::Translate(entry.key);
                if (table.Lookup(entry.key) != shown)
                    wrong << QStringLiteral("pane grid shows: ") + table.Lookup(entry.key);
            }
            if (!wrong.isEmpty())
                cut << QStringLiteral("%1\n    file: %2\n    %3").arg(sectionKey, entry.text, wrong.join(QLatin1String("\n    ")));
        }
        QVERIFY(texts > 10);
        if (!cut.isEmpty())
            qWarning("Texts not read as the file holds them:\n%s", qPrintable(cut.join(QLatin1Char('\n'))));
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1 of %2 texts not read whole, first: %3")
                                               .arg(cut.size()).arg(last.size()).arg(cut.value(0))));
    }
};

QTEST_GUILESS_MAIN(TestLanguageFiles)
#include "tst_languagefiles.moc"
