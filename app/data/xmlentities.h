#ifndef XMLENTITIES_H
#define XMLENTITIES_H

#include <cstddef>
#include <string>
#include <vector>

// The general entities a document type's internal subset declares, read
// as the XML rules read them, so that a file using them reads whole: the
// parser (TinyXML) expands only the five predefined ones and reads any
// other reference as its letters, which a save would then write as text.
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
using Entities = std::vector<Entity>;

// Reads the entity declaration after "<!ENTITY" at text[at] and adds a
// general entity to *entities (when given) unless its name was declared
// before: the first declaration binds. Where the scan of the subset goes
// on: at the literal's opening quote (the caller skips quoted text), or
// past the name of an external one. A parameter entity ('%') is left to the
// caller as it stands.
size_t ReadEntityDeclaration(const std::string &text, size_t at, Entities *entities);

// The state of one text's expansion: the entities, how far the text may
// grow (a few entities referring to each other grow exponentially), and the
// entities being expanded (one referring to itself is an error).
struct Expansion
{
    explicit Expansion(const Entities &declared, size_t limit) : entities(declared), most(limit) {}
    const Entities &entities;
    size_t most;
    std::vector<const Entity *> open;
    // A reference that cannot be read here: an external or unparsed entity,
    // a loop, nesting too deep, or growth past the bound.
    bool failed = false;
};

// Appends text[from, to) to *out with each reference to a declared internal
// entity replaced by its replacement text, itself expanded: in content as
// markup; in a tag (an attribute value) as data, its quotes and '<' written
// as references so that they stay the value's. References the parser reads
// itself (the predefined ones, character references) and those to names
// not declared stay as they are.
void AppendExpanded(Expansion *expansion, const std::string &text, size_t from, size_t to, bool attribute,
                    std::string *out);

} // namespace XmlReadText

#endif
