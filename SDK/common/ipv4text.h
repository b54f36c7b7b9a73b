#ifndef IPV4TEXT_H
#define IPV4TEXT_H

// Dotted IPv4 text to and from the 4-byte form the device SDKs use (first
// number in the lowest byte, i.e. first octet first in memory).

// Up to three characters before each of the first three dots are read as a
// decimal number, the text after the third dot is the fourth; 0 when a dot
// is missing.
unsigned int DottedToIpv4(const char *szText);

// The four bytes (first octet first) as dotted text, bounded by nOutSize.
void Ipv4ToDotted(const unsigned char pBytes[4], char *pOut, int nOutSize);

#endif
