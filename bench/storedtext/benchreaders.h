// The readers of stored text bench_namecorpus compares: the earlier
// versions' (rebuilt from the history by storedtextbaselines.cmake) and
// this tree's.
#ifndef BENCHREADERS_H
#define BENCHREADERS_H

#include <QByteArray>
#include <QVector>

struct BenchReader
{
    const char *name;
    const char *commit; // empty for this tree's
    // The file's text as the reader reads it under the system code page.
    QByteArray (*read)(const QByteArray &file, const QByteArray &codePage);
};

// The earlier readers, oldest first, then this tree's (the last).
QVector<BenchReader> BenchReaders();

#endif
