// data.xml: the device and group store reads the file, walks it and writes it back.
#include "deviceinfo.h"
#include "fuzzseeds.h"
#include "fuzztempfile.h"
#include "xmldeviceinfo.h"

#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = WriteFuzzFile(data, size, "-data.xml");
    XMLDeviceInfo store;
    store.SetFullRecord(size % 2 == 0);
    if (store.Load(path.c_str()) != 0)
        return 0;
    DEVICE_INFO record;
    for (int r = store.GetFirstDevice(&record); r == 0; r = store.GetNextDevice(&record)) {
    }
    GroupEntry group;
    std::vector<int> roots;
    for (int r = store.GetFirstGroup(&group); r == 0; r = store.GetNextGroup(&group))
        roots.push_back(group.ID);
    for (int id : roots) {
        std::vector<GroupEntry> children;
        store.GetChildGroups(id, &children, true);
    }
    int next = 0;
    store.ReadGlobalID(&next);
    store.HasAddressPort("127.0.0.1", 8000);
    store.HasMac("00:1A:2B:3C:4D:5E");
    if (!roots.empty())
        store.DeleteGroup(roots.back(), true);
    store.DeleteDevice(3);
    store.SetPath((path + ".out").c_str());
    store.SaveNow();
    std::remove((path + ".out").c_str());
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"12\" />\n<DeviceInfo>\n"
        "    <Device ID=\"3\" bIp=\"0\" MAC=\"00:1A:2B:3C:4D:5E\" DevName=\"Gate &amp; Yard\" Adress=\"127.0.0.3\" "
        "Port=\"8000\" UserName=\"admin\" PassWord=\"x\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"2\" "
        "DevFac=\"1\" DevType=\"1\" OrgID=\"1\" />\n"
        "    <Device ID=\"5\" bIp=\"2\" MAC=\"ddns-0005\" DevName=\"K\xc3\xbc" "che\" Adress=\"\" Port=\"9000\" "
        "UserName=\"u\" PassWord=\"\" TotalChannel=\"16\" DigitChannel=\"8\" AlarmChannel=\"0\" DevFac=\"3\" "
        "DevType=\"4\" OrgID=\"2\" />\n</DeviceInfo>\n<OrgInfo>\n"
        "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
        "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\">\n"
        "            <Org ID=\"2\" OrgID=\"1\" OrgName=\"Hall\" />\n"
        "        </Org>\n    </Org>\n</OrgInfo>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n<DeviceInfo />\n<OrgInfo>\n"
        "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\"><Org ID=\"0\" OrgID=\"0\" OrgName=\"Self\" /></Org>\n</OrgInfo>\n",
        // UTF-8 with a name cut inside its last character, a GBK name and a stray byte.
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<DeviceInfo>\n    <Device ID=\"3\" DevName=\"\xe5\x89\x8d\xe9\x97\xa8\xe6\x9c\" "
        "OrgID=\"1\" />\n    <Device ID=\"4\" DevName=\"\xc7\xb0\xc3\xc5 \xff\" OrgID=\"1\" />\n</DeviceInfo>\n<OrgInfo>\n"
        "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\"><Org ID=\"1\" OrgID=\"0\" OrgName=\"\xe4\xb8\x80\xe6\xa5\xbc"
        "\xe5\xa4\xa7\xe5\x8e\x85\" /></Org>\n</OrgInfo>\n",
        // 8-bit text naming UTF-16; a UTF-8 mark before a GBK declaration.
        "<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\n<OrgInfo><Org ID=\"0\" OrgID=\"0\" OrgName=\"\xb4\xf3\xcc\xfc\" /></OrgInfo>\n",
        "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"GBK\" ?>\n<OrgInfo><Org ID=\"0\" OrgID=\"0\" OrgName=\"\xe5\x89\x8d\" /></OrgInfo>\n",
        // A document type's entities, used in values and in content, nested; an instruction holding "]>" in
        // its internal subset; entities that grow exponentially, and one that refers to itself.
        "<?xml version=\"1.0\" ?>\n<!DOCTYPE DeviceInfo [ <?editor list[1] ]> ?> <!ENTITY q '&#34;'>\n"
        "<!ENTITY site \"N&#246;rd &q;\"> <!ENTITY dev '<Device ID=\"7\" DevName=\"&site;\" OrgID=\"0\" />'>\n"
        "<!ENTITY ext SYSTEM \"x.txt\"> ]>\n<DeviceInfo>&dev;<Device ID=\"8\" DevName=\"&site; &amp; &ext;\" /></DeviceInfo>\n"
        "<OrgInfo><Org ID=\"0\" OrgID=\"0\" OrgName=\"&site;\" /></OrgInfo>\n",
        "<?xml version=\"1.0\" ?>\n<!DOCTYPE OrgInfo [ <!ENTITY a \"xxxxxxxxxxxxxxxx\"> <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"> <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\"> <!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;\"> <!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;\"> <!ENTITY self \"&self;\"> ]>\n"
        "<OrgInfo><Org ID=\"0\" OrgID=\"0\" OrgName=\"&g;\" /><Org ID=\"1\" OrgID=\"0\" OrgName=\"&self;\" /></OrgInfo>\n",
        // Entities fanning out to nothing (the text never grows), a general entity declared through a
        // parameter entity, parameter entities fanning out in the subset and one inside itself.
        "<?xml version=\"1.0\" ?>\n<!DOCTYPE OrgInfo [ <!ENTITY z \"\"> <!ENTITY y \"&z;&z;&z;&z;&z;&z;&z;&z;&z;&z;\">\n"
        "<!ENTITY x \"&y;&y;&y;&y;&y;&y;&y;&y;&y;&y;\"> <!ENTITY w \"&x;&x;&x;&x;&x;&x;&x;&x;&x;&x;\">\n"
        "<!ENTITY v \"&w;&w;&w;&w;&w;&w;&w;&w;&w;&w;\"> <!ENTITY u \"&v;&v;&v;&v;&v;&v;&v;&v;&v;&v;\"> ]>\n"
        "<OrgInfo><Org ID=\"0\" OrgID=\"0\" OrgName=\"Root&u;\">&u;</Org></OrgInfo>\n",
        "<?xml version=\"1.0\" ?>\n<!DOCTYPE DeviceInfo [ <!ENTITY % names '<!ENTITY site \"N&#246;rd\">'> %names;\n"
        "<!ENTITY % p0 ''> <!ENTITY % p1 '&#37;p0;&#37;p0;&#37;p0;&#37;p0;'> <!ENTITY % p2 '&#37;p1;&#37;p1;&#37;p1;'>\n"
        "%p2; <!ENTITY % loop '&#37;loop;'> %loop; ]>\n"
        "<DeviceInfo><Device ID=\"8\" DevName=\"&site; 8\" OrgID=\"0\" /></DeviceInfo>\n",
        // Padding after the end: NUL bytes after a whole list, a tail replaced by them, DOS end-of-file bytes.
        std::string("<?xml version=\"1.0\" ?>\n<DeviceInfo>\n    <Device ID=\"3\" />\n</DeviceInfo>\n") + std::string(64, '\0'),
        std::string("<?xml version=\"1.0\" ?>\n<DeviceInfo>\n    <Device ID=\"3\" />\n    <Device ID=") + std::string(40, '\0'),
        "<?xml version=\"1.0\" ?>\n<OrgInfo><Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" /></OrgInfo>\n\x1a\r\n",
    };
}
