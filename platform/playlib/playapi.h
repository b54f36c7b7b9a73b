// The play library: stream and file decoding behind the PlayApi_ functions.
//
// What callers rely on:
// - A port (0 .. PLAYAPI_MAX_PORTS-1) names one decoding instance. Decode channels use 0..79, talk audio 99 and 100.
// - PlayApi_OpenStreamEx + PlayApi_StartPlay + PlayApi_InputData: H.264 or H.265 Annex-B elementary stream, given in
//   blocks of any size. Each port decodes on a thread of its own, fed through a bounded queue; PlayApi_InputData
//   answers false (block not taken) while that queue is full or the port is not open. Each picture reaches the
//   decoded-frame callback on that thread as contiguous planar I420: width*height luma bytes, then the two
//   (width/2)*(height/2) chroma planes, size = width*height*3/2.
//   Blocks of data type PLAYAPI_DATA_AUDIO (3, G.711 audio beside the video) are taken and dropped: this stand-in
//   plays no sound and keeps them out of the video decoder and the raw recording.
//   Blocks of data type PLAYAPI_DATA_KEY_FRAME (1) or PLAYAPI_DATA_FRAME (2) hold one whole access unit each, as the
//   adapters hand a device's frames on: such a picture is decoded as soon as its block is taken. Other blocks (type
//   0) may be cut anywhere, so a picture in them is decoded once the next one begins.
//   Stream mode 0 (live) decodes as data comes; mode 1 (recorded data) is paced at the stream's frame rate times the
//   speed set with PlayApi_PlayFast/PlayApi_PlaySlow.
// - PlayApi_OpenFileEx + PlayApi_StartPlay: any file libavformat reads (also a raw stream written by
//   PlayApi_StartDataRecord), paced at its frame rate times the speed, with pause, single steps, position and the
//   file-end callback (called once when the last picture has been shown).
// - No callback runs after PlayApi_StopPlay, PlayApi_CloseStream or PlayApi_CloseFile of that port has returned, and
//   none runs while the library holds a lock of its own, so a callback may call back into the library (a file-end
//   callback may close its own port).
// - PlayApi_CatchPic writes the last decoded picture: format 0 JPEG, 1 BMP (24-bit). A picture is the last one
//   before it reaches the decoded-frame callback, so a snapshot asked for once a picture has been delivered (from the
//   callback itself too) writes that picture or a later one.
// - PlayApi_StartDataRecord writes every block given to PlayApi_InputData from then on to the file, unchanged. On a
//   port playing a file it writes the pictures read from then on, from the next key picture, as a raw stream that
//   PlayApi_OpenFileEx plays again.
// - PlayApi_SetPlayPos on a file shows first the picture at the position, decoded whole, then those after it in the
//   order shown: by time where the file has it, else (a raw stream) the picture whose access unit holds the
//   position's byte, decoded from the key picture before it, or from the one before that when the picture belongs
//   to an open group (H.265 RASL, an H.264 recovery point's leading B pictures) and refers to the group before;
//   such a picture in a file's first group, whose group before the file does not hold, is never shown: the key
//   picture after it is shown first. Finding that key picture reads back from the position, in a file without one
//   before it back to its start (remembered for the file, so later seeks before that position do not read it again):
//   a stop or close of the port ends that reading between two reads, and a start after a stop seeks again.
// - A PlayApi_StartPlay racing PlayApi_CloseStream or PlayApi_CloseFile of the same port starts nothing once the
//   close has begun.
// - The decode-error callback (PlayApi_SetNeedDecodePasswordCallbackFun) is called with one of the PLAYAPI_ERROR_
//   codes below. This library never needs a password: it reports only damaged data as libavcodec finds it, once for
//   each picture libavcodec had to conceal (decode_error_flags or AV_FRAME_FLAG_CORRUPT set; the picture is still
//   delivered, just before the call) and once for each access unit or block it refused, and only once a picture has
//   been decoded on the port (a stream joined mid-way fails until its first key picture without a report). Damage
//   libavcodec does not see is not reported: it checks H.264 slice data as it decodes, H.265 mostly only headers.
//   A unit or block that holds no picture (a raw file's closing delimiter; a delimiter, SEI or parameter sets a
//   device sends as a block of their own) is no damage, nor is a picture a file's seek decodes only to reach its
//   position (it is not shown).
// - Volume and colour are kept per port and read back; this stand-in plays no sound. Talk-audio ports (opened with
//   PlayApi_OpenStream) take their data and drop it; PlayApi_OpenAudioRecord delivers silence in blocks of the size
//   asked for at the pace of the given format.
// - Threads and memory: each port decodes on a thread taken from a pool. No thread is started before a port opens
//   or is announced with PlayApi_SetParam(port, PLAYAPI_PARAM_PREPARE, ...): the host announces the ports
//   that are about to open (a layout or a group of streams about to be shown), and a thread is started in the
//   background for each, kept for 10 s or until the port starts. A thread that nothing needs ends after 10 s
//   parked and hands the free memory of its heap back to the system. Process-wide, the library sets malloc's mmap
//   threshold to 4 MB and its trim threshold to 8 MB (both within the range glibc's own sliding thresholds reach),
//   and calls malloc_trim(0) when the last of its spare threads ends.
// - PlayApi_QueryInfo type 1 (the picture's on-screen time) is answered for files that carry a creation time, and
//   for streams whose access units carry their recording time, as devices' playback data does: an SEI message
//   (H.264 NAL type 6 or H.265 prefix SEI, type 39) of payload type 5 and size 32 holding the 16 bytes
//   "ORV3-record-time" and the time in seconds since 1970 as 16 hexadecimal digits, in the picture's access unit or
//   in a block of its own just before it. The message may stand anywhere among other messages of its SEI unit. The
//   time is that of the picture last shown; other SEI messages are ignored, and a message whose size runs past the
//   end of its unit ends the reading of that unit.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define PLAYAPI_EXPORT __attribute__((visibility("default")))
#else
#define PLAYAPI_EXPORT
#endif

extern "C" {

typedef int PLAYAPI_BOOL;  // 1 true, 0 false

enum { PLAYAPI_MAX_PORTS = 128 };
enum { PLAYAPI_STREAM_LIVE = 0, PLAYAPI_STREAM_FILE = 1 };
enum { PLAYAPI_PIC_JPEG = 0, PLAYAPI_PIC_BMP = 1 };
enum { PLAYAPI_INFO_OSD_TIME = 1 };
enum { PLAYAPI_BUF_SOURCE = 1, PLAYAPI_BUF_DECODED = 3 };
// Parameter ids of PlayApi_SetParam: 10 the display mode, 11 an option block (both kept or ignored), 12 the port is
// about to open (answered true on any valid port, open or not; the value, when not null, points to an int: how long
// in ms, at most 1000, the call waits until every port announced so far has its thread ready).
enum { PLAYAPI_PARAM_DISPLAY_MODE = 10, PLAYAPI_PARAM_OPTIONS = 11, PLAYAPI_PARAM_PREPARE = 12 };
enum { PLAYAPI_DATA_STREAM = 0, PLAYAPI_DATA_KEY_FRAME = 1, PLAYAPI_DATA_FRAME = 2, PLAYAPI_DATA_AUDIO = 3 };
// Codes of the decode-error callback: 1 data that could not be decoded whole (damaged or lost on the way; the
// picture is concealed or the stream goes on at the next picture that decodes); 2 the stream is encrypted and
// needs its password (never reported by this library, kept for libraries that do).
enum { PLAYAPI_ERROR_DECODE = 1, PLAYAPI_ERROR_PASSWORD = 2 };

// (port, I420 picture, its size, width, height, stamp in ms, picture type (0), user)
typedef void (*PlayApiDecodeCallback)(int port, const char *frame, int size, int width, int height, int stamp,
                                      int type, void *user);
// (port, user)
typedef void (*PlayApiEmptyCallback)(int port, void *user);
// (port, user)
typedef void (*PlayApiFileEndCallback)(int port, void *user);
// (port, error code, user)
typedef void (*PlayApiDecodeErrorCallback)(int port, int error, void *user);
// (captured block, its length, user)
typedef void (*PlayApiAudioCaptureCallback)(const char *block, int length, void *user);
// (port, user)  -- accepted and kept, never called by this stand-in
typedef void (*PlayApiFileRefCallback)(int port, void *user);
typedef void (*PlayApiDisplayCallback)(int port, const char *frame, int size, int width, int height, int stamp,
                                       int type, void *user);

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_InitDDraw(void *window);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetStreamOpenMode(int port, int mode);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenStream(int port, const char *header, int headerSize, int bufferSize);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenStreamEx(int port, int bufferSize, int streamMode,
                                                 PlayApiDecodeCallback callback, int flag, void *user);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_CloseStream(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenFile(int port, const char *path);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenFileEx(int port, const char *path, PlayApiEmptyCallback empty,
                                               PlayApiDecodeCallback callback, void *user);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_CloseFile(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StartPlay(int port, void *window);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StopPlay(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_InputData(int port, const char *data, int length, int dataType);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_PlaySound(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StopSoundShare(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StopSound(void);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetVolume(int port, int volume);
PLAYAPI_EXPORT int PlayApi_GetVolume(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetColor(int port, int region, int brightness, int contrast, int saturation,
                                             int hue);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_GetColor(int port, int region, int *brightness, int *contrast, int *saturation,
                                             int *hue);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_CatchPic(int port, const char *path, int format);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StartDataRecord(int port, const char *path, int format);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StopDataRecord(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_PlayFast(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_PlaySlow(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_PlayPause(int port, PLAYAPI_BOOL pause);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_PlayOneByOneForhead(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_PlayOneByOneBack(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetPlayPos(int port, float position);
PLAYAPI_EXPORT float PlayApi_GetPlayPos(int port);
PLAYAPI_EXPORT int PlayApi_GetBufferValue(int port, int kind);
PLAYAPI_EXPORT int PlayApi_GetSourceBufferRemain(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_ResetSourceBuffer(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_ResetBuffer(int port, int kind);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_RefreshPlay(int port);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_QueryInfo(int port, int type, char *buffer, int size, int *returned);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetParam(int port, int id, void *value);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetFileEndCallBack(int port, PlayApiFileEndCallback callback, void *user);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetFileRefCallBack(int port, PlayApiFileRefCallback callback, void *user);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetDisplayCallBack(int port, PlayApiDisplayCallback callback, void *user);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetDisplayBuf(int port, int count);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetNeedDecodePasswordCallbackFun(int port, PlayApiDecodeErrorCallback callback,
                                                                      void *user);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenAudioRecord(PlayApiAudioCaptureCallback callback, int bitsPerSample,
                                                    int sampleRate, int blockSize, int reserved, void *user);
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_CloseAudioRecord(void);

}  // extern "C"
