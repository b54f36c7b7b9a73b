#ifndef NEWPLAYER_H
#define NEWPLAYER_H

#include <QObject>
#include <QPoint>

#include <map>
#include <mutex>

class CWndInfo;
class DisplayTarget;

// The display-window registry: one display window per display target. Windows are created, started, paused and
// removed on the GUI thread through queued signals; pictures are drawn into them on the decoding threads.
class NewPlayer : public QObject
{
    Q_OBJECT
public:
    // Created on first use; the first call must come from the GUI thread.
    static NewPlayer *GetInstance();

    int AddWindow(DisplayTarget *target);
    int RemoveWindow(DisplayTarget *target);
    int PlayWindow(DisplayTarget *target);
    int PauseWindow(DisplayTarget *target, bool emitSignal);
    int StopWindow(DisplayTarget *target);
    int SetVideoSize(DisplayTarget *target, int width, int height);
    int InputFrame(DisplayTarget *target, const unsigned char *data, int length);
    void DrawSelectRect(DisplayTarget *target, QPoint first, QPoint second);
    void SetZoomRect(DisplayTarget *target, QPoint first, QPoint second, bool on);
    CWndInfo *FindWndInfo(DisplayTarget *target);
    int WindowCount();

signals:
    void sig_addWindow(void *target);
    void sig_RemovWindow(void *target);
    void sig_PlayWnd(void *target);
    void sig_PauseWnd(void *target);

private slots:
    void slot_AddWindow(void *target);
    void slot_RemWindow(void *target);
    void slot_PlayWnd(void *target);
    void slot_PauseWnd(void *target);

private:
    NewPlayer();

    std::mutex m_registryMutex;
    std::map<DisplayTarget *, CWndInfo *> m_windows;
};

#endif
