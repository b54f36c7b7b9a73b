// The messages of an H.264 or H.265 SEI NAL unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace playlib {

// At most this many bytes of each message's payload are handed on (the rest is only skipped).
constexpr size_t kSeiMessageHead = 64;

// Walks every message of an SEI NAL unit by its payload type and size, as both codecs code them (each 0xFF byte adds
// 255 and the coding goes on with the next byte), with the emulation-prevention bytes (00 00 03) left out. `data`
// is the unit after its NAL header, `size` reaches to the unit's end and no byte past it is read. `visit` is given
// each message that lies whole in the unit: its type, the first kSeiMessageHead bytes of its payload at most, and
// its payload size; it answers false to end the walk. A message whose size runs past the unit's end (a damaged or
// cut unit) ends the walk, and so do the unit's trailing bits.
using SeiVisitor = std::function<bool(uint32_t type, const uint8_t *head, size_t size)>;
void WalkSeiMessages(const uint8_t *data, size_t size, const SeiVisitor &visit);

}  // namespace playlib
