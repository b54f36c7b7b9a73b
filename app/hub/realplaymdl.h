#ifndef REALPLAYMDL_H
#define REALPLAYMDL_H

#include "processbase.h"

// The live view module. Requests it has no handler for are answered with -1
// by the module base; notifications it does not know are ignored.
class CRealPlayMdl : public CProcessBase
{
    Q_OBJECT
public:
    explicit CRealPlayMdl(CLogicMdl *hub);
    ~CRealPlayMdl() override;

protected:
    int HandleRequest(const MdlMessage &record) override;
    int HandleNotify(const MdlMessage &record) override;
    int HandleResponse(const MdlMessage &response, const MdlMessage &request) override;
};

#endif
