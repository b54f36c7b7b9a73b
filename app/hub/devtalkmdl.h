#ifndef DEVTALKMDL_H
#define DEVTALKMDL_H

#include "processbase.h"

#include <atomic>

class CTalkSession;

// The voice talk module: at most one talk session, with one device at a time. Requests it has no handler for are
// answered with -1 by the module base; notifications it does not know are ignored.
class CDevTalkMdl : public CProcessBase
{
    Q_OBJECT
public:
    explicit CDevTalkMdl(CLogicMdl *hub);
    ~CDevTalkMdl() override;

    // For tests: the device talked to (0 when idle) and the device audio blocks played so far.
    int TalkingDevice() const;
    int PlayedBlocks() const;
    int SentBlocks() const;

protected:
    int HandleRequest(const MdlMessage &record) override;
    int HandleNotify(const MdlMessage &record) override;
    int HandleResponse(const MdlMessage &response, const MdlMessage &request) override;

private:
    int StartTalk(const MdlMessage &record);
    int StopTalk(const MdlMessage &record);
    void OnDeviceGone(const MdlMessage &record);
    void EndSession();

    CTalkSession *m_session = nullptr;
    std::atomic<int> m_talkingDevice{0};
    std::atomic<CTalkSession *> m_visible{nullptr};
};

#endif
