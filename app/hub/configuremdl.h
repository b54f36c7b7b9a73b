#ifndef CONFIGUREMDL_H
#define CONFIGUREMDL_H

#include "processbase.h"

// The configuration and PTZ module. Requests it has no handler for are answered with -1
// by the module base; notifications it does not know are ignored.
class CConfigureMdl : public CProcessBase
{
    Q_OBJECT
public:
    explicit CConfigureMdl(CLogicMdl *hub);
    ~CConfigureMdl() override;

protected:
    int HandleRequest(const MdlMessage &record) override;
    int HandleNotify(const MdlMessage &record) override;
    int HandleResponse(const MdlMessage &response, const MdlMessage &request) override;
};

#endif
