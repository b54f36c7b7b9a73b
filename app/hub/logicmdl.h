#ifndef LOGICMDL_H
#define LOGICMDL_H

#include "mdlmessage.h"

// The command hub (minimal until its module threads exist).
typedef int (*MdlUiCallback)(MdlMessage *record, void *userData);

class CLogicMdl
{
public:
    CLogicMdl();
    virtual ~CLogicMdl();

    void PostRequest(const MdlMessage *record);
    void SetUiCallback(MdlUiCallback callback, void *userData);

private:
    MdlUiCallback m_callback = nullptr;
    void *m_callbackData = nullptr;
};

#endif
