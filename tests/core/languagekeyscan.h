#ifndef LANGUAGEKEYSCAN_H
#define LANGUAGEKEYSCAN_H

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// Finds the language keys a set of C++ sources looks up. A key is a text
// literal that reaches CInitLanguage::Translate: passed to it (or to a local
// function that hands its argument on to it), held in a table or a braced list
// whose entries are passed to it, or shaped like a key of a known section
// ("Tip.Something"). A key with "%1" is composed: it stands for every key of
// that shape. Texts without a letter ("[%1]", ", ") are never words to look up.
class CLanguageKeyScan
{
public:
    // Sections a literal must start with ("Tip" for "Tip.x") to count as a key
    // by its shape alone.
    void SetSections(const QSet<QString> &sections) { m_sections = sections; }

    // Scans one source; headers are added first so that files including them
    // know the translating functions they declare.
    void AddHeader(const QString &name, const QString &text);
    void AddSource(const QString &name, const QString &text);

    // Key -> the files that use it.
    const QMap<QString, QStringList> &Keys() const { return m_keys; }
    // Every letter-bearing literal of the sources, whether a key or not.
    const QSet<QString> &Literals() const { return m_literals; }

    // The key itself, or for a composed key whether it matches.
    static bool Matches(const QString &usedKey, const QString &fileKey);

private:
    struct Tokens
    {
        QString code;          // the source with comments cut and each literal as "L<n>"
        QStringList literals;  // literal n, decoded
    };
    static Tokens Tokenize(const QString &text);
    static QSet<QString> TranslatingFunctions(const Tokens &t);
    static int MatchingClose(const QString &code, int open, QChar openChar, QChar closeChar);
    static QString StripKnownWrappers(QString argument);
    QStringList LiteralsOfTable(const Tokens &t, const QString &name, int depth) const;
    void AddKey(const QString &key, const QString &file);
    bool IsShapedKey(const QString &text) const;

    QSet<QString> m_sections;
    QMap<QString, QSet<QString>> m_headerFunctions; // header file name -> functions
    QMap<QString, QStringList> m_keys;
    QSet<QString> m_literals;
};

#endif
