#include "storedtext.h"

#include "codepage.h"
#include "codepagechars.h"

#include <iconv.h>

#include <algorithm>

namespace platform {
namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";
const char kReplacement[] = "\xEF\xBF\xBD";

bool IsUtf8Name(const QByteArray &name)
{
    const QByteArray upper = name.toUpper();
    return upper == "UTF-8" || upper == "UTF8";
}

// A byte-order mark of UTF-16 or UTF-32 (either order).
bool HasWideMark(const QByteArray &bytes)
{
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4));
}

// Whether the encoding writes '<' with a NUL byte: UTF-16, UTF-32, UCS-2
// and UCS-4 under any of their names.
bool IsWideEncoding(const QByteArray &name)
{
    iconv_t cd = iconv_open(name.constData(), "UTF-8");
    if (cd == (iconv_t)-1)
        return false;
    char in[] = "<";
    char out[16];
    char *src = in;
    char *dst = out;
    size_t srcLeft = 1, dstLeft = sizeof out;
    const bool converted = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != (size_t)-1;
    iconv_close(cd);
    return converted && QByteArray(out, int(dst - out)).contains('\0');
}

// The characters a run of bytes above 0x7F holds that are well-formed
// UTF-8 (and their bytes), and its bytes that are not part of one (for a
// run read in the code page: its bytes above 0x7F). `strong` marks a run
// that is UTF-8 beyond doubt (IsStrongUtf8).
struct RunCount
{
    int chars = 0;
    int charBytes = 0;
    int ill = 0;
    bool strong = false;
};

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
            ++count.ill;
            ++i;
        }
    }
    return count;
}

// The bytes at the run's end that start a character and stop short of it:
// a name cut inside its last character, as fixed-size name fields leave it.
int CutTailLength(const unsigned char *run, int length)
{
    int tail = 0;
    while (tail < 3 && tail < length && (run[length - 1 - tail] & 0xC0) == 0x80)
        ++tail;
    if (tail == length)
        return 0;
    const unsigned char lead = run[length - 1 - tail];
    const int need = lead >= 0xC2 && lead <= 0xDF ? 1 : (lead & 0xF0) == 0xE0 ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
    return tail < need ? tail + 1 : 0;
}

// Whether the byte after a run ends the value the run is in (a quote, a
// tag, a line end or the end of the file): a name cut short ends there,
// while a code page's character followed by more of its word does not.
bool EndsValue(const unsigned char *data, int size, int at)
{
    return at >= size || data[at] == '"' || data[at] == '\'' || data[at] == '<' || data[at] == '\r' || data[at] == '\n';
}

// Well-formed UTF-8 of two characters in six bytes or more: a double-byte
// code page writes that much of it by chance too seldom to doubt it (one
// 2- or 3-byte character's worth it writes in one or two names of a
// hundred: Big5 小羅 is a4 70 c3 b9, and c3 b9 reads as "ù").
bool IsStrongUtf8(const RunCount &count)
{
    return count.chars >= 2 && count.charBytes >= 6;
}

// A run is UTF-8 when its characters outnumber its ill-formed bytes, or
// when it is well-formed but for its last character, cut where its value
// ends. A run that is only such a cut has no character to show it is
// UTF-8 at all ("Café" in CP1252 ends in e9, which starts a 3-byte one).
bool IsUtf8Run(const unsigned char *run, int length, bool endsValue, RunCount *count)
{
    *count = CountRun(run, length);
    count->strong = false;
    if (count->ill == 0 || count->chars > count->ill) {
        count->strong = IsStrongUtf8(*count);
        return true;
    }
    const int cut = endsValue ? CutTailLength(run, length) : 0;
    if (cut == 0 || cut == length || cut != count->ill || CountRun(run, length - cut).ill != 0)
        return false;
    count->strong = IsStrongUtf8(*count);
    return true;
}

// Whether the code page reads the bytes as characters, every one whole (the
// last may take the ASCII byte after them as its trail byte).
bool CodePageReadsWhole(const unsigned char *data, int size, int start, int end, CodePageChars *chars)
{
    for (int i = start; i < end;) {
        const int n = chars->length(data + i, size_t(size - i));
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// How a text is being read: judged (each run by itself), or read as a file
// judged UTF-8 or judged to be in the code page.
enum class Reading { Judging, Utf8File, CodePageFile };

// The end of a run read in the code page that starts at `start`: its
// characters are taken whole, so a lead byte keeps its trail byte (ASCII
// or not) and the run goes on after it while bytes above 0x7F follow.
// After a character whose trail byte is ASCII, the bytes above 0x7F that
// follow are judged afresh, as a run of their own: UTF-8 there ends the run
// (*utf8Next) when it is UTF-8 beyond doubt (IsStrongUtf8), when the code
// page cannot read it whole, or, in a file judged UTF-8, at all. UTF-8
// that the code page reads as well is no evidence either way: it counts
// for neither side while the file is judged. *high counts the run's other
// bytes above 0x7F.
int CodePageRunEnd(const unsigned char *data, int size, int start, CodePageChars *chars, Reading reading, int *high,
                   bool *utf8Next)
{
    *high = 0;
    *utf8Next = false;
    int uncounted = start; // bytes before this (a run that may be UTF-8) are not counted
    int i = start;
    while (i < size && data[i] >= 0x80) {
        const int n = chars->length(data + i, size_t(size - i));
        const int step = n > 0 ? n : 1;
        for (int k = std::max(i, uncounted); k < i + step; ++k)
            *high += data[k] >= 0x80 ? 1 : 0;
        i += step;
        if (step == 1 || data[i - 1] >= 0x80 || i >= size || data[i] < 0x80)
            continue;
        int end = i;
        while (end < size && data[end] >= 0x80)
            ++end;
        RunCount count;
        if (!IsUtf8Run(data + i, end - i, EndsValue(data, size, end), &count))
            continue;
        if (count.strong || reading == Reading::Utf8File || !CodePageReadsWhole(data, size, i, end, chars)) {
            *utf8Next = true;
            break;
        }
        if (reading == Reading::Judging)
            uncounted = end;
    }
    return i;
}

// Calls visit(start, length, isUtf8, count) for every run of bytes above
// 0x7F (a run read in the code page with the ASCII trail bytes of its
// characters). A run is read as UTF-8 when it is UTF-8 beyond doubt, when
// it is the UTF-8 that ended a code-page run, or, but in a file judged to
// be in the code page, when it is UTF-8 by itself.
template<typename Visit>
void ForEachRun(const QByteArray &bytes, CodePageChars *chars, Reading reading, Visit visit)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int size = bytes.size();
    bool utf8Next = false;
    for (int i = 0; i < size;) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        int end = i;
        while (end < size && data[end] >= 0x80)
            ++end;
        RunCount count;
        const bool utf8 = IsUtf8Run(data + i, end - i, EndsValue(data, size, end), &count)
                          && (count.strong || utf8Next || reading != Reading::CodePageFile);
        if (!utf8) {
            count = RunCount();
            end = CodePageRunEnd(data, size, i, chars, reading, &count.ill, &utf8Next);
        } else {
            utf8Next = false;
        }
        visit(i, end - i, utf8, count);
        i = end;
    }
}

enum class Judgement { WellFormed, MostlyUtf8, CodePage };

// UTF-8 beyond doubt is UTF-8 in any file; the rest is weighed by bytes:
// the bytes of the other UTF-8 characters against the ill-formed bytes
// (every byte above 0x7F of a run read in the code page). Even weights go
// to UTF-8 in a file that holds UTF-8 beyond doubt.
Judgement Judge(const QByteArray &body, CodePageChars *chars)
{
    long long utf8Bytes = 0;
    long long ill = 0;
    bool anyIll = false;
    bool anyStrong = false;
    ForEachRun(body, chars, Reading::Judging, [&](int, int, bool, const RunCount &count) {
        anyIll = anyIll || count.ill > 0;
        anyStrong = anyStrong || count.strong;
        if (count.strong)
            return;
        utf8Bytes += count.charBytes;
        ill += count.ill;
    });
    if (!anyIll)
        return Judgement::WellFormed;
    return utf8Bytes > ill || (anyStrong && utf8Bytes == ill) ? Judgement::MostlyUtf8 : Judgement::CodePage;
}

// The run as UTF-8 with each ill-formed part as one U+FFFD: a character
// cut short, or a byte that starts none.
void AppendUtf8Run(const unsigned char *run, int length, QByteArray *out)
{
    for (int i = 0; i < length;) {
        const int n = Utf8CharLength(run + i, size_t(length - i));
        if (n > 0) {
            out->append(reinterpret_cast<const char *>(run + i), n);
            i += n;
            continue;
        }
        out->append(kReplacement, 3);
        const int cut = CutTailLength(run + i, length - i);
        i += cut > 0 && cut == length - i ? cut : 1;
    }
}

// The text with its UTF-8 runs as they are and the others read in the code
// page (as UTF-8 where iconv does not know the code page). True when the
// code page gave any of them text (not only U+FFFD).
bool DecodeRuns(const QByteArray &body, const QByteArray &codePage, CodePageChars *chars, Reading reading,
                QByteArray *out)
{
    const auto *data = reinterpret_cast<const unsigned char *>(body.constData());
    bool codePageText = false;
    int done = 0;
    out->reserve(out->size() + body.size() + body.size() / 4);
    ForEachRun(body, chars, reading, [&](int start, int length, bool utf8, const RunCount &) {
        out->append(body.constData() + done, start - done);
        done = start + length;
        QByteArray decoded;
        if (utf8 || !DecodeWholeToUtf8(body.mid(start, length), codePage, &decoded)) {
            AppendUtf8Run(data + start, length, out);
            return;
        }
        if (!QByteArray(decoded).replace(kReplacement, QByteArray()).isEmpty())
            codePageText = true;
        out->append(decoded);
    });
    out->append(body.constData() + done, body.size() - done);
    return codePageText;
}

// The whole text decoded in the encoding; reading changed it unless the
// result is the bytes as they were.
StoredText Decoded(const QByteArray &bytes, const QByteArray &body, const QByteArray &utf8, const QByteArray &name)
{
    if (utf8 == body)
        return {bytes, QByteArray()};
    return {utf8, name};
}

// ReadStoredText but for keepOriginal; *honoured tells whether the text
// was read in the encoding the file declares.
StoredText ReadText(const QByteArray &bytes, const QByteArray &declared, bool *honoured)
{
    *honoured = false;
    const bool marked = bytes.startsWith(kUtf8Mark);
    const QByteArray body = marked ? bytes.mid(3) : bytes;
    QByteArray name = declared;
    if (IsUtf8Name(name))
        name.clear();
    // 8-bit text naming a 16- or 32-bit encoding was never written in it.
    if (!name.isEmpty() && !bytes.contains('\0') && !HasWideMark(bytes) && IsWideEncoding(name))
        name.clear();
    const QByteArray codePage = SystemCodePage();
    CodePageChars chars(codePage);
    const Judgement judgement = Judge(body, &chars);
    if (marked && judgement != Judgement::CodePage)
        name.clear();

    QByteArray utf8;
    if (!name.isEmpty() && DecodeWholeToUtf8(body, name, &utf8)) {
        *honoured = true;
        return Decoded(bytes, body, utf8, name);
    }
    if (!marked && HasWideMark(bytes)) {
        const QByteArray wide = bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)) || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4))
                                    ? QByteArrayLiteral("UTF-32")
                                    : QByteArrayLiteral("UTF-16");
        if (DecodeWholeToUtf8(bytes, wide, &utf8))
            return {utf8, wide};
    }
    if (judgement == Judgement::WellFormed)
        return {bytes, QByteArray()};
    // A file in the code page is decoded from it (its UTF-8 beyond doubt
    // kept), with no byte-order mark.
    const bool utf8File = judgement == Judgement::MostlyUtf8;
    QByteArray text(marked && utf8File ? kUtf8Mark : "");
    const bool codePageText =
        DecodeRuns(body, codePage, &chars, utf8File ? Reading::Utf8File : Reading::CodePageFile, &text);
    return {text, codePageText ? codePage : QByteArray()};
}

} // namespace

int Utf8CharLength(const unsigned char *bytes, size_t left, uint *code)
{
    const unsigned char c = bytes[0];
    if (c < 0x80) {
        if (code)
            *code = c;
        return 1;
    }
    int need = 0;
    uint value = 0;
    uint least = 0;
    if (c >= 0xC2 && c <= 0xDF)
        need = 1, value = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0)
        need = 2, value = c & 0x0F, least = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        need = 3, value = c & 0x07, least = 0x10000;
    else
        return 0;
    if (size_t(need) >= left)
        return 0;
    for (int k = 1; k <= need; ++k) {
        if ((bytes[k] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (bytes[k] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    if (code)
        *code = value;
    return need + 1;
}

StoredText ReadStoredText(const QByteArray &bytes, const QByteArray &declared)
{
    const QByteArray name = declared.trimmed();
    bool honoured = false;
    StoredText read = ReadText(bytes, name, &honoured);
    // Every byte was kept as a character only when the text is the bytes
    // as they were, read as the file says it is written.
    read.keepOriginal = read.text != bytes || (!name.isEmpty() && !IsUtf8Name(name) && !honoured);
    return read;
}

} // namespace platform
