// Texts read back from files and devices: enciphered passwords, hex, code-page and colour texts, and the
// whole text of a stored file in each system code page that cuts it differently.
#include "codepage.h"
#include "fuzzseeds.h"
#include "storedtext.h"
#include "textcrypt.h"
#include "utility.h"

#include <string>

namespace {

// What the reader promises of any bytes: well-formed UTF-8 text (a UTF-8
// byte-order mark may lead it, kept on purpose where the text is read as
// UTF-8: judged as the character it is, not through QString, which drops
// it), and the original kept whenever the text is not the bytes as they
// stand.
void CheckRead(const QByteArray &bytes, const platform::StoredText &read)
{
    const auto *text = reinterpret_cast<const unsigned char *>(read.text.constData());
    const size_t size = size_t(read.text.size());
    for (size_t i = 0; i < size;) {
        const int n = platform::Utf8CharLength(text + i, size - i);
        if (n <= 0)
            __builtin_trap();
        i += size_t(n);
    }
    if (read.text != bytes && !read.keepOriginal)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size); // stops at the first NUL below
    char plain[256] = {};
    DecryptText(text.c_str(), plain, sizeof(plain));
    unsigned char bytes[64] = {};
    HexDecode(text.c_str(), bytes, sizeof(bytes));
    char ansi[128] = {};
    Utf8ToAnsi(text.c_str(), ansi, sizeof(ansi));
    AnsiToUtf8(text.c_str());
    const QString q = QString::fromUtf8(text.c_str());
    int a = 0, b = 0, c = 0, d = 0;
    ParseFourValues(q, a, b, c, d);
    ColorStyleText(q);
    QString left, right;
    SplitAtColon(q, left, right);
    char hex[256] = {};
    EncryptText(text.c_str(), hex, sizeof(hex));

    const QByteArray file(reinterpret_cast<const char *>(data), int(size));
    for (const char *codePage : {"CP936", "SHIFT_JIS", "CP950"}) {
        platform::SetSystemCodePage(codePage);
        CheckRead(file, platform::ReadStoredText(file));
    }
    CheckRead(file, platform::ReadStoredText(file, "UTF-16"));
    platform::SetSystemCodePage(QByteArray());
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {"CBEEECD000105EA6", "786BCE696C133D3E", "255:128:0", "1:2:3:4", "10.0.0.1:8000",
            "\xe4\xb8\xad\xe6\x96\x87 camera", "\xd6\xd0\xce\xc4", "\xf0\x9f\x98\x80",
            "\xe4\xb8\x80\xe6\xa5\xbc \x96|\xe9T \x83\\\x83t M\xfcller \xe5\x89\"", "\xb3\\\xa5\\\xbb\\<",
            "\xef\xbb\xbf<a n=\"\xe4\xb8\xad\">", "\xef\xbb\xbf\xd6\xd0\xce\xc4", "\xef\xbb\xbf\xef\xbb\xbf",
            "<a n=\"\xa4p\xc3\xb9\">"};
}
