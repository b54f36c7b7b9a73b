#ifndef XMLREADTEXT_H
#define XMLREADTEXT_H

#include "xmlentities.h"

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
// (its internal subset holds '>', ']', quotes, comments and instructions of
// its own, skipped by the XML rules; it is written back as it stands). The
// internal entities it declares are expanded where the text refers to them
// (ExpandEntities), as the parser expands only the predefined ones. The
// declaration at declarationAt, the text's own, stays the parser's, up to
// declarationEnd where the parser reads its end (a quoted value may run
// past its "?>").
struct Guarded
{
    std::string text;
    // The stand-ins' common start, one no part of the file holds.
    std::string token;
    // Each node's text between its '<' and '>', in order.
    std::vector<std::string> nodes;
    // The entities the document type declares.
    Entities entities;
    // The text refers to an entity that could not be expanded (an external
    // one, a loop, one not declared, work past the budget), or the subset
    // could not be read: the references read as their names, so the file is
    // not read whole.
    bool entitiesUnread = false;
    // The references read, parameter and general, nested ones too: within
    // the budget the text's size sets (Entities::Bound).
    size_t referencesRead = 0;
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

// The text with each reference to an internal entity replaced (in content
// as markup, in an attribute value as data): false, the text left as it
// was, where one cannot be (an external or unparsed entity, one that refers
// to itself, a name not declared, a subset not read, references or growth
// past the entities' budget). *referencesRead (when given): the references
// read, the subset's included.
bool ExpandEntities(std::string *text, const Entities &entities, size_t *referencesRead = nullptr);

// The text without the padding after its end: NUL bytes (what a crash
// leaves where the file's length reached the disk before its data) and DOS
// end-of-file bytes (0x1A), with the line ends and blanks among and after
// them. Blanks alone stay. Whether anything was dropped.
bool DropEndPadding(std::string *text);

// What of a text cut short (or damaged further on) is made of whole nodes:
// the text up to the end of the last node before the first one that does
// not end or does not fit, with the elements still open there closed.
// Empty when no element starts before it.
std::string CloseCutText(const std::string &text);

} // namespace XmlReadText

#endif
