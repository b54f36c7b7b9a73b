// The corpora the stored-text benches read: names of a code page's random
// letters and of real words, written as device lists.
#ifndef BENCHCORPORA_H
#define BENCHCORPORA_H

#include <QByteArray>
#include <QStringList>

#include <random>
#include <vector>

struct Name
{
    QByteArray bytes; // as written
    QString text; // as it reads
    bool codePage; // written in the code page (else UTF-8)
};

// The text in the code page; false when it cannot write it exactly (or it
// reads back otherwise).
bool Encode(const QString &text, const QByteArray &codePage, QByteArray *out);
// Every letter above ASCII the code page writes, as one byte or a pair,
// that reads back to the same bytes.
QStringList CodePageLetters(const QByteArray &codePage);
// Random names of 2 to 4 letters; with `withAscii`, each letter is an ASCII
// one half the time, but at least one is beyond ASCII.
QStringList RandomNames(const QStringList &letters, bool withAscii, int count, std::mt19937 *random);
// Names of real words: one to three words of one language, or of two in
// one name (a third of them), a number after some.
QStringList WordNames(const QList<QStringList> &pools, int count, std::mt19937 *random);
// The real words of BenchWords the code page writes (each holding a letter
// beyond ASCII), in lists of five or more.
QList<QStringList> PageWords(const QByteArray &codePage);
// The texts as names written in the code page (those it cannot write left
// out) or in UTF-8.
std::vector<Name> MakeNames(const QStringList &texts, bool inCodePage, const QByteArray &codePage);
// Half of each list, shuffled together.
std::vector<Name> MixNames(std::vector<Name> a, const std::vector<Name> &b, std::mt19937 *random);
// A device list whose groups are the names, in order, below the root.
QByteArray DeviceList(const std::vector<Name> &names);

#endif
