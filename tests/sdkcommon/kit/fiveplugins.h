// Each of the five makes' plug-ins, loaded over devsim with one device of each make: the test is given the plug-ins'
// paths and the run folder.
#pragma once

#include "devsimfixture.h"
#include "fivemakes.h"
#include "outagekit.h"

#include <QDir>
#include <QtTest>
#include <dlfcn.h>
#include <functional>

namespace SdkTestKit {

// In the order of kFiveMakes.
inline const char *const kPluginPaths[kFiveMakeCount] = {ROWAN_PLUGIN_PATH, LARCH_PLUGIN_PATH, SPRUCE_PLUGIN_PATH,
                                                         MAPLE_PLUGIN_PATH, CEDAR_PLUGIN_PATH};

// Starts devsim with a device of each make at the frame rate given, then loads each make's plug-in and has setUp
// set it up. Fails the running test (QVERIFY) where a step fails: check QTest::currentTestFailed().
inline void StartFivePlugins(CDevsimFixture &sim, int fps, AdapterExports (&adapters)[kFiveMakeCount],
                             const std::function<void(int plugin)> &setUp)
{
    QVERIFY2(sim.Start(QString::fromLatin1(FiveMakesConfig(fps))), qPrintable(sim.Error()));
    // Maple and Cedar find Framesplit below the current folder, as in the program.
    QVERIFY(QDir::setCurrent(QStringLiteral(RUN_BIN_DIR)));
    for (int i = 0; i < kFiveMakeCount; ++i) {
        QVERIFY2(adapters[i].Load(kPluginPaths[i]), dlerror());
        setUp(i);
        if (QTest::currentTestFailed())
            return;
    }
}

// No more disconnect calls from the plug-ins loaded; then devsim goes.
inline void StopFivePlugins(CDevsimFixture &sim, AdapterExports (&adapters)[kFiveMakeCount])
{
    for (AdapterExports &adapter : adapters)
        if (adapter.setCallback)
            adapter.setCallback(KOVO_MSG_DISCONNECT, nullptr, nullptr);
    sim.Stop();
}

} // namespace SdkTestKit
