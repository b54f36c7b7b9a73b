// maps/map.info: loaded, every map built into a scene with its hot spots, pictures dropped
// onto each map as links, hot spots purged and removed, and the document saved back.
#include "emap/mapfile.h"
#include "emap/mapscene.h"
#include "fuzzapplication.h"
#include "fuzzseeds.h"
#include "fuzztempfile.h"

#include <tinyxml.h>

#include <cstring>

// Takes a map document through load, edit and save in one run. The bytes go to a temporary file,
// CMapFile loads that into a TinyXML document, and a CMapScene is built on each SCENE element in
// turn. The scenes edit the same document that is saved at the end, so an earlier scene's changes
// are there when a later one is built.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EnsureFuzzApplication("fuzz_mapinfo");
    const std::string path = WriteFuzzFile(data, size, "-map.info");
    CMapFile file(QString::fromStdString(path));
    TiXmlDocument doc;
    file.Load(&doc);
    const MapSections sections = FindMapSections(&doc);
    for (TiXmlElement *map = sections.maps ? sections.maps->FirstChildElement("SCENE") : nullptr; map;) {
        // Fetched before the scene works on this element, because removeSceneElement may take it
        // out of the document and the walk could not go on from it.
        TiXmlElement *next = map->NextSiblingElement("SCENE");
        CMapScene scene(nullptr, true);
        scene.setSceneElement(map);
        // Every picture goes onto every map, also the one with the map's own id: two pictures and
        // two maps make four calls.
        for (TiXmlElement *img = sections.images ? sections.images->FirstChildElement() : nullptr; img;
             img = img->NextSiblingElement())
            scene.addElement(img, 5, -5);
        scene.purgeVanishedDevices();
        if (!scene.items().isEmpty())
            scene.removeItem(scene.items().lastKey());
        // The length of the id picks the way out: "10001" has five characters and takes
        // removeSceneElement, while a missing id counts as empty and takes removeAll.
        if (std::strlen(map->Attribute("id") ? map->Attribute("id") : "") % 2)
            scene.removeSceneElement();
        else
            scene.removeAll();
        map = next;
    }
    (void)file.Save(doc); // only that it does not crash
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    // The two maps link to each other, and the last IDEV has no id.
    return {
        "<EMAPDATA>\n    <GlobalID id=\"10002\" />\n    <IMGINFO>\n"
        "        <IMG id=\"10001\" name=\"Floor\" image=\"floor.png\" desc=\"\" parentid=\"0\" />\n"
        "        <IMG id=\"10002\" name=\"Yard &amp; gate\" image=\"../yard.png\" desc=\"d\" parentid=\"0\" />\n"
        "    </IMGINFO>\n    <MAPINFO>\n        <SCENE id=\"10001\">\n"
        "            <IDEV id=\"3\" channel=\"0\" channelType=\"1\" posx=\"10\" posy=\"-20\" />\n"
        "            <IDEV id=\"3\" channel=\"1\" channelType=\"0\" posx=\"1\" posy=\"2\" />\n"
        "            <IIMG id=\"10002\" posx=\"300\" posy=\"40\" name=\"Yard\" />\n"
        "            <IDEV channel=\"2\" />\n        </SCENE>\n"
        "        <SCENE id=\"10002\">\n            <IIMG id=\"10001\" posx=\"1\" posy=\"1\" />\n        </SCENE>\n"
        "    </MAPINFO>\n</EMAPDATA>\n",
    };
}
