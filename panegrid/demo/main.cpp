// Shows the pieces a pane is made of: the live bar over a live pane with a moving test picture, a live pane with a
// message, an alarm pane and a playback pane. --screenshot FILE grabs the window after one second and exits.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <vector>

#include "alarmwidget.h"
#include "languagetable.h"
#include "monitortoolbar.h"
#include "monitorwidget.h"
#include "playbackwidget.h"
#include "qmylabel.h"
#include "skinsettings.h"

namespace {

bool fileHas(const QString& path, const char* text)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
}

// The run folder's skin, when it already carries the library's entries.
bool runSkinComplete(const QString& binDir)
{
    const QDir res(binDir + "/../Resources");
    return fileHas(res.filePath("OEMStyle.conf"), "PaneGrid_MonitoBar")
        && fileHas(res.filePath("icons/IconSetting.Conf"), "[PaneGrid]")
        && fileHas(res.filePath("buttons/PicSetting.Conf"), "PaneGrid_Wnd1_Chk");
}

// A skin of the library's own entries over the pictures drawn into the run folder.
QString makeDemoSkin(const QTemporaryDir& tmp, const QString& binDir)
{
    const QDir runRes(binDir + "/../Resources");
    const QDir root(tmp.path());
    root.mkpath("bin");
    root.mkpath("Resources/icons");
    root.mkpath("Resources/buttons");
    const QString parts = QStringLiteral(PANEGRID_SKIN_PARTS_DIR);
    QFile::copy(parts + "/OEMStyle.conf.part", root.filePath("Resources/OEMStyle.conf"));
    QFile::copy(parts + "/IconSetting.Conf.part", root.filePath("Resources/icons/IconSetting.Conf"));
    QFile::copy(parts + "/PicSetting.Conf.part", root.filePath("Resources/buttons/PicSetting.Conf"));
    QFile::copy(runRes.filePath("wndBackGround.png"), root.filePath("Resources/wndBackGround.png"));
    QFile::link(runRes.absoluteFilePath("icons/panegrid"), root.filePath("Resources/icons/panegrid"));
    QFile::link(runRes.absoluteFilePath("buttons/panegrid"), root.filePath("Resources/buttons/panegrid"));
    return root.filePath("bin");
}

// A colour-bar test picture with a moving block, RGB888 with lines padded to 4 bytes.
struct TestPicture {
    int w = 352, h = 288, stride = (352 * 3 + 3) & ~3;
    std::vector<uchar> data = std::vector<uchar>(size_t(stride) * 288);
    void draw(int frame)
    {
        static const uchar bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                         {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
        const int bx = (frame * 4) % (w - 40);
        for (int y = 0; y < h; ++y) {
            uchar* line = data.data() + size_t(y) * stride;
            for (int x = 0; x < w; ++x) {
                const uchar* c = bars[x * 8 / w];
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
    parser.process(app);

    const QString binDir = QStringLiteral(PANEGRID_RUN_BIN_DIR);
    QTemporaryDir tmp;
    if (parser.isSet(runSkinOpt) || runSkinComplete(binDir))
        SetPaneGridAppDir(binDir);
    else
        SetPaneGridAppDir(makeDemoSkin(tmp, binDir));
    // The bar's texts: the named file, else the run folder's English file when it has them, else a few of our own.
    QString language = parser.value(langOpt);
    if (language.isEmpty() && fileHas(binDir + "/../Language/English.ini", "PaneGrid.Stop"))
        language = binDir + "/../Language/English.ini";
    if (language.isEmpty()) {
        language = tmp.filePath("English.ini");
        QFile f(language);
        if (f.open(QIODevice::WriteOnly))
            f.write("[String]\nPaneGrid.Stop=Stop\nPaneGrid.Capture=Capture\nPaneGrid.AllRecord=Record all\n"
                    "PaneGrid.StopAllRecord=Stop recording\nPaneGrid.Audio=Audio\n");
    }
    SetPaneGridLanguageFile(language);

    QWidget window;
    window.setWindowTitle("PaneGrid demo");
    window.setStyleSheet("QWidget#demoRoot{background-color:#15171a;}");
    window.setObjectName("demoRoot");
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new CMonitorToolBar(&window);
    outer->addWidget(bar);
    auto* grid = new QGridLayout;
    grid->setSpacing(1);
    outer->addLayout(grid, 1);

    auto* live = new CMonitorWidget(&window, 0);
    auto* idle = new CMonitorWidget(&window, 1);
    auto* alarm = new CAlarmWidget(&window, 2);
    auto* playback = new CPlaybackWidget(&window, 3);
    grid->addWidget(live, 0, 0);
    grid->addWidget(idle, 0, 1);
    grid->addWidget(alarm, 1, 0);
    grid->addWidget(playback, 1, 1);

    emit live->sig_wndMesInfo(WND_MSG_TITLE, 0, "Lobby camera ");
    emit live->sig_wndMesInfo(WND_MSG_SECOND_TITLE, 0, "[REC]");
    live->SetActive(true);
    live->SetMouseMode(1);
    emit idle->sig_wndMesInfo(WND_MSG_TITLE, 0, "Gate camera");
    emit idle->sig_wndMesInfo(WND_MSG_MESSAGE, 0, "Connecting...");
    emit alarm->sig_wndMesInfo(WND_MSG_TITLE, 0, "Alarm: motion on channel 3");
    emit playback->sig_wndMesInfo(WND_MSG_SPEED, 2048, QString());

    bar->SetShowWndNo(4);
    bar->setWndBtnState(BTN_AUDIO, 1);
    bar->setVoiceValue(6);
    bar->SetToolBtnEnable(true, true);

    TestPicture picture;
    int frame = 0;
    auto next = [&] {
        picture.draw(frame++);
        live->PictureLabel()->slot_BufferChange(reinterpret_cast<ulong>(picture.data.data()), picture.w, picture.h);
    };
    next();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, next);
    ticker.start(40);

    QObject::connect(live, &CVideoWidget::sig_sendPtzCommand, [](int pane, int code, int stop) {
        std::printf("pane %d PTZ code %d %s\n", pane, code, stop ? "stop" : "start");
        std::fflush(stdout);
    });
    QObject::connect(bar, &CMonitorToolBar::wndBtnClicked, [](Btn_type_EX b) {
        std::printf("bar button %d\n", int(b));
        std::fflush(stdout);
    });

    window.resize(900, 620);
    window.show();

    if (parser.isSet(shotOpt)) {
        const QString file = parser.value(shotOpt);
        QTimer::singleShot(1000, &window, [&window, file] {
            const bool ok = window.grab().save(file);
            std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(file));
            QApplication::exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
