/*
 * Sets an application-wide font sheet for the given language, then signals the change to connected
 * windows through one lazily made instance.
 */
#include "languagemanage.h"

#include <QApplication>

CLanguageManage *CLanguageManage::GetInstance()
{
    static CLanguageManage *instance = nullptr;
    if (!instance)
        instance = new CLanguageManage;
    return instance;
}

void CLanguageManage::translationUI(LanguageType type)
{
    // Without an application object there is nothing to style, but the signal still goes out.
    if (qApp) {
        if (type == LANGUAGE_CHINESE)
            qApp->setStyleSheet(QString::fromUtf8("QWidget{font-family:\xe5\xbe\xae\xe8\xbd\xaf\xe9\x9b\x85\xe9\xbb\x91;"
                                                  "font-size:12;}QWidget#checked{font:bold }"));
        else
            qApp->setStyleSheet(QStringLiteral("QWidget{font-family:arial;font-size:12;}"));
    }
    emit translation(type);
}
