#ifndef USERLISTENTRY_H
#define USERLISTENTRY_H

#include <cstdint>
#include <cstring>

// One user of userlist.xml.
struct UserListEntry
{
    char UserName[256]; // UTF-8
    int32_t UserID;

    UserListEntry() { std::memset(this, 0, sizeof(*this)); }
};

#endif
