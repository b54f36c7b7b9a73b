#ifndef LOGININFO_H
#define LOGININFO_H

#include "kovorecords.h"

#include <QMetaType>

#include <cstdint>

// The login record that travels with the network-change requests (273, 274)
// at byte 312 of the command record; the answers find their search-table row
// by nRow.
struct LOGININFO {
    int32_t nReserved;
    int32_t nRow;
    int32_t nFactory;
    char szIp[20];
    int32_t nPort;
    char szUser[64];
    char szPassword[64];
};
static_assert(sizeof(LOGININFO) == 164, "login record is 164 bytes");

Q_DECLARE_METATYPE(LOGININFO)
Q_DECLARE_METATYPE(VG_NET_CONFIGURE)
Q_DECLARE_METATYPE(VG_CONFIG_NET_COMMON *)

#endif
