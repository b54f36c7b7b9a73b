#ifndef TRANSLATIONBASE_H
#define TRANSLATIONBASE_H

#include <QFrame>

#include "languagemanage.h"

// Base of windows that follow the language manager's switch.
class CTranslationBase : public QFrame
{
    Q_OBJECT
public:
    explicit CTranslationBase(CLanguageManage *manager = nullptr);

public slots:
    virtual void translation(LanguageType type) = 0;
};

#endif
