// The pane library's own skin readers: the process-wide skin settings object built from OEMStyle.conf and the
// helpers that read IconSetting.Conf and PicSetting.Conf. All of them only read; nothing here writes a skin file.
#pragma once

#include <QColor>
#include <QString>

#include "panegrid_global.h"

// Skin values of the library, read once from "../Resources/OEMStyle.conf" relative to the application folder.
// Missing folders give empty paths, missing keys 0 or the empty text.
struct PANEGRID_EXPORT CSkinSettings {
    QString iconsFolder;     // "../Resources/icons" (absolute) when it exists
    QString resourcesFolder; // "../Resources"
    QString buttonsFolder;   // "../Resources/buttons"
    QString liveBarStyle;    // PaneGrid_MonitoBar/style
    QString titleStyle;      // PaneGrid_Widget/titleStyle (kept for skins that set it)
    QString paneStyle;       // PaneGrid_Widget/style
    QColor flushColor;       // PaneGrid_Widget/flushColor, background of every picture label
    int barPlace = 0;        // 0: live bar above the panes, else below
    int barHeight = 0;
    int contentSpace = 0;
    int stopBtnHeight = 0;
    int stopBtnMaxWidth = 0;
    int stopBtnMinWidth = 0;
    int oneScreenBtnHeight = 0;
    int oneScreenBtnWidth = 0;
};

// The skin settings object: built on the first call, the same object afterwards.
PANEGRID_EXPORT CSkinSettings* GetSkinSettings();
// Deletes the object; the next GetSkinSettings reads the skin files again.
PANEGRID_EXPORT void ReleaseSkinSettings();

// Icons folder for an empty name, else the icons folder, "/" and the value of "PTZ/<name>" in IconSetting.Conf.
PANEGRID_EXPORT QString GetIconPath(const QString& name);
// Text of a key in an INI file of the resources folder; empty when missing.
PANEGRID_EXPORT QString ReadSkinText(const QString& key, const QString& fileName);
// Style sheet of a tool button from the Normal, Hover, Check and Disable pictures of a section of an INI file
// in the buttons folder.
PANEGRID_EXPORT QString BuildButtonStyle(const QString& section, bool hideMenuIndicator, const QString& fileName);
// Reads a colour written as "R:G:B" into colour (alpha kept); an empty text or one without a leading number
// before a ":" leaves the colour as it was.
PANEGRID_EXPORT void ParseColorText(const QString& text, QColor& colour);

// The folder the skin paths are relative to: the application's folder unless set. The host never sets it;
// tools and tests that run from another folder point it at a program folder beside a Resources folder.
PANEGRID_EXPORT void SetPaneGridAppDir(const QString& dir);
PANEGRID_EXPORT QString PaneGridAppDir();
// The folder "../Resources/<sub>" of the application folder (absolute, no trailing separator), or empty when it
// does not exist.
PANEGRID_EXPORT QString PaneGridResourceDir(const QString& sub);
