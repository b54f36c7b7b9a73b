#ifndef STOREDTEXTRUNS_H
#define STOREDTEXTRUNS_H

#include <QByteArray>
#include <QtGlobal>

// Runs of bytes above 0x7F in a stored text (storedtext.h) counted as UTF-8:
// their well-formed characters, a character cut where they end, and what
// the code page covers of them.
namespace platform {

class CodePageChars;

namespace storedtext {

// The characters a run of bytes above 0x7F holds that are well-formed
// UTF-8 (and their bytes), and its bytes that are not part of one (for a
// run read in the code page: its bytes above 0x7F). `strong` marks a run
// that is UTF-8 beyond doubt (IsStrongUtf8).
struct RunCount
{
    int chars = 0;
    int charBytes = 0;
    int ill = 0;
    bool strong = false;
    // What its two readings say (JudgeReadings): a name as UTF-8 only (or
    // only UTF-8 reads it), in the code page only, and for a run that is
    // either or neither, by how much which reads the better (> 0 UTF-8).
    bool utf8Name = false;
    bool codePageName = false;
    int lean = 0;
    // The code page reads UTF-8's echo as a letter no name holds there
    // (n掳2, 漏 Lobby, Halle 脽): UTF-8 wherever the file's names do not lean
    // to the code page.
    bool echoNoName = false;
    // Or as a letter as plausible as the sign it echoes (3楼 and 3¥), and
    // what the value leans without the words that hold it.
    bool echoTie = false;
    int tieLean = 0;
    // The first tie's readings: UTF-8's sign or letter, the code page's
    // letter, each in its place (LetterInPlace; 0 where there is none).
    uint echoUtf8Letter = 0;
    uint echoCodePageLetter = 0;
    // That tie stands after a number that follows a word of a language
    // written in Latin letters (Lager 3¥, Piso 1·), not a code (NVR 16路,
    // IPC 5楼, K11路) or nothing (3楼).
    bool echoAfterWord = false;
    // UTF-8 reads a sign that stands apart from words glued to the end of
    // a word of ASCII letters (Store¥), the code page a common letter
    // there (Store楼): the code page's, deciding nothing of the file's side.
    bool echoPageName = false;
    // A value that reads either way whose UTF-8 reading holds a sign and
    // reads as UTF-8 by its own words (µC-Labor) or as a number's sign
    // after a number (Etage 2½): it shows that the file's UTF-8 names hold
    // signs, as one that reads one way only does.
    bool utf8Sign = false;
    // Of a whole value: what its lean says of the file's side, its words
    // that hold such an echo left out (a tie decides nothing).
    int sideLean = 0;
    // Which kinds of letter share a word in each reading (NameOddness).
    quint64 utf8Features = 0;
    quint64 codePageFeatures = 0;
    // Read either way, as it leans (OpenRunIsUtf8).
    bool open = false;
    // Judged as a whole value (JudgeValue), its features those of its
    // readings; the first run of its value (the one the file's names count).
    bool whole = false;
    bool first = true;
    // Its value is well-formed UTF-8 to its end (no character cut).
    bool wellFormed = false;
    // The run read in the code page, where its value's reading holds it.
    const QByteArray *decoded = nullptr;
};

RunCount CountRun(const unsigned char *run, int length);

// The bytes at the run's end that start a character and stop short of it:
// a name cut inside its last character, as fixed-size name fields leave it.
int CutTailLength(const unsigned char *run, int length);

// Whether the byte after a run ends the value the run is in (a quote, a
// tag, a line end or the end of the file): a name cut short ends there,
// while a code page's character followed by more of its word does not.
bool EndsValue(const unsigned char *data, int size, int at);

// Well-formed UTF-8 of two characters in six bytes or more: a double-byte
// code page writes that much of it by chance too seldom to doubt it (one
// 2- or 3-byte character's worth it writes in one or two names of a
// hundred: Big5 小羅 is a4 70 c3 b9, and c3 b9 reads as "ù").
bool IsStrongUtf8(const RunCount &count);

// A run is UTF-8 when its characters outnumber its ill-formed bytes, or
// when it is well-formed but for its last character, cut where its value
// ends. A run that is only such a cut has no character to show it is
// UTF-8 at all ("Café" in CP1252 ends in e9, which starts a 3-byte one).
bool IsUtf8Run(const unsigned char *run, int length, bool endsValue, RunCount *count);

// The end of the code page's characters that cover bytes [start, end),
// the last of which may take the ASCII byte after them as its trail byte;
// -1 when the code page cannot read them whole.
int CodePageCover(const unsigned char *data, int size, int start, int end, CodePageChars *chars);

// A byte that ends the value a name is in (and so the ASCII read with it).
inline bool EndsName(unsigned char c)
{
    return c == '"' || c == '\'' || c == '<' || c == '>' || c == '=' || c == '\r' || c == '\n' || c == '\0';
}

} // namespace storedtext
} // namespace platform

#endif
