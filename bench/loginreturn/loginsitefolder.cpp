/*
 * Lays out the folder a benchmark starts the program in, with a user, a device list and a pane
 * layout already on disk. MakeSiteFolder has shared helpers lay out the program and, when asked,
 * its adapters; it then composes the two XML lists in memory and writes five files under User.
 * GiveTo changes owners only for what exists when it runs, so it belongs after the last file is
 * written.
 */
#include "loginsitefolder.h"

#include "../benchprogramfolder.h"
#include "heldloginfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

bool WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// OrgID 1 puts the device in the group that MakeSiteFolder writes with ID 1. The texts go in as
// they are, so name, address and password must hold no XML special characters.
QByteArray DeviceLine(const SiteDevice &d)
{
    return "    <Device ID=\"" + QByteArray::number(d.id) + "\" bIp=\"" + QByteArray::number(d.addressKind) + "\" MAC=\"\" DevName=\"" + d.name.toUtf8()
        + "\" Adress=\"" + QByteArray(d.address.c_str()) + "\" Port=\"" + QByteArray::number(d.port)
        + "\" UserName=\"admin\" PassWord=\"" + d.password.toUtf8() + "\" TotalChannel=\""
        + QByteArray::number(d.channels) + "\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\""
        + QByteArray::number(d.factory) + "\" DevType=\"1\" OrgID=\"1\" />\n";
}

} // namespace

bool MakeSiteFolder(const QString &root, const std::vector<SiteDevice> &devices, int panes, const char *fakeAdapter,
                    int fakeFactory)
{
    const QString run = qEnvironmentVariable("ORV3_RUN_DIR", QStringLiteral(ORV3_RUN_DIR_DEFAULT));
    if (!LayOutProgramFolder(root, run, qEnvironmentVariable("ORV3_BENCH_PROGRAM", QStringLiteral(ORV3_PROGRAM))))
        return false;
    if (fakeAdapter) {
        // The adapters' folder made anew, the scriptable one listed beside the run folder's.
        const QString bin = root + QStringLiteral("/bin");
        // QFile::remove takes away a file or a link but not a real directory, and fails when
        // nothing is there; either case ends the layout here.
        if (!QFile::remove(bin + QStringLiteral("/SDK"))
            || !HeldLoginFolder::LayOutAdapters(run + QStringLiteral("/bin"), bin, fakeAdapter, fakeFactory, false))
            return false;
    }
    // GlobalID is written one above the highest id in use: ids 11, 12 and 17 give 18, an empty
    // list gives 1.
    int lastId = 0;
    for (const SiteDevice &d : devices)
        lastId = std::max(lastId, d.id);
    QByteArray data = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"" + QByteArray::number(lastId + 1)
        + "\" />\n<DeviceInfo>\n";
    for (const SiteDevice &d : devices)
        data += DeviceLine(d);
    data += "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
            "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"Site\" />\n    </Org>\n</OrgInfo>\n";
    QByteArray layout = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><preview><monitor ScreenNumber=\"4\" bProj=\"0\" "
                        "ProjName=\"\">";
    // Pane and channel numbers both count from 0 and all belong to the first device, so 4 panes
    // show its channels 0 to 3. Without devices the layout stays empty.
    for (int pane = 0; pane < panes && !devices.empty(); ++pane)
        layout += "<Wnd WndNo=\"" + QByteArray::number(pane) + "\" RealPlayType=\"1\" DevID=\""
            + QByteArray::number(devices.front().id) + "\" ChannelNo=\"" + QByteArray::number(pane)
            + "\" PlayStatus=\"1\" ShowType=\"0\" supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />";
    layout += "</monitor></preview>";
    const bool written =
        WriteFile(root + QStringLiteral("/User/Config.ini"),
                  "[Basic]\nTitle=Site bench\nLanguage=English\n[Login]\nUser=admin\nRemeberPW=true\n"
                  "AutoLogin=true\nPW=CBEEECD000105EA6\n")
        && WriteFile(root + QStringLiteral("/User/admin/userinfo.xml"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                     "UserPhone=\"\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" UserType=\"1\" "
                     "UserPower=\"255\" />\n")
        && WriteFile(root + QStringLiteral("/User/admin/Config.ini"), "[Basic]\nRecoverPreview=true\n")
        && WriteFile(root + QStringLiteral("/User/admin/data.xml"), data)
        && WriteFile(root + QStringLiteral("/User/admin/preview.xml"), layout);
    if (!written)
        std::fprintf(stderr, "cannot write the user's files in %s\n", qPrintable(root));
    return written;
}

bool GiveTo(const QString &root, uid_t user)
{
    bool all = ::lchown(QFile::encodeName(root).constData(), user, user) == 0;
    // The iterator does not list root itself, hence the call above. It does not descend into
    // linked folders, and lchown changes the link, not its target.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // lchown stands before "&& all" so that one failure is remembered without skipping the
    // remaining entries.
    while (it.hasNext())
        all = ::lchown(QFile::encodeName(it.next()).constData(), user, user) == 0 && all;
    return all;
}
