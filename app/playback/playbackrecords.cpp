/*
 * Builds the shared row arrays that result sets hold, always as fresh copies, so the source rows
 * may change or be freed afterwards.
 */
#include "playbackrecords.h"

#include <cstring>

namespace {

std::shared_ptr<const RecordRow> NewRows(int count)
{
    // The array deleter matches new[]; the trailing parentheses zero the rows.
    return std::shared_ptr<const RecordRow>(new RecordRow[size_t(count)](), std::default_delete<RecordRow[]>());
}

}  // namespace

std::shared_ptr<const RecordRow> CopyRecordRows(const RecordRow *rows, int count)
{
    return JoinRecordRows(rows, count, nullptr, 0);
}

std::shared_ptr<const RecordRow> JoinRecordRows(const RecordRow *a, int countA, const RecordRow *b, int countB)
{
    countA = (a && countA > 0) ? countA : 0;
    countB = (b && countB > 0) ? countB : 0;
    if (countA + countB < 1)
        return nullptr;
    std::shared_ptr<const RecordRow> joined = NewRows(countA + countB);
    // Writing is allowed here because nobody else holds the array yet.
    auto *out = const_cast<RecordRow *>(joined.get());
    if (countA)
        std::memcpy(out, a, sizeof(RecordRow) * size_t(countA));
    if (countB)
        std::memcpy(out + countA, b, sizeof(RecordRow) * size_t(countB));
    return joined;
}
