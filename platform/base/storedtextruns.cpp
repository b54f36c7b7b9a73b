/*
 * Decides from byte counts whether a run is UTF-8. IsUtf8Run takes CountRun's totals first and
 * turns to CutTailLength only when they fall short, while CodePageCover walks the same kind of
 * bytes in the code page. Nothing is kept between calls.
 */
#include "storedtextruns.h"

#include "codepagechars.h"
#include "utf8char.h"

namespace platform {
namespace storedtext {

RunCount CountRun(const unsigned char *run, int length)
{
    RunCount count;
    for (int i = 0; i < length;) {
        const int n = Utf8CharLength(run + i, size_t(length - i));
        if (n > 0) {
            ++count.chars;
            count.charBytes += n;
            i += n;
        } else {
            // Only one byte is passed, so a character right behind a stray byte still counts: e5
            // c3 a9 gives one ill byte and one character.
            ++count.ill;
            ++i;
        }
    }
    return count;
}

int CutTailLength(const unsigned char *run, int length)
{
    int tail = 0;
    while (tail < 3 && tail < length && (run[length - 1 - tail] & 0xC0) == 0x80)
        ++tail;
    // Without a lead byte the next index would be -1.
    if (tail == length)
        return 0;
    const unsigned char lead = run[length - 1 - tail];
    const int need = lead >= 0xC2 && lead <= 0xDF ? 1 : (lead & 0xF0) == 0xE0 ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
    // e6 a5 has tail 1 and need 2, so 2 is cut; e6 a5 bc is whole and gives 0.
    return tail < need ? tail + 1 : 0;
}

bool EndsValue(const unsigned char *data, int size, int at)
{
    return at >= size || data[at] == '"' || data[at] == '\'' || data[at] == '<' || data[at] == '\r' || data[at] == '\n';
}

bool IsStrongUtf8(const RunCount &count)
{
    return count.chars >= 2 && count.charBytes >= 6;
}

bool IsUtf8Run(const unsigned char *run, int length, bool endsValue, RunCount *count)
{
    *count = CountRun(run, length);
    count->strong = false;
    if (count->ill == 0 || count->chars > count->ill) {
        count->strong = IsStrongUtf8(*count);
        return true;
    }
    const int cut = endsValue ? CutTailLength(run, length) : 0;
    // The cut must account for every ill byte.
    if (cut == 0 || cut == length || cut != count->ill || CountRun(run, length - cut).ill != 0)
        return false;
    count->strong = IsStrongUtf8(*count);
    return true;
}

int CodePageCover(const unsigned char *data, int size, int start, int end, CodePageChars *chars)
{
    int i = start;
    while (i < end) {
        // Bounded by size, not end, so the last character can reach its trail byte and the result
        // can exceed end.
        const int n = chars->length(data + i, size_t(size - i));
        if (n == 0)
            return -1;
        i += n;
    }
    return i;
}

} // namespace storedtext
} // namespace platform
