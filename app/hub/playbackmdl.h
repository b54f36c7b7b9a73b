#ifndef PLAYBACKMDL_H
#define PLAYBACKMDL_H

#include "processbase.h"

// The playback and download module. Requests it has no handler for are answered with -1
// by the module base; notifications it does not know are ignored.
class CPlayBackMdl : public CProcessBase
{
    Q_OBJECT
public:
    explicit CPlayBackMdl(CLogicMdl *hub);
    ~CPlayBackMdl() override;

protected:
    int HandleRequest(const MdlMessage &record) override;
    int HandleNotify(const MdlMessage &record) override;
    int HandleResponse(const MdlMessage &response, const MdlMessage &request) override;
};

#endif
