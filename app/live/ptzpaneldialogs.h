#ifndef PTZPANELDIALOGS_H
#define PTZPANELDIALOGS_H

// The two PTZ set-up dialogs the PTZ panel owns. Each type needs a (QWidget *parent) constructor,
// int SetChannel(int pane, int deviceId, int channel), int OnPtzResult(const MdlMessage &, const MdlMessage &)
// and the signal sig_btnClicked(int code, int value).
#include "ptzdialogstandin.h"

// The tabbed dialog, for devices of factory code 2.
typedef CPtzDialogStandIn PtzTabbedSetupDialog;
// The dialog of every other device.
typedef CPtzDialogStandIn PtzPlainSetupDialog;

#endif
