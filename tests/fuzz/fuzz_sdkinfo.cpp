// SDK/SDKInfo.xml: the list of adapters and play libraries.
#include "fuzzseeds.h"
#include "fuzztempfile.h"
#include "sdkinforeader.h"

// Loads the input as an SDK list through a temporary file, then asks whether all entries were
// accepted, whatever the load made of it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CSdkInfoReader reader;
    reader.Load(QString::fromLocal8Bit(WriteFuzzFile(data, size, "-SDKInfo.xml").c_str()));
    reader.AllEntriesAccepted();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    // NetSDK and PlaySDK stand side by side without a common root, and the second adapter has a
    // negative decode value.
    return {
        "<NetSDK>\n    <Total Number=\"2\">\n"
        "        <NetSDKName path=\"Rowan/libRowan.so\" fac=\"0\" Dirpath=\"Rowan\" Info=\"Rowan\" decode=\"0\" />\n"
        "        <NetSDKName path=\"x.so\" fac=\"12\" Dirpath=\"x\" Info=\"I\" decode=\"-3\" />\n"
        "    </Total>\n</NetSDK>\n<PlaySDK>\n    <Total Number=\"1\">\n"
        "        <PlaySDKName path=\"PlayApi/libPlayApi.so\" fac=\"0\" Dirpath=\"PlayApi\" />\n"
        "    </Total>\n</PlaySDK>\n",
    };
}
