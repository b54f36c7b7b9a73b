#include "logicmdl.h"

CLogicMdl::CLogicMdl() = default;
CLogicMdl::~CLogicMdl() = default;

void CLogicMdl::PostRequest(const MdlMessage *record)
{
    Q_UNUSED(record);
}

void CLogicMdl::SetUiCallback(MdlUiCallback callback, void *userData)
{
    m_callback = callback;
    m_callbackData = userData;
}
