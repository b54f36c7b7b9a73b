/*
 * Keeps a map from display targets to their display windows and passes work to it in two ways.
 * Add, remove and play take a reference on the target and emit a signal; the matching slot does
 * the work and releases that reference. Stop, sizing, drawing, selection and zoom look the window
 * up on the calling thread and hold a reference for the length of the call. The mutex guards the
 * map itself, not the work done on a window.
 */
#include "newplayer.h"

#include "displaytarget.h"
#include "wndinfo.h"
#include "debugout.h"

#include <QDebug>

// The object belongs to the thread that makes the first call, and that decides where signals
// emitted from other threads run their slots.
NewPlayer *NewPlayer::GetInstance()
{
    static NewPlayer *instance = new NewPlayer;  // kept until the process ends
    return instance;
}

NewPlayer::NewPlayer()
{
    connect(this, &NewPlayer::sig_addWindow, this, &NewPlayer::slot_AddWindow);
    connect(this, &NewPlayer::sig_RemovWindow, this, &NewPlayer::slot_RemWindow);
    connect(this, &NewPlayer::sig_PlayWnd, this, &NewPlayer::slot_PlayWnd);
    connect(this, &NewPlayer::sig_PauseWnd, this, &NewPlayer::slot_PauseWnd);
}

CWndInfo *NewPlayer::FindWndInfo(DisplayTarget *target)
{
    std::lock_guard<std::mutex> lk(m_registryMutex);
    const auto it = m_windows.find(target);
    return it == m_windows.end() ? nullptr : it->second;
}

int NewPlayer::WindowCount()
{
    std::lock_guard<std::mutex> lk(m_registryMutex);
    return int(m_windows.size());
}

int NewPlayer::AddWindow(DisplayTarget *target)
{
    target->AddRef();  // travels with the signal
    emit sig_addWindow(target);
    return 0;
}

int NewPlayer::RemoveWindow(DisplayTarget *target)
{
    target->MarkRemoved();  // an add or play still queued for it is dropped
    // The mark is set before the signal goes out, so add and play slots that run from here on see
    // it.
    target->AddRef();
    emit sig_RemovWindow(target);
    return 0;
}

int NewPlayer::PlayWindow(DisplayTarget *target)
{
    target->AddRef();
    emit sig_PlayWnd(target);
    return 0;
}

// Takes no reference, and slot_PauseWnd accordingly releases none; the two must change together.
int NewPlayer::PauseWindow(DisplayTarget *target, bool emitSignal)
{
    if (emitSignal)
        emit sig_PauseWnd(target);
    return 0;
}

// Answers -1 when the target has no window. Unlike play, it changes the state at once on the
// calling thread.
int NewPlayer::StopWindow(DisplayTarget *target)
{
    target->AddRef();
    CWndInfo *w = FindWndInfo(target);
    int rc = -1;
    if (w) {
        emit w->sig_StopTimer();
        w->SetState(CWndInfo::Stopped);
        rc = 0;
    }
    target->Release();
    return rc;
}

int NewPlayer::SetVideoSize(DisplayTarget *target, int width, int height)
{
    target->AddRef();
    CWndInfo *w = FindWndInfo(target);
    // Sizes are applied just while playing and when one differs; 0 is returned either way.
    if (w && w->GetState() == CWndInfo::Playing && (w->Width() != width || w->Height() != height))
        w->SetVideoSize(width, height);
    target->Release();
    return 0;
}

int NewPlayer::InputFrame(DisplayTarget *target, const unsigned char *data, int length)
{
    target->AddRef();
    CWndInfo *w = FindWndInfo(target);
    const bool drawn = w && data && w->InputFrame(data, length);
    target->Release();
    // 0 means drawn; 1 covers a missing window, null data and a frame the window refused.
    return drawn ? 0 : 1;
}

void NewPlayer::DrawSelectRect(DisplayTarget *target, QPoint first, QPoint second)
{
    target->AddRef();
    CWndInfo *w = FindWndInfo(target);
    // Two equal points pass false as the first argument, so a click without a drag gives no
    // selection.
    if (w && w->GetState() != CWndInfo::Stopped)
        w->SetSelectRect(first != second, first.x(), first.y(), second.x(), second.y());
    target->Release();
}

void NewPlayer::SetZoomRect(DisplayTarget *target, QPoint first, QPoint second, bool on)
{
    target->AddRef();
    CWndInfo *w = FindWndInfo(target);
    if (w && w->GetState() != CWndInfo::Stopped) {
        if (on)
            w->SetZoomSource(first.x(), first.y(), qMax(0, second.x()), qMax(0, second.y()));
        else
            w->ClearZoom();
    }
    target->Release();
}

void NewPlayer::slot_AddWindow(void *p)
{
    auto *target = static_cast<DisplayTarget *>(p);
    if (!target->Removed()) {
        std::lock_guard<std::mutex> lk(m_registryMutex);
        // A second add for the same target keeps the existing window. The constructor runs under
        // the registry mutex, so it must not call FindWndInfo or WindowCount, which lock it again.
        if (m_windows.find(target) == m_windows.end())
            m_windows[target] = new CWndInfo(target, this);
    }
    target->Release();
}

void NewPlayer::slot_RemWindow(void *p)
{
    auto *target = static_cast<DisplayTarget *>(p);
    CWndInfo *w = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_registryMutex);
        const auto it = m_windows.find(target);
        if (it != m_windows.end()) {
            w = it->second;
            m_windows.erase(it);
        }
    }
    // The entry is already erased, so new lookups miss the window, and other threads need not wait
    // for the mutex while the destructor runs.
    delete w;
    target->Release();
}

void NewPlayer::slot_PlayWnd(void *p)
{
    auto *target = static_cast<DisplayTarget *>(p);
    CWndInfo *w = target->Removed() ? nullptr : FindWndInfo(target);
    if (w && w->GetState() != CWndInfo::Playing)
        w->Play();
    target->Release();
}

void NewPlayer::slot_PauseWnd(void *p)
{
    auto *target = static_cast<DisplayTarget *>(p);
    CWndInfo *w = FindWndInfo(target);
    if (!w)
        return;
    // One signal toggles both ways: playing becomes paused with the timer started, paused becomes
    // playing with it stopped. Another state is left alone.
    const int state = w->GetState();
    qCDebug(PaneLog) << "slot_PauseWnd last state" << state;
    if (state == CWndInfo::Playing) {
        w->SetState(CWndInfo::Paused);
        emit w->sig_StartTimer();
    } else if (state == CWndInfo::Paused) {
        w->SetState(CWndInfo::Playing);
        emit w->sig_StopTimer();
    }
}
