// Builds the whole program's windows on a demo store, page by page and
// dialog by dialog, for the layout test and the picture gallery. The store:
// a recorder, a camera, a decoder, a second recorder and one with 64 channels in two groups, two
// more users, two tours with a plan, recording and backup plans, a map with
// a hot spot, alarm and operation rows and a record search answered with
// files. Every device sits on a loopback listener that never answers: its
// login runs out of time, and the builder waits for every refusal line to
// reach the notice bar, so each run shows the same lines however long the
// logins took.
#ifndef UIPAGEBUILDER_H
#define UIPAGEBUILDER_H

#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>
#include <vector>

class CAlarmNoticeBar;
class CMainWidget;
class CMainWindowTree;
class QTcpServer;
class QWidget;

struct UiScene
{
    QString name;                   // file-name stem: page, then state
    std::function<QWidget *()> open; // shows it; the window to look at
    std::function<void()> close;     // hides what open showed (may be empty)
    bool windowSized = true;         // shown at the main window's size, which it must keep
};

class CUiPageBuilder
{
public:
    CUiPageBuilder();
    ~CUiPageBuilder();

    // Empty when the store, the language and the window came up.
    QString SetupError() const { return m_error; }
    CMainWidget *MainWindow() const { return m_window; }
    CAlarmNoticeBar *NoticeBar() const;
    // The demo devices' names, each refused once in the notice bar.
    static QStringList DeviceNames();
    // The bar's lines that tell a device's refused login.
    QStringList RefusalLines() const;
    // Moves the bar on until it rolls one of them; false when it cannot.
    bool RollToRefusalLine() const;
    // Tells that operation line, as the device layer tells a login's outcome, at the time of day given (the bar's
    // clock set to it, so that the line is current), and moves the bar on to it: the line's clock is the test's,
    // not the machine's. False when the bar does not roll it.
    bool RollToLineTold(const QString &line, const QTime &at) const;
    QString LanguageFile() const;
    // The OEM type name the scenes are shown in; empty for the default skin.
    static QString Skin();

    // The main window and the windows made at its size.
    void SetWindowSize(QSize size);
    QSize WindowSize() const { return m_size; }
    QList<UiScene> Scenes();

    // The demo recorder with 64 channels, shown in all 64 live panes by the "live-64panes" scene.
    enum { kWallDevice = 5 };
    // Shows that recorder in the 64 live panes and its channels in the device tree, or takes them away again.
    void ShowWall(bool show);

    // Lets queued work and layouts settle before a look.
    static void Settle();

private:
    void ListenSilently();
    void WaitForRefusals();
    void WriteStore();
    void LoadLanguageAndStyle();
    void AddAlarmRows();
    QList<UiScene> PageScenes(int page, const QString &name);
    QList<UiScene> PlaybackScenes();
    QList<UiScene> AlarmScenes();
    QList<UiScene> DialogScenes();
    void AnswerRecordSearch();
    QWidget *Fit(QWidget *w) const;

    std::unique_ptr<CMainWindowTree> m_tree;
    CMainWidget *m_window = nullptr;
    QSize m_size{1010, 700};
    QString m_error;
    QString m_styleSheet;
    int m_nextKey = 7000;
    QList<QPointer<QWidget>> m_dialogs;
    QStringList m_announced;
    // One listener per device, never answering; closed after the window (deleted in the destructor's body).
    std::vector<std::unique_ptr<QTcpServer>> m_silent;
};

#endif
