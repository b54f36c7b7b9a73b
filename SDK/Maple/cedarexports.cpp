// The exports of Cedar (Maple built against netsdk): one-line forwarders to its adapter object.
#include "otherexports.h"
#include "sdkdahuaconnect.h"

SDKDahuaConnect::Variant ThisPluginVariant()
{
    return SDKDahuaConnect::Cedar;
}

extern "C" {
KOVO_OTHER_MAKE_EXPORTS(SDKDahuaConnect)
}
