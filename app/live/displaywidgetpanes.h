// What the live page reads of a live pane record, copied under the context's pane lock: the result loop changes
// the same records when the device layer's answers arrive.
#ifndef DISPLAYWIDGETPANES_H
#define DISPLAYWIDGETPANES_H

#include "core/appcontext.h"
#include "data/playwndinfo.h"

#include <mutex>

class LivePaneLock
{
public:
    LivePaneLock() : m_lock(*CAppContext::GetInstance()->PaneMutex()) {}

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

struct LivePaneView
{
    bool exists = false;
    int wndNo = -1;
    int state = 0;
    int displayKind = 0;
    int streamType = 0;
    int deviceId = 0;
    int channel = 0;
    int mouseMode = 0;
    bool recording = false;
    bool soundOn = false;
    bool reconnecting = false;
    CPlayWndInfo *linkedPane = nullptr;
    QWidget *owner = nullptr;
    quintptr nativeWindow = 0;
    QString title; // the title of the channel it shows or waits for

    bool Live() const { return exists && state == 1; }
};

// The live pane record i (0-63) as it stands; exists is false outside the range.
LivePaneView ViewLivePane(int pane);
// Stores the mouse mode in the pane's record.
void SetLivePaneMouseMode(int pane, int mode);
// Whether the user may steer cameras (mouse PTZ included).
bool CanSteerPtz();
// A prompt with the page's title; 1 for OK.
int AskTip(const char *key, bool withCancel);
// The message for a local recording that could not start (-1 no folder, -2 no space); nothing for 0.
void ShowRecordResult(int result);

static const char *const kStopRecordingPrompt = "Tip.This operation will stop local record,continue or not?";

#endif
