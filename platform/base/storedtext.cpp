#include "storedtext.h"

#include "codepage.h"
#include "codepagechars.h"
#include "namescript.h"
#include "storemark.h"

#include <QtAlgorithms>
#include <QStringList>
#include <QVector>

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace platform {
namespace {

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
    // What its two readings say (JudgeReadings): a name as UTF-8 only (or
    // only UTF-8 reads it), in the code page only, and for a run that is
    // either or neither, by how much which reads the better (> 0 UTF-8).
    bool utf8Name = false;
    bool codePageName = false;
    int lean = 0;
    // Which kinds of letter share a word in each reading (NameOddness).
    quint64 utf8Features = 0;
    quint64 codePageFeatures = 0;
    // Read either way, as it leans (OpenRunIsUtf8).
    bool open = false;
    // Judged as a whole value (JudgeValue), its features those of its
    // readings; the first run of its value (the one the file's names count).
    bool whole = false;
    bool first = true;
    // Its value is well-formed UTF-8 to its end (no character cut).
    bool wellFormed = false;
    // The run read in the code page, where its value's reading holds it.
    const QByteArray *decoded = nullptr;
};

struct ValueReadings;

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

// The end of the code page's characters that cover bytes [start, end),
// the last of which may take the ASCII byte after them as its trail byte;
// -1 when the code page cannot read them whole.
int CodePageCover(const unsigned char *data, int size, int start, int end, CodePageChars *chars)
{
    int i = start;
    while (i < end) {
        const int n = chars->length(data + i, size_t(size - i));
        if (n == 0)
            return -1;
        i += n;
    }
    return i;
}

// How a text is being read: judged (each run by itself), or read as a file
// judged UTF-8 or judged to be in the code page.
enum class Reading { Judging, Utf8File, CodePageFile };

// A byte that ends the value a name is in (and so the ASCII read with it).
bool EndsName(unsigned char c)
{
    return c == '"' || c == '\'' || c == '<' || c == '>' || c == '=' || c == '\r' || c == '\n' || c == '\0';
}

// How far one run's readings can lean either way, what UTF-8 beyond doubt
// (IsStrongUtf8) adds to its UTF-8 reading, and what a reading that turns
// to UTF-8 inside a code-page name costs.
const int kMostLean = 12;
const int kStrongLean = 2;
const int kSplitCost = 3;
const int kCutCost = 6;
const int kLongName = 12;
// How far the file's other names can lean a run either way: further than
// any one run leans, so that in a file of names of one reading a run that
// reads either way (or neither) reads as the others do.
const int kMostPrior = 16;
// A lean that says which reading a name is as clearly as one reading alone.
const int kClearLean = 3;
// What a reading's feature weighs as the names of its side show it or not
// (FeatureWeight), and how many names of a side tell that (at least, at
// most).
const int kFeatureWeight = 4;
const int kFewestSampled = 20;
const int kMostSampled = 4000;
// How many code-page characters before UTF-8 inside a run are judged with it.
const int kJudgedBefore = 8;

// What the names of one side (UTF-8 or the code page) that read that way
// only show: how many were looked at, and how many showed each feature
// (NameOddness).
struct SideFeatures
{
    int sampled = 0;
    int shown[64] = {};
};

// The text being read, and what its names lean to as a whole (LeanOfFile).
struct TextBytes
{
    const unsigned char *data = nullptr;
    int size = 0;
    // The file carries the program's mark: its well-formed UTF-8 values are
    // the program's own text.
    bool ownSave = false;
    QByteArray codePage;
    CodePageChars *chars = nullptr;
    bool doubleByte = false;
    // A one-byte code page's characters above 0x7F (empty for a double-byte one).
    QString upperHalf;
    int prior = 0;
    // What the names that read one way only show (NameOddness's features)
    // on each side, and how many were looked at.
    SideFeatures utf8Side;
    SideFeatures codePageSide;
    int evenToUtf8 = 0; // > 0 UTF-8, < 0 the code page, 0 as the file is judged
    // How many values hold bytes above 0x7F: with one alone, the file has
    // nothing else to lean on.
    int valuesBeyondAscii = 0;
    // Those values as read and judged once (ReadValues).
    const std::vector<ValueReadings> *values = nullptr;
};

// The ASCII before bytes [start, end) in their value (returned) and after
// them (*after), and the letter after that where it goes on the same word
// (which script the word goes on in), as each reading reads it: *nextUtf8
// as UTF-8 where that reads it as a letter, *nextCodePage in the code page
// where that does (else the other way). *wholeValue tells whether the
// ASCII reaches the value's ends.
QString AsciiAround(const TextBytes &text, int start, int end, QString *after, QString *nextUtf8,
                    QString *nextCodePage, bool *wholeValue)
{
    const int most = 64;
    int from = start;
    while (from > 0 && start - from < most && text.data[from - 1] < 0x80 && !EndsName(text.data[from - 1]))
        --from;
    int to = end;
    while (to < text.size && to - end < most && text.data[to] < 0x80 && !EndsName(text.data[to]))
        ++to;
    *after = QString::fromLatin1(reinterpret_cast<const char *>(text.data + end), to - end);
    *wholeValue = (from == 0 || EndsName(text.data[from - 1])) && (to >= text.size || EndsName(text.data[to]));
    nextUtf8->clear();
    nextCodePage->clear();
    const bool sameWord = to == end || std::isalpha(text.data[to - 1]);
    if (sameWord && to < text.size && text.data[to] >= 0x80) {
        const int utf8 = Utf8CharLength(text.data + to, size_t(text.size - to));
        const int page = text.chars->length(text.data + to, size_t(text.size - to));
        const char *next = reinterpret_cast<const char *>(text.data + to);
        QByteArray decoded;
        // Only a letter tells the script: a mark or U+FFFD there belongs to
        // a reading of its own bytes, not of these.
        const auto letter = [](const QString &decoded) {
            const QVector<uint> ucs = decoded.toUcs4();
            return ucs.size() == 1 && QChar::isLetter(ucs.first()) ? decoded : QString();
        };
        if (page > 0 && DecodeToUtf8(QByteArray(next, page), DecoderName(text.codePage), &decoded))
            *nextCodePage = letter(QString::fromUtf8(decoded));
        if (utf8 > 0)
            *nextUtf8 = letter(QString::fromUtf8(next, utf8));
        if (nextUtf8->isEmpty())
            *nextUtf8 = *nextCodePage;
        if (nextCodePage->isEmpty())
            *nextCodePage = *nextUtf8;
    }
    return QString::fromLatin1(reinterpret_cast<const char *>(text.data + from), start - from);
}

// Whether every character of the text beyond ASCII is one of `upperHalf`.
bool WrittenBy(const QString &upperHalf, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 && !upperHalf.contains(c))
            return false;
    }
    return true;
}

// Bytes [start, end) read in the code page, against [start, split) read in
// it and [split, end) as UTF-8, each with the ASCII around them in their
// value: which is the name (namescript.h). UTF-8 when the code page cannot
// read the bytes whole.
NameReading ReadingsOfRun(const TextBytes &text, int start, int split, int end, int *lean, RunCount *count)
{
    *lean = 0;
    const char *bytes = reinterpret_cast<const char *>(text.data);
    const QByteArray decoder = DecoderName(text.codePage);
    QByteArray whole;
    QByteArray head;
    if (!DecodeToUtf8(QByteArray::fromRawData(bytes + start, end - start), decoder, &whole)
        || (split > start && !DecodeToUtf8(QByteArray::fromRawData(bytes + start, split - start), decoder, &head)))
        return NameReading::Utf8;
    QString after;
    QString nextUtf8;
    QString nextCodePage;
    bool wholeValue = false;
    const QString before = AsciiAround(text, start, end, &after, &nextUtf8, &nextCodePage, &wholeValue);
    // A character cut where the value ends is a name cut short, read as
    // the name it was.
    const int cut = CutTailLength(text.data + split, end - split);
    const QString utf8 = before + QString::fromUtf8(head) + QString::fromUtf8(bytes + split, end - split - cut) + after + nextUtf8;
    const QString codePage = before + QString::fromUtf8(whole) + after + nextCodePage;
    const NameReading reading = ChooseNameReading(utf8, codePage, lean, &count->utf8Features, &count->codePageFeatures);
    // A whole value of one letter, or of none, is seldom a name (inside a
    // longer value one letter may be a word of it: "Камера в зале").
    if (wholeValue && text.valuesBeyondAscii > 1)
        *lean += OneLetterOddness(codePage) - OneLetterOddness(utf8);
    // A one-byte code page spells each UTF-8 character as two or more of
    // its own: where UTF-8 reads letters the code page writes itself
    // (Москва, Müller), the code-page reading (РњРѕСЃ, MÃ¼ller) is their
    // echo, and the shorter reading is the name.
    if (!text.upperHalf.isEmpty() && WrittenBy(text.upperHalf, QString::fromUtf8(bytes + split, end - split - cut)))
        *lean += kClearLean;
    if (split > start)
        *lean -= kSplitCost;
    // Fixed-size fields cut long names, seldom short ones.
    if (cut > 0)
        *lean -= end - split - cut >= kLongName ? kCutCost / 2 : kCutCost;
    return reading;
}

// Judges a run of well-formed UTF-8 at [start, end) (after `from`, the
// start of the code-page run it may go on, or `start` itself) by its
// readings into *count.
void JudgeReadings(const TextBytes &text, int from, int start, int end, RunCount *count)
{
    const int cover = CodePageCover(text.data, text.size, start, end, text.chars);
    int lean = 0;
    const NameReading reading = cover < 0 ? NameReading::Utf8 : ReadingsOfRun(text, from, start, cover, &lean, count);
    // A double-byte code page reads nearly any pair of bytes, UTF-8's too,
    // while its text is well-formed UTF-8 by chance seldom, the less the
    // more characters it holds.
    if (text.doubleByte)
        lean += std::min(count->chars, 2) + (count->strong ? kStrongLean : 0);
    count->utf8Name = reading == NameReading::Utf8;
    count->codePageName = reading == NameReading::CodePage;
    count->lean = std::max(-kMostLean, std::min(kMostLean, lean));
}

// How a reading's features (NameOddness) weigh against it as the names
// of its side in the file show them: what none shows (a pair of kinds of
// letter in one word, a sign after a letter beyond ASCII: "n鹄C" where the
// file's UTF-8 names never put ASCII letters in a CJK word) weighs against
// it; what many show (Cyrillic in CJK words among code-page names that
// hold it) weighs for it, as it is how this file's names are written. Once
// that side has shown enough names to tell; at most two features count
// each way. With `contrast`, a feature tells only what sets the two sides
// apart: what none of its side shows and the other's do, what many show
// and the other's (enough of them) do not. So it is in a one-byte code
// page's file, whose UTF-8 names that read one way only are the few that
// hold a byte the code page lacks (И's 98 in CP1251), no fair sample of
// its UTF-8 names: what they never show (É beside ASCII letters) or what
// the names of both show (ASCII and accented letters in one word) tells
// no side from the other.
int FeatureWeight(quint64 features, const SideFeatures &side, const SideFeatures &other, bool contrast)
{
    if (side.sampled < kFewestSampled)
        return 0;
    const auto common = [](const SideFeatures &names, int bit) {
        return names.sampled >= kFewestSampled && names.shown[bit] * 100 >= names.sampled;
    };
    int unseen = 0;
    int telling = 0;
    for (int bit = 0; bit < 64; ++bit) {
        if (!(features & (quint64(1) << bit)))
            continue;
        if (side.shown[bit] == 0 && (!contrast || other.shown[bit] > 0))
            ++unseen;
        else if (common(side, bit) && (!contrast || (other.sampled >= kFewestSampled && !common(other, bit))))
            ++telling;
    }
    return kFeatureWeight * (std::min(unseen, 2) - std::min(telling, 2));
}

// Whether a run that reads as a name either way (or neither) is read as
// UTF-8: by how much which reads the better, leaned as the file's other
// names lean; an even lean goes as the file is judged (while judging, to
// UTF-8).
bool OpenRunIsUtf8(const TextBytes &text, Reading reading, const RunCount &count)
{
    const bool contrast = !text.doubleByte;
    const int lean = count.lean + text.prior
                     + FeatureWeight(count.codePageFeatures, text.codePageSide, text.utf8Side, contrast)
                     - FeatureWeight(count.utf8Features, text.utf8Side, text.codePageSide, contrast);
    if (lean != 0)
        return lean > 0;
    return text.evenToUtf8 != 0 ? text.evenToUtf8 > 0 : reading != Reading::CodePageFile;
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

// A value's bytes read whole each way: as UTF-8 where they are well-formed
// (but for a character cut where the value ends, after a whole one), in the
// code page where every character of theirs reads. *codePageRuns holds the
// start and end of each run the code page reads (from a byte above 0x7F on,
// with the ASCII trail bytes of its characters).
struct ValueReadings
{
    int start = 0; // where the value starts
    int from = 0; // its first byte above 0x7F
    int end = 0;
    bool utf8 = false;
    bool codePage = false;
    int cut = 0;
    QString utf8Text;
    QString codePageText;
    QVector<int> codePageRuns;
    QVector<QByteArray> codePageDecoded; // each of those runs read in the code page
    RunCount count; // its UTF-8 characters and what its readings say
};

void ReadValue(const TextBytes &text, int start, int end, ValueReadings *value)
{
    const unsigned char *data = text.data;
    RunCount &count = value->count;
    value->cut = CutTailLength(data + start, end - start);
    const int body = end - value->cut;
    value->utf8 = true;
    for (int i = start; i < body;) {
        const int n = Utf8CharLength(data + i, size_t(body - i));
        if (n == 0) {
            value->utf8 = false;
            break;
        }
        if (n > 1) {
            ++count.chars;
            count.charBytes += n;
        }
        i += n;
    }
    // Bytes that are only a cut character show no UTF-8 ("Café" in CP1252
    // ends in e9, which starts a 3-byte one).
    value->utf8 = value->utf8 && (value->cut == 0 || count.chars > 0);
    count.strong = value->utf8 && IsStrongUtf8(count);
    count.wellFormed = value->utf8 && value->cut == 0;
    if (value->utf8)
        value->utf8Text = QString::fromUtf8(reinterpret_cast<const char *>(data + start), body - start);
    QByteArray reading;
    value->codePage = true;
    for (int i = start; i < end;) {
        if (data[i] < 0x80) {
            reading += char(data[i++]);
            continue;
        }
        const int run = i;
        while (i < end && data[i] >= 0x80) {
            const int n = text.chars->length(data + i, size_t(end - i));
            if (n == 0) {
                value->codePage = false;
                return;
            }
            i += n;
        }
        QByteArray decoded;
        if (!text.chars->decode(data + run, size_t(i - run), &decoded)) {
            value->codePage = false;
            return;
        }
        reading += decoded;
        value->codePageRuns << run << i;
        value->codePageDecoded << decoded;
    }
    value->codePageText = QString::fromUtf8(reading);
}

// Whether the text holds one character beyond ASCII, with no ASCII letter
// or digit right beside it: a word of one letter.
bool OneLetterWord(const QString &text)
{
    const QVector<uint> ucs = text.toUcs4();
    int at = -1;
    for (int i = 0; i < ucs.size(); ++i) {
        if (ucs.at(i) < 0x80)
            continue;
        if (at >= 0)
            return false;
        at = i;
    }
    const auto alnum = [&](int i) { return i >= 0 && i < ucs.size() && ucs.at(i) < 0x80 && std::isalnum(int(ucs.at(i))); };
    return at >= 0 && !alnum(at - 1) && !alnum(at + 1);
}

bool IsAsciiLetterOrDigit(unsigned char c)
{
    return c < 0x80 && std::isalnum(c);
}

// Whether the code page's reading of a value of well-formed UTF-8,
// [start, end), is UTF-8's classic echo, and no name. The code page reads
// each UTF-8 character as its own characters of the bytes: a one-byte code
// page as a letter of its C2-F4 row followed by one to three of its 80-BF
// row (ß as Гџ or ÃŸ, ° as В° or Â°, º as Вє), a double-byte one as letters
// of its own (½ as 陆, ² as 虏 in GBK). The sign of a number or a unit (a
// Latin-1 sign, U+0080-U+00BF: ° º ª ² ½ µ; a superscript, a currency or
// letterlike sign, a number form, U+2070-U+218F: €, №, ℃, ⅓), alone
// beyond ASCII in a word with ASCII letters or digits, in a value with a
// number (n°2, 1º, 3½, 25 m², 5 µm), is what names hold; its echo puts a
// letter of the code page inside an ASCII word (nВ°2, 1Вє, 3陆, m虏),
// which no name does. So is the echo of a UTF-8 character standing as a
// word of its own beside a word of ASCII letters (Halle ß as Halle Гџ or
// Halle 脽): in a one-byte code page two or more of its characters that
// only UTF-8 pairs; in a double-byte one, for a Latin-1 character, one of
// the few letters whose bytes are those of Latin-1 in UTF-8 (C2 or C3 and
// a byte of 80-BF), alone among Latin words.
bool IsUtf8Echo(const TextBytes &text, int start, int end)
{
    const unsigned char *data = text.data;
    bool asciiWord = false;
    bool digit = false;
    for (int i = start, letters = 0; i <= end; ++i) {
        const bool letter = i < end && data[i] < 0x80 && std::isalpha(data[i]);
        digit = digit || (i < end && data[i] < 0x80 && std::isdigit(data[i]));
        if (!letter && i < end && data[i] != ' ' && !EndsName(data[i])) {
            letters = -1000; // not a word of ASCII letters only
            continue;
        }
        if (letter) {
            ++letters;
            continue;
        }
        asciiWord = asciiWord || letters >= 2;
        letters = 0;
    }
    for (int i = start; i < end;) {
        uint code = 0;
        const int n = Utf8CharLength(data + i, size_t(end - i), &code);
        if (n < 2) {
            i += n > 0 ? n : 1;
            continue;
        }
        // The word the character is in: ASCII but for it?
        int from = i;
        while (from > start && data[from - 1] != ' ')
            --from;
        int to = i + n;
        while (to < end && data[to] != ' ')
            ++to;
        bool alone = true;
        for (int k = from; k < to && alone; ++k)
            alone = data[k] < 0x80 || (k >= i && k < i + n);
        const bool sign = code < 0xC0 || (code >= 0x2070 && code <= 0x218F);
        const bool besideAscii = (i > start && IsAsciiLetterOrDigit(data[i - 1]))
                                 || (i + n < end && IsAsciiLetterOrDigit(data[i + n]));
        if (sign && alone && digit && besideAscii)
            return true;
        if ((!text.doubleByte || code <= 0xFF) && from == i && to == i + n && asciiWord)
            return true;
        i += n;
    }
    return false;
}

// What a value's whole readings say of it (as JudgeReadings says of a run):
// a name one way only, or by how much which reads the better. A U+FFFD
// written as UTF-8 stands where a program lost a letter: a lost letter, no
// sign that the reading is none.
void JudgeValue(const TextBytes &text, ValueReadings *value)
{
    RunCount &count = value->count;
    count.whole = true;
    // The program wrote it: no guess.
    if (text.ownSave && value->utf8 && value->cut == 0) {
        count.utf8Name = true;
        NameOddness(value->utf8Text, &count.utf8Features);
        return;
    }
    QString utf8 = value->utf8Text;
    utf8.replace(QChar(0xFFFD), QLatin1Char('?'));
    if (!value->utf8 || !value->codePage) {
        count.utf8Name = value->utf8;
        count.codePageName = value->codePage;
        NameOddness(value->utf8 ? utf8 : value->codePageText,
                    value->utf8 ? &count.utf8Features : &count.codePageFeatures);
        return;
    }
    // Word by word (split at spaces, which both readings keep where they
    // are): a name of words of two languages ("Москва 前门", "Đà 東京") is
    // as much a name as one of one language's.
    const QStringList utf8Words = utf8.split(QLatin1Char(' '));
    const QStringList codePageWords = value->codePageText.split(QLatin1Char(' '));
    int lean = 0;
    bool utf8None = false;
    bool codePageNone = false;
    for (int k = 0; k < utf8Words.size() && k < codePageWords.size(); ++k) {
        if (utf8Words.at(k) == codePageWords.at(k))
            continue;
        quint64 utf8Features = 0;
        quint64 codePageFeatures = 0;
        int wordLean = 0;
        const NameReading word = ChooseNameReading(utf8Words.at(k), codePageWords.at(k), &wordLean, &utf8Features,
                                                   &codePageFeatures);
        utf8None = utf8None || word == NameReading::CodePage;
        codePageNone = codePageNone || word == NameReading::Utf8;
        if (word == NameReading::Open)
            lean += wordLean;
        // A double-byte code page's text is well-formed UTF-8 by chance
        // seldom, the less the more characters each word of it holds.
        if (text.doubleByte) {
            RunCount wordCount;
            for (const uint c : utf8Words.at(k).toUcs4()) {
                if (c >= 0x80) {
                    ++wordCount.chars;
                    wordCount.charBytes += c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
                }
            }
            lean += std::min(wordCount.chars, 2) + (IsStrongUtf8(wordCount) ? kStrongLean : 0);
        }
        count.utf8Features |= utf8Features;
        count.codePageFeatures |= codePageFeatures;
    }
    // The code page's reading as UTF-8's echo is none.
    if (value->cut == 0 && IsUtf8Echo(text, value->start, value->end))
        codePageNone = true;
    const NameReading reading = utf8None == codePageNone ? NameReading::Open
                                : utf8None              ? NameReading::CodePage
                                                        : NameReading::Utf8;
    // Names of one letter among names of several are seldom; alone in a
    // file, one letter is as much a name as any.
    if (text.valuesBeyondAscii > 1)
        lean += OneLetterOddness(value->codePageText) - OneLetterOddness(utf8);
    if (!text.upperHalf.isEmpty() && WrittenBy(text.upperHalf, utf8))
        lean += kClearLean;
    if (value->cut > 0)
        lean -= utf8.size() >= kLongName ? kCutCost / 2 : kCutCost;
    // A word of one letter either way (a double-byte code page's letter
    // whose two bytes are one UTF-8 letter too: 校 and У, 龜 and Т): the
    // value holds nothing to decide it; the two read equally well, however
    // seldom the code page's text is UTF-8 by chance (one of its letters in
    // a dozen is).
    if (reading == NameReading::Open && OneLetterWord(utf8) && OneLetterWord(value->codePageText))
        lean = 0;
    count.utf8Name = reading == NameReading::Utf8;
    count.codePageName = reading == NameReading::CodePage;
    count.open = reading == NameReading::Open;
    count.lean = std::max(-kMostLean, std::min(kMostLean, lean));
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

// The values of the text that hold a byte above 0x7F (the bytes between
// two that end one, EndsName), each read both ways whole and judged
// (JudgeValue), or marked as one neither reads whole.
std::vector<ValueReadings> ReadValues(const TextBytes &text)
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
        if (value.utf8 || value.codePage)
            JudgeValue(text, &value);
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

// The features (NameOddness) of a run's reading, with the ASCII around it.
quint64 ReadingFeatures(const TextBytes &text, int start, int length, bool utf8, const QByteArray &decoder)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(text.data + start), length);
    QByteArray decoded;
    if (!utf8 && !DecodeToUtf8(bytes, decoder, &decoded))
        return 0;
    QString after;
    QString nextUtf8;
    QString nextCodePage;
    bool wholeValue = false;
    const QString before = AsciiAround(text, start, start + length, &after, &nextUtf8, &nextCodePage, &wholeValue);
    quint64 features = 0;
    NameOddness(before + QString::fromUtf8(utf8 ? bytes : decoded) + after + (utf8 ? nextUtf8 : nextCodePage), &features);
    return features;
}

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
        } else if (count.lean >= kClearLean) {
            ++utf8Runs;
        } else if (count.lean <= -kClearLean) {
            ++codePageRuns;
        }
    });
    text->prior = 0;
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
    else if (!text->doubleByte)
        text->evenToUtf8 = -1; // a letter or two of UTF-8 a one-byte code page writes by chance too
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
// whatever a value of it alone would look like in the code page).
Judgement Judge(const TextBytes &text)
{
    long long utf8Bytes = 0;
    long long ill = 0;
    bool anyIll = false;
    bool anyUtf8Name = false;
    bool allWellFormed = true;
    int utf8Values = 0;
    int codePageValues = 0;
    ForEachRun(text, Reading::Judging, [&](int, int, bool utf8, const RunCount &count) {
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
    if (!anyIll || (allWellFormed && utf8Values >= codePageValues))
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
    const std::vector<ValueReadings> values = ReadValues(text);
    text.values = &values;
    LeanOfFile(&text);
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
