#ifndef XMLREADTEXT_H
#define XMLREADTEXT_H

#include <string>
#include <vector>

class TiXmlNode;

// The text of a stored XML file as TinyXML's parser is given it, so that
// what the file holds is read, and written again, as it stands.
namespace XmlReadText {

// Nodes the parser would misread, each put in the text as a stand-in it
// reads whole, and given back in the document after the parse
// (RestoreNodes): a processing instruction (the parser ends it at its first
// '>', and takes "<?xml-stylesheet …?>" or a second "<?xml …?>" for the
// document's declaration, written back as "<?xml ?>"), and a document type
// (its internal subset holds '>' and nodes of its own). The declaration at
// declarationAt, the text's own, stays the parser's, up to declarationEnd
// where the parser reads its end (a quoted value may run past its "?>").
struct Guarded
{
    std::string text;
    // The stand-ins' common start, one no part of the file holds.
    std::string token;
    // Each node's text between its '<' and '>', in order.
    std::vector<std::string> nodes;
    // A document type declares an entity the parser does not expand: its
    // references read as their names, so the file is not read whole.
    bool declaresEntity = false;
    // Where in text a node starts that never ends (the text is cut there);
    // npos when none. What the parser would make of it the printer writes
    // as a node that does not read back.
    size_t unfinished = std::string::npos;
};
Guarded GuardNodes(const std::string &text, size_t declarationAt, size_t declarationEnd);
// Puts each node back in place of its stand-in, below the node given (the
// parser's unknown node, which writes its text between '<' and '>').
void RestoreNodes(TiXmlNode *node, const Guarded &guarded);

// Whether the byte after '<' starts an element for the parser: a letter or
// '_', any byte from 127 up in UTF-8 text.
bool StartsElement(char c);
// Past the tag whose name starts at `at` (its closing '>'), with quotes
// counted only after '=' as the parser reads them; npos for a tag that
// never ends.
size_t PastTag(const std::string &text, size_t at);
// Whether an XML declaration starts at text[at]: "<?xml" and a blank or
// "?>" after it ("<?xml-stylesheet" is an instruction of its own).
bool IsDeclarationAt(const std::string &text, size_t at);

// The text without the end-of-file bytes (0x1A) DOS tools left at its end.
void DropEndOfFileMark(std::string *text);

// What of a text cut short (or damaged further on) is made of whole nodes:
// the text up to the end of the last node before the first one that does
// not end or does not fit, with the elements still open there closed.
// Empty when no element starts before it.
std::string CloseCutText(const std::string &text);

} // namespace XmlReadText

#endif
