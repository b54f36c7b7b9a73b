#ifndef XMLENTITIES_H
#define XMLENTITIES_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

// The entities a document type's internal subset declares, read as the XML
// rules read them, so that a file using them reads whole: the parser
// (TinyXML) expands only the five predefined ones and reads any other
// reference as its letters, which a save would then write as text. A
// hostile subset costs bounded work: every reference read (general or
// parameter, nested ones too) is counted against a budget set by the
// file's size, and a name is found in constant time.
namespace XmlReadText {

struct Entity
{
    std::string name;
    // The replacement text: the literal with its character references read
    // (references to other entities stay, read where the entity is used).
    std::string replacement;
    // Declared with an external identifier (SYSTEM, PUBLIC, unparsed): its
    // text is in another file, which no reader here fetches.
    bool external = false;
};

// The general and the parameter entities of one document type, each kind
// found by name in constant time; the first declaration of a name binds.
class Entities
{
public:
    Entities() { Bound(0); }
    // The budget of the text of `size` bytes: the references it may read
    // and the bytes its entities may add (parameter entities' text read in
    // the subset, general ones' in the document). A real list stays far
    // below both; a fan-out or an exponential growth meets one at once.
    void Bound(size_t size);

    // Adds the entity unless one of its kind and name was declared before,
    // or declarations are no longer read (after a parameter entity that was
    // not read, whose text might have declared it first).
    void Add(Entity entity, bool parameter);
    // The entity named text[at, at + length), of the kind asked; null when
    // none is declared.
    const Entity *Find(const std::string &text, size_t at, size_t length, bool parameter) const;
    // The general entities, in the order declared.
    const std::vector<Entity> &General() const { return m_general; }
    bool empty() const { return m_general.empty(); }
    // Where a general entity stands in General().
    size_t IndexOf(const Entity *entity) const { return size_t(entity - m_general.data()); }

    // Reads the reference to the parameter entity text[at, at + length) in
    // the subset: its text, read as declarations, in its place.
    void ReadParameterReference(const std::string &text, size_t at, size_t length);

    // A parameter entity the subset could not read (one that refers to
    // itself, nests too deep, or is past the budget): the file is not the
    // XML a reader takes whole.
    bool Failed() const { return m_failed; }
    // References read so far, and how many the budget allows in all.
    size_t ReferencesRead() const { return m_referencesRead; }
    size_t MostReferences() const { return m_mostReferences; }
    size_t MostBytes() const { return m_mostBytes; }
    // Names compared while finding entities: about one a find however many
    // are declared (what keeps a list of many entities fast).
    size_t NamesCompared() const { return m_compared; }

private:
    std::vector<Entity> m_general;
    std::vector<Entity> m_parameter;
    std::unordered_map<std::string, size_t> m_generalIndex;
    std::unordered_map<std::string, size_t> m_parameterIndex;
    // The parameter entities being read (one inside itself is a loop).
    std::vector<const Entity *> m_open;
    size_t m_referencesRead = 0;
    size_t m_parameterBytes = 0;
    size_t m_mostReferences = 0;
    size_t m_mostBytes = 0;
    bool m_stopped = false;
    bool m_failed = false;
    mutable size_t m_compared = 0;
};

// The length of the name of a reference at text[at] ('&' or '%' before it,
// ';' after it, both before `to`); 0 where none stands there.
size_t ReferenceNameAt(const std::string &text, size_t at, size_t to);
// Whether text[at, at + length) names one of the five predefined entities.
bool IsPredefined(const std::string &text, size_t at, size_t length);

// Reads the entity declaration after "<!ENTITY" at text[at] and adds it to
// *entities (when given). Where the scan of the subset goes on: at the
// literal's opening quote (the caller skips quoted text), or past the name
// of an external one.
size_t ReadEntityDeclaration(const std::string &text, size_t at, Entities *entities);

// Reads the declarations of an internal subset starting at text[from]:
// quoted text, comments and processing instructions skipped, entities
// declared and parameter entities' references read into *entities (when
// given). Where the subset's closing ']' is; npos when none.
size_t ReadSubset(const std::string &text, size_t from, Entities *entities);

// What using one general entity costs, nested ones included, worked out
// once for every declared entity before any is expanded, so that a
// reference past the budget is refused before it is read.
struct EntityCost
{
    unsigned long long content = 0;   // bytes it adds in content
    unsigned long long attribute = 0; // and in an attribute value
    unsigned long long references = 0; // references read inside it
    size_t depth = 0;                  // entities nested, itself included
    // It cannot be read here: external or unparsed, in a loop, nested too
    // deep, or holding a reference to one such or to a name not declared.
    bool unreadable = false;
};

// The state of one text's expansion.
struct Expansion
{
    explicit Expansion(const Entities &declared);
    const Entities &entities;
    std::vector<EntityCost> costs;
    // References read (the subset's parameter ones too), and the budget.
    size_t references = 0;
    size_t mostReferences = 0;
    size_t mostBytes = 0;
    // A reference that cannot be read here: an unreadable entity, a name not
    // declared, or one past the budget.
    bool failed = false;
};

// Appends text[from, to) to *out with each reference to a declared internal
// entity replaced by its replacement text, itself expanded: in content as
// markup; in a tag (an attribute value) as data, its quotes and '<' written
// as references so that they stay the value's. References the parser reads
// itself (the predefined ones, character references) stay as they are; one
// to a name not declared fails the expansion (the parser would read its
// letters, and a save write them as text).
void AppendExpanded(Expansion *expansion, const std::string &text, size_t from, size_t to, bool attribute,
                    std::string *out);

} // namespace XmlReadText

#endif
