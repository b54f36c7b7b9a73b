// TVWall.xml and device-tree drag data: each input is loaded as a layout
// into a wall view, whose layout is then built back, and read as drag data.
#include "data/devicedragreader.h"
#include "fuzzapplication.h"
#include "fuzzseeds.h"
#include "fuzztempfile.h"
#include "tvwall/tvwall.h"

#include <QApplication>
#include <QMimeData>

#include <tinyxml.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EnsureFuzzApplication("fuzz_tvwall");
    const std::string path = WriteFuzzFile(data, size, "-TVWall.xml");
    {
        CTVWall wall;
        wall.loadFromXML(QString::fromStdString(path));
        TiXmlDocument doc;
        wall.buildLayout(&doc);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QMimeData mime;
    mime.setData(QLatin1String(CDeviceDragReader::MimeType()),
                 QByteArray(reinterpret_cast<const char *>(data), int(size)));
    QVector<DeviceDragRow> rows;
    CDeviceDragReader::Read(&mime, &rows);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TVWALL WIDTH=\"800\" HEIGHT=\"600\">\n"
        "    <MONITOR INDEX=\"0\" LEFT=\"20\" TOP=\"20\" WIDTH=\"81\" HEIGHT=\"61\" SCRN=\"4\" DEVID=\"7\" />\n"
        "    <MONITOR INDEX=\"1\" LEFT=\"100\" TOP=\"20\" WIDTH=\"80\" HEIGHT=\"60\" SCRN=\"1\" DEVID=\"0\" />\n"
        "    <MONITOR INDEX=\"2\" LEFT=\"-20\" TOP=\"200\" WIDTH=\"81\" HEIGHT=\"61\" SCRN=\"1\" DEVID=\"4294967295\" />\n"
        "</TVWALL>\n",
        // One dragged row: row 0, column 0, roles {33: qlonglong 12345}.
        std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x21"
                    "\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x30\x39", 32),
    };
}
