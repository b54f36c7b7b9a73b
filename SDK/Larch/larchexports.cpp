// The exports of Larch: one-line forwarders to its adapter object.
#include "otherexports.h"
#include "sdkhikconnect.h"

extern "C" {
KOVO_OTHER_MAKE_EXPORTS(SDKHIKConnect)
}
