// Device lists as sites keep them, made afresh for checking the reading
// rule on names it was not set by: each code page's own names (floors,
// roads, rooms, short and long) beside UTF-8 names of every language, some
// with the signs names hold, half, nine in ten or 99 in 100 UTF-8.
#ifndef BENCHSITEMIXES_H
#define BENCHSITEMIXES_H

#include "benchcorpora.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <random>
#include <vector>

// The code pages there are site names of (CP936, CP950, CP949, CP1251,
// CP1252).
QList<QByteArray> SiteMixPages();
// One site's list of 15 to 150 names, `utf8Percent` of them UTF-8 (words
// of `allWords`, a fifth with a sign) and the rest the code page's.
std::vector<Name> SiteMix(const QByteArray &codePage, int utf8Percent, const QList<QStringList> &allWords,
                          std::mt19937 *random);

#endif
