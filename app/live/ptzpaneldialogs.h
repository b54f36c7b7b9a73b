#ifndef PTZPANELDIALOGS_H
#define PTZPANELDIALOGS_H

// The two PTZ set-up dialogs the PTZ panel owns. Each type has a (QWidget *parent) constructor,
// int SetChannel(int pane, int deviceId, int channel), int OnPtzResult(const MdlMessage &, const MdlMessage &)
// and the signal sig_btnClicked(int code, int value).
#include "ptzfuncsetwidgetex.h"
#include "ptzfunctionsetwidget.h"

// The tabbed dialog, for devices of factory code 2.
typedef CPtzFunctionSetWidget PtzTabbedSetupDialog;
// The dialog of every other device.
typedef CPtzFuncSetWidgetEx PtzPlainSetupDialog;

#endif
