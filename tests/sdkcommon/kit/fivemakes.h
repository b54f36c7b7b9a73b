// The five makes the other makes' plug-ins serve, in one order, with each adapter's factory code, and devsim's
// device of each make, named after the make.
#pragma once

#include <QByteArray>
#include <QtTest>

struct FiveMake {
    const char *name;
    int factory;
};

inline constexpr FiveMake kFiveMakes[] = {{"rowan", 0}, {"larch", 4}, {"spruce", 6}, {"maple", 3}, {"cedar", 11}};
inline constexpr int kFiveMakeCount = int(sizeof kFiveMakes / sizeof kFiveMakes[0]);

// devsim's section of the device named after its make: a DVR of two channels whose password is "good", then the
// lines given (its frame rate and the like). Cedar's stand-in speaks to Maple-make devices.
inline QByteArray MakeDeviceConfig(const char *make, const QByteArray &more)
{
    const QByteArray name(make);
    QByteArray section = "[device " + name + "]\nmake = " + (name == "cedar" ? QByteArray("maple") : name) +
                         "\npassword = good\nkind = DVR\n";
    if (name != "rowan" && name != "spruce")
        section += "type-code = 20\n";
    section += "channels = 2\n";
    if (name == "larch")
        section += "first-channel = 1\n";
    return section + more;
}

// One device of each of the five makes, at the frame rate given.
inline QByteArray FiveMakesConfig(int fps)
{
    QByteArray config;
    for (const FiveMake &make : kFiveMakes)
        config += MakeDeviceConfig(make.name, "fps = " + QByteArray::number(fps) + '\n');
    return config;
}

// A row per make, named after it, with the make's place in kFiveMakes in the column given.
inline void AddFiveMakeRows(const char *column)
{
    QTest::addColumn<int>(column);
    for (int i = 0; i < kFiveMakeCount; ++i)
        QTest::addRow("%s", kFiveMakes[i].name) << i;
}
