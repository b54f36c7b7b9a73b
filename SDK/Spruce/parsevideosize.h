// Picture size of an H.264 stream (from its sequence parameter set) or an MPEG-4 Part 2 stream (from its video
// object layer). Every read is bounded by the buffer; a header that ends early, or holds values beyond the
// standards' limits, gives -1.
#pragma once

// -1: null data, width or height, or nothing readable found; 1: an H.264 SPS was read (the time resolution is left
// alone); 0: an MPEG-4 video object layer was read (the VOP time increment resolution is set too).
int ParseVideoSize(const unsigned char *data, int length, int *width, int *height, int *timeResolution);

// `data` at a 3-byte start code followed by an SPS NAL unit; `length` bytes from there.
int ParseH264Sps(const unsigned char *data, int length, int *width, int *height);
// `data` at a visual object sequence start code (00 00 01 B0).
int ParseMpeg4Vol(const unsigned char *data, int length, int *width, int *height, int *timeResolution);
