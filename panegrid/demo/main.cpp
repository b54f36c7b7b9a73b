// Shows the three pane grids the program builds: a live grid of six panes with its bar (moving test pictures,
// titles, a message), an alarm grid and a playback grid whose time line carries a day of recordings.
// --screenshot FILE grabs the window after one second and exits.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <vector>

#include "languagetable.h"
#include "panegrid.h"
#include "qmylabel.h"
#include "skinsettings.h"

namespace {

// Searches the raw bytes of the whole file. A file that cannot be opened gives false, so a missing
// file and a missing entry lead callers to the same fallback.
bool fileHas(const QString& path, const char* text)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
}

// The run folder's skin, when it already carries the library's entries.
bool runSkinComplete(const QString& binDir)
{
    // Resources lie beside the bin folder, not in it, so the path goes up one level. makeDemoSkin
    // builds the same layout.
    const QDir res(binDir + "/../Resources");
    return fileHas(res.filePath("OEMStyle.conf"), "PaneGrid_MonitoBar")
        && fileHas(res.filePath("icons/IconSetting.Conf"), "[PaneGrid]")
        && fileHas(res.filePath("buttons/PicSetting.Conf"), "PaneGrid_Wnd1_Chk")
        && fileHas(res.filePath("buttons/PicSetting.Conf"), "PaneGrid_Switch_bar")
        && fileHas(res.filePath("OEMStyle.conf"), "SUB_BKGround");
}

// A skin of the library's own entries over the pictures drawn into the run folder.
QString makeDemoSkin(const QTemporaryDir& tmp, const QString& binDir)
{
    // Builds a small run folder inside tmp and returns its bin subfolder, which is what
    // SetPaneGridAppDir gets in either case. The files last only as long as tmp, whose destructor
    // removes the folder.
    const QDir runRes(binDir + "/../Resources");
    const QDir root(tmp.path());
    // The folders have to exist first, because QFile::copy does not create them.
    root.mkpath("bin");
    root.mkpath("Resources/icons");
    root.mkpath("Resources/buttons");
    const QString parts = QStringLiteral(PANEGRID_SKIN_PARTS_DIR);
    QFile::copy(parts + "/OEMStyle.conf.part", root.filePath("Resources/OEMStyle.conf"));
    QFile::copy(parts + "/IconSetting.Conf.part", root.filePath("Resources/icons/IconSetting.Conf"));
    QFile::copy(parts + "/PicSetting.Conf.part", root.filePath("Resources/buttons/PicSetting.Conf"));
    QFile::copy(runRes.filePath("wndBackGround.png"), root.filePath("Resources/wndBackGround.png"));
    QFile::copy(runRes.filePath("buttons/PlaybackThumb.png"), root.filePath("Resources/buttons/PlaybackThumb.png"));
    // The picture folders are linked whole rather than copied. The target is made absolute because
    // a relative one would be resolved from the link's own folder.
    QFile::link(runRes.absoluteFilePath("icons/panegrid"), root.filePath("Resources/icons/panegrid"));
    QFile::link(runRes.absoluteFilePath("buttons/panegrid"), root.filePath("Resources/buttons/panegrid"));
    return root.filePath("bin");
}

// A colour-bar test picture with a moving block, RGB888 with lines padded to 4 bytes.
struct TestPicture {
    // Rounds the line length up to a multiple of 4. Here 352 * 3 = 1056 is one already, so stride
    // stays 1056; a width of 353 would give 1059 and be padded to 1060.
    int w = 352, h = 288, stride = (352 * 3 + 3) & ~3;
    // Members are initialised in the order of their declaration, so stride has to stay above data.
    // The buffer takes 1056 * 288 = 304128 bytes.
    std::vector<uchar> data = std::vector<uchar>(size_t(stride) * 288);
    void draw(int frame)
    {
        static const uchar bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                         {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
        // The block moves 4 pixels a frame and starts over at 312, so its 40 columns stay inside
        // the 352 pixel line. One pass takes 78 frames.
        const int bx = (frame * 4) % (w - 40);
        for (int y = 0; y < h; ++y) {
            uchar* line = data.data() + size_t(y) * stride;
            for (int x = 0; x < w; ++x) {
                // Eight bars of 44 pixels each. The last column, 351, gives 2808 / 352 = 7, so the
                // index stays inside the table.
                const uchar* c = bars[x * 8 / w];
                // With h = 288 the block covers rows 193 to 231, as both comparisons are strict,
                // and 40 columns from bx.
                const bool block = y > h * 2 / 3 && y < h * 2 / 3 + 40 && x >= bx && x < bx + 40;
                line[x * 3 + 0] = block ? 255 : c[0];
                line[x * 3 + 1] = block ? 140 : c[1];
                line[x * 3 + 2] = block ? 0 : c[2];
            }
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption shotOpt("screenshot", "Grab the window after one second into FILE and exit.", "file");
    QCommandLineOption runSkinOpt("run-skin", "Use the run folder's skin files as they are.");
    QCommandLineOption langOpt("language", "Language file for the bar's texts.", "file");
    parser.addOptions({shotOpt, runSkinOpt, langOpt});
    // Ends the process itself for --help or an unknown option, so the code below sees only valid
    // options.
    parser.process(app);

    const QString binDir = QStringLiteral(PANEGRID_RUN_BIN_DIR);
    // Declared before the window so that it is destroyed after it: the demo skin and the fallback
    // language file may both live in this folder.
    QTemporaryDir tmp;
    // The skin folder has to be set before the grids are built, as the live bar reads its sizes
    // and styles in its constructor. The short circuit leaves the run folder unread when
    // --run-skin is given.
    if (parser.isSet(runSkinOpt) || runSkinComplete(binDir))
        SetPaneGridAppDir(binDir);
    else
        SetPaneGridAppDir(makeDemoSkin(tmp, binDir));
    // The bar's texts: the named file, else the run folder's English file when it has them, else a few of our own.
    QString language = parser.value(langOpt);
    // Being there is not enough: an English file without the pane library's keys is passed over,
    // or the bar would show bare keys.
    if (language.isEmpty() && fileHas(binDir + "/../Language/English.ini", "PaneGrid.Stop"))
        language = binDir + "/../Language/English.ini";
    if (language.isEmpty()) {
        language = tmp.filePath("English.ini");
        // The inner scope matters: f is flushed and closed at its end, before SetLanguageFile
        // opens the same path for reading.
        QFile f(language);
        // The colon in "Wnd.Quick:" belongs to the key, since the reader splits at the first '='.
        // The space after "Faster:" is kept as part of the text.
        if (f.open(QIODevice::WriteOnly))
            f.write("[String]\nPaneGrid.Stop=Stop\nPaneGrid.Capture=Capture\nPaneGrid.AllRecord=Record all\n"
                    "PaneGrid.StopAllRecord=Stop recording\nPaneGrid.Audio=Audio\nWnd.Quick:=Faster: \n"
                    "Wnd.Slow:=Slower: \nWnd.Play=Play\nWnd.Pause=Pause\n");
    }
    // Has to come before the grids, because the live bar looks its texts up once, while it is
    // being built.
    CPaneGrid::SetLanguageFile(language);

    QWidget window;
    window.setWindowTitle("PaneGrid demo");
    // The selector names the root widget, so the dark background is not inherited as a rule by
    // every child widget.
    window.setStyleSheet("QWidget#demoRoot{background-color:#15171a;}");
    window.setObjectName("demoRoot");
    auto* outer = new QHBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);

    // The three grids the program builds: 64 live panes with the live bar, 9 alarm panes, 4 playback panes with
    // the playback bar. The host asks for every picture widget first, then sets the shown count.
    auto* live = new CPaneGrid(&window, WND_TYPE_LIVE, 64);
    auto* alarm = new CPaneGrid(&window, WND_TYPE_ALARM, 9);
    auto* playback = new CPaneGrid(&window, WND_TYPE_PLAYBACK, 4);
    for (int i = 0; i < 64; ++i)
        live->GetHWND(i);
    live->SetShowWndNo(6);
    alarm->SetShowWndNo(4);
    playback->SetShowWndNo(4);
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(alarm, 2);
    right->addWidget(playback, 3);
    outer->addWidget(live, 3);
    outer->addLayout(right, 2);

    const char* const liveTitles[6] = {"Lobby camera", "Gate camera", "Car park", "Loading bay", "Stairs", "Roof"};
    for (int i = 0; i < 6; ++i)
        live->SetTitle(i, liveTitles[i]);
    live->SetMessage(1, "Connecting...");
    live->SetActiveWnd(0);
    live->SetFunctionParam(0, 1);
    live->SetWndBtnState(0, BTN_AUDIO, 1);
    live->SetVoiceValue(0, 6);
    live->SetToolBtnEnable(true, true);
    alarm->SetTitle(0, "Alarm: motion on channel 3");
    alarm->SetTitle(1, "Alarm: input 2 on Gate NVR");
    alarm->SetActiveWnd(-1);
    playback->SetSpeedInfo(0, 2048);
    playback->SetActiveWnd(0);
    playback->SetToolBtnEnable(true, true);
    playback->SetWndBtnState(0, BTN_PLAY, 1);

    // A day of recordings on the time line: continuous (green), alarm (red) and motion (orange).
    std::vector<unsigned int> day(86400, qRgb(128, 128, 128));
    // Fills from the first time up to, but not including, the second. 0:30 to 6:00 covers entries
    // 1800 to 21599. The start must not lie after the end, and the end may be 24:00 at the latest.
    auto mark = [&day](int h1, int m1, int h2, int m2, QRgb colour) {
        std::fill(day.begin() + h1 * 3600 + m1 * 60, day.begin() + h2 * 3600 + m2 * 60, colour);
    };
    mark(0, 30, 6, 0, qRgb(60, 170, 90));
    mark(7, 45, 8, 20, qRgb(220, 50, 50));
    mark(9, 0, 12, 30, qRgb(60, 170, 90));
    mark(14, 0, 14, 50, qRgb(240, 150, 40));
    // Later marks paint over earlier ones, so the order counts here: these 15 minutes turn red
    // inside the orange stretch from 14:00 to 14:50, which stays visible on both sides.
    mark(14, 10, 14, 25, qRgb(220, 50, 50));
    mark(18, 0, 23, 15, qRgb(60, 170, 90));
    playback->SetTimerPeriod(day.data());
    short h = 14, m = 12, sec = 30;
    playback->SetTimerSliderPose(h, m, sec);

    // Both picture and frame are used by reference in the timer's callback, so they have to live
    // until app.exec() returns. The buffer is never resized, so its address stays the same for
    // each frame.
    TestPicture picture;
    int frame = 0;
    // Draws one frame, then offers the same buffer to four panes: live 0 and 3, alarm 0 and
    // playback 0. The drawing has to come first, or the panes would be told of the previous frame.
    auto next = [&] {
        picture.draw(frame++);
        const ulong address = reinterpret_cast<ulong>(picture.data.data());
        for (QWidget* label : {static_cast<QWidget*>(live->GetHWND(0)), static_cast<QWidget*>(live->GetHWND(3)),
                               static_cast<QWidget*>(alarm->GetHWND(0)), static_cast<QWidget*>(playback->GetHWND(0))})
            static_cast<QMyLabel*>(label)->slot_BufferChange(address, picture.w, picture.h);
    };
    // Gives the panes a picture before the window is shown, instead of after the first tick.
    next();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, next);
    // 40 ms is 25 frames a second. The timer fires in the GUI thread, so drawing into the buffer
    // never overlaps with a widget's painting there.
    ticker.start(40);

    // Returns a handler that keeps only the pointer in what. This works because the caller passes
    // a string literal, which outlives the connection. The flush makes each line appear at once
    // even when the output goes to a pipe.
    auto report = [](const char* what) {
        return [what](int pane) {
            std::printf("%s: pane %d\n", what, pane);
            std::fflush(stdout);
        };
    };
    QObject::connect(live, &CPaneGrid::sig_activeWnd, report("live active"));
    QObject::connect(live, &CPaneGrid::sig_ChangeWnd, [](int from, int to) {
        std::printf("swap live panes %d and %d\n", from, to);
        std::fflush(stdout);
    });
    QObject::connect(live, &CPaneGrid::sig_SendPtzCommand, [](int pane, int code, int stop) {
        std::printf("pane %d PTZ code %d %s\n", pane, code, stop ? "stop" : "start");
        std::fflush(stdout);
    });
    // One handler serves all three grids, so the printed line gives the pane and the button but
    // not the grid.
    for (CPaneGrid* g : {live, alarm, playback}) {
        QObject::connect(g, &CPaneGrid::sig_OnWndBtnClick, [](int pane, Btn_type_EX b) {
            std::printf("pane %d button %d\n", pane, int(b));
            std::fflush(stdout);
        });
    }
    // The signal carries only the pane, so the time is asked for afterwards. The call fills two
    // times, and only the first is printed.
    QObject::connect(playback, &CPaneGrid::sig_TimerSliderReleased, [playback](int pane) {
        short h1, m1, s1, h2, m2, s2;
        playback->GetSelectedTime(h1, m1, s1, h2, m2, s2);
        std::printf("pane %d plays from %02d:%02d:%02d\n", pane, h1, m1, s1);
        std::fflush(stdout);
    });

    window.resize(1400, 800);
    window.show();

    if (parser.isSet(shotOpt)) {
        const QString file = parser.value(shotOpt);
        // file is copied because it goes out of scope long before the timer fires, while window
        // lives in main until the event loop ends. The exit code set here becomes the result of
        // app.exec(): 0 when saved, 1 when not.
        QTimer::singleShot(1000, &window, [&window, file] {
            const bool ok = window.grab().save(file);
            std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(file));
            QApplication::exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
