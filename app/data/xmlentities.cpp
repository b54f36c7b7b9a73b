/*
 * Collects the entities a document type's subset declares and replaces references to them in text,
 * within limits on references, bytes and nesting. Bound sets the limits first; ReadSubset then
 * walks the declarations, storing entities and reading parameter references through itself again.
 * An Expansion made after that works out what each general entity costs when fully replaced.
 * AppendExpanded uses those costs to refuse a reference before any of its text is written, and one
 * refusal ends the expansion for good.
 */
#include "xmlentities.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace XmlReadText {

namespace {

// Entities nested deeper than this are refused.
const size_t kMostNested = 64;
// The references any text may read beyond twice its size, and the bytes
// its entities may add beyond twice its size.
const size_t kFewReferences = 64 * 1024;
const size_t kMostGrowth = 4 << 20;
// A sum past every budget, where counting stops.
const unsigned long long kCountCap = 1ULL << 62;

// Two values of at most 2^62 add up to at most 2^63, which still fits the type, so capped sums can
// be added again without wrapping.
unsigned long long Add(unsigned long long a, unsigned long long b)
{
    return std::min(kCountCap, a + b);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool NameStart(char c)
{
    // A plain char may be signed, so bytes from 0x80 up could compare as negative. They are all
    // accepted in names, which lets in UTF-8 letters without decoding them.
    const unsigned char b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':' || b >= 0x80;
}

bool NameChar(char c)
{
    return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The code must be at most 0x10FFFF, which ReplacementOf checks. For example 0x20AC takes the
// three-byte branch and gives E2 82 AC.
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
        // At most eight digits are read, so even eight hexadecimal ones fit a 32-bit unsigned
        // long.
        if (end == std::string::npos || end == digits || end - digits > 8)
            continue;
        char *stop = nullptr;
        const unsigned long code = std::strtoul(literal.c_str() + digits, &stop, hex ? 16 : 10);
        // The number must end exactly at the semicolon: "&#12a;" stops at the a and stays literal.
        // Zero, surrogates and codes past the Unicode range are kept as text too.
        if (stop != literal.c_str() + end || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            continue;
        out.append(literal, copied, i - copied);
        AppendUtf8(uint32_t(code), &out);
        copied = end + 1;
        // The search goes on behind the semicolon in the literal, never in the output, so
        // "&#38;lt;" becomes "&lt;" and is not read a second time here.
        i = end;
    }
    out.append(literal, copied, std::string::npos);
    return out;
}

// The bytes a character of a replacement takes in an attribute value.
unsigned AttributeBytes(char c)
{
    // The sizes must match the escapes AppendReplacement writes, six for either quote and four for
    // "<", or the byte budget would be weighed wrongly.
    return c == '"' || c == '\'' ? 6 : c == '<' ? 4 : 1;
}

} // namespace

// Gives the length of the name alone, without the semicolon, or 0 where no whole reference stands
// before `to`. At the a of "&ab;" it gives 2. Character references give 0, since "#" starts no
// name.
size_t ReferenceNameAt(const std::string &text, size_t at, size_t to)
{
    if (at >= to || !NameStart(text[at]))
        return 0;
    size_t end = at;
    while (end < to && NameChar(text[end]))
        ++end;
    return end < to && text[end] == ';' ? end - at : 0;
}

bool IsPredefined(const std::string &text, size_t at, size_t length)
{
    for (const char *name : {"amp", "lt", "gt", "quot", "apos"}) {
        if (length == std::strlen(name) && text.compare(at, length, name) == 0)
            return true;
    }
    return false;
}

void Entities::Bound(size_t size)
{
    // A text of 1000 bytes may read 67536 references and grow to 4196304 bytes.
    m_mostReferences = 2 * size + kFewReferences;
    m_mostBytes = 2 * size + kMostGrowth;
}

void Entities::Add(Entity entity, bool parameter)
{
    if (m_stopped)
        return;
    std::vector<Entity> &list = parameter ? m_parameter : m_general;
    std::unordered_map<std::string, size_t> &index = parameter ? m_parameterIndex : m_generalIndex;
    // The first declaration of a name stands and later ones are ignored, as XML requires.
    if (Find(entity.name, 0, entity.name.size(), parameter))
        return;
    // Done before the push, while the list's size is still the new entity's position and its name
    // has not been moved away.
    index.emplace(entity.name, list.size());
    list.push_back(std::move(entity));
}

const Entity *Entities::Find(const std::string &text, size_t at, size_t length, bool parameter) const
{
    const std::unordered_map<std::string, size_t> &index = parameter ? m_parameterIndex : m_generalIndex;
    // Besides saving the work, this keeps bucket() from a map that may have no buckets.
    if (index.empty())
        return nullptr;
    const std::string name = text.substr(at, length);
    // The bucket is walked by hand so that each name comparison can be counted.
    const size_t bucket = index.bucket(name);
    for (auto it = index.begin(bucket); it != index.end(bucket); ++it) {
        ++m_compared;
        if (it->first == name)
            return &(parameter ? m_parameter : m_general)[it->second];
    }
    return nullptr;
}

void Entities::ReadParameterReference(const std::string &text, size_t at, size_t length)
{
    if (m_stopped || m_failed)
        return;
    const Entity *entity = Find(text, at, length, true);
    // One whose text is not read (external, or declared nowhere the reader
    // sees) may declare any name: what is declared after it is not read, as
    // the XML rules have a reader that does not fetch it do.
    if (!entity || entity->external) {
        m_stopped = true;
        return;
    }
    // The subtraction cannot wrap, because a replacement's size is added to the parameter bytes
    // only after it was found to fit what is left.
    if (m_referencesRead >= m_mostReferences || entity->replacement.size() > m_mostBytes - m_parameterBytes
        || m_open.size() >= kMostNested || std::find(m_open.begin(), m_open.end(), entity) != m_open.end()) {
        m_failed = true;
        return;
    }
    ++m_referencesRead;
    m_parameterBytes += entity->replacement.size();
    m_open.push_back(entity);
    ReadSubset(entity->replacement, 0, this);
    m_open.pop_back();
}

// Starts just behind "<!ENTITY" and returns where ReadSubset should go on. For a quoted value that
// is its opening quote, so ReadSubset skips the value itself and a "]" or "<" inside it means
// nothing. Without an Entities object only the position is worked out.
size_t ReadEntityDeclaration(const std::string &text, size_t at, Entities *entities)
{
    size_t i = at;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool parameter = false;
    // The percent sign marks a parameter entity only with blanks on both sides. In "<!ENTITY %x;"
    // it begins a reference, so the function returns at it and ReadSubset reads that reference.
    if (i > at && i + 1 < text.size() && text[i] == '%' && IsBlank(text[i + 1])) {
        parameter = true;
        ++i;
        while (i < text.size() && IsBlank(text[i]))
            ++i;
    }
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
        // Whatever is not a quoted value counts as external, and its text is never read.
        entity.external = true;
    }
    if (entities)
        entities->Add(std::move(entity), parameter);
    return i;
}

// Returns the index of the "]" that ends the subset, or npos when there is none. Quotes are tested
// first, so brackets, comments and percent signs inside them are passed over.
size_t ReadSubset(const std::string &text, size_t from, Entities *entities)
{
    char quote = 0;
    for (size_t j = from; j < text.size(); ++j) {
        const char c = text[j];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (text.compare(j, 4, "<!--") == 0 || text.compare(j, 2, "<?") == 0) {
            const bool comment = text[j + 1] == '!';
            const size_t end = text.find(comment ? "-->" : "?>", j + (comment ? 4 : 2));
            if (end == std::string::npos)
                return end;
            // Stops on the last character of the closing mark, since the loop steps once more:
            // "<!--a-->" at 0 has its end mark at 5, and j becomes 7.
            j = end + (comment ? 3 : 2) - 1;
        } else if (text.compare(j, 8, "<!ENTITY") == 0) {
            j = ReadEntityDeclaration(text, j + 8, entities) - 1;
        } else if (c == '%' && entities) {
            const size_t length = ReferenceNameAt(text, j + 1, text.size());
            if (length > 0) {
                entities->ReadParameterReference(text, j + 1, length);
                j += length + 1;
            }
        } else if (c == ']') {
            return j;
        }
    }
    return std::string::npos;
}

namespace {

// Each general entity's cost, worked out from the references its
// replacement text holds, depth first without recursion (a chain of
// entities may be as long as the subset).
std::vector<EntityCost> CostsOf(const Entities &entities)
{
    const std::vector<Entity> &general = entities.General();
    std::vector<EntityCost> costs(general.size());
    // The declared entities each one refers to, once per reference.
    std::vector<std::vector<size_t>> inside(general.size());
    // First pass: counts each entity's own bytes and lists the entities it refers to. Predefined
    // references count as plain bytes because the expansion leaves them as written.
    for (size_t e = 0; e < general.size(); ++e) {
        const std::string &text = general[e].replacement;
        EntityCost &cost = costs[e];
        cost.unreadable = general[e].external;
        size_t literal = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const size_t length = text[i] == '&' ? ReferenceNameAt(text, i + 1, text.size()) : 0;
            const Entity *entity = length ? entities.Find(text, i + 1, length, false) : nullptr;
            if (entity) {
                inside[e].push_back(entities.IndexOf(entity));
                i += length + 1;
                continue;
            }
            if (length && !IsPredefined(text, i + 1, length))
                cost.unreadable = true;
            ++literal;
            cost.attribute += AttributeBytes(text[i]);
        }
        cost.content = literal;
    }
    enum { Unseen, Open, Done };
    // Open entities are those on the stack, so meeting one again means it leads back to itself.
    std::vector<char> state(general.size(), Unseen);
    struct Frame
    {
        size_t entity;
        size_t next; // the next of its references to look at
    };
    std::vector<Frame> stack;
    for (size_t root = 0; root < general.size(); ++root) {
        if (state[root] != Unseen)
            continue;
        state[root] = Open;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            const size_t e = stack.back().entity;
            if (stack.back().next < inside[e].size()) {
                const size_t below = inside[e][stack.back().next++];
                if (state[below] == Unseen) {
                    state[below] = Open;
                    stack.push_back({below, 0});
                } else if (state[below] == Open) {
                    costs[e].unreadable = true; // a loop
                }
                continue;
            }
            // Its references are settled by now, so their totals can be summed, once per
            // reference. If b is "xy" and a is "&b;&b;", a has 4 content bytes, 2 references and
            // depth 2.
            EntityCost &cost = costs[e];
            size_t deepest = 0;
            for (const size_t below : inside[e]) {
                const EntityCost &b = costs[below];
                cost.content = Add(cost.content, b.content);
                cost.attribute = Add(cost.attribute, b.attribute);
                cost.references = Add(cost.references, Add(1, b.references));
                cost.unreadable = cost.unreadable || b.unreadable;
                deepest = std::max(deepest, b.depth);
            }
            cost.depth = deepest + 1;
            // This also bounds the recursion between Append and AppendReplacement, as the
            // document's own text may not refer to an unreadable entity.
            if (cost.depth > kMostNested)
                cost.unreadable = true;
            state[e] = Done;
            stack.pop_back();
        }
    }
    return costs;
}

// Appends the replacement of an entity whose cost was allowed for.
void AppendReplacement(Expansion *expansion, const Entity &entity, bool attribute, std::string *out);

// Appends text[from, to), its references replaced; `top` where the text is
// the document's own, each reference weighed before it is read (the
// replacement texts inside one are then within the budget already).
void Append(Expansion *expansion, const std::string &text, size_t from, size_t to, bool attribute, bool top,
            std::string *out)
{
    size_t copied = from;
    // A failed find gives npos, which is beyond `to` and ends the loop as well.
    for (size_t i = text.find('&', from); i < to; i = text.find('&', i + 1)) {
        const size_t length = ReferenceNameAt(text, i + 1, to);
        if (length == 0)
            continue;
        const Entity *entity = expansion->entities.Find(text, i + 1, length, false);
        if (!entity) {
            if (IsPredefined(text, i + 1, length))
                continue;
            expansion->failed = true;
            return;
        }
        if (top) {
            const EntityCost &cost = expansion->costs[expansion->entities.IndexOf(entity)];
            const unsigned long long bytes = attribute ? cost.attribute : cost.content;
            // The extra one is the reference itself, which AppendReplacement counts. The bytes are
            // weighed on top of everything `out` already holds.
            if (cost.unreadable || Add(expansion->references, Add(1, cost.references)) > expansion->mostReferences
                || Add(out->size(), bytes) > expansion->mostBytes) {
                expansion->failed = true;
                return;
            }
        }
        out->append(text, copied, i - copied);
        AppendReplacement(expansion, *entity, attribute, out);
        // Skips the ampersand, name and semicolon: in "a&b;c" the reference at 1 sets this to 4,
        // and the search resumes there.
        copied = i + length + 2;
        i = copied - 1;
    }
    out->append(text, copied, to - copied);
}

void AppendReplacement(Expansion *expansion, const Entity &entity, bool attribute, std::string *out)
{
    ++expansion->references;
    const std::string &replacement = entity.replacement;
    // In content the replacement keeps its markup, so a "<" in it can still open an element.
    if (!attribute) {
        Append(expansion, replacement, 0, replacement.size(), false, false, out);
        return;
    }
    // Built apart so that the document's own text in `out` is not escaped. Nested replacements
    // arrive already escaped and hold none of the three characters, so nothing is escaped twice.
    std::string value;
    Append(expansion, replacement, 0, replacement.size(), true, false, &value);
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
}

} // namespace

// Make it once the subset is read: the costs have one entry for each general entity declared by
// then. The count starts from the parameter references already read, so both kinds share one
// budget.
Expansion::Expansion(const Entities &declared)
    : entities(declared)
    , costs(CostsOf(declared))
    , references(declared.ReferencesRead())
    , mostReferences(declared.MostReferences())
    , mostBytes(declared.MostBytes())
{
}

void AppendExpanded(Expansion *expansion, const std::string &text, size_t from, size_t to, bool attribute,
                    std::string *out)
{
    // After a failure nothing more is appended, and `out` may end before the refused reference;
    // the caller has to look at `failed`.
    if (!expansion->failed)
        Append(expansion, text, from, to, attribute, true, out);
}

} // namespace XmlReadText
