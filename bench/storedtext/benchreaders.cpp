/*
 * Puts this tree's reader behind the baselines, under the same function type.
 */
#include "benchreaders.h"

#include "benchbaselines.h"
#include "codepage.h"
#include "storedtext.h"

namespace {

QByteArray ReadWithThisTree(const QByteArray &file, const QByteArray &codePage)
{
    // Must come first, as ReadStoredText is given no code page.
    platform::SetSystemCodePage(codePage);
    return platform::ReadStoredText(file).text;
}

} // namespace

QVector<BenchReader> BenchReaders()
{
    QVector<BenchReader> readers = BaselineReaders();
    readers.append({"now", "", ReadWithThisTree});
    return readers;
}
