// What a file seek needs to know of one Annex-B access unit of H.264 or H.265, read from its bytes.
#pragma once

#include <cstdint>

namespace playlib {

struct AccessUnitFacts {
    bool picture = false;  // the unit holds a slice (not only delimiters, SEI or parameter sets)
    bool key = false;      // decoding can start here: H.264 IDR or recovery point, H.265 IRAP (IDR, CRA, BLA)
    bool openKey = false;  // a key whose group may begin with pictures shown before it that refer to the group
                           // before (H.264 recovery point, H.265 CRA and BLA)
    bool bPicture = false; // H.264: the first slice is a B slice
    bool rasl = false;     // H.265: a RASL picture, which refers to pictures before its CRA
};

// hevc: the unit is H.265, else H.264. Only the unit's parameter sets, SEI and first slice header are read.
AccessUnitFacts ReadAccessUnit(const uint8_t *data, int size, bool hevc);

}  // namespace playlib
