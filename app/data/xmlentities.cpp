#include "xmlentities.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace XmlReadText {

namespace {

// Entities nested deeper than this are refused (each level is one call).
const size_t kMostNested = 64;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool NameStart(char c)
{
    const unsigned char b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':' || b >= 0x80;
}

bool NameChar(char c)
{
    return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void AppendUtf8(uint32_t code, std::string *out)
{
    if (code < 0x80) {
        *out += char(code);
    } else if (code < 0x800) {
        *out += char(0xC0 | (code >> 6));
        *out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += char(0xE0 | (code >> 12));
        *out += char(0x80 | ((code >> 6) & 0x3F));
        *out += char(0x80 | (code & 0x3F));
    } else {
        *out += char(0xF0 | (code >> 18));
        *out += char(0x80 | ((code >> 12) & 0x3F));
        *out += char(0x80 | ((code >> 6) & 0x3F));
        *out += char(0x80 | (code & 0x3F));
    }
}

// The literal with its character references read, as a declaration reads
// them; one that names no character stays as it is.
std::string ReplacementOf(const std::string &literal)
{
    std::string out;
    size_t copied = 0;
    for (size_t i = literal.find("&#"); i != std::string::npos; i = literal.find("&#", i + 1)) {
        const bool hex = i + 2 < literal.size() && literal[i + 2] == 'x';
        const size_t digits = i + (hex ? 3 : 2);
        const size_t end = literal.find(';', digits);
        if (end == std::string::npos || end == digits || end - digits > 8)
            continue;
        char *stop = nullptr;
        const unsigned long code = std::strtoul(literal.c_str() + digits, &stop, hex ? 16 : 10);
        if (stop != literal.c_str() + end || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            continue;
        out.append(literal, copied, i - copied);
        AppendUtf8(uint32_t(code), &out);
        copied = end + 1;
        i = end;
    }
    out.append(literal, copied, std::string::npos);
    return out;
}

const Entity *Find(const Entities &entities, const std::string &name)
{
    for (const Entity &entity : entities) {
        if (entity.name == name)
            return &entity;
    }
    return nullptr;
}

} // namespace

size_t ReadEntityDeclaration(const std::string &text, size_t at, Entities *entities)
{
    size_t i = at;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i == at || i >= text.size() || !NameStart(text[i]))
        return i;
    const size_t nameAt = i;
    while (i < text.size() && NameChar(text[i]))
        ++i;
    Entity entity;
    entity.name = text.substr(nameAt, i - nameAt);
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i >= text.size())
        return i;
    const char quote = text[i];
    if (quote == '"' || quote == '\'') {
        const size_t close = text.find(quote, i + 1);
        if (close == std::string::npos)
            return i;
        entity.replacement = ReplacementOf(text.substr(i + 1, close - i - 1));
    } else {
        entity.external = true;
    }
    if (entities && !Find(*entities, entity.name))
        entities->push_back(std::move(entity));
    return i;
}

void AppendExpanded(Expansion *expansion, const std::string &text, size_t from, size_t to, bool attribute,
                    std::string *out)
{
    size_t copied = from;
    for (size_t i = text.find('&', from); i < to; i = text.find('&', i + 1)) {
        size_t end = i + 1;
        if (end >= to || !NameStart(text[end]))
            continue;
        while (end < to && NameChar(text[end]))
            ++end;
        if (end >= to || text[end] != ';')
            continue;
        const Entity *entity = Find(expansion->entities, text.substr(i + 1, end - i - 1));
        if (!entity)
            continue;
        if (entity->external || expansion->open.size() >= kMostNested
            || std::find(expansion->open.begin(), expansion->open.end(), entity) != expansion->open.end()) {
            expansion->failed = true;
            return;
        }
        out->append(text, copied, i - copied);
        expansion->open.push_back(entity);
        const std::string &replacement = entity->replacement;
        if (attribute) {
            std::string value;
            AppendExpanded(expansion, replacement, 0, replacement.size(), true, &value);
            for (const char c : value) {
                if (c == '"')
                    *out += "&quot;";
                else if (c == '\'')
                    *out += "&apos;";
                else if (c == '<')
                    *out += "&lt;";
                else
                    *out += c;
            }
        } else {
            AppendExpanded(expansion, replacement, 0, replacement.size(), false, out);
        }
        expansion->open.pop_back();
        if (expansion->failed || out->size() > expansion->most) {
            expansion->failed = true;
            return;
        }
        copied = end + 1;
        i = end;
    }
    out->append(text, copied, to - copied);
    if (out->size() > expansion->most)
        expansion->failed = true;
}

} // namespace XmlReadText
