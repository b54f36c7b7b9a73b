#ifndef PLAYBACKMDL_H
#define PLAYBACKMDL_H

#include "iplaybacklistener.h"
#include "processbase.h"

#include <QString>

#include <map>
#include <mutex>

class CPlaybackSession;
struct RecordRow;

// The playback module (module 3): record searches (402) and the remote playbacks and downloads of device
// channels (403 start, 404 stop, 405 pause, 406 seek, 407 speed, 408 display change). The user interface files
// the details in the playback-session registry and sends only the key (+16) and the session kind (+20: 0 play a
// file, 1 play by time, 2 download a file, 3 download by time). One session per device channel ("id:channel");
// its progress goes to the user interface as notification 7.
class CPlayBackMdl : public CProcessBase, public IPlaybackListener
{
    Q_OBJECT
public:
    explicit CPlayBackMdl(CLogicMdl *hub);
    ~CPlayBackMdl() override;

    void OnProgress(int event, CPlaybackSession *session, int value) override;

    // The adapter's answer to a record search, on its search thread: rows (count -1: failure) merged into the
    // search key's result set, and the parked 402 answered.
    void StoreQueryResult(const RecordRow *rows, int count, int parkId);
    // The context handed to the adapter with a search; the callback frees it.
    struct QueryContext {
        int parkId;
        CPlayBackMdl *module;
    };
    static void RecordQueryCallback(RecordRow *rows, int count, void *context);

    // For tests: the session of a device channel (null when none).
    CPlaybackSession *FindSession(int deviceId, int channel);

protected:
    int HandleRequest(const MdlMessage &record) override;
    int HandleNotify(const MdlMessage &record) override;
    int HandleResponse(const MdlMessage &response, const MdlMessage &request) override;

private:
    static QString SessionKey(int deviceId, int channel);
    CPlaybackSession *FindSession(const QString &key);
    void AddSession(const QString &key, CPlaybackSession *session);
    CPlaybackSession *RemoveSession(const QString &key);
    void RemoveAllSessions();
    // Device and channel of the registry record the request names; false when the key is unknown.
    bool SessionOf(const MdlMessage &record, bool timeRecord, int *deviceId, int *channel);
    void Answer(const MdlMessage &request, int result);

    int QueryRecord(const MdlMessage &record);
    int StartSession(const MdlMessage &record);
    int StopSession(const MdlMessage &record);
    int PauseSession(const MdlMessage &record);
    int SeekSession(const MdlMessage &record);
    int ControlSession(const MdlMessage &record);
    int ChangeSessionDisplay(const MdlMessage &record);

    std::map<QString, CPlaybackSession *> m_sessions;
    std::mutex m_sessionMutex;
};

#endif
