// Old UTF-8 files whose only text beyond ASCII is a sign or a one-letter
// word ("Tor n°2", "Piso 1º", "Halle ß", "© Lobby", "Bank £"): what a
// double-byte code page reads as a letter of its own, alone in a file or
// among UTF-8 names of every kind.
#ifndef BENCHSIGNFILES_H
#define BENCHSIGNFILES_H

#include <QStringList>

#include <random>

// The real-looking patterns a sign or a letter stands in ('%' marks it):
// after a number's n, after a number, as a word after a word or before one.
QStringList SignPatterns();

// Every Latin-1 sign and letter (U+00A1-U+00FF, the soft hyphen left out)
// and every letter of Latin Extended-A (U+0100-U+017F).
QStringList SignsAndLetters();

// Each pattern filled with each sign or letter.
QStringList LoneSignNames();

// Names with a sign standing alone as a word ("© Lobby", "Bank £",
// "Lager 3½", "Tor n°2"), picked at random from LoneSignNames' signs
// (Latin-1's only).
QStringList LoneSignWordNames(int count, std::mt19937 *random);

#endif
