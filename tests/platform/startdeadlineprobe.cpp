// A start that never takes up a termination request (one long step deaf to it): asked to end without a signal, it
// is ended by the start's deadline. Its argument says why the request came: "signal", or "display" (the display went
// away, which gives the request a cause of its own). Ends with 7 if the deadline never ends it.
#include "startdeadline.h"
#include "terminationsignals.h"

#include <cstring>

#include <unistd.h>

int main(int argc, char *argv[])
{
    CStartDeadline::Arm(200);
    if (argc > 1 && std::strcmp(argv[1], "display") == 0)
        CStartDeadline::SetCause("program end: the display went away", 1);
    CTerminationSignals::RequestWithoutSignal();
    ::sleep(30);
    return 7;
}
