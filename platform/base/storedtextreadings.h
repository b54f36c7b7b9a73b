#ifndef STOREDTEXTREADINGS_H
#define STOREDTEXTREADINGS_H

#include "storedtextruns.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <vector>

// A stored text (storedtext.h) as it is judged: its values and runs, each
// read both ways (as UTF-8 and in the code page), and what those readings
// say of it beside the file's other names.
namespace platform {
namespace storedtext {

// How a text is being read: judged (each run by itself), or read as a file
// judged UTF-8 or judged to be in the code page.
enum class Reading { Judging, Utf8File, CodePageFile };

// How far one run's readings can lean either way, what UTF-8 beyond doubt
// (IsStrongUtf8) adds to its UTF-8 reading, and what a reading that turns
// to UTF-8 inside a code-page name costs.
const int kMostLean = 12;
const int kStrongLean = 2;
const int kSplitCost = 3;
const int kCutCost = 6;
const int kLongName = 12;
// How far the file's other names can lean a run either way: further than
// any one run leans, so that in a file of names of one reading a run that
// reads either way (or neither) reads as the others do.
const int kMostPrior = 16;
// How many times one side's names must outnumber the other's for a file
// of both to lean to it (TextBytes::tieSide).
const int kTieSide = 3;
// A lean that says which reading a name is as clearly as one reading alone.
const int kClearLean = 3;
// What a reading's feature weighs as the names of its side show it or not
// (FeatureWeight), and how many names of a side tell that (at least, at
// most).
const int kFeatureWeight = 4;
const int kFewestSampled = 20;
const int kMostSampled = 4000;
// How many code-page characters before UTF-8 inside a run are judged with it.
const int kJudgedBefore = 8;

// What the names of one side (UTF-8 or the code page) that read that way
// only show: how many were looked at, and how many showed each feature
// (NameOddness).
struct SideFeatures
{
    int sampled = 0;
    int shown[64] = {};
};

// A value's bytes read whole each way: as UTF-8 where they are well-formed
// (but for a character cut where the value ends, after a whole one), in the
// code page where every character of theirs reads. *codePageRuns holds the
// start and end of each run the code page reads (from a byte above 0x7F on,
// with the ASCII trail bytes of its characters).
struct ValueReadings
{
    int start = 0; // where the value starts
    int from = 0; // its first byte above 0x7F
    int end = 0;
    bool utf8 = false;
    bool codePage = false;
    int cut = 0;
    QString utf8Text;
    QString codePageText;
    QVector<int> codePageRuns;
    QVector<QByteArray> codePageDecoded; // each of those runs read in the code page
    RunCount count; // its UTF-8 characters and what its readings say
};

// The text being read, and what its names lean to as a whole (LeanOfFile).
struct TextBytes
{
    const unsigned char *data = nullptr;
    int size = 0;
    // The file carries the program's mark: its well-formed UTF-8 values are
    // the program's own text.
    bool ownSave = false;
    QByteArray codePage;
    CodePageChars *chars = nullptr;
    bool doubleByte = false;
    // A one-byte code page's characters above 0x7F (empty for a double-byte one).
    QString upperHalf;
    int prior = 0;
    // What the names that read one way only show (NameOddness's features)
    // on each side, and how many were looked at.
    SideFeatures utf8Side;
    SideFeatures codePageSide;
    int evenToUtf8 = 0; // > 0 UTF-8, < 0 the code page, 0 as the file is judged
    // The letters beyond ASCII of the file's names that read one way only,
    // each side's, in their places (LetterInPlace): which reading of an echo
    // (RunCount::echoUtf8Letter) the file's names use where it stands.
    QSet<uint> utf8Letters;
    QSet<uint> codePageLetters;
    // The side a file of both leans to (its names that read one way only,
    // or lean clearly, of one side at least kTieSide times the other's, as
    // LeanOfFile counts them), 0 where it leans to
    // neither: where a tie (RunCount::echoTie) goes when that side's names
    // show its kind of character (KindOf).
    int tieSide = 0;
    // How many of its names read in the code page only: whether the file
    // shows its code page in use at all.
    long long codePageNames = 0;
    // How many values hold bytes above 0x7F: with one alone, the file has
    // nothing else to lean on.
    int valuesBeyondAscii = 0;
    // Those values as read and judged once (ReadValues).
    const std::vector<ValueReadings> *values = nullptr;
};

// What parts a value's words: a space, and a path's separators (the
// folders of /data/Bank £).
inline bool WordBreak(uint c)
{
    return c == ' ' || c == '/' || c == '\\';
}

// A letter beyond ASCII with the place it stands in: right after a digit
// (3楼, 3½), as a word of its own (WC 女, © Lobby), or elsewhere (0): the
// key under which TextBytes::utf8Letters and codePageLetters hold it.
// A key masked with kAnyPlace is the letter alone: the key of the letter
// used anywhere, which the sets hold too.
const uint kAnyPlace = (1u << 21) - 1;
inline uint LetterInPlace(uint letter, bool afterDigit, bool ownWord)
{
    return letter | (ownWord ? 2u << 21 : afterDigit ? 1u << 21 : 0u);
}

// A sign as UTF-8's echo of a code page's letter reads it: a Latin-1 sign,
// × and ÷, or a sign of U+2070-U+218F (super- and subscripts, currencies,
// letterlike signs, number forms).
inline bool EchoSign(uint code)
{
    return code < 0xC0 || code == 0xD7 || code == 0xF7 || (code >= 0x2070 && code <= 0x218F);
}

// The key (as LetterInPlace's, in the same sets) of a tie's kind of
// character as a side's names show it: any sign (EchoSign) anywhere
// (kSignKind), or any other character beyond ASCII in the place the key
// names.
const uint kSignKind = 0x110000u;
inline uint KindOf(uint key)
{
    return EchoSign(key & kAnyPlace) ? kSignKind : (kSignKind + 1) | (key & ~kAnyPlace);
}

// The key (in the same sets) of a letter of two UTF-8 bytes standing as a
// word of its own (Halle ß, Zone Ω), the kind of letter a double-byte code
// page's letter echoes: a dash or a sign standing so is none, nor a
// Hangul or Han letter (Roof 층, 庭 18), which the code page writes too.
const uint kLoneLetterKind = kSignKind + 2;

// Judges a run of well-formed UTF-8 at [start, end) (after `from`, the
// start of the code-page run it may go on, or `start` itself) by its
// readings into *count.
void JudgeReadings(const TextBytes &text, int from, int start, int end, RunCount *count);

// Whether a run that reads as a name either way (or neither) is read as
// UTF-8: as UTF-8 where the code page reads UTF-8's echo as no name and the
// file's names do not lean to the code page; in the code page where
// UTF-8 reads a sign glued to the end of a word of ASCII letters and the
// code page a common letter (Store¥, Store楼); else by how much which reads
// the better, leaned as the file's other names lean (a tie of an echo as
// a file of one side reads where that side's reading is usual in its
// place, a letter standing as a word no UTF-8 name of a file leaning to
// UTF-8 holds a letter standing so in the code page, in a file of both as the value's other words lean, else a
// number's sign after a number as UTF-8 where the code page reads no
// number's letter there, else a sign after a number that follows a word
// of Latin letters (Lager 3¥) as UTF-8 where the file leans to UTF-8,
// else as the side the file leans to where that
// side's names show the tie's kind of character and its reading is usual
// there, else in the code page); an even lean goes as the file is judged
// (while judging, to UTF-8).
bool OpenRunIsUtf8(const TextBytes &text, Reading reading, const RunCount &count);

// Whether a tie (RunCount::echoTie) is a letter standing as a word (CCTV
// ī, Cam Ű) where none of the file's UTF-8 names shows a character
// standing so: no word of its UTF-8 names, while the code page's common
// letter alone (CCTV 카, Cam 키) is a usual word of its own names.
bool UnshownLoneLetter(const TextBytes &text, const RunCount &count);

// Reads the value at [start, end) both ways whole into *value (above).
void ReadValue(const TextBytes &text, int start, int end, ValueReadings *value);

// What a value's whole readings say of it (as JudgeReadings says of a run):
// a name one way only, or by how much which reads the better. A U+FFFD
// written as UTF-8 stands where a program lost a letter: a lost letter, no
// sign that the reading is none.
void JudgeValue(const TextBytes &text, ValueReadings *value);

// The features (NameOddness) of a run's reading, with the ASCII around it.
quint64 ReadingFeatures(const TextBytes &text, int start, int length, bool utf8, const QByteArray &decoder);

} // namespace storedtext
} // namespace platform

#endif
