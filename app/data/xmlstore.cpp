/*
 * Turns the calls of the XML stores into file reads, file writes and typed access to attributes.
 * LoadRemembered goes through ReadFile and the store's parse callback, and the kept flag it sets
 * is what SetKeptFileAside later looks at and clears. ReadShort builds on ReadInt and that on
 * ToInt, while SetText builds on XmlText. Nothing here holds state: flags and fields belong to the
 * caller.
 */
#include "xmlstore.h"

#include "deviceinfo.h"
#include "xmlfilesave.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace XmlStore {

int ReadFile(const char *path, TiXmlDocument *doc)
{
    if (!path || !*path)
        return -101;
    return LoadXmlDocument(doc, path) ? 0 : -102;
}

int WriteFile(const TiXmlDocument &doc, const char *path, bool damaged)
{
    if (!path || !*path)
        return -101;
    return ReplaceStoredFile(PrintXmlDocument(doc), path, damaged) ? 0 : -102;
}

int LoadRemembered(const char *path, char *field, size_t width, bool *kept, const std::function<void()> &empty,
                   const std::function<int(const TiXmlDocument &)> &parse)
{
    // A path of exactly width bytes is refused too, as its terminator needs one more: a field of 8
    // takes at most 7 bytes.
    if (!path || !*path || std::strlen(path) >= width)
        return -101;
    empty();
    CopyText(field, width, path);
    TiXmlDocument doc;
    const int read = ReadFile(field, &doc);
    const int result = read != 0 ? read : parse(doc);
    *kept = KeepsFile(result, field);
    return result;
}

bool KeepsFile(int loadResult, const char *path)
{
    // A missing file also fails to load, but there is nothing to keep then, so the store's first
    // Save may create it.
    return loadResult != 0 && path && StoredFileExists(path);
}

std::string SetKeptFileAside(const char *path, bool *kept)
{
    if (!*kept || !path || !*path)
        return std::string();
    if (!StoredFileExists(path)) {
        *kept = false;
        return std::string();
    }
    const std::string aside = SetStoredFileAside(path);
    if (!aside.empty())
        *kept = false;
    return aside;
}

bool HoldsForeignContent(const TiXmlElement *root, std::initializer_list<const char *> own,
                         std::initializer_list<const char *> foreign)
{
    if (!root)
        return false;
    // One child of the store's own settles it: foreign names beside it no longer count.
    for (const char *name : own) {
        if (root->FirstChildElement(name))
            return false;
    }
    if (foreign.size() == 0)
        return root->FirstAttribute() || root->FirstChildElement();
    for (const char *name : foreign) {
        if (root->FirstChildElement(name) || root->Attribute(name))
            return true;
    }
    return false;
}

int32_t ToInt(const char *text)
{
    if (!text)
        return 0;
    // strtoll saturates instead of overflowing; the low 32 bits are then
    // what a 32-bit atoi leaves for values that fit its type.
    return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(text, nullptr, 10)));
}

bool ReadInt(const TiXmlElement *el, const char *name, int32_t *out)
{
    const char *text = el->Attribute(name);
    if (!text)
        return false;
    *out = ToInt(text);
    return true;
}

bool ReadShort(const TiXmlElement *el, const char *name, int16_t *out)
{
    // Read into a local so that *out stays untouched on failure; 65535 in the file then narrows to
    // -1.
    int32_t value = 0;
    if (!ReadInt(el, name, &value))
        return false;
    *out = static_cast<int16_t>(static_cast<uint16_t>(value));
    return true;
}

void SetSigned(TiXmlElement *el, const char *name, int32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%d", value);
    el->SetAttribute(name, buf);
}

void SetUnsigned(TiXmlElement *el, const char *name, uint32_t value)
{
    // A negative id passed as unsigned comes back whole: -1 is written as 4294967295, and the low
    // 32 bits ToInt keeps are -1 again.
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%u", value);
    el->SetAttribute(name, buf);
}

std::string XmlText(const char *field, size_t width)
{
    if (!field)
        return std::string();
    return CleanXmlText(field, strnlen(field, width));
}

void SetText(TiXmlElement *el, const char *name, const char *field, size_t width)
{
    el->SetAttribute(name, XmlText(field, width).c_str());
}

void CopyText(char *field, size_t width, const char *text)
{
    DEVICE_INFO::SetText(field, width, text);
}

void AddDeclaration(TiXmlDocument *doc)
{
    // The document takes ownership of the linked node and deletes it.
    doc->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
}

} // namespace XmlStore
