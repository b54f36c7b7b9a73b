/*
 * Keeps the users in a map ordered by id and moves them between memory and a Userinfo XML document
 * with GlobalID and User elements. The next id travels with the list, through the file and through
 * CopyFrom, and AddUser checks it against the ids in use. GetFirstUser starts a walk that
 * GetNextUser carries on by id, so deletions between two steps do it no harm; loading, clearing
 * and copying end it.
 */
#include "xmluserlist.h"

#include "xmlstore.h"

#include <QString>

#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <cstring>

CXmlUserList::CXmlUserList() = default;
CXmlUserList::~CXmlUserList() = default;

int CXmlUserList::Load(const char *path)
{
    TiXmlDocument doc;
    const int read = XmlStore::ReadFile(path, &doc);
    if (read != 0)
        return read;
    m_users.clear();
    m_cursorValid = false;
    return ParseDocument(doc);
}

int CXmlUserList::Save(const char *path) const
{
    TiXmlDocument doc;
    BuildDocument(&doc);
    return XmlStore::WriteFile(doc, path);
}

int CXmlUserList::ParseDocument(const TiXmlDocument &doc)
{
    const TiXmlElement *root = doc.FirstChildElement("Userinfo");
    // A root with, say, a UserName attribute and neither a GlobalID nor a User child is the record
    // of a single user and gives -201. An empty root passes and yields no users.
    if (!root || XmlStore::HoldsForeignContent(root, {"GlobalID", "User"},
                                                    {"UserDevice", "UserName", "UserPassword", "UserID"}))
        return -201;
    if (const TiXmlElement *global = root->FirstChildElement("GlobalID")) {
        if (!XmlStore::ReadInt(global, "ID", &m_nextId))
            return -401;
    }
    for (const TiXmlElement *el = root->FirstChildElement("User"); el; el = el->NextSiblingElement("User")) {
        UserListEntry entry;
        // A failure here leaves the users read so far in the map.
        if (!XmlStore::ReadInt(el, "UserID", &entry.UserID))
            return -401;
        const char *name = el->Attribute("UserName");
        if (!name)
            return -402;
        XmlStore::CopyText(entry.UserName, sizeof(entry.UserName), name);
        m_users[entry.UserID] = entry;
    }
    return 0;
}

int CXmlUserList::BuildDocument(TiXmlDocument *doc) const
{
    XmlStore::AddDeclaration(doc);
    TiXmlElement *root = new TiXmlElement("Userinfo");
    TiXmlElement *global = new TiXmlElement("GlobalID");
    XmlStore::SetUnsigned(global, "ID", static_cast<uint32_t>(m_nextId));
    root->LinkEndChild(global);
    for (const auto &user : m_users) {
        TiXmlElement *el = new TiXmlElement("User");
        XmlStore::SetUnsigned(el, "UserID", static_cast<uint32_t>(user.second.UserID));
        XmlStore::SetText(el, "UserName", user.second.UserName, sizeof(user.second.UserName));
        root->LinkEndChild(el);
    }
    doc->LinkEndChild(root);
    return 0;
}

bool CXmlUserList::UserNameExists(const char *name) const
{
    if (!name)
        return false;
    // Both sides are lowered, so "Guest" is found as "guest"; DeleteUserByName, being byte-wise,
    // would not find it.
    const QString wanted = QString::fromUtf8(name).toLower();
    for (const auto &user : m_users) {
        const UserListEntry &entry = user.second;
        if (QString::fromUtf8(entry.UserName, int(strnlen(entry.UserName, sizeof(entry.UserName)))).toLower() == wanted)
            return true;
    }
    return false;
}

int CXmlUserList::AddUser(UserListEntry &entry)
{
    entry.UserName[sizeof(entry.UserName) - 1] = '\0';
    if (UserNameExists(entry.UserName))
        return -1;
    // A file without GlobalID, or with a stale one, must not let a new user
    // replace one that exists.
    int64_t id = m_nextId;
    // The greatest key is the last one: with a next id of 1 and users 3 and 7 the new id is 8. The
    // sum is made in 64 bits, so INT32_MAX + 1 does not overflow and is refused below.
    if (!m_users.empty())
        id = std::max<int64_t>(id, int64_t(m_users.rbegin()->first) + 1);
    if (id > INT32_MAX)
        return -1;
    entry.UserID = static_cast<int32_t>(id);
    m_users[entry.UserID] = entry;
    // Held at INT32_MAX, where adding one would overflow.
    m_nextId = entry.UserID == INT32_MAX ? INT32_MAX : entry.UserID + 1;
    return entry.UserID;
}

int CXmlUserList::DeleteUser(int id)
{
    return m_users.erase(id) ? 0 : -1;
}

int CXmlUserList::DeleteUserByName(const char *name)
{
    if (!name)
        return -1;
    for (auto it = m_users.begin(); it != m_users.end(); ++it) {
        if (std::strncmp(it->second.UserName, name, sizeof(it->second.UserName)) == 0) {
            m_users.erase(it);
            return 0;
        }
    }
    return -1;
}

int CXmlUserList::GetUser(int id, UserListEntry &out) const
{
    const auto it = m_users.find(id);
    if (it == m_users.end())
        return -1;
    out = it->second;
    return 0;
}

int CXmlUserList::GetFirstUser(UserListEntry &out)
{
    if (m_users.empty()) {
        m_cursorValid = false;
        return -1;
    }
    m_cursorValid = true;
    m_cursorId = m_users.begin()->first;
    out = m_users.begin()->second;
    return 0;
}

int CXmlUserList::GetNextUser(UserListEntry &out, bool erase)
{
    if (!m_cursorValid)
        return -1;
    // The successor is looked up before the erase: with ids 1, 3 and 7 and the cursor on 3, 7 is
    // found, 3 removed and the cursor set to 7. upper_bound also works when the cursor's own entry
    // is already gone.
    const auto next = m_users.upper_bound(m_cursorId);
    // The 0 only fills the variable; atEnd decides, as 0 can be a real id.
    const int32_t nextId = next == m_users.end() ? 0 : next->first;
    const bool atEnd = next == m_users.end();
    if (erase)
        m_users.erase(m_cursorId);
    // At the end the last entry has still been erased if asked, though -1 is returned.
    if (atEnd) {
        m_cursorValid = false;
        return -1;
    }
    m_cursorId = nextId;
    out = m_users.at(nextId);
    return 0;
}

int CXmlUserList::Clear()
{
    m_users.clear();
    m_cursorValid = false;
    return 0;
}

int CXmlUserList::CopyFrom(const CXmlUserList *other)
{
    if (!other)
        return -1;
    if (other == this)
        return 0;
    m_users = other->m_users;
    m_nextId = other->m_nextId;
    m_cursorValid = false;
    return 0;
}

CXmlUserList *CXmlUserList::Clone() const
{
    CXmlUserList *copy = new CXmlUserList;
    copy->CopyFrom(this);
    return copy;
}
