/*
 * Sends a command through the injected function or, without one, through CCommandPost.
 */
#include "devicerelays.h"

#include "hub/commandpost.h"

int CDeviceRelays::PostCommand(const MdlMessage &record) const
{
    return postCommand ? postCommand(record) : CCommandPost::PostCommand(record);
}
