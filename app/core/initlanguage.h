#ifndef INITLANGUAGE_H
#define INITLANGUAGE_H

#include <QList>
#include <QLocale>
#include <QString>

class CIniFile;
class QWidget;

struct LanguageEntry
{
    QString path;        // <program folder>/../Language/<file>
    QString displayName; // Info/Language
    QString author;      // Info/Author
};

struct SkinEntry
{
    QString name;
    QString relativePath; // "<skin folder>/<name>"
};

// The language service: lists ../Language at start-up, loads the file named
// by Basic/Language and translates keys for the life of the process. After
// start-up it is read-only, so Translate needs no lock.
class CInitLanguage
{
public:
    static CInitLanguage *GetInstance();
    static void ReleaseInstance();
    virtual ~CInitLanguage();

    bool ScanLanguages(const QString &programFolder);
    bool LoadCurrentLanguage(const QString &configPath);

    static QString Translate(const QString &key);
    QString TranslateKey(const QString &key) const;

    QString GetLanguageFile() const;
    QString GetLanguagePath() const;
    QLocale LocaleForLanguage() const;
    void TranslateWindowTitle(QWidget *widget) const;
    QString LanguageFileAt(int index) const;
    int CurrentLanguageIndex() const;
    void SetSkinName(const QString &name);
    QString GetProgramFolder() const { return m_programFolder; }
    QString GetSkinName() const;
    QString GetSkinPath() const;

    const QList<LanguageEntry *> &Languages() const { return m_languages; }
    const QList<SkinEntry *> &Skins() const { return m_skins; }
    QString LanguageName() const { return m_languageName; }

private:
    CInitLanguage();
    void FindLanguageFiles();
    void AddLanguageFile(const QString &path);
    void FindSkins();
    void AddSkin(const QString &name);
    void Clear();

    QString m_programFolder;
    QString m_languageName;
    QString m_skinFolderName;
    QList<LanguageEntry *> m_languages;
    QList<SkinEntry *> m_skins;
    SkinEntry *m_currentSkin = nullptr; // nothing selects a skin
    LanguageEntry *m_currentLanguage = nullptr;
    CIniFile *m_dictionary = nullptr;

    static CInitLanguage *s_instance;
};

#endif
