#ifndef HOTSPOTKEY_H
#define HOTSPOTKEY_H

class TiXmlElement;

// Key of a hot spot in its map's table: id x 1024 + channel type x 512 +
// channel; a link has only its map's id, so key >> 10 gives the device or
// map id. The arithmetic wraps rather than overflows for ids beyond 2^21.
inline int HotSpotKey(int id, int channelType, int channel)
{
    return int(unsigned(id) * 1024u + unsigned(channelType) * 512u + unsigned(channel));
}

// An attribute read with a plain decimal conversion: leading digits count,
// anything else (or no attribute) reads as 0.
int MapAttributeInt(const TiXmlElement *element, const char *name);

// The key of an IDEV, IIMG or IMG element from its id, channelType and channel.
int HotSpotKey(const TiXmlElement *element);

#endif
