#include "storedtext.h"

#include "codepage.h"
#include "codepagechars.h"
#include "storedtextreadings.h"
#include "storemark.h"

#include <QtAlgorithms>
#include <QVector>

#include <iconv.h>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

using namespace storedtext;

const char kUtf8Mark[] = "\xEF\xBB\xBF";
const char kReplacement[] = "\xEF\xBF\xBD";

bool IsWellFormedUtf8(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (int i = 0; i < bytes.size();) {
        const int n = Utf8CharLength(data + i, size_t(bytes.size() - i));
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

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

// The end of a run read in the code page that starts at `start`: its
// characters are taken whole, so a lead byte keeps its trail byte (ASCII
// or not) and the run goes on after it while bytes above 0x7F follow.
// After a character whose trail byte is ASCII, the bytes above 0x7F that
// follow are judged afresh: well-formed UTF-8 there ends the run
// (*utf8Next) when the code page cannot read it whole, when read as UTF-8
// it makes a name and the run read on in the code page none (or it is
// UTF-8 beyond doubt that reads no odder), or, when neither settles it, as
// OpenRunIsUtf8 reads it. UTF-8 that the code page reads as well is no
// evidence either way: it counts for neither side while the file is
// judged. *high counts the run's other bytes above 0x7F.
int CodePageRunEnd(const TextBytes &text, int start, Reading reading, int *high, bool *utf8Next)
{
    const unsigned char *data = text.data;
    const int size = text.size;
    *high = 0;
    *utf8Next = false;
    int uncounted = start; // bytes before this (a run that may be UTF-8) are not counted
    // The starts of the run's last few characters: UTF-8 after one is
    // judged with those before it, so that a long run is judged in time
    // linear in its length.
    int recent[kJudgedBefore] = {};
    int characters = 0;
    int i = start;
    while (i < size && data[i] >= 0x80) {
        recent[characters++ % kJudgedBefore] = i;
        const int n = text.chars->length(data + i, size_t(size - i));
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
        const int from = characters < kJudgedBefore ? start : recent[characters % kJudgedBefore];
        JudgeReadings(text, from, i, end, &count);
        if (count.utf8Name
            || (!count.codePageName && reading != Reading::Judging && OpenRunIsUtf8(text, reading, count))) {
            *utf8Next = true;
            break;
        }
        if (reading == Reading::Judging)
            uncounted = end;
    }
    return i;
}

// Calls visit(start, length, isUtf8, count) for every run of bytes above
// 0x7F in a value neither encoding reads whole, [from, end): each run is
// judged by itself. A well-formed UTF-8 run is read as UTF-8 when only that
// reading is a name (JudgeReadings), when it is the UTF-8 that ended a
// code-page run, or when either reading is (OpenRunIsUtf8) and the file
// goes that way; in the code page when only that reading is a name.
template<typename Visit>
void ForEachPiece(const TextBytes &text, Reading reading, int from, int valueEnd, Visit visit)
{
    const unsigned char *data = text.data;
    const int size = text.size;
    bool utf8Next = false;
    for (int i = from; i < valueEnd;) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        int end = i;
        while (end < size && data[end] >= 0x80)
            ++end;
        RunCount count;
        bool utf8 = IsUtf8Run(data + i, end - i, EndsValue(data, size, end), &count);
        if (utf8) {
            JudgeReadings(text, i, i, end, &count);
            count.open = !count.utf8Name && !count.codePageName;
            utf8 = count.utf8Name || utf8Next || (count.open && OpenRunIsUtf8(text, reading, count));
        }
        if (!utf8) {
            const bool open = count.open;
            const int lean = count.lean;
            count = RunCount();
            count.open = open;
            count.lean = lean;
            end = CodePageRunEnd(text, i, reading, &count.ill, &utf8Next);
        } else {
            utf8Next = false;
        }
        visit(i, end - i, utf8, count);
        i = end;
    }
}

// Visits the runs of a value read whole in one encoding: its runs of bytes
// above 0x7F as UTF-8, or the runs the code page reads.
template<typename Visit>
void VisitValue(const TextBytes &text, const ValueReadings &value, int from, int end, bool utf8, Visit visit)
{
    const unsigned char *data = text.data;
    RunCount count = value.count;
    if (utf8) {
        for (int i = from; i < end;) {
            if (data[i] < 0x80) {
                ++i;
                continue;
            }
            const int run = i;
            while (i < end && data[i] >= 0x80)
                ++i;
            const RunCount bytes = CountRun(data + run, i - run);
            count.chars = bytes.chars;
            count.charBytes = bytes.charBytes;
            count.ill = bytes.ill;
            visit(run, i - run, true, count);
            count.first = false;
        }
        return;
    }
    count.chars = 0;
    count.charBytes = 0;
    for (int k = 0; k < value.codePageRuns.size(); k += 2) {
        const int run = value.codePageRuns.at(k);
        const int runEnd = value.codePageRuns.at(k + 1);
        count.ill = 0;
        for (int i = run; i < runEnd; ++i)
            count.ill += data[i] >= 0x80 ? 1 : 0;
        count.decoded = &value.codePageDecoded.at(k / 2);
        visit(run, runEnd - run, false, count);
        count.first = false;
    }
}

// The letters beyond ASCII of a reading, each in its place, into *letters.
void AddLetters(const QString &reading, QSet<uint> *letters)
{
    const QVector<uint> ucs = reading.toUcs4();
    for (int i = 0; i < ucs.size(); ++i) {
        if (ucs.at(i) < 0x80)
            continue;
        const bool afterDigit = i > 0 && ucs.at(i - 1) >= '0' && ucs.at(i - 1) <= '9';
        const bool ownWord = (i == 0 || WordBreak(ucs.at(i - 1))) && (i + 1 == ucs.size() || WordBreak(ucs.at(i + 1)));
        const uint key = LetterInPlace(ucs.at(i), afterDigit, ownWord);
        letters->insert(key);
        letters->insert(ucs.at(i));
        letters->insert(KindOf(key));
        if (ownWord && ucs.at(i) < 0x800 && !EchoSign(ucs.at(i)) && QChar::isLetter(ucs.at(i)))
            letters->insert(kLoneLetterKind);
    }
}

// The values of the text that hold a byte above 0x7F (the bytes between
// two that end one, EndsName), each read both ways whole and judged
// (JudgeValue), or marked as one neither reads whole; and the letters of
// those that read one way only, each side's (TextBytes::utf8Letters), and
// of those whose echo no name holds as UTF-8 reads them (*echoLetters); a
// value that reads either way but shows a sign of UTF-8's
// (RunCount::utf8Sign) shows the UTF-8 side's kind of sign.
std::vector<ValueReadings> ReadValues(const TextBytes &text, QSet<uint> *utf8Letters, QSet<uint> *codePageLetters,
                                      QSet<uint> *echoLetters)
{
    const unsigned char *data = text.data;
    const int size = text.size;
    std::vector<ValueReadings> values;
    values.reserve(size_t(text.valuesBeyondAscii));
    int valueStart = 0;
    for (int i = 0; i < size;) {
        if (data[i] < 0x80) {
            if (EndsName(data[i]))
                valueStart = i + 1;
            ++i;
            continue;
        }
        int end = i;
        while (end < size && !EndsName(data[end]))
            ++end;
        values.emplace_back();
        ValueReadings &value = values.back();
        value.start = valueStart;
        value.from = i;
        value.end = end;
        ReadValue(text, valueStart, end, &value);
        if (value.utf8 || value.codePage) {
            JudgeValue(text, &value);
            if (!value.count.open) {
                const bool utf8 = value.utf8 && (value.count.utf8Name || !value.codePage);
                AddLetters(utf8 ? value.utf8Text : value.codePageText, utf8 ? utf8Letters : codePageLetters);
            } else if (value.count.echoNoName && value.utf8) {
                AddLetters(value.utf8Text, echoLetters);
            } else if (value.count.utf8Sign) {
                utf8Letters->insert(kSignKind);
            }
        }
        // What judging needed of the readings is kept in its count.
        value.utf8Text.clear();
        value.codePageText.clear();
        i = end;
    }
    return values;
}

// Calls visit(start, length, isUtf8, count) for every run of bytes above
// 0x7F (a run read in the code page with the ASCII trail bytes of its
// characters). A value is read in one encoding, judged on the whole of it
// (ReadValues): the one that reads it whole where only one does; where
// both do, UTF-8 when only that reading is a name, the code page when only
// that one is, and when either is (or neither), as it leans with the
// file's other names (OpenRunIsUtf8). Only a value neither reads whole
// (bytes lost either way) is read run by run (ForEachPiece).
template<typename Visit>
void ForEachRun(const TextBytes &text, Reading reading, Visit visit)
{
    for (const ValueReadings &value : *text.values) {
        if (!value.utf8 && !value.codePage) {
            ForEachPiece(text, reading, value.from, value.end, visit);
            continue;
        }
        const bool utf8 = value.utf8
                          && (value.count.utf8Name || !value.codePage
                              || (value.count.open && OpenRunIsUtf8(text, reading, value.count)));
        VisitValue(text, value, value.from, value.end, utf8, visit);
    }
}

enum class Judgement { WellFormed, MostlyUtf8, CodePage };

// How many values (ForEachRun) hold a byte above 0x7F.
int ValuesBeyondAscii(const TextBytes &text)
{
    int values = 0;
    bool counted = false;
    for (int i = 0; i < text.size; ++i) {
        if (EndsName(text.data[i]))
            counted = false;
        else if (text.data[i] >= 0x80 && !counted)
            ++values, counted = true;
    }
    return values;
}

// What the file's names that read one way only (only UTF-8 or only the
// code page reads them, or one reading is no name) say of the others: in a
// file of such names of one reading (the other's at most one in fifty)
// every run leans that way by kMostPrior; in a file of both each run goes
// by its own readings, weighed by what each side's names show
// (FeatureWeight), an even lean to the side of more such names.
void LeanOfFile(TextBytes *text)
{
    long long utf8Runs = 0;
    long long codePageRuns = 0;
    const QByteArray decoder = DecoderName(text->codePage);
    ForEachRun(*text, Reading::Judging, [&](int start, int length, bool utf8, const RunCount &count) {
        if (!count.first)
            return;
        if (!count.open) {
            ++(utf8 ? utf8Runs : codePageRuns);
            // Only names that read one way only show how the file's names
            // are written: a run that leans is still either.
            SideFeatures &side = utf8 ? text->utf8Side : text->codePageSide;
            if (side.sampled < kMostSampled) {
                ++side.sampled;
                const quint64 features = count.whole ? (utf8 ? count.utf8Features : count.codePageFeatures)
                                                     : ReadingFeatures(*text, start, length, utf8, decoder);
                for (int bit = 0; bit < 64; ++bit)
                    side.shown[bit] += int((features >> bit) & 1);
            }
        } else if ((count.whole ? count.sideLean : count.lean) >= kClearLean) {
            ++utf8Runs;
        } else if ((count.whole ? count.sideLean : count.lean) <= -kClearLean) {
            ++codePageRuns;
        }
    });
    text->prior = 0;
    text->codePageNames = codePageRuns;
    text->evenToUtf8 = utf8Runs > codePageRuns ? 1 : utf8Runs < codePageRuns ? -1 : 0;
    // Where no name tells how an old file is written, a name that reads as
    // one either way reads as the old program wrote it: in a double-byte
    // code page, which reads a UTF-8 character as one of its own. A
    // one-byte code page spells it as two or three of its own (Č as ÄŒ),
    // never as well as UTF-8 reads it.
    if (utf8Runs == 0 && codePageRuns == 0)
        text->evenToUtf8 = text->doubleByte ? -1 : 1;
    else if (std::min(utf8Runs, codePageRuns) * 50 < std::max(utf8Runs, codePageRuns))
        text->prior = text->evenToUtf8 * kMostPrior;
    else {
        if (std::min(utf8Runs, codePageRuns) * kTieSide <= std::max(utf8Runs, codePageRuns))
            text->tieSide = utf8Runs > codePageRuns ? 1 : -1;
        if (!text->doubleByte)
            text->evenToUtf8 = -1; // a letter or two of UTF-8 a one-byte code page writes by chance too
    }
}

// UTF-8 that only reads as a name that way is UTF-8 in any file, and code
// page that only reads as a name so is code page; so is a run that reads
// either way (or neither) as it leans with the file's other names. The
// rest is weighed by bytes: the bytes of the other UTF-8 characters
// against the ill-formed bytes (every byte above 0x7F of a run read in the
// code page). Even weights go to UTF-8 in a file that holds UTF-8 names.
// A file of well-formed UTF-8 throughout, no fewer of whose values read as
// UTF-8 than in the code page, is UTF-8 whole: one text in one encoding,
// as the program's own saves are (every value as it was read, in UTF-8,
// whatever a value of it alone would look like in the code page), but for
// a value the code page reads as a common letter standing as a word where
// none of the file's UTF-8 names holds a letter standing so
// (UnshownLoneLetter: CCTV 카 among hundreds of UTF-8 names, not CCTV ī).
Judgement Judge(const TextBytes &text)
{
    long long utf8Bytes = 0;
    long long ill = 0;
    bool anyIll = false;
    bool anyUtf8Name = false;
    bool allWellFormed = true;
    int utf8Values = 0;
    int codePageValues = 0;
    bool loneLetter = false;
    ForEachRun(text, Reading::Judging, [&](int, int, bool utf8, const RunCount &count) {
        loneLetter = loneLetter || (!utf8 && UnshownLoneLetter(text, count));
        anyIll = anyIll || count.ill > 0;
        anyUtf8Name = anyUtf8Name || count.utf8Name;
        allWellFormed = allWellFormed && count.whole && count.wellFormed;
        if (count.first)
            ++(utf8 ? utf8Values : codePageValues);
        if (count.utf8Name)
            return;
        utf8Bytes += count.charBytes;
        ill += count.ill;
    });
    if (!loneLetter && (!anyIll || (allWellFormed && utf8Values >= codePageValues)))
        return Judgement::WellFormed;
    return utf8Bytes > ill || (anyUtf8Name && utf8Bytes == ill) ? Judgement::MostlyUtf8 : Judgement::CodePage;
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
bool DecodeRuns(const QByteArray &body, const TextBytes &text, Reading reading, QByteArray *out)
{
    const unsigned char *data = text.data;
    const QByteArray &codePage = text.codePage;
    bool codePageText = false;
    int done = 0;
    out->reserve(out->size() + body.size() + body.size() / 4);
    ForEachRun(text, reading, [&](int start, int length, bool utf8, const RunCount &count) {
        out->append(body.constData() + done, start - done);
        done = start + length;
        QByteArray decoded = count.decoded && !utf8 ? *count.decoded : QByteArray();
        if (utf8 || (!count.decoded && !DecodeWholeToUtf8(body.mid(start, length), codePage, &decoded))) {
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
    const bool ownSave = HasStoreMark(bytes);
    QByteArray name = declared;
    if (IsUtf8Name(name))
        name.clear();
    // The program's own save, as it wrote it.
    if (ownSave && name.isEmpty() && IsWellFormedUtf8(body))
        return {bytes, QByteArray()};
    // 8-bit text naming a 16- or 32-bit encoding was never written in it.
    if (!name.isEmpty() && !bytes.contains('\0') && !HasWideMark(bytes) && IsWideEncoding(name))
        name.clear();
    const QByteArray codePage = SystemCodePage();
    CodePageChars chars(codePage);
    TextBytes text;
    text.data = reinterpret_cast<const unsigned char *>(body.constData());
    text.size = body.size();
    text.codePage = codePage;
    text.chars = &chars;
    text.ownSave = ownSave;
    const unsigned char gbk[] = {0xB0, 0xA1};
    const unsigned char shiftJis[] = {0x88, 0x9F};
    text.doubleByte = chars.length(gbk, sizeof gbk) == 2 || chars.length(shiftJis, sizeof shiftJis) == 2;
    if (!text.doubleByte && !codePage.isEmpty()) {
        const QByteArray decoder = DecoderName(codePage);
        for (int b = 0x80; b <= 0xFF; ++b) {
            QByteArray decoded;
            if (DecodeToUtf8(QByteArray(1, char(b)), decoder, &decoded))
                text.upperHalf += QString::fromUtf8(decoded).remove(QChar(0xFFFD));
        }
    }
    text.valuesBeyondAscii = ValuesBeyondAscii(text);
    // The letters of values whose echo no name holds (n°2, © Lobby) are
    // UTF-8's where they read so: where the file does not lean to the code
    // page.
    QSet<uint> echoLetters;
    const std::vector<ValueReadings> values = ReadValues(text, &text.utf8Letters, &text.codePageLetters, &echoLetters);
    text.values = &values;
    LeanOfFile(&text);
    if (text.prior >= 0)
        text.utf8Letters.unite(echoLetters);
    const Judgement judgement = Judge(text);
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
    QByteArray out(marked && utf8File ? kUtf8Mark : "");
    const bool codePageText = DecodeRuns(body, text, utf8File ? Reading::Utf8File : Reading::CodePageFile, &out);
    return {out, codePageText ? codePage : QByteArray()};
}

} // namespace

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
