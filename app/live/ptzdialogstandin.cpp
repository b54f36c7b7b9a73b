/*
 * Each SetChannel call replaces the target, while OnPtzResult only appends, so requests kept under
 * an earlier target stay listed.
 */
#include "ptzdialogstandin.h"

CPtzDialogStandIn::CPtzDialogStandIn(QWidget *parent)
    : QDialog(parent)
{
    setModal(false);
}

int CPtzDialogStandIn::SetChannel(int pane, int deviceId, int channel)
{
    m_pane = pane;
    m_deviceId = deviceId;
    m_channel = channel;
    return 0;
}

int CPtzDialogStandIn::OnPtzResult(const MdlMessage &request, const MdlMessage &)
{
    m_answered.append(request);
    return 0;
}
