#include "storedtext.h"

#include "codepage.h"
#include "codepagechars.h"

#include <iconv.h>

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
// UTF-8, and its bytes that are not part of one (for a run read in the code
// page: all its bytes above 0x7F).
struct RunCount
{
    int chars = 0;
    int ill = 0;
};

RunCount CountRun(const unsigned char *run, int length)
{
    RunCount count;
    for (int i = 0; i < length;) {
        const int n = Utf8CharLength(run + i, size_t(length - i));
        if (n > 0) {
            ++count.chars;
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

bool IsUtf8Run(const unsigned char *run, int length, bool endsValue, RunCount *count)
{
    *count = CountRun(run, length);
    if (count->ill == 0 || count->chars > count->ill)
        return true;
    const int cut = endsValue ? CutTailLength(run, length) : 0;
    return cut > 0 && cut == count->ill && CountRun(run, length - cut).ill == 0;
}

// Whether the bytes above 0x7F right after a code-page character whose
// trail byte is ASCII are UTF-8 written after it rather than more of the
// code page's name: a run that is UTF-8 by itself and holds at least two
// characters in six bytes or more. A double-byte code page writes one 2-
// or 3-byte character's worth of well-formed UTF-8 there in one or two
// names of a hundred (Big5 小羅 is a4 70 c3 b9, and c3 b9 reads as "ù"),
// so that much is no evidence.
bool IsUtf8AfterCodePage(const unsigned char *run, int length, bool endsValue)
{
    RunCount count;
    if (!IsUtf8Run(run, length, endsValue, &count))
        return false;
    const int charBytes = length - count.ill; // every byte of the run is above 0x7F
    return count.chars >= 2 && charBytes >= 6;
}

// The end of a run read in the code page that starts at `start`: its
// characters are taken whole, so a lead byte keeps its trail byte (ASCII
// or not) and the run goes on after it while bytes above 0x7F follow.
// After a character whose trail byte is ASCII, the bytes above 0x7F that
// follow are judged afresh, as a run of their own: plain UTF-8 there (a
// name written right after a code-page character, IsUtf8AfterCodePage)
// ends the run. *high counts its bytes above 0x7F.
int CodePageRunEnd(const unsigned char *data, int size, int start, CodePageChars *chars, int *high)
{
    *high = 0;
    int i = start;
    while (i < size && data[i] >= 0x80) {
        const int n = chars->length(data + i, size_t(size - i));
        const int step = n > 0 ? n : 1;
        for (int k = i; k < i + step; ++k)
            *high += data[k] >= 0x80 ? 1 : 0;
        i += step;
        if (step > 1 && data[i - 1] < 0x80 && i < size && data[i] >= 0x80) {
            int end = i;
            while (end < size && data[end] >= 0x80)
                ++end;
            if (IsUtf8AfterCodePage(data + i, end - i, EndsValue(data, size, end)))
                break;
        }
    }
    return i;
}

// Calls visit(start, length, isUtf8, count) for every run of bytes above
// 0x7F (a run read in the code page with the ASCII trail bytes of its
// characters).
template<typename Visit>
void ForEachRun(const QByteArray &bytes, CodePageChars *chars, Visit visit)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int size = bytes.size();
    for (int i = 0; i < size;) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        int end = i;
        while (end < size && data[end] >= 0x80)
            ++end;
        RunCount count;
        const bool utf8 = IsUtf8Run(data + i, end - i, EndsValue(data, size, end), &count);
        if (!utf8) {
            count.chars = 0;
            end = CodePageRunEnd(data, size, i, chars, &count.ill);
        }
        visit(i, end - i, utf8, count);
        i = end;
    }
}

enum class Judgement { WellFormed, MostlyUtf8, CodePage };

Judgement Judge(const QByteArray &body, CodePageChars *chars)
{
    long long utf8Chars = 0;
    long long ill = 0;
    ForEachRun(body, chars, [&](int, int, bool, const RunCount &count) {
        utf8Chars += count.chars;
        ill += count.ill;
    });
    if (ill == 0)
        return Judgement::WellFormed;
    return utf8Chars > ill ? Judgement::MostlyUtf8 : Judgement::CodePage;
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

// A UTF-8 file with odd runs: the runs that are not UTF-8 read in the code
// page. True when the code page gave any of them text (not only U+FFFD).
bool DecodeMostlyUtf8(const QByteArray &body, const QByteArray &codePage, CodePageChars *chars, QByteArray *out)
{
    const auto *data = reinterpret_cast<const unsigned char *>(body.constData());
    bool codePageText = false;
    int done = 0;
    out->reserve(body.size() + body.size() / 4);
    ForEachRun(body, chars, [&](int start, int length, bool utf8, const RunCount &) {
        out->append(body.constData() + done, start - done);
        done = start + length;
        if (utf8) {
            AppendUtf8Run(data + start, length, out);
            return;
        }
        QByteArray decoded;
        if (!DecodeWholeToUtf8(body.mid(start, length), codePage, &decoded)) {
            out->append(kReplacement, 3);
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
    if (judgement == Judgement::MostlyUtf8) {
        QByteArray text(marked ? kUtf8Mark : "");
        const bool codePageText = DecodeMostlyUtf8(body, codePage, &chars, &text);
        return {text, codePageText ? codePage : QByteArray()};
    }
    if (!DecodeWholeToUtf8(body, codePage, &utf8)) // a code page iconv does not know: only what is UTF-8 is read
        DecodeWholeToUtf8(body, "UTF-8", &utf8);
    return Decoded(bytes, body, utf8, codePage);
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
