#ifndef LOGINDEVICEMDL_H
#define LOGINDEVICEMDL_H

#include "processbase.h"

// The device login module. Requests it has no handler for are answered with -1
// by the module base; notifications it does not know are ignored.
class CLoginDeviceMdl : public CProcessBase
{
    Q_OBJECT
public:
    explicit CLoginDeviceMdl(CLogicMdl *hub);
    ~CLoginDeviceMdl() override;

protected:
    int HandleRequest(const MdlMessage &record) override;
    int HandleNotify(const MdlMessage &record) override;
    int HandleResponse(const MdlMessage &response, const MdlMessage &request) override;
};

#endif
