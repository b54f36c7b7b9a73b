// The program's INI line reader, and the check that decides whether a Config.ini is damaged, over arbitrary
// bytes (skin, language and settings files come from disk).
#include "fuzzseeds.h"
#include "fuzztempfile.h"
#include "inifile.h"
#include "inifilecheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CIniFile ini(QString::fromLocal8Bit(WriteFuzzFile(data, size, ".ini").c_str()));
    ini.GetValue(QStringLiteral("Basic/Title"));
    ini.GetValue(QStringLiteral("String/Tip.One app is running!"));
    ini.GetValue(QString());
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    IniTextReads(bytes);
    // Read line by line, the text leaves no quote open.
    const QByteArray lines = IniTextLineByLine(bytes);
    if (IniTextLineByLine(lines) != lines)
        __builtin_trap();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {
        "[Basic]\nTitle=ORV3\nLanguage=English\n",
        "[Info]\nLanguage=English\n[String]\nTip.Capture error:Disk full!=Disk full\na=b=c\nkey=\nx[1]=2\n",
        "\xef\xbb\xbf[A]\r\nk=\xe4\xb8\xad\r\n",
        "\xff\xfe[\0A\0]\0\n\0",
        "; c\n[A\\\n]\nk=\"x\ny\"\r[B\rz]=1\n",
        "[Basic]\rTitle=\\x76d1\\x63a7 \"a=b\"\\\r\n\\q\\177\\xdc\rk=\xbc\xe0\n",
        "[Basic]\nTitle=Lobby 5\" monitor\nLanguage=English\n[Lo\"gin]\nscreen 5\" \"wide\" monitor\nk\"ey=a \"b",
        "[Basic]\nTitle=a;b;c\nName=\"Lobby 5\" monitor ; note\nSite=Lobby 5\" ; note\n",
        "[B]\nT=\"\" x\"\\\t\t", // an escaped blank at the end of a value served in quotes
    };
}
