// The exports of Maple: one-line forwarders to its adapter object.
#include "otherexports.h"
#include "sdkdahuaconnect.h"

SDKDahuaConnect::Variant ThisPluginVariant()
{
    return SDKDahuaConnect::Maple;
}

extern "C" {
KOVO_OTHER_MAKE_EXPORTS(SDKDahuaConnect)
}
