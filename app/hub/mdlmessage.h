#ifndef MDLMESSAGE_H
#define MDLMESSAGE_H

#include <QtGlobal>
#include <QByteArray>
#include <cstddef>
#include <cstring>
#include <type_traits>

// The command record that travels between the user interface, the command
// hub and the device modules. It is a fixed 580-byte little-endian block,
// copied byte for byte at every hop; nobody keeps a pointer into another
// thread's copy. The user-interface side keeps and copies only the first
// MDL_UI_SIZE bytes (up to and including parkId); the hub and the modules
// keep all 580, the last two words naming sender and receiver.
//
// Word slots are 32 bits wide. Where a record must carry a pointer or a
// window handle (a buffer address of a configuration command, a pane's
// window key), the slot holds a token of the process-wide handle table
// (core/handletable.h), never a truncated pointer.
struct MdlMessage
{
    qint32 code;      // command or notification code
    qint32 kind;      // MdlMessageKind
    quint32 seqId;    // sequence id of a request; kept by its response; 0 in a notification
    qint32 result;    // response result: 0 success, negative failure
    qint32 param[10]; // word parameters; word 0 the channel, word 6 the device id
    char text1[256];  // first text (zero-terminated UTF-8) or raw block
    char text2[256];  // second text or block
    qint32 parkId;    // id under which the sender parked the record this one continues
    qint32 srcModule; // MdlModuleId of the sender (580-byte copies only)
    qint32 dstModule; // MdlModuleId of the receiver (580-byte copies only)
};

enum : int {
    MDL_MESSAGE_SIZE = 580,
    MDL_UI_SIZE = 572 // the part the user interface keeps
};

static_assert(std::is_trivially_copyable<MdlMessage>::value, "command records are copied as raw bytes");
static_assert(sizeof(MdlMessage) == MDL_MESSAGE_SIZE, "command record is 580 bytes");
static_assert(offsetof(MdlMessage, code) == 0, "layout");
static_assert(offsetof(MdlMessage, kind) == 4, "layout");
static_assert(offsetof(MdlMessage, seqId) == 8, "layout");
static_assert(offsetof(MdlMessage, result) == 12, "layout");
static_assert(offsetof(MdlMessage, param) == 16, "layout");
static_assert(offsetof(MdlMessage, text1) == 56, "layout");
static_assert(offsetof(MdlMessage, text2) == 312, "layout");
static_assert(offsetof(MdlMessage, parkId) == 568, "layout");
static_assert(offsetof(MdlMessage, srcModule) == MDL_UI_SIZE, "layout");
static_assert(offsetof(MdlMessage, dstModule) == 576, "layout");

enum MdlMessageKind : qint32 {
    MDL_KIND_REQUEST = 0,
    MDL_KIND_RESPONSE = 1,
    MDL_KIND_NOTIFY = 2
};

enum MdlModuleId : qint32 {
    MDL_MODULE_HUB = 0,
    MDL_MODULE_LIVE = 1,     // CRealPlayMdl
    MDL_MODULE_TALK = 2,     // CDevTalkMdl
    MDL_MODULE_PLAYBACK = 3, // CPlayBackMdl
    MDL_MODULE_CONFIG = 4,   // CConfigureMdl (configuration and PTZ)
    MDL_MODULE_UNUSED = 5,   // handled by the hub itself
    MDL_MODULE_UI = 6,       // the user interface
    MDL_MODULE_LOGIN = 7     // CLoginDeviceMdl
};

// Conventional word slots of param.
enum : int {
    MDL_PARAM_CHANNEL = 0,
    MDL_PARAM_VALUE = 1,
    MDL_PARAM_DEVICE = 6
};

// Result of a local recording start (157) or a snapshot (notification 14)
// refused because the file's whole path is longer than a text area holds.
enum : int { MDL_RESULT_PATH_TOO_LONG = -20 };

// A zero-filled record: every record a sender builds starts this way.
inline MdlMessage MdlZeroed()
{
    MdlMessage m;
    std::memset(&m, 0, sizeof m);
    return m;
}

// Copies the user-interface part (the first 572 bytes) of src into dst;
// dst's module words are left as they were.
inline void MdlCopyUiPart(MdlMessage *dst, const MdlMessage &src)
{
    std::memcpy(dst, &src, MDL_UI_SIZE);
}

// The module a user-interface record is routed to by its code (inclusive
// ranges); every other code goes to the hub.
inline int MdlModuleForCode(int code)
{
    if (code >= 152 && code <= 199)
        return MDL_MODULE_LIVE;
    if (code >= 202 && code <= 249)
        return MDL_MODULE_LOGIN;
    if (code >= 252 && code <= 349)
        return MDL_MODULE_CONFIG;
    if (code >= 352 && code <= 399)
        return MDL_MODULE_TALK;
    if (code >= 402 && code <= 499)
        return MDL_MODULE_PLAYBACK;
    return MDL_MODULE_HUB;
}

// Text areas: written zero-terminated and cut to fit; read up to the first
// zero byte (or the end of the area when it has none).
inline void MdlSetText(char (&area)[256], const QByteArray &text)
{
    std::memset(area, 0, sizeof area);
    const int n = qMin(text.size(), int(sizeof area) - 1);
    if (n > 0)
        std::memcpy(area, text.constData(), size_t(n));
}

inline QByteArray MdlText(const char (&area)[256])
{
    return QByteArray(area, int(qstrnlen(area, sizeof area)));
}

#endif
