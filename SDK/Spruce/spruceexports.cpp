// The exports of Spruce: one-line forwarders to its adapter object.
#include "otherexports.h"
#include "sdktekconnect.h"

extern "C" {
KOVO_OTHER_MAKE_EXPORTS(SDKTekConnect)
}
