/*
 * Looks up a picture's path in an ini file at each SetPicture call, below a folder read once at
 * construction.
 */
#include "pictureicon.h"

#include <QPixmap>
#include <QSettings>

#include "skinsettings.h"
#include "skintext.h"

CPictureIcon::CPictureIcon(QWidget* parent)
    : QToolButton(parent)
    , m_baseFolder(GetSkinSettings()->iconsFolder)
{
}

void CPictureIcon::SetPicture(const QString& key, bool asBackground, const QString& fileName)
{
    QSettings ini(m_baseFolder + "/" + fileName, QSettings::IniFormat);
    const QString path = m_baseFolder + "/" + SkinValueText(ini.value("PaneGrid/" + key));
    m_picturePath = path;
    if (asBackground) {
        // Replaces the button's whole style sheet.
        setStyleSheet("QToolButton{background-image:url(" + path + ")}");
        return;
    }
    const QPixmap picture(path);
    // Matches the picture, so the icon is not scaled.
    setIconSize(picture.size());
    setIcon(QIcon(path));
}
