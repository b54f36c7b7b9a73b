// libFuzzer target (ORV3_FUZZ): the devsim message framing and every field layout a peer can send.
#include "devsimproto.h"

#include <cstddef>
#include <cstdint>

using namespace devsim;

// Walks the input as a run of framed messages and decodes each body as if it were three different
// layouts, whatever type the header names. Each pass gets its own Reader, so it starts at the
// body's first byte. Afterwards the whole input is tried once more as an address text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t off = 0;
    while (size - off >= static_cast<size_t>(kHeaderSize)) {
        Header h;
        if (!ParseHeader(data + off, &h))
            break;
        // The length field leaves out the first four bytes of the message, so a length of 20 means
        // 24 bytes in all.
        size_t total = 4 + static_cast<size_t>(h.length);
        if (size - off < total)
            break;
        const uint8_t *body = data + off + kHeaderSize;
        const size_t n = total - kHeaderSize;
        {
            Reader r(body, n);
            DeviceInfo info;
            ReadDeviceInfo(r, &info);
        }
        {
            Reader r(body, n);
            r.I32();
            r.I32();
            r.I64();
            const uint8_t *p = nullptr;
            size_t len = r.BlobRef(&p);
            if (r.Ok() && len > 0)
                (void)p[len - 1];
        }
        {
            Reader r(body, n);
            // The count comes from the input and may be huge; the loop ends at the first failed
            // read, and a negative count runs no pass.
            int32_t count = r.I32();
            for (int32_t i = 0; i < count && r.Ok(); ++i) {
                r.I32();
                r.I32();
                r.I64();
                r.I64();
                r.I32();
                r.Str();
            }
        }
        off += total;
    }
    std::string text(reinterpret_cast<const char *>(data), size);
    IsLoopbackAddress(text);
    return 0;
}
