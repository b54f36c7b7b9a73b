#ifndef XMLUSERLIST_H
#define XMLUSERLIST_H

#include "userlistentry.h"

#include <cstdint>
#include <map>

class TiXmlDocument;

// The list of users (id and name) with the next free id, kept in
// userlist.xml. Used on the GUI thread only. Results as for CXmlUserInfo.
class CXmlUserList
{
public:
    CXmlUserList();
    ~CXmlUserList();
    CXmlUserList(const CXmlUserList &) = delete;
    CXmlUserList &operator=(const CXmlUserList &) = delete;

    // A file that cannot be read leaves the list as it was; otherwise the
    // map is emptied and filled from the file (a repeated UserID keeps the
    // later entry). The next id changes only with a GlobalID element.
    int Load(const char *path);
    [[nodiscard]] int Save(const char *path) const;
    int ParseDocument(const TiXmlDocument &doc);
    int BuildDocument(TiXmlDocument *doc) const;

    // Compared without regard to case.
    bool UserNameExists(const char *name) const;
    // Stores the entry under a new id and returns it (also in entry.UserID);
    // -1 when the name exists. The id is never one in use, whatever the file
    // said the next id was.
    int AddUser(UserListEntry &entry);
    int AddUser(const UserListEntry &entry)
    {
        UserListEntry copy = entry;
        return AddUser(copy);
    }
    int DeleteUser(int id);
    // Byte-wise comparison; the first match in id order.
    int DeleteUserByName(const char *name);
    int GetUser(int id, UserListEntry &out) const;
    // Walk in ascending id. With erase, GetNextUser first removes the entry
    // the cursor stands on.
    int GetFirstUser(UserListEntry &out);
    int GetNextUser(UserListEntry &out, bool erase = false);
    // Empties the map; the next id stays.
    int Clear();
    int CopyFrom(const CXmlUserList *other);
    CXmlUserList *Clone() const;

    int32_t GetNextId() const { return m_nextId; }
    int Count() const { return static_cast<int>(m_users.size()); }

private:
    std::map<int32_t, UserListEntry> m_users;
    // The cursor holds the id it stands on, so that no removal leaves it
    // pointing at a freed entry.
    bool m_cursorValid = false;
    int32_t m_cursorId = 0;
    int32_t m_nextId = 1;
};

#endif
