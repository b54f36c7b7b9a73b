// Real naming patterns of each code page's sites: floors, roads, numbered
// rooms and gates, units, bilingual names and model codes beside letters
// of the code page's language.
#ifndef BENCHPATTERNS_H
#define BENCHPATTERNS_H

#include <QByteArray>
#include <QStringList>

#include <random>

// Names made from the code page's patterns (a number, a model code or a
// word of another language filled in), `count` of them; empty for a code
// page without patterns.
QStringList PatternNames(const QByteArray &codePage, int count, std::mt19937 *random);

#endif
