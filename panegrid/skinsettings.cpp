/*
 * Locates the Resources folder next to the application's folder, loads the skin's style values
 * once and answers lookups for icon paths, texts and button style sheets. GetSkinSettings builds
 * one shared object on its first call, and the lookups take their folders from it. A folder
 * override therefore has to be set before that first call, or be followed by ReleaseSkinSettings.
 * The lookups open their own settings file on each call.
 */
#include "skinsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include "skintext.h"

namespace {
CSkinSettings* g_skin = nullptr;
QString g_appDirOverride;
}

void SetPaneGridAppDir(const QString& dir)
{
    g_appDirOverride = dir;
}

QString PaneGridAppDir()
{
    if (!g_appDirOverride.isEmpty())
        return g_appDirOverride;
    return QCoreApplication::applicationDirPath();
}

QString PaneGridResourceDir(const QString& sub)
{
    const QString rel = sub.isEmpty() ? QStringLiteral("../Resources") : QStringLiteral("../Resources/") + sub;
    const QFileInfo info(QDir(PaneGridAppDir()).filePath(rel));
    // An empty result means the folder does not exist, and callers test for that.
    if (!info.isDir())
        return QString();
    return QDir::cleanPath(info.absoluteFilePath());
}

// Reads \"r:g:b\". For \"12:34:56\" the rest is \"34:56\", green is \"34\" and bCount is 5 - 2 - 1
// = 2, so blue is \"56\". With one colon, as in \"12:34\", blue takes the same text as green. Text
// that is empty, has no colon or starts with one leaves colour unchanged; a part that is no number
// counts as 0, and values are clamped to 0..255.
void ParseColorText(const QString& text, QColor& colour)
{
    const int i = text.indexOf(QLatin1Char(':'));
    if (text.isEmpty() || i <= 0)
        return;
    const int r = text.left(i).toInt();
    const QString rest = text.mid(i + 1);
    const int j = rest.indexOf(QLatin1Char(':'));
    const QString gText = j < 0 ? rest : rest.left(j);
    const int bCount = rest.length() - gText.length() - 1;
    const QString bText = bCount < 0 ? rest : rest.right(bCount);
    colour.setRed(qBound(0, r, 255));
    colour.setGreen(qBound(0, gText.toInt(), 255));
    colour.setBlue(qBound(0, bText.toInt(), 255));
}

CSkinSettings* GetSkinSettings()
{
    if (g_skin)
        return g_skin;
    auto* s = new CSkinSettings;
    s->iconsFolder = PaneGridResourceDir(QStringLiteral("icons"));
    s->resourcesFolder = PaneGridResourceDir(QString());
    s->buttonsFolder = PaneGridResourceDir(QStringLiteral("buttons"));
    // Set before the file is read, because ParseColorText keeps it when the skin has no usable
    // colour.
    s->flushColor = QColor(249, 249, 249, 255);

    const QString file = s->resourcesFolder.isEmpty() ? QString() : s->resourcesFolder + "/OEMStyle.conf";
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        QSettings ini(file, QSettings::IniFormat);
        const QString bar = QStringLiteral("PaneGrid_MonitoBar/");
        s->barPlace = ini.value(bar + "BarPlace").toInt();
        s->barHeight = ini.value(bar + "BarHeight").toInt();
        s->contentSpace = ini.value(bar + "ContentSpace").toInt();
        s->stopBtnMinWidth = ini.value(bar + "stopbtnMinWidth").toInt();
        s->stopBtnMaxWidth = ini.value(bar + "stopbtnMaxWidth").toInt();
        s->stopBtnHeight = ini.value(bar + "stopbtnHeight").toInt();
        s->oneScreenBtnWidth = ini.value(bar + "OneScreenbtnWidth").toInt();
        s->oneScreenBtnHeight = ini.value(bar + "OneScreenbtnHeight").toInt();
        s->liveBarStyle = SkinValueText(ini.value(bar + "style"));

        const QString pane = QStringLiteral("PaneGrid_Widget/");
        ParseColorText(SkinValueText(ini.value(pane + "flushColor")), s->flushColor);
        s->titleStyle = SkinValueText(ini.value(pane + "titleStyle"));
        s->paneStyle = SkinValueText(ini.value(pane + "style"));
    }
    // Published only after loading is complete.
    g_skin = s;
    return g_skin;
}

void ReleaseSkinSettings()
{
    // Pointers obtained earlier from GetSkinSettings are invalid after this; the next call loads
    // the files again.
    delete g_skin;
    g_skin = nullptr;
}

QString GetIconPath(const QString& name)
{
    const QString folder = GetSkinSettings()->iconsFolder;
    // An empty name asks for the icons folder itself.
    if (name.isEmpty())
        return folder;
    QSettings ini(folder + "/IconSetting.Conf", QSettings::IniFormat);
    return folder + "/" + SkinValueText(ini.value("PTZ/" + name));
}

QString ReadSkinText(const QString& key, const QString& fileName)
{
    const QString folder = GetSkinSettings()->resourcesFolder;
    QSettings ini(folder + "/" + fileName, QSettings::IniFormat);
    return SkinValueText(ini.value(key));
}

QString BuildButtonStyle(const QString& section, bool hideMenuIndicator, const QString& fileName)
{
    const QString folder = GetSkinSettings()->buttonsFolder;
    QSettings ini(folder + "/" + fileName, QSettings::IniFormat);
    auto path = [&](const char* state) { return folder + "/" + SkinValueText(ini.value(section + "/" + state)); };
    // The rules are equally specific, so the later one wins: a checked button keeps its picture
    // under the pointer, and disabled overrides both.
    QString style = QStringLiteral("QToolButton{background-image:url(%1);}QToolButton:hover{background-image:url(%2);}"
                                   "QToolButton:checked{background-image:url(%3);}"
                                   "QToolButton:disabled{background-image:url(%4);}")
                        .arg(path("Normal"), path("Hover"), path("Check"), path("Disable"));
    if (hideMenuIndicator)
        style += QStringLiteral("QToolButton::menu-indicator {image: None;}");
    return style;
}
