#ifndef DEVTALKMDL_H
#define DEVTALKMDL_H

#include "processbase.h"

// The voice talk module. Requests it has no handler for are answered with -1
// by the module base; notifications it does not know are ignored.
class CDevTalkMdl : public CProcessBase
{
    Q_OBJECT
public:
    explicit CDevTalkMdl(CLogicMdl *hub);
    ~CDevTalkMdl() override;

protected:
    int HandleRequest(const MdlMessage &record) override;
    int HandleNotify(const MdlMessage &record) override;
    int HandleResponse(const MdlMessage &response, const MdlMessage &request) override;
};

#endif
