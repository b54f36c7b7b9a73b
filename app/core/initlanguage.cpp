/*
 * Finds the language files and skin folders around the program folder, picks the language named in
 * the configuration and looks up keys in its file. ScanLanguages has to run before
 * LoadCurrentLanguage, which matches the configured name against the scanned list and opens the
 * matching file as the dictionary. Until one is loaded, lookups give back the key itself. The two
 * lists own their entries; the current language merely points into its list and is reset when that
 * list is emptied.
 */
#include "initlanguage.h"

#include "inifile.h"
#include "inisettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QWidget>

CInitLanguage *CInitLanguage::s_instance = nullptr;

CInitLanguage::CInitLanguage()
    : m_skinFolderName(QStringLiteral("skin"))
{
}

CInitLanguage::~CInitLanguage()
{
    Clear();
}

void CInitLanguage::Clear()
{
    // The list holds bare pointers, so clear() alone would leak the entries.
    qDeleteAll(m_languages);
    m_languages.clear();
    qDeleteAll(m_skins);
    m_skins.clear();
    m_currentLanguage = nullptr;
    m_currentSkin = nullptr;
    delete m_dictionary;
    m_dictionary = nullptr;
}

CInitLanguage *CInitLanguage::GetInstance()
{
    // First called from main before any other thread exists.
    if (!s_instance)
        s_instance = new CInitLanguage;
    return s_instance;
}

void CInitLanguage::ReleaseInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

static QString applicationFolder()
{
    // applicationDirPath needs an application object; before one exists the working directory
    // stands in.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

bool CInitLanguage::ScanLanguages(const QString &programFolder)
{
    m_programFolder = programFolder.isEmpty() ? applicationFolder() : programFolder;
    qDeleteAll(m_languages);
    m_languages.clear();
    qDeleteAll(m_skins);
    m_skins.clear();
    // Its entry has just been deleted. The loaded dictionary stays, so keys still translate until
    // LoadCurrentLanguage replaces it.
    m_currentLanguage = nullptr;
    FindLanguageFiles();
    FindSkins();
    return true;
}

void CInitLanguage::FindLanguageFiles()
{
    // The folder stands beside the program folder: /opt/app/bin gives /opt/app/Language. When it
    // is missing the list stays empty.
    QDir dir(m_programFolder + QStringLiteral("/../Language"));
    if (!dir.exists())
        return;
    const QStringList names = dir.entryList(QStringList() << QStringLiteral("*ini"),
                                            QDir::Files | QDir::NoSymLinks,
                                            QDir::Unsorted);
    for (const QString &name : names)
        AddLanguageFile(m_programFolder + QStringLiteral("/../Language/") + name);
}

void CInitLanguage::AddLanguageFile(const QString &path)
{
    // Info is read with standard INI rules, as UTF-8 like every INI file.
    CIniSettings info(path);
    const QString name = info.value(QStringLiteral("Info/Language")).toString();
    // Without a name the file could not be matched to the configuration, so it is not listed.
    if (name.isEmpty())
        return;
    LanguageEntry *entry = new LanguageEntry;
    entry->path = path;
    entry->displayName = name;
    entry->author = info.value(QStringLiteral("Info/Author")).toString();
    m_languages.append(entry);
}

void CInitLanguage::FindSkins()
{
    // Both values go into one arg call, so a %2 inside the program folder is not taken for a
    // placeholder.
    QDir dir(QStringLiteral("%1/%2").arg(m_programFolder, m_skinFolderName));
    if (!dir.exists())
        return;
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                            QDir::Unsorted);
    for (const QString &name : names)
        AddSkin(name);
}

void CInitLanguage::AddSkin(const QString &name)
{
    const QString relative = QStringLiteral("%1/%2").arg(m_skinFolderName, name);
    if (!QFileInfo(m_programFolder + QLatin1Char('/') + relative).isDir())
        return;
    SkinEntry *entry = new SkinEntry;
    entry->name = name;
    entry->relativePath = relative;
    m_skins.append(entry);
}

bool CInitLanguage::LoadCurrentLanguage(const QString &configPath)
{
    QString path = configPath;
    if (path.isEmpty())
        path = QFileInfo(applicationFolder() + QStringLiteral("/../User/Config.ini")).absoluteFilePath();
    {
        CIniFile config(path);
        // Kept even when no listed file matches: LocaleForLanguage and CurrentLanguageIndex go by
        // this name, not by the loaded file.
        m_languageName = config.GetValue(QStringLiteral("Basic/Language"));
    }
    for (LanguageEntry *entry : qAsConst(m_languages)) {
        // The match is exact and case-sensitive; of two files with the same name the first listed
        // wins, and the listing is unsorted.
        if (entry->displayName == m_languageName) {
            m_currentLanguage = entry;
            delete m_dictionary;
            m_dictionary = new CIniFile(entry->path, CIniFile::LineRules);
            return true;
        }
    }
    return false;
}

QString CInitLanguage::Translate(const QString &key)
{
    return GetInstance()->TranslateKey(key);
}

QString CInitLanguage::TranslateKey(const QString &key) const
{
    if (!m_dictionary)
        return key;
    const QString value = m_dictionary->GetValue(QStringLiteral("String/%1").arg(key));
    // A missing or empty entry falls back to the key, so a gap in the file shows as untranslated
    // text.
    return value.isEmpty() ? key : value;
}

QString CInitLanguage::GetLanguageFile() const
{
    return m_currentLanguage ? m_currentLanguage->path : QString();
}

QString CInitLanguage::GetLanguagePath() const
{
    return GetLanguageFile();
}

QLocale CInitLanguage::LocaleForLanguage() const
{
    // Names are compared exactly, so "chinese" or an empty name ends at US English.
    const QString &n = m_languageName;
    if (n == QLatin1String("Chinese"))
        return QLocale(QLocale::Chinese, QLocale::China);
    if (n == QLatin1String("TradChinese"))
        return QLocale(QLocale::Chinese, QLocale::Taiwan);
    if (n == QLatin1String("FRANCAIS"))
        return QLocale(QLocale::French, QLocale::France);
    if (n == QLatin1String("Polan"))
        return QLocale(QLocale::Polish, QLocale::Poland);
    if (n == QLatin1String("Russian"))
        return QLocale(QLocale::Russian, QLocale::RussianFederation);
    if (n == QLatin1String("Spanish"))
        return QLocale(QLocale::Spanish, QLocale::Spain);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

void CInitLanguage::TranslateWindowTitle(QWidget *widget) const
{
    if (widget && !widget->windowTitle().isEmpty())
        widget->setWindowTitle(TranslateKey(widget->windowTitle()));
}

QString CInitLanguage::LanguageFileAt(int index) const
{
    if (index < 0 || index >= m_languages.size())
        return QString();
    return m_languages.at(index)->path;
}

int CInitLanguage::CurrentLanguageIndex() const
{
    for (int i = 0; i < m_languages.size(); ++i)
        if (m_languages.at(i)->displayName == m_languageName)
            return i;
    // 0 also stands for no match or an empty list; LanguageFileAt(0) then gives an empty path if
    // nothing is listed.
    return 0;
}

void CInitLanguage::SetSkinName(const QString &name)
{
    // This is the folder FindSkins searches, not a single skin, so a change takes effect at the
    // next ScanLanguages.
    m_skinFolderName = name;
}

QString CInitLanguage::GetSkinName() const
{
    return m_currentSkin ? m_currentSkin->name : QString();
}

QString CInitLanguage::GetSkinPath() const
{
    return m_currentSkin ? m_currentSkin->relativePath : QString();
}
