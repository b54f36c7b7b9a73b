// userinfo.xml, userlist.xml, alarmlink.xml, backup.xml, backupPeriod.xml and the drive list: each
// input is read by all six stores, walked, and written back when it loaded.
#include "fuzzseeds.h"
#include "fuzztempfile.h"
#include "xmlalarmlink.h"
#include "xmlbackupmanager.h"
#include "xmlbackupperiodtimemanager.h"
#include "xmldrivesinfo.h"
#include "xmluserinfo.h"
#include "xmluserlist.h"

#include <cstdio>
#include <memory>

// Offers one file to six stores in turn, so an input shaped for one is also tried on the others. A
// store is walked only when its load returns 0, and several walks delete entries as they go, which
// tests the cursor behind the first and next calls. Four stores save to a side path, so the input
// stays as it was for the stores that read it later; the two backup stores save at the very end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = WriteFuzzFile(data, size, "-user.xml");
    // The dot right after the input's name matters: WriteFuzzFile removes files named that way
    // before it writes the next input, and again at exit.
    const std::string out = path + ".out";

    CXmlUserInfo info;
    if (info.Load(path.c_str()) == 0) {
        UserDeviceEntry entry;
        // Deletes the entry just handed out before asking for the next one, so the store has to
        // step on from an item that is gone. The ID comes from the local entry, not from the
        // store.
        for (int r = info.GetFirstDevice(entry); r == 0; r = info.GetNextDevice(entry))
            info.DeleteDevice(entry.ID);
        (void)info.Save(out.c_str());
    }

    CXmlUserList list;
    if (list.Load(path.c_str()) == 0) {
        UserListEntry entry;
        // The flag follows the ID just read, so one list can be walked both ways: user 1 passes
        // true, user 4 passes false.
        for (int r = list.GetFirstUser(entry); r == 0; r = list.GetNextUser(entry, entry.UserID % 2 != 0)) {
        }
        UserListEntry added;
        // Offers an entry with nothing filled in, after the walk so that it cannot disturb it and
        // before the save so that the save meets it.
        list.AddUser(added);
        (void)list.Save(out.c_str());
    }

    CXmlAlarmLink alarm;
    if (alarm.Load(path.c_str()) == 0) {
        // The caller owns the clone. All deletions below are made on it while the save writes the
        // original, so the two must not share nodes.
        std::unique_ptr<CXmlAlarmLink> copy(alarm.Clone());
        for (AlarmLinkSource *s = copy->GetFirstSource(); s; s = copy->GetNextSource()) {
            for (int type = 0; type < 4; ++type) {
                // A source need not have a link for each of the four types; null means there is
                // none to walk.
                if (AlarmTypeLink *link = s->GetAction(type)) {
                    AlarmLinkPolicy p;
                    for (int r = link->GetFirstPolicy(p); r == 0; r = link->GetNextPolicy(p))
                        link->DeletePolicy(p.DevID, p.Channel);
                }
            }
            // Only odd device numbers go, so the walk passes both kept and deleted sources: in the
            // alarm seed device 10 stays and device 3 is deleted. After the call s may be gone, so
            // the loop goes on through the clone and never through s.
            if (s->GetDevID() % 2)
                copy->DeleteSource(s->GetDevID(), s->GetChannel(), s->GetChannelType());
        }
        (void)alarm.Save(out.c_str());
    }

    CXmlBackUpManager backup;
    if (backup.Load(path.c_str()) == 0) {
        for (CXmlBackupChannel *c = backup.GetFirstChannel(); c; c = backup.GetNextChannel()) {
        }
        // The disk's number is read before the deletion, and d is not used after it.
        for (CXmlBackupDisk *d = backup.GetFirstDisk(); d; d = backup.GetNextDisk())
            backup.DeleteDisk(d->GetDiskId());
    }

    CXmlBackupPeriodTimeManager period;
    if (period.Load(path.c_str()) == 0) {
        for (int day = 0; day < 7; ++day) {
            // Weeks are looked up by number, 0 to 6, and a day the file leaves out gives null. The
            // period seed has day 0 with one period, day 1 with none and no other day.
            if (CXmlBackupWeek *week = period.FindWeek(day)) {
                for (CXmlBackupPeriod *p = week->GetFirstPeriod(); p; p = week->GetNextPeriod()) {
                }
            }
        }
    }
    CXmlDrivesInfo drives;
    if (drives.Load(path.c_str()) == 0) {
        QString drive;
        // Removal goes by path, not by position, so repeated paths matter: the drive seed lists
        // /media/a twice, and the first removal happens with its twin still ahead of the cursor.
        for (int r = drives.GetFirstPath(drive); r == 0; r = drives.GetNextPath(drive))
            drives.RemovePath(drive);
        (void)drives.Save(out.c_str());
    }

    // Both backup stores write back to the path they read, so only once every store has read it.
    (void)backup.Save();
    (void)period.Save();
    // With no successful save there is no such file, and the failed removal is ignored.
    std::remove(out.c_str());
    return 0;
}

namespace {

// An ASCII text as a text editor saves it in UTF-16 LE, its byte-order mark first.
std::string Utf16Le(const std::string &ascii)
{
    std::string out("\xFF\xFE", 2);
    // Each character becomes its own byte and then a zero, so '<' (3C) turns into 3C 00. This
    // holds only for ASCII; a byte of a longer UTF-8 sequence would come out as a character of its
    // own.
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

// The seeds give each store at least one file it can walk, with devices, policies, disks and
// drives for the deleting loops to work on. The plain literals end at their first zero byte, so a
// seed with zeros inside needs a std::string with its length, as Utf16Le returns.
std::vector<std::string> FuzzSeeds()
{
    return {
        Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                "UserPhone=\"1\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" UserType=\"1\" UserPower=\"255\" />\n"),
        // UTF-8 names beside a GBK one with ASCII trail bytes and a latin-1 one.
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo>\n    <GlobalID ID=\"6\" />\n"
        "    <User UserID=\"1\" UserName=\"\xe4\xb8\x80\xe6\xa5\xbc\xe5\xa4\xa7\xe5\x8e\x85\" />\n"
        "    <User UserID=\"2\" UserName=\"\x96|\xe9T\" />\n    <User UserID=\"3\" UserName=\"M\xfcller Caf\xe9\" />\n"
        "</Userinfo>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"J&amp;o\" PicturePath=\"\" UserPhone=\"1\" "
        "UserPassword=\"CBEEECD000105EA6\" UserID=\"4\" UserType=\"0\" UserPower=\"255\">\n"
        "    <UserDevice DeviceName=\"Gate\" DeviceIP=\"127.0.0.3\" DeviceType=\"1\" DevicePort=\"8000\" ID=\"3\" />\n"
        "    <UserDevice DeviceName=\"Yard\" DeviceIP=\"127.0.0.4\" DeviceType=\"2\" DevicePort=\"9000\" ID=\"5\" />\n"
        "</Userinfo>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo>\n    <GlobalID ID=\"6\" />\n"
        "    <User UserID=\"1\" UserName=\"admin\" />\n    <User UserID=\"5\" UserName=\"K\xc3\xb6nig\" />\n</Userinfo>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n    <AlarmSet>\n"
        "        <MotionDetecet Enable=\"1\" Sound=\"1\" Capture=\"0\" SoundPath=\"/snd/a.wav\" />\n    </AlarmSet>\n"
        "    <AlarmDevice DevID=\"10\" Channel=\"0\" ChannelType=\"0\">\n"
        "        <MotionDetecet AlarmRecord=\"1\" TimeBefore=\"10\" TimeAfter=\"60\" Emap=\"0\" Capture=\"1\" Sound=\"1\">\n"
        "            <Policy DevID=\"10\" Channel=\"0\" window=\"0\" Prepoint=\"0\" stayTime=\"30\" Decoder=\"0\" DecoderChanner=\"0\" />\n"
        "            <Policy DevID=\"11\" Channel=\"-1\" window=\"8\" Prepoint=\"256\" stayTime=\"43200\" Decoder=\"7\" DecoderChanner=\"3\" />\n"
        "        </MotionDetecet>\n"
        "        <VideoLost AlarmRecord=\"0\" TimeBefore=\"5\" TimeAfter=\"120\" Emap=\"1\" Capture=\"0\" Sound=\"0\" />\n"
        "    </AlarmDevice>\n    <AlarmDevice DevID=\"3\" Channel=\"1\" ChannelType=\"1\">\n"
        "        <AlarmSensor AlarmRecord=\"0\" TimeBefore=\"10\" TimeAfter=\"60\" Emap=\"0\" Capture=\"0\" Sound=\"1\" />\n"
        "    </AlarmDevice>\n</AlarmLink>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BackupManager>\n"
        "    <Maininfo Name=\"Night\" PacketTime=\"30\" Cover=\"1\" Reservetime=\"5\" Linkpackettime=\"4\">\n"
        "        <Disk Diskid=\"3\" />\n        <Disk Diskid=\"1\" />\n    </Maininfo>\n    <ChannelS>\n"
        "        <Channel DevID=\"12\" ChannelNo=\"0\" Name=\"Channel1\" channeltype=\"2\" />\n"
        "        <Channel DevID=\"12\" ChannelNo=\"3\" Name=\"Port4\" channeltype=\"3\" />\n    </ChannelS>\n</BackupManager>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BackupManager>\n    <Weeks>\n        <Week WeekNo=\"0\">\n"
        "            <Period Status=\"2\" StartTime=\"0\" EndTime=\"3600\" />\n        </Week>\n"
        "        <Week WeekNo=\"1\" />\n    </Weeks>\n</BackupManager>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<DrivesInfo>\n    <Drive FilePath=\"/media/a\" />\n"
        "    <Drive FilePath=\"/media/a\" />\n    <Drive FilePath=\"/mnt/\xc3\xa9\" />\n</DrivesInfo>\n",
    };
}
