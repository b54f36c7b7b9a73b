/*
 * Scans XML text by byte offsets so that TinyXML can be given a text it reads correctly, and puts
 * back afterwards what was hidden from it. GuardNodes swaps processing instructions and document
 * types for short placeholder nodes, collects the entities a document type declares and has
 * ExpandEntities replace their references. Once that text is parsed, RestoreNodes needs the same
 * Guarded value to turn the placeholders in the tree back into the original nodes. GuardNodes,
 * ExpandEntities and CloseCutText share one walk: find the next '<', let NodeAt judge where that
 * node ends, go on from there, and stop at a node without an end.
 */
#include "xmlreadtext.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace XmlReadText {

namespace {

// Stray is a '<' that opens none of the others, such as "< 5"; it runs to the next '>'.
enum class Kind { Comment, CData, Instruction, DocType, OtherBang, EndTag, StartTag, EmptyTag, Stray };

struct Node
{
    Kind kind = Kind::Stray;
    size_t end = std::string::npos; // past its '>'; npos when it never ends
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t Past(const std::string &text, size_t from, const char *end)
{
    // A missing end has to stay npos: adding the length to it would wrap round to a small,
    // valid-looking offset.
    const size_t at = text.find(end, from);
    return at == std::string::npos ? at : at + std::strlen(end);
}

// Past the document type starting at `at` ("<!DOCTYPE"): its '>' outside
// quotes and outside its internal subset, whose declarations, comments,
// processing instructions and quoted values may hold '>', ']' and quotes
// of their own. What the subset declares goes to *entities (when given).
size_t PastDocType(const std::string &text, size_t at, Entities *entities)
{
    char quote = 0;
    for (size_t j = at + 9; j < text.size(); ++j) {
        const char c = text[j];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            // The subset is skipped as a whole, so a '>' or a quote inside it cannot end the
            // document type here; the loop's ++j then steps over the character at the returned
            // offset.
            j = ReadSubset(text, j + 1, entities);
            if (j == std::string::npos)
                return j;
        } else if (c == '>') {
            return j + 1;
        }
    }
    return std::string::npos;
}

// The node at text[at] == '<', read as the format reads it.
Node NodeAt(const std::string &text, size_t at, Entities *entities = nullptr)
{
    Node node;
    const size_t n = text.size();
    // The longer openings are tested before the plain "<!", which would otherwise claim them and
    // end a comment or CDATA section at its first '>'. Each search for an end starts past the
    // opening, so the dashes of "<!--" are not taken for those of "-->".
    if (text.compare(at, 4, "<!--") == 0) {
        node.kind = Kind::Comment;
        node.end = Past(text, at + 4, "-->");
    } else if (text.compare(at, 9, "<![CDATA[") == 0) {
        node.kind = Kind::CData;
        node.end = Past(text, at + 9, "]]>");
    } else if (text.compare(at, 9, "<!DOCTYPE") == 0) {
        node.kind = Kind::DocType;
        node.end = PastDocType(text, at, entities);
    } else if (at + 1 < n && text[at + 1] == '?') {
        node.kind = Kind::Instruction;
        node.end = Past(text, at + 2, "?>");
    } else if (at + 1 < n && text[at + 1] == '!') {
        node.kind = Kind::OtherBang;
        node.end = Past(text, at + 2, ">");
    } else if (at + 1 < n && text[at + 1] == '/') {
        node.kind = Kind::EndTag;
        node.end = Past(text, at + 2, ">");
    } else if (at + 1 < n && StartsElement(text[at + 1])) {
        node.end = PastTag(text, at + 1);
        // The end lies past the '>', so the character before the '>' is at end - 2: in "<a/>" the
        // end is 4 and text[2] is the '/'. A tag without an end counts as a StartTag.
        node.kind = node.end != std::string::npos && text[node.end - 2] == '/' ? Kind::EmptyTag : Kind::StartTag;
    } else {
        node.end = Past(text, at + 1, ">");
    }
    return node;
}

std::string NameAt(const std::string &text, size_t from)
{
    size_t end = from;
    while (end < text.size() && !IsBlank(text[end]) && text[end] != '/' && text[end] != '>')
        ++end;
    return text.substr(from, end - from);
}

// Whether the text holds a reference to an entity other than the
// predefined ones anywhere (a quick look before the exact one, which skips
// comments, CDATA and instructions).
bool RefersToUndeclared(const std::string &text)
{
    for (size_t i = text.find('&'); i != std::string::npos; i = text.find('&', i + 1)) {
        // A length of 0 means there is no named reference at this '&', and it is passed over.
        const size_t length = ReferenceNameAt(text, i + 1, text.size());
        if (length && !IsPredefined(text, i + 1, length))
            return true;
    }
    return false;
}

void Restore(TiXmlNode *parent, const Guarded &guarded, const std::string &prefix)
{
    for (TiXmlNode *child = parent->FirstChild(); child; child = child->NextSibling()) {
        if (TiXmlUnknown *unknown = child->ToUnknown()) {
            const std::string &value = unknown->ValueStr();
            if (value.compare(0, prefix.size(), prefix) == 0) {
                // The digits after the prefix are the node's index in guarded.nodes; the check
                // below keeps an index beyond the list from being read.
                const size_t index = std::strtoul(value.c_str() + prefix.size(), nullptr, 10);
                if (index < guarded.nodes.size())
                    unknown->SetValue(guarded.nodes[index]);
            }
        } else if (child->ToElement()) {
            Restore(child, guarded, prefix);
        }
    }
}

} // namespace

bool StartsElement(char c)
{
    // Where char is signed, the bytes of a UTF-8 name would be negative and fail the comparison
    // with 127.
    const unsigned char b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b >= 127;
}

size_t PastTag(const std::string &text, size_t at)
{
    // A quote opens a value only after '=', blanks between them allowed. In <a b="x>y"> the first
    // '>' is therefore part of the value, while in <a b'c> the quote is an ordinary character and
    // the tag ends at its '>'.
    char quote = 0;
    bool afterEquals = false;
    for (size_t j = at; j < text.size(); ++j) {
        const char c = text[j];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '>') {
            return j + 1;
        } else if ((c == '"' || c == '\'') && afterEquals) {
            quote = c;
            afterEquals = false;
        } else if (c == '=') {
            afterEquals = true;
        } else if (!IsBlank(c)) {
            afterEquals = false;
        }
    }
    return std::string::npos;
}

bool IsDeclarationAt(const std::string &text, size_t at)
{
    // The character after "<?xml" must be a blank, a '?' or the end of the text, which keeps
    // "<?xml-stylesheet" from passing as a declaration. Case is ignored.
    return at + 5 <= text.size() && strncasecmp(text.c_str() + at, "<?xml", 5) == 0
           && (at + 5 >= text.size() || IsBlank(text[at + 5]) || text[at + 5] == '?');
}

Guarded GuardNodes(const std::string &text, size_t declarationAt, size_t declarationEnd)
{
    Guarded guarded;
    guarded.entities.Bound(text.size());
    guarded.token = "orv3-node-";
    // The token must not occur in the text, or a node of the document could be mistaken for a
    // placeholder; "orv3-node2-", "orv3-node3-" and so on are tried until one is absent.
    for (int n = 2; text.find(guarded.token) != std::string::npos; ++n)
        guarded.token = "orv3-node" + std::to_string(n) + "-";
    size_t copied = 0;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        Node node = NodeAt(text, i, &guarded.entities);
        // The caller's end for the declaration overrides the scanned one, and the declaration
        // itself stays in the text for the parser.
        if (i == declarationAt)
            node.end = declarationEnd;
        if (node.end == std::string::npos) {
            guarded.unfinished = i;
            break;
        }
        if ((node.kind == Kind::Instruction && i != declarationAt) || node.kind == Kind::DocType) {
            if (guarded.nodes.empty())
                guarded.text.reserve(text.size());
            guarded.text.append(text, copied, i - copied);
            // The number is the index the node gets from the push_back below, so the two must stay
            // in this order.
            guarded.text += "<!" + guarded.token + std::to_string(guarded.nodes.size()) + ">";
            // Stored without its '<' and '>', the form in which TinyXML keeps an unknown node's
            // value: "<?a b?>" is kept as "?a b?".
            guarded.nodes.push_back(text.substr(i + 1, node.end - i - 2));
            copied = node.end;
        }
        i = node.end;
    }
    if (guarded.nodes.empty())
        guarded.text = text;
    else
        guarded.text.append(text, copied, std::string::npos);
    // Placeholders change the length before the unfinished node but not after it, so its distance
    // from the end carries over: offset 80 of 100 becomes 50 when the guarded text is 70 long.
    // Entities are not expanded in such a text, which would shift the offset again.
    if (guarded.unfinished != std::string::npos)
        guarded.unfinished = guarded.text.size() - (text.size() - guarded.unfinished);
    else
        guarded.entitiesUnread = !ExpandEntities(&guarded.text, guarded.entities, &guarded.referencesRead);
    return guarded;
}

void RestoreNodes(TiXmlNode *node, const Guarded &guarded)
{
    if (node && !guarded.nodes.empty())
        Restore(node, guarded, "!" + guarded.token);
}

// The result is built in a separate string and swapped in at the very end, so on false the text is
// unchanged. The count of references is set on failure too.
bool ExpandEntities(std::string *text, const Entities &entities, size_t *referencesRead)
{
    if (referencesRead)
        *referencesRead = entities.ReferencesRead();
    if (entities.Failed())
        return false;
    // With nothing declared and no other reference in sight, the copy is spared. A reference
    // inside a comment also gets past this test, and the walk below then copies it untouched.
    if (entities.empty() && !RefersToUndeclared(*text))
        return true;
    Expansion expansion(entities);
    std::string out;
    out.reserve(text->size());
    size_t done = 0;
    size_t i = 0;
    while ((i = text->find('<', i)) != std::string::npos) {
        const Node node = NodeAt(*text, i);
        // What follows an unfinished node's '<' is handled as content by the call after the loop.
        if (node.end == std::string::npos)
            break;
        // Content before the node; the node itself only where it is a tag
        // (comments, CDATA and instructions hold no references).
        AppendExpanded(&expansion, *text, done, i, false, &out);
        if (node.kind == Kind::StartTag || node.kind == Kind::EmptyTag)
            AppendExpanded(&expansion, *text, i, node.end, true, &out);
        else
            out.append(*text, i, node.end - i);
        if (expansion.failed) {
            if (referencesRead)
                *referencesRead = expansion.references;
            return false;
        }
        done = i = node.end;
    }
    AppendExpanded(&expansion, *text, done, text->size(), false, &out);
    if (referencesRead)
        *referencesRead = expansion.references;
    if (expansion.failed)
        return false;
    text->swap(out);
    return true;
}

bool DropEndPadding(std::string *text)
{
    size_t end = text->size();
    bool padding = false;
    while (end > 0) {
        const char c = (*text)[end - 1];
        if (c == '\0' || c == '\x1A')
            padding = true;
        else if (!IsBlank(c))
            break;
        --end;
    }
    // Blanks alone are no padding: a text ending in a line feed is left as it is. Once a NUL or
    // 0x1A is among them, the blanks go too, so "<a/>", line feed, NUL is cut to "<a/>".
    if (!padding)
        return false;
    text->resize(end);
    return true;
}

std::string CloseCutText(const std::string &text)
{
    // Names of the elements still open, innermost last. "<a><b>x</b><c>y</" stops at the
    // unfinished "</" with a and c open, and gives "<a><b>x</b><c></c></a>"; the y is lost because
    // the text is cut after the last complete node.
    std::vector<std::string> open;
    bool element = false;
    size_t whole = 0;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        const Node node = NodeAt(text, i);
        if (node.end == std::string::npos)
            break;
        if (node.kind == Kind::StartTag || node.kind == Kind::EmptyTag) {
            if (node.kind == Kind::StartTag)
                open.push_back(NameAt(text, i + 1));
            element = true;
        } else if (node.kind == Kind::EndTag) {
            // An end tag that does not match the innermost open element counts as damage: it and
            // all that follows are dropped.
            if (open.empty() || open.back() != NameAt(text, i + 2))
                break;
            open.pop_back();
        }
        i = node.end;
        whole = i;
    }
    // Without a single complete tag there is nothing to save, and the result is empty.
    if (!element)
        return std::string();
    std::string closed = text.substr(0, whole);
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        closed += "</" + *it + ">";
    return closed;
}

} // namespace XmlReadText
