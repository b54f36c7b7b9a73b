// A throw-away program folder beside a Resources folder holding the pane library's skin files and small
// pictures, all written by code. Point the library at it before the first skin access.
#pragma once

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

#include "skinsettings.h"

// Builds a temporary program tree with bin and Resources side by side, fills it with configuration
// texts and generated PNG files, and hands the bin path to the library. The order of calls is
// construct, writeStandardSkin, then activate, since activate drops the skin read before and the
// next access reads what is on disk by then. Paths derive from the temporary folder, which
// disappears with the object, so the fixture has to outlive the use of the skin. A configuration
// file rewritten after activate takes effect after another ReleaseSkinSettings.
class SkinFixture
{
public:
    SkinFixture()
    {
        // QFile and QImage::save do not create missing directories, so both pg folders must exist
        // before anything is written. mkpath also creates the parents, here Resources and its
        // icons and buttons folders.
        QDir root(m_dir.path());
        root.mkpath("bin");
        root.mkpath("Resources/icons/pg");
        root.mkpath("Resources/buttons/pg");
    }

    QString root() const { return m_dir.path(); }
    QString binDir() const { return m_dir.path() + "/bin"; }
    QString resources() const { return m_dir.path() + "/Resources"; }
    QString icons() const { return resources() + "/icons"; }
    QString buttons() const { return resources() + "/buttons"; }

    static void writeText(const QString& path, const QByteArray& text)
    {
        // Truncate replaces the former content, so a test can rewrite a configuration file with a
        // shorter text and leave no old tail behind. The destructor of f closes the file on
        // return, so a read after the call sees the complete text.
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }

    static void writePicture(const QString& path, const QSize& size, const QColor& colour)
    {
        // RGB32 has no transparency, so the picture is one opaque block of the given colour; a
        // picture that needs a mask goes through writeThumb instead.
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        img.save(path, "PNG");
    }

    // The full skin: bar and pane values, icons, PTZ cursors, pane-count and alarm-stop buttons, background.
    void writeStandardSkin()
    {
        // Tests expect these numbers back as widget sizes: a bar 31 high, count buttons of 24 x 22
        // and action buttons between 50 and 90 wide. Changing a value here means changing those
        // expectations too.
        writeText(resources() + "/OEMStyle.conf",
                  "[PaneGrid_MonitoBar]\nBarPlace=1\nBarHeight=31\nContentSpace=5\nstopbtnMinWidth=50\n"
                  "stopbtnMaxWidth=90\nstopbtnHeight=23\nOneScreenbtnWidth=24\nOneScreenbtnHeight=22\n"
                  "style=\"QFrame{background:#202020; color: rgb(1, 2, 3);}\"\n"
                  "[PaneGrid_Widget]\nflushColor=10:20:30\ntitleStyle=\"color:#fff;\"\n"
                  "style=\"QFrame#CVideoWidget{background:#111;}\"\n"
                  "[MultiView]\nSUB_BKGround=\"background:#123456;\"\n");
        // Picture values are relative to the icons folder, so pg/stop.png names the file that the
        // loops below write under icons()/pg. Key and file name can differ, as with configIcon and
        // config.png.
        writeText(icons() + "/IconSetting.Conf",
                  "[PaneGrid]\nstop=pg/stop.png\nsnapshot=pg/snapshot.png\nrecord=pg/record.png\n"
                  "unrecord=pg/unrecord.png\naudio=pg/audio.png\nunaudio=pg/unaudio.png\nconfigIcon=pg/config.png\n"
                  "[PTZ]\nptzcenter=pg/c.png\nptzup=pg/up.png\nptzdown=pg/down.png\nptzleft=pg/left.png\n"
                  "ptzright=pg/right.png\nptzleftup=pg/lu.png\nptzleftdown=pg/ld.png\nptzrightup=pg/ru.png\n"
                  "ptzrightdown=pg/rd.png\nwindow_Drag=pg/drag.png\n");
        // These names must match the file names in the [PaneGrid] section above. The 16 x 14 size
        // is not square, so a swapped width and height would show; the live bar test expects it as
        // the icon size.
        for (const char* n : {"stop", "snapshot", "record", "unrecord", "audio", "unaudio", "config"})
            writePicture(icons() + "/pg/" + n + ".png", QSize(16, 14), Qt::white);
        // Cursor pictures are 20 x 20, which puts the hot spot expected by the mouse test at (10,
        // 10), the middle.
        for (const char* n : {"c", "up", "down", "left", "right", "lu", "ld", "ru", "rd", "drag"})
            writePicture(icons() + "/pg/" + n + ".png", QSize(20, 20), Qt::yellow);

        // The sections are collected in one string and written once at the end, because writeText
        // truncates and a second call would lose the earlier sections.
        QByteArray pics;
        // The file names are built from the section name: PaneGrid_Wnd9_Chk gets
        // Normal=pg/PaneGrid_Wnd9_Chk_n.png and so on. The pictures behind these names are not
        // created here; the entries supply text for the generated style sheets.
        for (const char* s : {"PaneGrid_Wnd1_Chk", "PaneGrid_Wnd4_Chk", "PaneGrid_Wnd6_Chk", "PaneGrid_Wnd8_Chk",
                              "PaneGrid_Wnd9_Chk", "PaneGrid_Wnd16_Chk", "PaneGrid_WndM_Chk"}) {
            pics += QByteArray("[") + s + "]\nNormal=pg/" + s + "_n.png\nHover=pg/" + s + "_h.png\nCheck=pg/" + s
                + "_c.png\nDisable=pg/" + s + "_d.png\n";
        }
        // Eight state pictures with font colours; a section without fonts; a section missing one picture.
        pics += "[Full]\nNormal=pg/s0.png\nHover=pg/s1.png\nClick=pg/s2.png\nDisable=pg/s3.png\n"
                "CheckNormal=pg/s4.png\nCheckHover=pg/s5.png\nCheckClick=pg/s6.png\nCheckDisable=pg/s7.png\n"
                "FontNormal=#000001\nFontHover=#000002\nFontClick=#000003\nFontDisable=#000004\n";
        pics += "[NoFont]\nNormal=pg/s0.png\nHover=pg/s1.png\nClick=pg/s2.png\nDisable=pg/s3.png\n";
        pics += "[NoHover]\nNormal=pg/s0.png\nClick=pg/s2.png\nDisable=pg/s3.png\n";
        // The playback bar's sections: checkable ones with eight pictures.
        for (const char* s : {"PaneGrid_playpause_Chk", "PaneGrid_save_Chk"}) {
            // Checkable sections use s0 to s3 for the unchecked states and s4 to s7 for the same
            // four states when checked.
            pics += QByteArray("[") + s + "]\nNormal=pg/s0.png\nHover=pg/s1.png\nClick=pg/s2.png\nDisable=pg/s3.png\n"
                    "CheckNormal=pg/s4.png\nCheckHover=pg/s5.png\nCheckClick=pg/s6.png\nCheckDisable=pg/s7.png\n";
        }
        for (const char* s : {"PaneGrid_stop2_Btn", "PaneGrid_fast_Btn", "PaneGrid_slow_Btn", "PaneGrid_open_Btn",
                              "PaneGrid_playshot_Btn", "PaneGrid_Switch_bar"})
            pics += QByteArray("[") + s + "]\nNormal=pg/s0.png\nHover=pg/s1.png\nClick=pg/s2.png\nDisable=pg/s3.png\n";
        pics += "[PaneGrid_Alarmstop_Btn]\nNormal=pg/s0.png\nHover=pg/s1.png\nClick=pg/s2.png\nDisable=pg/s3.png\n";
        writeText(buttons() + "/PicSetting.Conf", pics);
        // Eight pictures s0 to s7 in different colours, so a test can tell from a pixel which
        // state is drawn: state 0 is (10, 200, 40) and state 7 is (220, 60, 40).
        for (int i = 0; i < 8; ++i)
            writePicture(buttons() + QString("/pg/s%1.png").arg(i), QSize(8, 8), stateColour(i));

        writePicture(resources() + "/wndBackGround.png", QSize(32, 24), backgroundColour());
        writeThumb(buttons() + "/PlaybackThumb.png");
    }

    // The time line's thumb: 11 x 12, transparent corners so its mask is not rectangular.
    static void writeThumb(const QString& path)
    {
        // ARGB32 is needed for the alpha channel; with an opaque format the transparent fill would
        // be lost and no mask could be cut from the picture.
        QImage img(11, 12, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        // The upper five rows form a point and the rest is a full block. Row 0 paints x = 5 alone,
        // row 4 paints x = 1 to 9, and from row 5 on the full width of 11 is painted.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 11; ++x)
                if (y >= 5 || qAbs(x - 5) <= y)
                    img.setPixelColor(x, y, QColor(240, 120, 20));
        img.save(path, "PNG");
    }

    // Picture colour of a picture-button state in the standard skin.
    static QColor stateColour(int state) { return QColor(10 + state * 30, 200 - state * 20, 40); }
    static QColor backgroundColour() { return QColor(0, 90, 200); }

    // Points the library at this folder and drops any skin read before.
    void activate()
    {
        // The folder is set before the old skin is released, so the next skin access can read from
        // the new place and not from the folder used before.
        SetPaneGridAppDir(binDir());
        ReleaseSkinSettings();
    }

private:
    // Removes the folder with its content when the fixture is destroyed, which is why the tests
    // release the skin settings first and delete the fixture afterwards.
    QTemporaryDir m_dir;
};
