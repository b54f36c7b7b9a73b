/*
 * Exercises a user list held in memory and stored as XML, covering load, save, add, lookup, walk,
 * delete and copy. Cases either build a list with AddUser or get one from loaded(), which writes
 * the given text to a file through the fixture and loads it. Results are plain integers: 0 or a
 * new id means success and a negative number means refusal, and the cases pin the exact codes.
 * Ids() turns a list into its ids in walk order, so comparing its result checks order as well as
 * content.
 */
#include "data/xmluserlist.h"

#include "storefixture.h"

#include <QtTest>

#include <memory>

static const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n";

// The layout has to be exactly what Save writes, because loadSaveIsByteIdentical compares the
// whole text. The ids leave a gap at 3 and 4, and the last name holds a two-byte UTF-8 letter and
// an escaped ampersand, so both must survive a round trip.
static const char kFixture[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n"
    "<Userinfo>\n"
    "    <GlobalID ID=\"6\" />\n"
    "    <User UserID=\"1\" UserName=\"admin\" />\n"
    "    <User UserID=\"2\" UserName=\"operator\" />\n"
    "    <User UserID=\"5\" UserName=\"K\xc3\xb6nig &amp; Sohn\" />\n"
    "</Userinfo>\n";

class tst_XmlUserList : public QObject
{
    Q_OBJECT

private slots:
    void freshListSavesMinimalFile();
    void loadSaveIsByteIdentical();
    void readOrderAndRepeats();
    void brokenFiles_data();
    void brokenFiles();
    void addUserRefusesNamesAnyCase();
    void addUserNeverReplacesAUser_data();
    void addUserNeverReplacesAUser();
    void walkWithErase();
    void lookupsAndDeletes();
    void copyAndClone();

private:
    // Gives null when Load fails. m_list owns the list, so the pointer is valid only until the
    // next call.
    CXmlUserList *loaded(const QByteArray &text);
    StoreFixture m_fx;
    std::unique_ptr<CXmlUserList> m_list;
};

// Fills in only the name, which qstrncpy cuts to the field and ends with a NUL. The id is given
// later by AddUser.
static UserListEntry Named(const char *name)
{
    UserListEntry e;
    qstrncpy(e.UserName, name, sizeof(e.UserName));
    return e;
}

static QList<int> Ids(CXmlUserList &list)
{
    QList<int> ids;
    UserListEntry e;
    for (int r = list.GetFirstUser(e); r == 0; r = list.GetNextUser(e))
        ids << e.UserID;
    return ids;
}

CXmlUserList *tst_XmlUserList::loaded(const QByteArray &text)
{
    m_list.reset(new CXmlUserList);
    const QString path = m_fx.write(text, "userlist.xml");
    return m_list->Load(path.toUtf8().constData()) == 0 ? m_list.get() : nullptr;
}

void tst_XmlUserList::freshListSavesMinimalFile()
{
    CXmlUserList list;
    const QString path = m_fx.fresh("userlist.xml");
    QCOMPARE(list.Save(nullptr), -101);
    QCOMPARE(list.Save(path.toUtf8().constData()), 0);
    QCOMPARE(StoreFixture::read(path), QByteArray(kDecl) + "<Userinfo>\n    <GlobalID ID=\"1\" />\n</Userinfo>\n");
}

void tst_XmlUserList::loadSaveIsByteIdentical()
{
    CXmlUserList *list = loaded(kFixture);
    QVERIFY(list);
    // The next id comes from the GlobalID element, while the highest user id is 5.
    QCOMPARE(list->GetNextId(), 6);
    QCOMPARE(Ids(*list), (QList<int>{1, 2, 5}));
    const QString out = m_fx.fresh("userlist.xml");
    QCOMPARE(list->Save(out.toUtf8().constData()), 0);
    QCOMPARE(StoreFixture::read(out), QByteArray(kFixture));
}

void tst_XmlUserList::readOrderAndRepeats()
{
    // Users come out by ascending id whatever the file order; a repeated id
    // keeps the later entry; the next id stays without GlobalID.
    CXmlUserList *list = loaded(QByteArray(kDecl)
                                + "<Userinfo><User UserID=\"7\" UserName=\"g\" /><User UserID=\"3\" UserName=\"a\" />"
                                  "<User UserID=\"7\" UserName=\"later\" /></Userinfo>");
    QVERIFY(list);
    QCOMPARE(Ids(*list), (QList<int>{3, 7}));
    UserListEntry e;
    QCOMPARE(list->GetUser(7, e), 0);
    QCOMPARE(QByteArray(e.UserName), QByteArray("later"));
    QCOMPARE(e.UserID, 7);
    // The next id is 1 here although user 7 exists. Load does not raise it; AddUser makes up for
    // that when it picks an id.
    QCOMPARE(list->GetNextId(), 1);
}

// The rows show how far a failed load gets. An unreadable or malformed file leaves the list as it
// was, a wrong root empties it but keeps the next id, and a bad element stops the load with
// everything read before it kept.
void tst_XmlUserList::brokenFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("ids"); // before the load the list holds users 1 and 2
    QTest::addColumn<int>("nextId");     // and next id 3

    const QByteArray d(kDecl);
    QTest::newRow("missing") << QByteArray("<missing>") << -102 << QList<int>{1, 2} << 3;
    QTest::newRow("folder") << QByteArray("<folder>") << -102 << QList<int>{1, 2} << 3;
    QTest::newRow("not well-formed") << d + "<Userinfo><User" << -102 << QList<int>{1, 2} << 3;
    QTest::newRow("wrong root") << d + "<UserList />" << -201 << QList<int>{} << 3;
    // GlobalID fails before user 4 is reached, so the list ends up empty and the next id is still
    // 3.
    QTest::newRow("GlobalID without ID") << d + "<Userinfo><GlobalID /><User UserID=\"4\" UserName=\"x\" /></Userinfo>"
                                         << -401 << QList<int>{} << 3;
    // GlobalID 9 and user 4 are taken, the second user stops the load, and user 6 is not read: ids
    // {4}, next id 9.
    QTest::newRow("User without UserID keeps those before")
        << d + "<Userinfo><GlobalID ID=\"9\" /><User UserID=\"4\" UserName=\"x\" /><User UserName=\"y\" />"
               "<User UserID=\"6\" UserName=\"z\" /></Userinfo>"
        << -401 << QList<int>{4} << 9;
    QTest::newRow("User without UserName") << d + "<Userinfo><User UserID=\"4\" UserName=\"x\" /><User UserID=\"5\" /></Userinfo>"
                                           << -402 << QList<int>{4} << 3;
}

void tst_XmlUserList::brokenFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    CXmlUserList list;
    UserListEntry a = Named("admin"), b = Named("b");
    list.AddUser(a);
    list.AddUser(b);
    QCOMPARE(list.Load(BrokenFile(m_fx, content, "userlist.xml").toUtf8().constData()), code);
    // QTEST looks up the expected value in the named column itself, so these columns need no
    // QFETCH.
    QTEST(Ids(list), "ids");
    QTEST(list.GetNextId(), "nextId");
    QCOMPARE(list.Load(nullptr), -101);
}

void tst_XmlUserList::addUserRefusesNamesAnyCase()
{
    CXmlUserList list;
    // The two umlaut names differ in their second byte (84 and a4), so comparing them without case
    // needs the decoded letters.
    UserListEntry op = Named("operator"), upper = Named("Operator"), umlaut = Named("\xc3\x84rger");
    UserListEntry lowerUmlaut = Named("\xc3\xa4rger");
    // AddUser returns the new id and also writes it into a non-const entry. A refused add uses up
    // no id: 1, refused, 2, refused, 3, which leaves 4 as the next id.
    QCOMPARE(list.AddUser(op), 1);
    QCOMPARE(op.UserID, 1);
    QCOMPARE(list.AddUser(upper), -1);
    QCOMPARE(list.AddUser(umlaut), 2);
    QCOMPARE(list.AddUser(lowerUmlaut), -1); // case is ignored beyond ASCII too
    QCOMPARE(list.AddUser(Named("third")), 3); // a const entry gets its id only as the result
    QVERIFY(list.UserNameExists("OPERATOR"));
    QVERIFY(!list.UserNameExists("operato"));
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.GetNextId(), 4);
}

// The new id is the larger of the next id and the highest user id plus one. With users 1 and 4,
// GlobalID 2 gives max(2, 5) = 5, and GlobalID 10 gives 10. The next id then follows the new one.
void tst_XmlUserList::addUserNeverReplacesAUser_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("newId");
    QTest::addColumn<int>("nextId");

    const QByteArray users = "<User UserID=\"1\" UserName=\"admin\" /><User UserID=\"4\" UserName=\"d\" />";
    const QByteArray d(kDecl);
    QTest::newRow("no GlobalID") << d + "<Userinfo>" + users + "</Userinfo>" << 5 << 6;
    QTest::newRow("stale GlobalID") << d + "<Userinfo><GlobalID ID=\"2\" />" + users + "</Userinfo>" << 5 << 6;
    QTest::newRow("GlobalID ahead is kept") << d + "<Userinfo><GlobalID ID=\"10\" />" + users + "</Userinfo>" << 10 << 11;
    QTest::newRow("empty list") << d + "<Userinfo><GlobalID ID=\"3\" /></Userinfo>" << 3 << 4;
}

void tst_XmlUserList::addUserNeverReplacesAUser()
{
    QFETCH(QByteArray, content);
    CXmlUserList *list = loaded(content);
    QVERIFY(list);
    const int before = list->Count();
    UserListEntry e = Named("newcomer");
    QTEST(list->AddUser(e), "newId");
    QTEST(list->GetNextId(), "nextId");
    QCOMPARE(list->Count(), before + 1);
    UserListEntry admin;
    // The "empty list" row has no user 1 to look up. In the others, admin must still hold its id
    // after the add.
    if (before) {
        QCOMPARE(list->GetUser(1, admin), 0);
        QCOMPARE(QByteArray(admin.UserName), QByteArray("admin"));
    }
}

void tst_XmlUserList::walkWithErase()
{
    CXmlUserList *list = loaded(kFixture);
    QVERIFY(list);
    UserListEntry e;
    // Drop "operator" while walking: the walk goes on with the entry after it.
    QCOMPARE(list->GetFirstUser(e), 0);
    QCOMPARE(list->GetNextUser(e), 0);
    QCOMPARE(e.UserID, 2);
    // Passing true erases the entry the walk stands on and then steps on: user 2 goes and e
    // receives user 5.
    QCOMPARE(list->GetNextUser(e, true), 0);
    QCOMPARE(e.UserID, 5);
    // Erasing the last entry removes it and ends the walk.
    QCOMPARE(list->GetNextUser(e, true), -1);
    QCOMPARE(Ids(*list), QList<int>{1});
    // A walk whose entry was deleted by id goes on after it.
    QCOMPARE(list->GetFirstUser(e), 0);
    QCOMPARE(list->DeleteUser(1), 0);
    // User 1 is already gone, so there is nothing left to erase and no entry after it.
    QCOMPARE(list->GetNextUser(e, true), -1);
    QCOMPARE(list->GetFirstUser(e), -1);
    QCOMPARE(list->GetNextUser(e), -1);
}

void tst_XmlUserList::lookupsAndDeletes()
{
    CXmlUserList *list = loaded(kFixture);
    QVERIFY(list);
    UserListEntry e;
    QCOMPARE(list->GetUser(3, e), -1);
    QCOMPARE(list->DeleteUser(3), -1);
    // AddUser would refuse "Operator" as a duplicate of "operator", but deletion needs the exact
    // spelling.
    QCOMPARE(list->DeleteUserByName("Operator"), -1); // byte-wise
    QCOMPARE(list->DeleteUserByName("operator"), 0);
    QCOMPARE(Ids(*list), (QList<int>{1, 5}));
    QCOMPARE(list->Clear(), 0);
    QCOMPARE(list->Count(), 0);
    // Clear drops the users but keeps the next id, so numbering does not start again at 1.
    QCOMPARE(list->GetNextId(), 6);
}

void tst_XmlUserList::copyAndClone()
{
    CXmlUserList *list = loaded(kFixture);
    QVERIFY(list);
    QCOMPARE(list->CopyFrom(nullptr), -1);
    // Copying a list onto itself must succeed without losing its entries.
    QCOMPARE(list->CopyFrom(list), 0);
    QCOMPARE(list->Count(), 3);
    std::unique_ptr<CXmlUserList> clone(list->Clone());
    // Deleting from the clone must leave the original's three users alone.
    QCOMPARE(clone->DeleteUser(2), 0);
    QCOMPARE(list->Count(), 3);
    CXmlUserList copy;
    UserListEntry x = Named("x");
    copy.AddUser(x);
    // The copy takes over the source's next id as well: it was 2 after adding "x" and is 6
    // afterwards.
    QCOMPARE(copy.CopyFrom(clone.get()), 0);
    QCOMPARE(Ids(copy), (QList<int>{1, 5}));
    QCOMPARE(copy.GetNextId(), 6);
}

// The list needs no windows, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(tst_XmlUserList)
#include "tst_xmluserlist.moc"
