#ifndef XMLATTR_H
#define XMLATTR_H

#include <cstddef>
#include <cstdint>
#include <string>

class TiXmlDocument;
class TiXmlElement;

// Attribute helpers shared by the small XML stores of a user's folder.
namespace XmlAttr {

// A number by the atoi rules (leading blanks, a sign, digits up to the first
// other character; no digits give 0), kept in the low 32 bits. Defined for
// any text, unlike atoi on an out-of-range value.
int32_t ToInt(const char *text);

// Reads the attribute into *out; false (and *out untouched) when it is missing.
bool ReadInt(const TiXmlElement *el, const char *name, int32_t *out);
bool ReadShort(const TiXmlElement *el, const char *name, int16_t *out);

void SetSigned(TiXmlElement *el, const char *name, int32_t value);
void SetUnsigned(TiXmlElement *el, const char *name, uint32_t value);
// Writes a fixed-width text field, read only up to its width.
void SetText(TiXmlElement *el, const char *name, const char *field, size_t width);

// Copies text into a fixed-width field, cut at a whole UTF-8 character so
// that it always fits with its terminator; null gives an empty field.
void CopyText(char *field, size_t width, const char *text);

// A new document with the declaration every store writes first.
void AddDeclaration(TiXmlDocument *doc);

} // namespace XmlAttr

#endif
