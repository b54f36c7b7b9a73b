// MonitorScheme.xml: tours and monitor plans read and written back.
#include "fuzzseeds.h"
#include "fuzztempfile.h"
#include "xmlmonitorscheme.h"

// Writes the input to a temporary file, loads it as a scheme and saves it again if the load
// returned 0. The error text is fetched after success and failure alike.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = WriteFuzzFile(data, size, "-scheme.xml");
    XMLMonitorScheme scheme;
    if (scheme.Load(path.c_str()) == 0)
        (void)scheme.Save(); // only that it does not crash
    scheme.GetLastError();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    // Task 3 has a full window and an empty one; task 7 asks for 99 windows and lists none. The
    // plan's entry ends at 0, before its begin time of 480.
    return {
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme>\n    <Tasks idCreator=\"7\">\n"
        "        <Task id=\"3\" name=\"Lobby &amp; gate\" windows=\"4\">\n"
        "            <Window wndNO=\"1\">\n"
        "                <Channel id=\"12\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"0\" />\n"
        "            </Window>\n            <Window wndNO=\"2\" />\n        </Task>\n"
        "        <Task id=\"7\" name=\"Night\" windows=\"99\" />\n    </Tasks>\n"
        "    <Projects>\n        <Project name=\"Weekday\">\n"
        "            <ITask id=\"3\" beginTime=\"480\" endTime=\"0\" />\n"
        "        </Project>\n    </Projects>\n</MonitorScheme>\n",
    };
}
