// Two simulated Rowan recorders of two channels each, "gate" and "yard", as the main-window tests log them in:
// devices 11 "Gate" and 12 "Yard".
#ifndef GATEANDYARD_H
#define GATEANDYARD_H

#include "devsimfixture.h"
#include "mainwindowfixture.h"

inline QString GateAndYardConfig()
{
    return QStringLiteral("[device gate]\nmake = rowan\nchannels = 2\n"
                          "[device yard]\nmake = rowan\nchannels = 2\n");
}

inline QList<FixtureDevice> GateAndYard(const CDevsimFixture &sim)
{
    return {{11, QStringLiteral("Gate"), sim.DeviceAddress("gate"), sim.DevicePort("gate")},
            {12, QStringLiteral("Yard"), sim.DeviceAddress("yard"), sim.DevicePort("yard")}};
}

#endif
