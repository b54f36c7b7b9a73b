// A document type's entities as the stores read them: a hostile subset costs
// bounded work, counted in the references read (an entity fanning out to
// nothing never grows the text, so its size alone bounds nothing), names are
// found in constant time however many are declared, and what the XML rules
// declare through a parameter entity reads as xmllint reads it; what cannot
// be read leaves the list read in part, never rewritten.
#include "data/xmlreadtext.h"

#include <QtTest>

#include <string>

namespace {

using XmlReadText::Guarded;

Guarded Guard(const std::string &text)
{
    return XmlReadText::GuardNodes(text, std::string::npos, 0);
}

// `levels` entities above `innermost`, each holding `fan` references to the
// one below: general ones, or parameter ones (their '%' written as a
// character reference, as a parameter entity's literal must).
std::string FanOut(int levels, int fan, const std::string &innermost, bool parameter = false)
{
    const std::string kind = parameter ? "% " : "";
    const std::string ref = parameter ? "&#37;" : "&";
    std::string subset = "<!ENTITY " + kind + "e0 \"" + innermost + "\">\n";
    for (int level = 1; level <= levels; ++level) {
        subset += "<!ENTITY " + kind + "e" + std::to_string(level) + " \"";
        for (int i = 0; i < fan; ++i)
            subset += ref + "e" + std::to_string(level - 1) + ";";
        subset += "\">\n";
    }
    return subset;
}

// A device list whose document type holds `subset`, device 3 named `name`.
std::string List(const std::string &subset, const std::string &name, const std::string &content = std::string())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!DOCTYPE DeviceInfo [\n" + subset
           + "]>\n<DeviceInfo>\n    <Device ID=\"2\" DevName=\"Gate\" />\n    <Device ID=\"3\" DevName=\"" + name
           + "\" />\n" + content + "</DeviceInfo>\n";
}

std::string NameOfThird(const Guarded &guarded)
{
    const size_t at = guarded.text.find("<Device ID=\"3\" DevName=\"");
    if (at == std::string::npos)
        return std::string("(no device 3)");
    const size_t from = at + 24;
    return guarded.text.substr(from, guarded.text.find('"', from) - from);
}

} // namespace

class tst_XmlEntities : public QObject
{
    Q_OBJECT

private slots:
    // Entities that fan out (to nothing, so the text never grows; or growing exponentially) refused before they are
    // read: the references read stay within the budget the file's size sets, a small part of what reading them
    // would take. The same entities used a few times read whole.
    void fanOutRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<QByteArray>("read"); // device 3's name as read (as written where refused)
        QTest::newRow("13 levels of ten, the innermost empty")
            << QByteArray::fromStdString(List(FanOut(12, 10, ""), "&e12;")) << true << QByteArray("&e12;");
        QTest::newRow("7 levels of ten, the innermost empty, in content")
            << QByteArray::fromStdString(List(FanOut(6, 10, ""), "Cam", "&e6;")) << true << QByteArray("Cam");
        QTest::newRow("billion laughs")
            << QByteArray::fromStdString(List(FanOut(9, 10, "lol"), "&e9;")) << true << QByteArray("&e9;");
        QTest::newRow("parameter entities fanning out in the subset")
            << QByteArray::fromStdString(List(FanOut(6, 10, "", true) + "%e6;\n", "Cam")) << true
            << QByteArray("Cam");
        QTest::newRow("nested a few levels, read whole")
            << QByteArray::fromStdString(List(FanOut(3, 2, "x"), "&e3;")) << false << QByteArray(8, 'x');
        QTest::newRow("an empty entity used once, read whole")
            << QByteArray::fromStdString(List(FanOut(2, 10, ""), "Cam&e2;")) << false << QByteArray("Cam");
    }

    void fanOutRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, unread);
        QFETCH(QByteArray, read);
        const Guarded guarded = Guard(text.toStdString());
        QCOMPARE(guarded.entitiesUnread, unread);
        QVERIFY2(guarded.referencesRead <= guarded.entities.MostReferences(),
                 qPrintable(QStringLiteral("%1 references read, %2 allowed")
                                .arg(guarded.referencesRead)
                                .arg(guarded.entities.MostReferences())));
        QCOMPARE(QByteArray::fromStdString(NameOfThird(guarded)), read);
    }

    // Each name found in about one comparison, whether a few entities are declared or thousands (a search
    // through the list compares half of them each time): counted, for a subset of many declarations each
    // used once.
    void namesFoundInConstantTime_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("500 entities") << 500;
        QTest::newRow("8,000 entities") << 8000;
    }

    void namesFoundInConstantTime()
    {
        QFETCH(int, count);
        std::string subset;
        std::string devices;
        for (int i = 0; i < count; ++i) {
            subset += "<!ENTITY n" + std::to_string(i) + " \"Name " + std::to_string(i) + "\">\n";
            devices += "    <Device ID=\"" + std::to_string(10 + i) + "\" DevName=\"&n" + std::to_string(i) + ";\" />\n";
        }
        const Guarded guarded = Guard(List(subset, "&n7;", devices));
        QVERIFY(!guarded.entitiesUnread);
        QCOMPARE(NameOfThird(guarded), std::string("Name 7"));
        QVERIFY(guarded.text.find("<Device ID=\"" + std::to_string(9 + count) + "\" DevName=\"Name "
                                  + std::to_string(count - 1) + "\"")
                != std::string::npos);
        // A find for each declaration (the first binds) and for each use.
        const size_t finds = 2 * size_t(count) + 1;
        QVERIFY2(guarded.entities.NamesCompared() <= 3 * finds,
                 qPrintable(QStringLiteral("%1 names compared in %2 finds")
                                .arg(guarded.entities.NamesCompared())
                                .arg(finds)));
    }

    // A general entity declared by a parameter entity's text, read where it is referenced in the subset, is
    // known as xmllint knows it. A parameter entity that is not read (external, or not declared) may declare
    // any name: what is declared after it is not read, and a use of such a name leaves the list read in part.
    void parameterEntityDeclares_data()
    {
        QTest::addColumn<QByteArray>("subset");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("a general entity declared through a parameter entity")
            << QByteArray("<!ENTITY % decl '<!ENTITY site \"North\">'>\n%decl;\n") << QByteArray("&site; Cam 3")
            << false << QByteArray("North Cam 3");
        QTest::newRow("through two levels, the inner reference a character reference")
            << QByteArray("<!ENTITY % inner '<!ENTITY site \"H&#228;lle\">'>\n<!ENTITY % outer '&#37;inner;'>\n%outer;\n")
            << QByteArray("&site;") << false << QByteArray("H\xC3\xA4lle");
        QTest::newRow("the first declaration binds, the parameter entity's or the subset's")
            << QByteArray("<!ENTITY % decl '<!ENTITY site \"North\">'>\n%decl;\n<!ENTITY site \"South\">\n")
            << QByteArray("&site;") << false << QByteArray("North");
        QTest::newRow("declared after an external parameter entity")
            << QByteArray("<!ENTITY % ext SYSTEM \"more.dtd\">\n%ext;\n<!ENTITY site \"North\">\n")
            << QByteArray("&site;") << true << QByteArray("&site;");
        QTest::newRow("a parameter entity used before it is declared")
            << QByteArray("%decl;\n<!ENTITY % decl '<!ENTITY site \"North\">'>\n") << QByteArray("&site;") << true
            << QByteArray("&site;");
        QTest::newRow("a parameter entity inside itself")
            << QByteArray("<!ENTITY % loop '&#37;loop;'>\n%loop;\n<!ENTITY site \"North\">\n") << QByteArray("Cam")
            << true << QByteArray("Cam");
        QTest::newRow("a name declared nowhere") << QByteArray("<!ENTITY site \"North\">\n") << QByteArray("&yard;")
                                                 << true << QByteArray("&yard;");
    }

    void parameterEntityDeclares()
    {
        QFETCH(QByteArray, subset);
        QFETCH(QByteArray, name);
        QFETCH(bool, unread);
        QFETCH(QByteArray, read);
        const Guarded guarded = Guard(List(subset.toStdString(), name.toStdString()));
        QCOMPARE(guarded.entitiesUnread, unread);
        QCOMPARE(QByteArray::fromStdString(NameOfThird(guarded)), read);
    }
};

QTEST_APPLESS_MAIN(tst_XmlEntities)
#include "tst_xmlentities.moc"
