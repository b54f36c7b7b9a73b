#ifndef WNDINFO_H
#define WNDINFO_H

#include <QObject>

#include <atomic>
#include <mutex>

class DisplayTarget;
class VideoRender;

// The display window of one display target: its renderer, the picture size and the play state. Lives on the GUI
// thread; pictures are drawn into it on the decoding thread.
class CWndInfo : public QObject
{
    Q_OBJECT
public:
    enum State { Stopped = 0, Playing = 1, Paused = 2 };
    enum RendererKind { DirectDraw = 0, Image = 1 };

    CWndInfo(DisplayTarget *target, QObject *parent);
    ~CWndInfo() override;

    int SetVideoSize(int width, int height);
    // Draws the picture (width x height x 3 / 2 bytes). False when there is no renderer.
    bool InputFrame(const unsigned char *data, int length);
    bool Render(const unsigned char *data, int length);
    void Play();
    void SetSelectRect(bool show, int x1, int y1, int x2, int y2);
    void SetZoomSource(int x1, int y1, int x2, int y2);
    void ClearZoom();

    DisplayTarget *Target() const { return m_target; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int FrameSize() const { return m_frameSize; }
    int GetState() const { return m_state.load(); }
    void SetState(int state) { m_state.store(state); }
    int GetRendererKind() const { return m_rendererKind; }
    VideoRender *Renderer() const { return m_renderer; }
    bool TimerRunning() const;
    void ZoomRect(int out[4]) const;
    // Redraws while paused so far (for tests and the benchmark).
    int RedrawCount() const { return m_redraws.load(); }

signals:
    void sig_StartTimer();
    void sig_StopTimer();

public slots:
    void Slot_StartTimer();
    void Slot_StopTimer();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    DisplayTarget *const m_target;
    std::atomic<int> m_width{352};
    std::atomic<int> m_height{288};
    std::atomic<int> m_frameSize{352 * 288 * 3 / 2};
    std::atomic<int> m_state{Stopped};
    int m_rendererKind = DirectDraw;
    VideoRender *m_renderer = nullptr;
    int m_zoom[4] = {0, 0, 0, 0};
    int m_timerId = 0;
    std::atomic<int> m_redraws{0};
    mutable std::mutex m_bufferMutex;  // serialises drawing into the window; guards the renderer, zoom and timer id
};

#endif
