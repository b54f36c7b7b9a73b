#ifndef LANGUAGEMANAGE_H
#define LANGUAGEMANAGE_H

#include <QObject>

// Interface language carried by the (unused) run-time switch; 0 picks the
// Chinese interface font, anything else Arial.
enum LanguageType
{
    LANGUAGE_CHINESE = 0,
    LANGUAGE_ENGLISH = 1
};

// Carries a language switch to the windows that follow it. The connection is
// made at start-up; the language is in practice fixed until the next start.
class CLanguageManage : public QObject
{
    Q_OBJECT
public:
    static CLanguageManage *GetInstance();

signals:
    void translation(LanguageType type);

public slots:
    void translationUI(LanguageType type);

private:
    CLanguageManage() = default;
};

#endif
