// PTZ of the TEKSDK stand-in: every call becomes a devsim PTZ or tour request
// on the login's connection; channels are counted from 1.
#include "tekstate.h"

using namespace tek;

namespace {

// devsim channel of the SDK channel, with the login's connection; null when either is unknown.
std::shared_ptr<Login> Target(int login, int channel, int *devsimChannel)
{
    // With 4 channels and 2 IP channels, SDK channels 1 to 6 become devsim channels 0 to 5, and 0
    // or 7 is refused. On refusal *devsimChannel is left as it was.
    std::shared_ptr<Login> entry = Find(Sdk().logins, login);
    if (!entry || channel < 1 || channel > entry->info.channels + entry->info.ipChannels)
        return nullptr;
    *devsimChannel = channel - 1;
    return entry;
}

TEK_BOOL Ptz(int login, int channel, int command, int speed, int stop, int presetOp, int preset)
{
    int ch = 0;
    std::shared_ptr<Login> entry = Target(login, channel, &ch);
    // A null entry ends the expression before ch is used, so an unknown login or channel answers 0
    // and sends nothing.
    return entry && entry->Client()->SendPtz(ch, command, speed, 0, 0, stop, presetOp, preset, 5000) == devsim::Ok;
}

TEK_BOOL Tour(int login, int channel, int tour, int op, int point, int value)
{
    int ch = 0;
    std::shared_ptr<Login> entry = Target(login, channel, &ch);
    return entry && entry->Client()->EditTour(ch, tour, op, point, value, 5000) == devsim::Ok;
}

} // namespace

TEK_BOOL TEK_PTZControlWithSpeed_EX(int login, int channel, uint32_t command, uint32_t stop, uint32_t speed)
{
    return Ptz(login, channel, int(command), int(speed), int(stop), devsim::PresetNone, 0);
}

TEK_BOOL TEK_PTZPreset_EX(int login, int channel, uint32_t command, uint32_t preset)
{
    // Command 8 sets a preset, 9 clears it and 39 moves to it. Another command gives -1 and is
    // refused before a request is made.
    const int op = command == 8 ? devsim::PresetSet : command == 9 ? devsim::PresetClear
                   : command == 39 ? devsim::PresetGoto : -1;
    if (op < 0)
        return 0;
    return Ptz(login, channel, int(command), 0, 0, op, int(preset));
}

TEK_BOOL TEK_PTZCruise_EX(int login, int channel, uint32_t command, uint8_t tour, uint8_t point, uint16_t value)
{
    switch (command) {
    case 30: return Tour(login, channel, tour, devsim::TourSetPreset, point, value);
    case 31: return Tour(login, channel, tour, devsim::TourSetDwell, point, value);
    case 32: return Tour(login, channel, tour, devsim::TourSetSpeed, point, value);
    case 33: return Tour(login, channel, tour, devsim::TourDeletePoint, point, value);
    // Running and stopping go out as PTZ commands with the tour number in the speed argument:
    // command 38 for tour 2 sends speed 2 and stop 1. The point and value are not used.
    case 37:
    case 38: return Ptz(login, channel, int(command), tour, command == 38 ? 1 : 0, devsim::PresetNone, 0);
    default: return 0;
    }
}

TEK_BOOL TEK_PTZTrack_EX(int login, int channel, uint32_t command)
{
    // The command is passed on unchecked, with speed and stop at 0 and no preset operation.
    return Ptz(login, channel, int(command), 0, 0, devsim::PresetNone, 0);
}
