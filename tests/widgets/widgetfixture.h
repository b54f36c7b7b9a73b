#ifndef WIDGETFIXTURE_H
#define WIDGETFIXTURE_H

#include "appcontext.h"
#include "initlanguage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

// A run folder of its own for widget tests: bin/ beside Resources/ (skin),
// Language/ and User/. Pictures are solid squares of one colour, so a grab
// shows which one a widget took.
class CWidgetFixture
{
public:
    CWidgetFixture() { QDir().mkpath(Bin()); }

    QString Root() const { return m_dir.path(); }
    QString Bin() const { return m_dir.filePath(QStringLiteral("bin")); }
    QString Path(const QString &relative) const { return m_dir.filePath(relative); }

    bool Write(const QString &relative, const QByteArray &text) const
    {
        const QString path = Path(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    }

    bool Picture(const QString &relative, const QColor &colour, int size = 16) const
    {
        const QString path = Path(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(colour);
        return image.save(path, "PNG");
    }

    // Makes the application context and the language service read this folder.
    void Activate(const QByteArray &languageStrings = QByteArray()) const
    {
        Write(QStringLiteral("User/Config.ini"), "[Basic]\nLanguage=English\n");
        Write(QStringLiteral("Language/English.ini"),
              "[Info]\nLanguage=English\nAuthor=tests\n[String]\n" + languageStrings);
        CAppContext::ReleaseInstance();
        CAppContext::SetProgramFolder(Bin());
        CAppContext::GetInstance();
        CInitLanguage::ReleaseInstance();
        CInitLanguage *language = CInitLanguage::GetInstance();
        language->ScanLanguages(Bin());
        language->LoadCurrentLanguage(Bin() + QStringLiteral("/../User/Config.ini"));
    }

private:
    QTemporaryDir m_dir;
};

#endif
