#include "storedtextreadings.h"

#include "codepage.h"
#include "codepagechars.h"
#include "commonletters.h"
#include "namescript.h"
#include "utf8char.h"

#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cctype>

namespace platform {
namespace storedtext {
namespace {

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

// Whether the text holds one character beyond ASCII, a letter, with no
// ASCII letter or digit right beside it: a word of one letter (a sign
// standing alone, as ¥ for 楼, is none).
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
    return at >= 0 && QChar::isLetter(ucs.at(at)) && !alnum(at - 1) && !alnum(at + 1);
}

bool IsAsciiLetterOrDigit(unsigned char c)
{
    return c < 0x80 && std::isalnum(c);
}

// What UTF-8's classic echo in the code page says of a value of
// well-formed UTF-8, [start, end). The code page reads each UTF-8
// character as its own characters of the bytes: a one-byte code page as a
// letter of its C2-F4 row followed by one to three of its 80-BF row (ß as
// Гџ or ÃŸ, ° as В° or Â°, º as Вє), a double-byte one as letters of its
// own (½ as 陆, ² as 虏 in GBK). The sign of a number or a unit (a Latin-1
// sign, U+0080-U+00BF: ° º ª ² ½ µ; a superscript, a currency or
// letterlike sign, a number form, U+2070-U+218F: €, №, ℃, ⅓), alone beyond
// ASCII in a word with ASCII letters or digits, in a value with a number
// (n°2, 1º, 3½, 25 m², 5 µm), is what names hold. So is a UTF-8 letter
// standing as a word of its own beside a word of ASCII letters (Halle ß,
// Zone Ö), and, in a one-byte code page, a character of any kind there.
// Where the code page spells that character as two or more of its own
// (nВ°2, Halle Гџ), no name does: the echo decides. Where it reads the
// same bytes as one letter of its own (a double-byte code page's), the
// two readings tie, and the letter weighs as names hold it: a common one
// after a number or standing as a word (3楼, K1路, 路 66) outweighs the
// echo (the value reads as its words lean, where a sign costs and a letter
// does not, and the rest of the value still tells: 62· Accès), a rare one
// (n掳2, 3陋 Planta, Halle 脽), or any inside Latin letters or right
// before a number (m簡, 路85), does not.
struct Echo
{
    bool decisive = false;
    int lean = 0; // > 0 for the UTF-8 reading, < 0 for the code page's
    QVector<int> at; // where the characters weighed so start
};

Echo Utf8Echo(const TextBytes &text, int start, int end)
{
    Echo echo;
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
    // Word by word, each looked at once: only a word whose one character
    // beyond ASCII is this one can be its echo.
    for (int from = start; from < end;) {
        int to = from;
        while (to < end && data[to] != ' ')
            ++to;
        int i = -1;
        int n = 0;
        uint code = 0;
        int beyondAscii = 0;
        for (int k = from; k < to && beyondAscii < 2;) {
            if (data[k] < 0x80) {
                ++k;
                continue;
            }
            uint c = 0;
            const int length = Utf8CharLength(data + k, size_t(end - k), &c);
            ++beyondAscii;
            i = k;
            n = length;
            code = c;
            k += length > 0 ? length : 1;
        }
        const int wordStart = from;
        from = to + 1;
        if (beyondAscii != 1 || n < 2)
            continue;
        const bool sign = code < 0xC0 || (code >= 0x2070 && code <= 0x218F);
        const bool besideAscii = (i > start && IsAsciiLetterOrDigit(data[i - 1]))
                                 || (i + n < end && IsAsciiLetterOrDigit(data[i + n]));
        const bool signInWord = sign && digit && besideAscii;
        const bool ownWord = wordStart == i && to == i + n && asciiWord;
        const bool oneLetter = text.chars->length(data + i, size_t(end - i)) == n;
        if (!oneLetter && (signInWord || (ownWord && (!text.doubleByte || code <= 0xFF)))) {
            echo.decisive = true;
            return echo;
        }
        // A sign standing alone as a word is none of a name's either way
        // (NameOddness weighs it): only a letter there is an echo.
        if (oneLetter && (signInWord || (ownWord && code <= 0xFF && QChar::isLetter(code)))) {
            QByteArray decoded;
            const bool read = text.chars->decode(data + i, size_t(n), &decoded);
            const QVector<uint> letter = QString::fromUtf8(decoded).toUcs4();
            const bool afterLetter = i > start && data[i - 1] < 0x80 && std::isalpha(data[i - 1]);
            const bool beforeDigit = i + n < end && data[i + n] < 0x80 && std::isdigit(data[i + n]);
            const bool common = read && letter.size() == 1 && IsCommonLetter(letter.first()) && !afterLetter && !beforeDigit;
            echo.lean += common ? 0 : kEchoWeight;
            echo.at << i;
        }
    }
    echo.lean = std::min(2 * kEchoWeight, echo.lean);
    return echo;
}

} // namespace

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

bool OpenRunIsUtf8(const TextBytes &text, Reading reading, const RunCount &count)
{
    const bool contrast = !text.doubleByte;
    const int lean = count.lean + text.prior + (text.bothSides ? count.echoLean : 0)
                     + FeatureWeight(count.codePageFeatures, text.codePageSide, text.utf8Side, contrast)
                     - FeatureWeight(count.utf8Features, text.utf8Side, text.codePageSide, contrast);
    if (lean != 0)
        return lean > 0;
    return text.evenToUtf8 != 0 ? text.evenToUtf8 > 0 : reading != Reading::CodePageFile;
}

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
    // The code page's reading as UTF-8's echo: none, or a tie that the
    // letters it reads weigh where the file shows both sides.
    Echo echo;
    if (value->cut == 0) {
        echo = Utf8Echo(text, value->start, value->end);
        codePageNone = echo.decisive;
        count.echoLean = echo.lean;
    }
    // What the words that hold such a tie lean: a tie, whatever else its
    // readings say, decides nothing of the file's side (20ªAXP is GBK's
    // 20陋AXP as much).
    int echoWordsLean = 0;
    for (int k = 0, wordStart = value->start; k < utf8Words.size() && k < codePageWords.size(); ++k) {
        int wordEnd = wordStart;
        while (wordEnd < value->end && text.data[wordEnd] != ' ')
            ++wordEnd;
        const bool echoWord = std::any_of(echo.at.cbegin(), echo.at.cend(),
                                          [&](int at) { return at >= wordStart && at < wordEnd; });
        wordStart = wordEnd + 1;
        if (utf8Words.at(k) == codePageWords.at(k))
            continue;
        const int leanBefore = lean;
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
        if (echoWord)
            echoWordsLean += lean - leanBefore;
        count.utf8Features |= utf8Features;
        count.codePageFeatures |= codePageFeatures;
    }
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
        lean = echoWordsLean = 0;
    count.sideLean = std::max(-kMostLean, std::min(kMostLean, lean - echoWordsLean));
    count.utf8Name = reading == NameReading::Utf8;
    count.codePageName = reading == NameReading::CodePage;
    count.open = reading == NameReading::Open;
    count.lean = std::max(-kMostLean, std::min(kMostLean, lean));
}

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

} // namespace storedtext
} // namespace platform
