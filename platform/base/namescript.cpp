#include "namescript.h"

#include <QVector>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

const int kNeutral = -1;
// Half-width Katakana, written alone in older systems, seldom beside
// full-width letters.
const int kHalfWidthKana = 1000;
// A whole name of one letter (a Han one, which may be a name, costs less)
// or of signs only; a format character no letter follows.
const int kOneLetter = 5;
const int kOneHanLetter = 3;
const int kNoLetter = 5;
const int kFormatAlone = 4;

bool IsCjk(uint c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF)
           || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The script a letter counts for: Han, Kana, Hangul and Bopomofo are one
// (CJK names mix them), so are the full-width forms of Latin letters;
// letters common to several scripts count for none.
int ScriptGroup(uint c)
{
    if (c >= 0xFF01 && c <= 0xFF5E)
        return QChar::Script_Han;
    if (c >= 0xFF66 && c <= 0xFF9D)
        return kHalfWidthKana;
    const QChar::Script script = QChar::script(c);
    switch (script) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo:
        return QChar::Script_Han;
    case QChar::Script_Common:
    case QChar::Script_Inherited:
    case QChar::Script_Unknown:
        return kNeutral;
    default:
        return script;
    }
}

// Letters names seldom hold: most of Latin Extended-B and the phonetic
// letters (but for pinyin's tone letters, Romanian's comma letters and the
// florin sign of Latin code pages), the
// Cyrillic beyond the modern alphabets, lone Hangul jamo, the rarer Han
// ranges, and the scripts of UTF-8's two-byte range beyond Greek and
// Cyrillic (what code-page bytes read as UTF-8 mostly turn into).
int Rarity(uint c)
{
    if (c >= 0x0180 && c <= 0x02FF)
        return (c >= 0x01CD && c <= 0x01DC) || (c >= 0x0218 && c <= 0x021B) || c == 0x0192 ? 0 : 4;
    if (c >= 0x03E2 && c <= 0x03FF)
        return 2;
    if (c >= 0x0460 && c <= 0x052F && c != 0x0490 && c != 0x0491) // but Ukrainian's Ґ
        return 2;
    // The letters of one or another language's Cyrillic alphabet beyond
    // Russian's (Ђ, Ѓ, Є, Ї, Љ...): a word holds some of one language's.
    if (((c >= 0x0400 && c <= 0x040F) || (c >= 0x0450 && c <= 0x045F)) && c != 0x0401 && c != 0x0451)
        return 1;
    if (c >= 0x0530 && c <= 0x08FF)
        return 1;
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F)
        || (c >= 0xD7B0 && c <= 0xD7FF))
        return 2;
    if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) || c >= 0x20000 || (c >= 0xFF66 && c <= 0xFF9F))
        return 1;
    if (c >= 0x0900 && !IsCjk(c) && !(c >= 0x1E00 && c <= 0x1EFF))
        return 1;
    return 0;
}

// What two scripts side by side in one word cost: CJK code pages write
// Greek, Cyrillic and half-width Kana beside their Han, so those are less
// strange than any other pair.
int Beside(int one, int other)
{
    const auto cjkWrites = [](int group) {
        return group == QChar::Script_Greek || group == QChar::Script_Cyrillic || group == kHalfWidthKana;
    };
    if ((one == QChar::Script_Han && cjkWrites(other)) || (other == QChar::Script_Han && cjkWrites(one)))
        return 3;
    return 5;
}

// The scripts that share a word with ASCII letters in names: CJK
// ("IPC摄像机") and Cyrillic (typed with a Latin keyboard's look-alikes).
bool BesideAscii(int group)
{
    return group == QChar::Script_Latin || group == QChar::Script_Han || group == QChar::Script_Cyrillic
           || group == kHalfWidthKana;
}

// CJK signs no name holds: radicals and strokes written alone, Kanbun
// marks, ideographic description characters, enclosed and squared forms
// ("㌖").
bool IsCjkOddSign(uint c)
{
    return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3190 && c <= 0x319F) || (c >= 0x31C0 && c <= 0x31EF)
           || (c >= 0x3200 && c <= 0x33FF);
}

bool IsPictograph(uint c)
{
    return ((c >= 0x2600 && c <= 0x27BF) || (c >= 0x1F000 && c <= 0x1FAFF)) && QChar::category(c) == QChar::Symbol_Other;
}

bool IsNoText(uint c, QChar::Category category)
{
    return c == 0xFFFD || category == QChar::Other_Control || category == QChar::Other_NotAssigned
           || category == QChar::Other_PrivateUse || category == QChar::Other_Surrogate || QChar::isNonCharacter(c);
}

bool IsMark(QChar::Category category)
{
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
           || category == QChar::Mark_Enclosing;
}

// The kinds of letter whose pairs inside one word NameOddness's features
// tell: ASCII, other Latin, CJK, half-width Kana, Cyrillic, Greek, any
// other (a bit for each pair), and the bit of a trail-byte sign after a
// character beyond ASCII.
const int kKinds = 7;
const quint64 kSignAfterWide = quint64(1) << 63;

int KindOf(int group, bool ascii)
{
    switch (group) {
    case QChar::Script_Latin:
        return ascii ? 0 : 1;
    case QChar::Script_Han:
        return 2;
    case kHalfWidthKana:
        return 3;
    case QChar::Script_Cyrillic:
        return 4;
    case QChar::Script_Greek:
        return 5;
    default:
        return 6;
    }
}

// Walks a text word by word (letters and their marks), adding up what
// makes it less of a name.
class Oddness
{
public:
    int of(const QString &text)
    {
        for (const uint c : text.toUcs4()) {
            add(c);
            m_wide = c >= 0x80;
        }
        endWord();
        // Names hold one script beside ASCII; each more is seldom seen.
        if (m_groups.size() > 1)
            m_odd += 3 * (m_groups.size() - 1);
        return m_odd;
    }

    // What the text walked shows (NameOddness's *features).
    quint64 features() const { return m_features; }

private:
    void add(uint c)
    {
        if (c < 0x80) {
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
                letter(c, QChar::Script_Latin, true);
                return;
            }
            // Signs no name holds (a double-byte code page's trail bytes
            // read alone).
            if (c < 0x20 || std::strchr("@[\\]^`{|}~", int(c)))
                m_odd += 3;
            // A sign a double-byte code page writes as a trail byte right
            // after a character beyond ASCII: that trail byte where a
            // reading leaves it alone.
            if (m_wide && std::strchr("@[\\]^_`{|}~", int(c)))
                m_features |= kSignAfterWide;
            endWord();
            return;
        }
        const QChar::Category category = QChar::category(c);
        if (IsNoText(c, category)) {
            m_odd += kNoName;
            endWord();
        } else if (IsMark(category)) {
            // A mark belongs to the letter before it; enclosing ones (and
            // Cyrillic's old number signs) are hardly a name's.
            // A mark of one script's own after a letter of another is no
            // name's either.
            const bool enclosing = category == QChar::Mark_Enclosing || (c >= 0x0483 && c <= 0x0489);
            const int group = ScriptGroup(c);
            const bool foreign = group != kNeutral && m_group != kNeutral && group != m_group;
            // So is one that makes no letter with the Latin letter before
            // it (U+032F after "U": phonetic writing's).
            m_odd += !m_afterLetter || foreign || !composes(c) ? kNoName : enclosing ? 5 : 1;
        } else if (category == QChar::Other_Format) {
            m_odd += 2;
            m_formatOpen = true;
        } else if (QChar::isLetter(c)) {
            const int group = ScriptGroup(c);
            if (group == kNeutral) {
                m_odd += IsCjk(c) ? 0 : 1 + Rarity(c);
                m_formatOpen = false;
                m_afterLetter = true;
                m_lastLetter = 0;
            } else {
                m_odd += Rarity(c);
                letter(c, group, false);
            }
        } else {
            // Digits, symbols, punctuation and spaces beyond ASCII: the CJK
            // ones are at home in CJK names, pictographs in any, others
            // seldom in any, Latin-1's least (UTF-8 read in a Latin code
            // page is full of them: "MÃ¼ller").
            // A script's own signs (Arabic's, Armenian's, Hebrew's...),
            // CJK's radicals and squared forms and the spacing accents are
            // hardly a name's beside other letters.
            const QChar::Script script = QChar::script(c);
            const bool ownSign = script != QChar::Script_Common && script != QChar::Script_Inherited
                                 && script != QChar::Script_Unknown;
            m_odd += IsPictograph(c)                             ? 0
                     : IsCjkOddSign(c)                           ? 4
                     : IsCjk(c)                                  ? 1
                     : c < 0xC0                                  ? 3
                     : ownSign || (c >= 0x02B0 && c <= 0x02FF)   ? 4
                                                                 : 2;
            endWord();
        }
    }

    // Whether a mark after a letter makes one letter with it (é as e and
    // U+0301), as the marks of names written decomposed do, or at least
    // goes on a letter of its kind.
    bool composes(uint mark) const
    {
        // Latin, Greek and Cyrillic's accents go on no CJK letter.
        if (m_group == QChar::Script_Han && mark >= 0x0300 && mark <= 0x036F)
            return false;
        if (m_lastLetter == 0)
            return true;
        QString pair = QString::fromUcs4(&m_lastLetter, 1);
        pair += QString::fromUcs4(&mark, 1);
        return pair.normalized(QString::NormalizationForm_C).toUcs4().size() == 1;
    }

    void letter(uint c, int group, bool ascii)
    {
        m_formatOpen = false;
        const int kind = KindOf(group, ascii);
        if (m_kind >= 0 && m_kind != kind)
            m_features |= quint64(1) << (std::min(m_kind, kind) * kKinds + std::max(m_kind, kind));
        m_kind = kind;
        m_lastLetter = group == QChar::Script_Latin ? c : 0;
        if (m_group != kNeutral && m_group != group) {
            // Another script in the same word: ASCII letters beside CJK
            // ones are seen ("IPC摄像机"), two other scripts never.
            // Scripts beyond Cyrillic and CJK seldom share a word with
            // ASCII letters either.
            const int other = ascii ? m_group : group;
            m_odd += !(ascii || m_ascii) ? Beside(m_group, group) : BesideAscii(other) ? 2 : 5;
        }
        const bool upper = QChar::isUpper(c);
        if (m_lower && upper)
            ++m_odd;
        m_lower = QChar::isLower(c);
        if (group == QChar::Script_Latin) {
            // An accented capital and an accented letter side by side
            // inside a word ("ÄŒeský", "Ãœbergang": UTF-8 read in a Latin
            // code page) are seldom a name's.
            if (m_accentPair)
                m_odd += 2;
            m_accentPair = !ascii && m_accentedCapital;
            m_accentedCapital = !ascii && upper;
            m_latinAscii = m_latinAscii || ascii;
            m_latinOther = m_latinOther || !ascii;
        }
        if (!ascii && !m_groups.contains(group))
            m_groups.append(group);
        m_group = group;
        m_ascii = ascii;
        m_afterLetter = true;
    }

    void endWord()
    {
        // A format character (a soft hyphen, a joiner) works between
        // letters only; one that no letter follows is none of a name's.
        if (m_formatOpen)
            m_odd += kFormatAlone;
        m_formatOpen = false;
        m_kind = -1;
        // A Latin word of accented letters only.
        if (m_latinOther && !m_latinAscii)
            m_odd += 1;
        m_group = kNeutral;
        m_ascii = false;
        m_lower = false;
        m_afterLetter = false;
        m_latinAscii = false;
        m_latinOther = false;
        m_accentPair = false;
        m_accentedCapital = false;
        m_lastLetter = 0;
    }

    int m_odd = 0;
    quint64 m_features = 0;
    int m_kind = -1; // KindOf the last letter of the word, -1 at its start
    bool m_wide = false; // the last character was beyond ASCII
    int m_group = kNeutral;
    bool m_ascii = false;
    bool m_lower = false;
    bool m_afterLetter = false;
    bool m_formatOpen = false;
    bool m_latinAscii = false;
    bool m_latinOther = false;
    bool m_accentPair = false;
    bool m_accentedCapital = false;
    uint m_lastLetter = 0; // the Latin letter a mark follows, else 0
    QVector<int> m_groups;
};

} // namespace

int NameOddness(const QString &text, quint64 *features)
{
    Oddness oddness;
    const int odd = oddness.of(text);
    if (features)
        *features = oddness.features();
    return odd;
}

int OneLetterOddness(const QString &name)
{
    uint only = 0;
    bool digit = false;
    for (const uint c : name.toUcs4()) {
        // A pictograph ("😀") may be all a name holds, as a number may.
        digit = digit || QChar::isDigit(c) || IsPictograph(c);
        if (!QChar::isLetter(c))
            continue;
        if (only != 0)
            return 0;
        only = c;
    }
    // A letter and a number ("Х2", a block's) is a name.
    if (digit)
        return 0;
    if (only == 0)
        return name.trimmed().isEmpty() ? 0 : kNoLetter;
    if (only < 0x80)
        return 0;
    return IsCjk(only) ? kOneHanLetter : kOneLetter;
}

NameReading ChooseNameReading(const QString &utf8, const QString &codePage, int *lean, quint64 *utf8Features,
                              quint64 *codePageFeatures)
{
    const int u = NameOddness(utf8, utf8Features);
    const int c = NameOddness(codePage, codePageFeatures);
    if (lean)
        *lean = c - u;
    if (u >= kNoName && c < kNoName)
        return NameReading::CodePage;
    if (c >= kNoName && u < kNoName)
        return NameReading::Utf8;
    return NameReading::Open;
}

} // namespace platform
