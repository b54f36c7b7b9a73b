// The words the stored-text bench builds names of: places and things as
// cameras and groups are named, in the scripts the code pages write.
#ifndef BENCHWORDS_H
#define BENCHWORDS_H

#include <QStringList>

struct WordList
{
    const char *language;
    QStringList words;
};

// Chinese (simplified and traditional), Japanese, Korean, accented Latin,
// Cyrillic and plain ASCII words.
const QList<WordList> &BenchWords();

#endif
