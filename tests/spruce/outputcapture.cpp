/*
 * Gathers hooked output texts in one global list behind a mutex, so captures share both the list
 * and the hook and must not overlap.
 */
#include "outputcapture.h"

#include <QMutex>
#include <QVector>

#include <utility>

namespace {

QMutex g_lock;
QVector<std::pair<SpruceChannel, QString>> g_texts;

void Collect(SpruceChannel channel, const char *text)
{
    QMutexLocker lock(&g_lock);
    g_texts.append({channel, QString::fromLatin1(text)});
}

}  // namespace

OutputCapture::OutputCapture()
{
    clear();
    SetSpruceOutputHook(&Collect);
}

OutputCapture::~OutputCapture()
{
    // Unhooks for everyone; the texts stay in the global list until the next capture clears them.
    SetSpruceOutputHook(nullptr);
}

QStringList OutputCapture::texts(SpruceChannel channel) const
{
    QMutexLocker lock(&g_lock);
    QStringList out;
    for (const auto &t : g_texts)
        if (t.first == channel)
            out << t.second;
    return out;
}

void OutputCapture::clear()
{
    QMutexLocker lock(&g_lock);
    g_texts.clear();
}
