#ifndef NAMESCRIPT_H
#define NAMESCRIPT_H

#include <QString>
#include <QtGlobal>

// Whether a text reads as a name, judged by the scripts of its characters:
// where the same bytes read both as UTF-8 and in a code page, one reading is
// a name and the other, most often, mixes scripts no name mixes (前台一 in
// GBK read as UTF-8 is ǰ̨һ: Latin, a combining mark, Cyrillic).
namespace platform {

// What is said of a text that no name is: a character that is no text
// (a control, unassigned, private use, U+FFFD) or a combining mark at a
// word's start or after a non-letter.
constexpr int kNoName = 1000;

// How far the text is from a name: 0 for one that reads as one, kNoName or
// more for what no name is, and in between for what names seldom hold:
// letters of two scripts in one word (Han, Kana and Hangul count as one;
// ASCII letters beside another script cost least), more than one script
// beyond ASCII, symbols and punctuation beyond ASCII (and ASCII's odd
// ones), a capital after a small letter, rarely used letters.
// *features, when asked for, tells which kinds of letter share a word in
// it (ASCII, other Latin, CJK, half-width Kana, Cyrillic, Greek, other, a
// bit for each pair) and whether a sign a double-byte code page writes as
// a trail byte (@[\]^_`{|}~) follows a character beyond ASCII: what a
// file's names show of how they are written.
int NameOddness(const QString &text, quint64 *features = nullptr);

// What a whole name of one letter beyond ASCII and no other, or of signs
// only, adds to its oddness: names seldom are either (a Han letter less
// seldom than others). 0 for any other text, and for one with a digit
// ("Х2", a block's name) or a pictograph.
int OneLetterOddness(const QString &name);

// Which of two readings of the same bytes is the name: `Utf8` or
// `CodePage` when one is a name and the other none; `Open` when both are
// or neither is. *lean tells by how much which reads the better (> 0
// UTF-8, < 0 the code page, 0 neither).
enum class NameReading { Open, Utf8, CodePage };
NameReading ChooseNameReading(const QString &utf8, const QString &codePage, int *lean = nullptr,
                              quint64 *utf8Features = nullptr, quint64 *codePageFeatures = nullptr);

} // namespace platform

#endif
