/*
 * Sets up the user folders that tests of the user pages run on, and presses the buttons of the
 * message boxes that open. ResetPage writes the text built by the static helpers into those
 * folders and ends by logging the administrator in, so the data manager loads these files and not
 * those of the test before. CTipAnswerer works from a timer, which still fires inside a modal box
 * because the box runs its own event loop; the texts it collects wait until Take is called.
 */
#ifndef USERPAGEFIXTURE_H
#define USERPAGEFIXTURE_H

#include "userfixture.h"
#include "tipsdlg.h"

#include <QApplication>
#include <QLabel>
#include <QList>
#include <QTimer>
#include <QToolButton>

// The administrator's run folder for the user pages: admin, bob (id 2) and
// carol (id 3) in userlist.xml, and a master data.xml of six devices:
//   Root(0) { Hall(2) { Deep(3): 10 "Deep cam" }, South(4): 11 unnamed,
//   12 "South B", 13 "Root cam" in Root, West(5): 15 "West cam" }
//   14 "Loop cam" in Loop(7), whose parents 8 and 7 loop without the root.
class CUserPageFixture : public CUserFixture
{
public:
    // The id also goes into the address and the port, so devices differ in both: id 10 gives port
    // 8010.
    static QByteArray Device(int id, const char *name, int group)
    {
        return QByteArray("    <Device ID=\"") + QByteArray::number(id) + "\" bIp=\"0\" MAC=\"\" DevName=\"" + name
               + "\" Adress=\"127.0.0." + QByteArray::number(id) + "\" Port=\"80" + QByteArray::number(id)
               + "\" UserName=\"u\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" "
                 "DevType=\"1\" OrgID=\"" + QByteArray::number(group) + "\" />\n";
    }
    // Root names itself as its parent (ID 0, OrgID 0), so a walk up the groups has to stop there.
    // GlobalID 20 lies above each device and group id used below.
    static QByteArray MasterData()
    {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"20\" />\n<DeviceInfo>\n")
               + Device(10, "Deep cam", 3) + Device(11, "", 4) + Device(12, "South B", 4) + Device(13, "Root cam", 0)
               + Device(14, "Loop cam", 7) + Device(15, "West cam", 5)
               + "</DeviceInfo>\n<OrgInfo>\n"
                 "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                 "        <Org ID=\"2\" OrgID=\"0\" OrgName=\"Hall\">\n"
                 "            <Org ID=\"3\" OrgID=\"2\" OrgName=\"Deep\" />\n"
                 "        </Org>\n"
                 "        <Org ID=\"4\" OrgID=\"0\" OrgName=\"South\" />\n"
                 "        <Org ID=\"5\" OrgID=\"0\" OrgName=\"West\" />\n"
                 "    </Org>\n"
                 "    <Org ID=\"7\" OrgID=\"8\" OrgName=\"Loop\" />\n"
                 "    <Org ID=\"8\" OrgID=\"7\" OrgName=\"Loop2\" />\n"
                 "</OrgInfo>\n";
    }
    // Holds ids alone; the names and groups stand in MasterData. UserData({12, 13}) lists "South
    // B" and "Root cam".
    static QByteArray UserData(const QList<int> &ids)
    {
        QByteArray text("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"20\" />\n<DeviceInfo>\n");
        for (int id : ids)
            text += "    <Device ID=\"" + QByteArray::number(id) + "\" />\n";
        return text + "</DeviceInfo>\n";
    }
    static QByteArray UserList(const QList<QPair<int, QByteArray>> &users)
    {
        QByteArray text("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo>\n    <GlobalID ID=\"10\" />\n");
        for (const auto &user : users)
            text += "    <User UserID=\"" + QByteArray::number(user.first) + "\" UserName=\"" + user.second + "\" />\n";
        return text + "</Userinfo>\n";
    }
    // The folders, then the administrator logged in.
    bool ResetPage() const
    {
        // UserInfo writes UserID 1 and UserPower 255 for everyone, so both are swapped by exact
        // text. If that template's spelling changed, replace would find nothing and carol would
        // silently keep id 1.
        QByteArray carol = UserInfo("carol", 0, "carolpw");
        carol.replace("UserID=\"1\"", "UserID=\"3\"").replace("UserPower=\"255\"", "UserPower=\"3\"");
        QByteArray bob = UserInfo("bob", 0, "bobpw");
        bob.replace("UserID=\"1\"", "UserID=\"2\"").replace("UserPower=\"255\"", "UserPower=\"49\"");
        // Reset comes first because it removes User/ and would delete the other files. The chain
        // stops at the first failed write, and then nobody is logged in.
        if (!Reset() || !Write("User/admin/data.xml", MasterData()) || !Write("User/bob/userinfo.xml", bob)
            || !Write("User/bob/data.xml", UserData({12, 13})) || !Write("User/carol/userinfo.xml", carol)
            || !Write("User/admin/userlist.xml", UserList({{2, "bob"}, {3, "carol"}})))
            return false;
        LogIn(QStringLiteral("admin"));
        return true;
    }
};

// Answers the modal message boxes by pressing their buttons: OK unless a
// Cancel was queued. Records each box's text.
class CTipAnswerer : public QObject
{
public:
    CTipAnswerer()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start();
    }
    // Each call is for one box: one QueueCancel followed by two boxes presses Cancel on the first
    // and OK on the second.
    void QueueCancel() { m_answers << QStringLiteral("m_CancelBtn"); }
    QStringList Take()
    {
        const QStringList texts = m_texts;
        m_texts.clear();
        return texts;
    }

private:
    void Poll()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            TipsDlg *tip = qobject_cast<TipsDlg *>(w);
            if (!tip || !tip->isVisible() || m_answered.contains(tip))
                continue;
            m_answered << tip;
            // The text is read before the click, which can close the box. Zero-width spaces are
            // taken out so that tests can compare the plain wording.
            m_texts << tip->findChild<QLabel *>(QStringLiteral("m_Tips"))->text().remove(QChar(0x200B));
            const QString button = m_answers.isEmpty() ? QStringLiteral("m_OKBtn") : m_answers.takeFirst();
            tip->findChild<QToolButton *>(button)->click();
        }
        m_answered.clear();
    }
    QTimer m_timer;
    QStringList m_answers;
    QStringList m_texts;
    QList<TipsDlg *> m_answered;
};

#endif
