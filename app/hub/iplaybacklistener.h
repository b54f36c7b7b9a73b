#ifndef IPLAYBACKLISTENER_H
#define IPLAYBACKLISTENER_H

class CPlaybackSession;

// What a playback session reports to its owner: event 3 progress or end, 7 a download that stalled. Called on
// the session's progress thread or on an adapter thread; the listener only builds and sends a record.
class IPlaybackListener
{
public:
    virtual void OnProgress(int event, CPlaybackSession *session, int value) = 0;

protected:
    ~IPlaybackListener() = default;
};

#endif
