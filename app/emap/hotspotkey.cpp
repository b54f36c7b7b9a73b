/*
 * Reads whole-number attributes from map XML elements and packs three of them into one hot spot
 * key.
 */
#include "hotspotkey.h"

#include <tinyxml.h>

#include <climits>
#include <cstdlib>

int MapAttributeInt(const TiXmlElement *element, const char *name)
{
    const char *text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return 0;
    const long value = std::strtol(text, nullptr, 10);
    // Where long is wider than int, 3000000000 ends at INT_MAX here instead of turning negative in
    // the cast.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

int HotSpotKey(const TiXmlElement *element)
{
    // Missing attributes count as 0; id 5, channelType 1 and channel 3 give 5120 + 512 + 3 = 5635.
    return HotSpotKey(MapAttributeInt(element, "id"), MapAttributeInt(element, "channelType"),
                      MapAttributeInt(element, "channel"));
}
