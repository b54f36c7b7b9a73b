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

// The Latin-1 signs names hold standing as a word of their own (a
// currency, ©, ®, a degree, an ordinal's, a power, a fraction, ±, ×, a
// guillemet pointing the way: "© Lobby", "Bank £", "Cam 2 ½", "Ausgang »",
// "« Eingang"). Others there (¬, ¦, ¨, ¯, ´, ¸, ¤, inverted marks) are no
// name's: the code page's letter of their bytes (IPC 卢) is the name there.
bool NameSign(uint code)
{
    switch (code) {
    case 0xA2: case 0xA3: case 0xA5: case 0xA7: case 0xA9: case 0xAA: case 0xAB: case 0xAE: case 0xB0: case 0xB1:
    case 0xB2: case 0xB3: case 0xB5: case 0xB7: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE:
    case 0xD7: case 0xF7:
        return true;
    default:
        return false;
    }
}

// Whether a sign is one a number takes: a degree, an ordinal's, a power,
// a fraction, µ, ±, a super- or subscript, ℃, a number form.
bool NumberSign(uint code)
{
    switch (code) {
    case 0xAA: case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB5: case 0xB9: case 0xBA: case 0xBC:
    case 0xBD: case 0xBE:
        return true;
    default:
        return code >= 0x2070 && code <= 0x218F;
    }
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
// (n°2, 1º, 3½, 25 m², 5 µm), or a number's sign in any such word (x²
// Lab), is what names hold. So is a UTF-8 letter
// alone beyond ASCII in a word with ASCII letters or digits, or standing
// as a word of its own beside a word of ASCII letters (Halle ß, Zone Ö)
// or, a letter, beside a number (Ű 9), and a sign names hold standing so (© Lobby, Bank £); in a one-byte code
// page, a character of any kind there. Where the code page spells that
// character as two or more of its own (nВ°2, Halle Гџ), no name does: the
// echo decides. Where it reads the same bytes as one letter of its own (a
// double-byte code page's), that letter must be as plausible a name as
// what UTF-8 reads: only a letter common in names, after a number or
// standing as a word, is, for a sign (3楼 for 3¥, K1路, 路 66, Lobby 楼) and
// for a Latin letter standing as a word (WC 女 for WC Ů, CCTV 카 for CCTV
// ī): the two readings tie. A rare letter (n掳2, 3陋 Planta, Bank 拢, 漏
// Lobby, Halle 脽, Zone 携), and any inside Latin letters or right before a
// number (m簡, 路85, M眉ller) is no name beside what UTF-8 reads (*noName).
// The other way, a sign that stands apart from words glued to the end of a
// word of ASCII letters (Store¥, Exit·) is no name's, where the code page
// reads a common letter there (Store楼, Exit路, as the old program's names
// glue a floor or a road to an English word): the code page's (*pageName).
struct Echo
{
    bool decisive = false;
    bool noName = false; // the code page reads an echo no name holds
    QVector<int> at; // where the signs and ties weighed so start, in order
    // The first tie's two readings: what UTF-8 reads, the code page's letter.
    uint utf8Letter = 0;
    uint codePageLetter = 0;
    bool afterWord = false; // RunCount::echoAfterWord
    bool pageName = false; // RunCount::echoPageName
};

// A sign that stands apart from the words around it: a currency, a
// section sign, a middle dot, a multiplication or division sign (not a
// number's sign, nor ©, ® or a guillemet, which mark or quote a word).
bool ApartSign(uint code)
{
    return code == 0xA2 || code == 0xA3 || code == 0xA5 || code == 0xA7 || code == 0xB7 || code == 0xD7
           || code == 0xF7;
}

// Whether bytes [wordStart, at) are a word of two or more ASCII letters.
bool LetterWordBefore(const unsigned char *data, int wordStart, int at)
{
    if (at - wordStart < 2)
        return false;
    for (int k = wordStart; k < at; ++k) {
        if (data[k] >= 0x80 || !std::isalpha(data[k]))
            return false;
    }
    return true;
}

// Whether bytes [start, at) end in a number after a word of a language
// written in Latin letters: two or more ASCII letters, some of them lower
// case, then a space (Lager 3, Piso 1); a code (NVR 16, IPC 5, K11, B2)
// is none.
bool NumberAfterWord(const unsigned char *data, int start, int at)
{
    int number = at;
    while (number > start && data[number - 1] < 0x80 && std::isdigit(data[number - 1]))
        --number;
    if (number == at || number - 1 <= start || data[number - 1] != ' ')
        return false;
    const int end = number - 1;
    int from = end;
    bool lower = false;
    while (from > start && data[from - 1] < 0x80 && std::isalpha(data[from - 1])) {
        --from;
        lower = lower || std::islower(data[from]);
    }
    return end - from >= 2 && lower && (from == start || WordBreak(data[from - 1]));
}

Echo Utf8Echo(const TextBytes &text, int start, int end)
{
    Echo echo;
    const unsigned char *data = text.data;
    bool asciiWord = false;
    bool numberWord = false;
    bool digit = false;
    for (int i = start, letters = 0, digits = 0; i <= end; ++i) {
        const bool letter = i < end && data[i] < 0x80 && std::isalpha(data[i]);
        const bool figure = i < end && data[i] < 0x80 && std::isdigit(data[i]);
        digit = digit || figure;
        if (i < end && !WordBreak(data[i]) && !EndsName(data[i])) {
            // -1000: not a word of ASCII letters (digits) only
            letters = letter && letters >= 0 ? letters + 1 : -1000;
            digits = figure && digits >= 0 ? digits + 1 : -1000;
            continue;
        }
        asciiWord = asciiWord || letters >= 2;
        numberWord = numberWord || digits >= 1;
        letters = digits = 0;
    }
    // Word by word, each looked at once: only a word whose one character
    // beyond ASCII is this one can be its echo.
    for (int from = start; from < end;) {
        int to = from;
        while (to < end && !WordBreak(data[to]))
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
        const bool sign = EchoSign(code);
        const bool letter = !sign && QChar::isLetter(code);
        const bool besideAscii = (i > start && IsAsciiLetterOrDigit(data[i - 1]))
                                 || (i + n < end && IsAsciiLetterOrDigit(data[i + n]));
        // A letter of Latin-1 or Latin Extended-A (an obscure one, U+0223
        // ȣ for UHC 호, is no name's).
        const bool latinLetter = letter && code <= 0x17F;
        const bool inWord = besideAscii && (latinLetter || (sign && digit));
        // A letter standing as a word beside a number too (키 9 for Ű 9).
        const bool ownWord = wordStart == i && to == i + n && (asciiWord || (letter && numberWord));
        // Any other letter of two bytes standing as a word (ǰ, Ω, Б): a word
        // of one letter of another script beside Latin ones is seldom a
        // name, so a common letter of the code page (Cam 7 前) is at least as
        // likely; a rare one tells nothing here.
        const bool otherLetter = letter && !latinLetter && ownWord;
        const bool oneLetter = text.chars->length(data + i, size_t(end - i)) == n;
        // A sign that stands apart from words glued to the end of a word of
        // ASCII letters (Store¥, Exit·) is no name's way of writing it, while
        // a common letter of the code page glued so is (GBK's Store楼,
        // Exit路): the code page's reading is the name.
        if (oneLetter && n == 2 && ApartSign(code) && to == i + n && LetterWordBefore(data, wordStart, i)) {
            QByteArray decoded;
            const QVector<uint> pageLetter = text.chars->decode(data + i, size_t(n), &decoded)
                                                 ? QString::fromUtf8(decoded).toUcs4()
                                                 : QVector<uint>();
            if (pageLetter.size() == 1 && IsCommonLetter(pageLetter.first())) {
                echo.pageName = true;
                echo.at << i;
                continue;
            }
        }
        if (!oneLetter && ((sign && besideAscii && (digit || NumberSign(code)))
                           || (ownWord && (!text.doubleByte || code <= 0xFF)))) {
            echo.decisive = true;
            return echo;
        }
        if (!oneLetter || n != 2 || !(inWord || (ownWord && (latinLetter || sign)) || otherLetter))
            continue;
        QByteArray decoded;
        const bool read = text.chars->decode(data + i, size_t(n), &decoded);
        const QVector<uint> pageLetter = QString::fromUtf8(decoded).toUcs4();
        const bool afterLetter = i > start && data[i - 1] < 0x80 && std::isalpha(data[i - 1]);
        const bool beforeDigit = i + n < end && data[i + n] < 0x80 && std::isdigit(data[i + n]);
        // A sign no name holds standing as a word (IPC ¬ for IPC 卢) is a
        // tie whatever the letter.
        const bool plausible = (sign || ownWord) && read && pageLetter.size() == 1 && !afterLetter
                               && !beforeDigit
                               && (IsCommonLetter(pageLetter.first()) || (sign && ownWord && !NameSign(code)));
        if (otherLetter && !plausible)
            continue;
        echo.noName = echo.noName || !plausible;
        if (plausible && echo.utf8Letter == 0) {
            const bool afterDigit = i > start && data[i - 1] < 0x80 && std::isdigit(data[i - 1]);
            echo.utf8Letter = LetterInPlace(code, afterDigit, ownWord);
            echo.codePageLetter = LetterInPlace(pageLetter.first(), afterDigit, ownWord);
            echo.afterWord = afterDigit && NumberAfterWord(data, start, i);
        }
        // A sign's echo (20ªAXP is GBK's 20陋AXP as much) and a tie tell
        // nothing of the file's side; a letter's reading in a word (Müller,
        // M眉ller) does.
        if (sign || plausible)
            echo.at << i;
    }
    return echo;
}

// Whether a letter is one names put right after a number: a floor, a
// road or a channel, a number, a room, a building, a unit, a gate, a zone
// (3楼, K1路, 5号, 12층).
bool CounterLetter(uint code)
{
    static const QVector<uint> counters = QString::fromUtf8("楼樓层層号號路室门門栋棟幢区區座期单單元户戶站台道口线線"
                                                           "階番丁目층동호번").toUcs4();
    return counters.contains(code);
}

// Whether UTF-8's reading of a tie (keys as LetterInPlace's) is a
// character names put in that place often enough for the side a file
// leans to to claim it by kind: a sign standing as a word (Yard ¥, ½
// Lobby); after a number a sign a number takes (a degree, an ordinal's, a
// power, a fraction, µ, ±: Etage 2½, 21°), or any sign where the code
// page's letter is none a number takes. A currency or a dot after a number
// (3¥, 11·) is no name's where the code page reads a floor or a road
// there (3楼, 11路). A Latin letter standing as a word (Area ľ, WC Ů) is no
// word either: only the letter itself in the file's names claims it
// (OpenRunIsUtf8).
bool UsualInPlace(uint utf8Key, uint codePageKey)
{
    const uint code = utf8Key & kAnyPlace;
    if (!EchoSign(code))
        return false;
    if (!(utf8Key & (1u << 21))) // not after a digit
        return true;
    return NumberSign(code) || !CounterLetter(codePageKey & kAnyPlace);
}

// Whether a tie is a number's sign after a number (Etage 2½, Block 15³)
// where the code page reads a letter no number takes (GBK's 2陆, Big5's
// 15糧): the sign is the name's.
bool NumberSignAfterNumber(uint utf8Key, uint codePageKey)
{
    return (utf8Key & (1u << 21)) && NumberSign(utf8Key & kAnyPlace) && !CounterLetter(codePageKey & kAnyPlace);
}

} // namespace

bool UnshownLoneLetter(const TextBytes &text, const RunCount &count)
{
    // A handful of names shows too little of how the file's names are
    // written to tell.
    const uint letter = count.echoUtf8Letter & kAnyPlace;
    const bool ownWord = count.echoUtf8Letter & (2u << 21);
    return count.echoTie && ownWord && !EchoSign(letter) && QChar::isLetter(letter)
           && text.valuesBeyondAscii >= kFewestSampled && !text.utf8Letters.contains(kLoneLetterKind);
}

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
    // Where the code page reads UTF-8's echo as a letter (Utf8Echo), the
    // reading whose letter the file's other names use in the same place
    // (after a digit, as a word of its own) is the likelier, the other's
    // the less (4楼会议室 beside 3楼 and 3¥).
    if (count.echoUtf8Letter != 0) {
        const bool utf8Used = text.utf8Letters.contains(count.echoUtf8Letter);
        const bool codePageUsed = text.codePageLetters.contains(count.echoCodePageLetter);
        if (utf8Used != codePageUsed)
            return utf8Used;
        // A sign tells by its place (½ after a number, © before a word),
        // which the code page's letter used inside a word elsewhere does not
        // share; a Latin letter standing as a word is no word of any
        // language, and there the letters the names use anywhere tell.
        const uint utf8Letter = count.echoUtf8Letter & kAnyPlace;
        if (!utf8Used && QChar::isLetter(utf8Letter)) {
            const bool utf8Anywhere = text.utf8Letters.contains(utf8Letter);
            const bool codePageAnywhere = text.codePageLetters.contains(count.echoCodePageLetter & kAnyPlace);
            if (utf8Anywhere != codePageAnywhere)
                return utf8Anywhere;
        }
    }
    // A sign glued to the end of a word of ASCII letters (Store¥) is no
    // name's, the code page's common letter there (Store楼) is.
    if (count.echoPageName)
        return false;
    // A letter no name holds there (a rare one) reads as UTF-8 wherever the
    // file's names do not lean to the code page, alone in a file too.
    if (count.echoNoName && text.prior >= 0)
        return true;
    // A tie (a common letter, as plausible as what UTF-8 reads): a file
    // whose decided names are of the code page reads as the code page; one
    // whose decided names are UTF-8's reads as UTF-8 where UTF-8 reads a
    // character names hold in that place (UsualInPlace) or the file shows
    // no name of the code page at all; else the value's own other words
    // break it; else a number's sign after a number where the code page's
    // letter is none a number takes (Etage 2½) is UTF-8's where the file
    // does not lean to the code page; else a sign after a number that
    // follows a word of Latin letters (Lager 3¥, Piso 1·: that language's
    // name, where 3楼, K11路, IPC 5楼 follow a code or nothing) is UTF-8's
    // where the file leans to UTF-8; else a file whose names lean three
    // to one to a side reads as that side where that side's names show its
    // kind of character (a sign anywhere, 5 € or 21°C, or in a name that
    // reads either way but leans to UTF-8, µC-Labor, or holds a number's
    // sign after a number, Etage 2½: for Ausgang » and Yard ¥) and, for
    // UTF-8, its reading is usual in its place; else the
    // common letter outweighs the sign or letter its bytes echo in UTF-8
    // (Gate 楼 and Cam 7 前 among UTF-8 names of letters only; 3楼, K1路,
    // WC 女 among any): the code page, which the old program wrote.
    if (count.echoTie) {
        const bool usual = UsualInPlace(count.echoUtf8Letter, count.echoCodePageLetter);
        // A file of UTF-8 names but for a few of the code page: its floors
        // and roads (3楼, K1路 for 3¥, K1·) are those few's, where UTF-8
        // reads no name's character there; so is a common letter standing
        // as a word (CCTV 카, 키 9) where no UTF-8 name of the file holds a
        // letter standing so (CCTV ī, Ű 9), though no other name of it is
        // the code page's.
        if (text.prior > 0)
            return usual || count.echoAfterWord || (text.codePageNames == 0 && !UnshownLoneLetter(text, count));
        if (text.prior < 0)
            return false;
        if (count.tieLean != 0)
            return count.tieLean > 0;
        if (text.tieSide >= 0 && NumberSignAfterNumber(count.echoUtf8Letter, count.echoCodePageLetter))
            return true;
        if (text.tieSide > 0 && count.echoAfterWord)
            return true;
        if (text.tieSide != 0 && (text.tieSide < 0 || usual)) {
            const uint key = text.tieSide > 0 ? count.echoUtf8Letter : count.echoCodePageLetter;
            if ((text.tieSide > 0 ? text.utf8Letters : text.codePageLetters).contains(KindOf(key)))
                return text.tieSide > 0;
        }
        return false;
    }
    const int lean = count.lean + text.prior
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
    // The code page's reading as UTF-8's echo: none, a reading no name
    // holds, or a tie.
    Echo echo;
    if (value->cut == 0) {
        echo = Utf8Echo(text, value->start, value->end);
        codePageNone = echo.decisive;
        count.echoNoName = echo.noName;
    }
    // What the words that hold such an echo lean: it decides nothing of the
    // file's side (20ªAXP is GBK's 20陋AXP as much). The echoes are in
    // order: each word looks at the next one only.
    int echoWordsLean = 0;
    int nextEcho = 0;
    for (int k = 0, wordStart = value->start; k < utf8Words.size() && k < codePageWords.size(); ++k) {
        int wordEnd = wordStart;
        while (wordEnd < value->end && text.data[wordEnd] != ' ')
            ++wordEnd;
        while (nextEcho < echo.at.size() && echo.at.at(nextEcho) < wordStart)
            ++nextEcho;
        const bool echoWord = nextEcho < echo.at.size() && echo.at.at(nextEcho) < wordEnd;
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
    // A tie (a letter as plausible as the sign it echoes, 3楼 and 3¥): the
    // file's side or the value's other words break it, not how its own
    // words read (a sign costs there, a letter does not).
    count.echoPageName = echo.pageName;
    count.echoTie = !echo.at.isEmpty() && !echo.noName;
    count.echoUtf8Letter = echo.utf8Letter;
    count.echoCodePageLetter = echo.codePageLetter;
    count.echoAfterWord = echo.afterWord;
    const bool numberSign = count.echoTie && NumberSignAfterNumber(echo.utf8Letter, echo.codePageLetter);
    count.utf8Sign = reading == NameReading::Open && (count.sideLean > 0 || numberSign)
                     && std::any_of(utf8.begin(), utf8.end(), [](QChar c) { return c.unicode() >= 0x80 && EchoSign(c.unicode()); });
    count.tieLean = std::max(-kMostLean, std::min(kMostLean, lean - echoWordsLean));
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
