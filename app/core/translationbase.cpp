/*
 * Subscribes a window to the manager's language switch, when one is given.
 */
#include "translationbase.h"

CTranslationBase::CTranslationBase(CLanguageManage *manager)
    : QFrame(nullptr)
{
    if (manager)
        connect(manager, &CLanguageManage::translation, this, &CTranslationBase::translation);
}
