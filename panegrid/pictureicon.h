// Icon button of the pane library: its picture is named by a key of group "PaneGrid" in IconSetting.Conf.
#pragma once

#include <QToolButton>

#include "panegrid_global.h"

class PANEGRID_EXPORT CPictureIcon : public QToolButton
{
    Q_OBJECT
public:
    explicit CPictureIcon(QWidget* parent = nullptr);

    // Picture of "PaneGrid/<key>" of fileName in the icons folder: as the style-sheet background, or as the icon
    // (icon size = picture size).
    void SetPicture(const QString& key, bool asBackground, const QString& fileName);

    // Path of the picture last set (empty before the first SetPicture).
    QString PicturePath() const { return m_picturePath; }

private:
    QString m_baseFolder;
    QString m_picturePath;
};
