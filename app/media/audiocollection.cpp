/*
 * Records the microphone and hands the captured bytes to a plain function callback.
 * OpenAudioRecord and CloseAudioRecord may be called from other threads: they emit a blocking
 * signal, the matching slot works on the instance's thread, and the result comes back through a
 * bool pointer. QAudioInput then writes into m_sink, whose writeData passes each chunk on. One
 * capture runs at a time, and the instance's thread must be running its event loop or a caller on
 * another thread waits forever.
 */
#include "audiocollection.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QThread>

namespace {
CAudioCollection *g_instance = nullptr;
}

void QMyIODevice::SetCallback(AudioCollectionCallback callback, void *user)
{
    m_callback = callback;
    m_user = user;
}

// Chunks reach the callback only when the user value is not null as well. The full length is
// returned in either case, so Qt takes the chunk as consumed.
qint64 QMyIODevice::writeData(const char *data, qint64 length)
{
    if (m_callback && m_user)
        m_callback(data, int(length), m_user);
    return length;
}

// The thread that makes the first call becomes the instance's thread, on which the slots run.
CAudioCollection *CAudioCollection::GetInstance()
{
    if (!g_instance)
        g_instance = new CAudioCollection;
    return g_instance;
}

void CAudioCollection::Release()
{
    delete g_instance;
    g_instance = nullptr;
}

CAudioCollection::CAudioCollection()
{
    m_format.setSampleRate(8000);
    m_format.setChannelCount(1);
    m_format.setSampleSize(16);
    m_format.setSampleType(QAudioFormat::SignedInt);
    m_format.setByteOrder(QAudioFormat::LittleEndian);
    m_format.setCodec(QStringLiteral("audio/pcm"));
    // Blocking connections: the caller's flag is valid when the emit returns. A caller on the instance's own
    // thread would wait on itself, so the public calls run the slot directly there instead.
    connect(this, &CAudioCollection::sig_OpenAudioRecord, this, &CAudioCollection::slot_OpenAudioRecord,
            Qt::BlockingQueuedConnection);
    connect(this, &CAudioCollection::sig_CloseAudioRecord, this, &CAudioCollection::slot_CloseAudioRecord,
            Qt::BlockingQueuedConnection);
}

CAudioCollection::~CAudioCollection()
{
    bool ok = false;
    slot_CloseAudioRecord(&ok);
}

bool CAudioCollection::OpenAudioRecord(AudioCollectionCallback callback, long bits, long rate, long blockSize,
                                       long reserved, void *user)
{
    bool ok = false;
    if (QThread::currentThread() == thread())
        slot_OpenAudioRecord(reinterpret_cast<void *>(callback), bits, rate, blockSize, reserved,
                             long(reinterpret_cast<quintptr>(user)), &ok);
    else
        emit sig_OpenAudioRecord(reinterpret_cast<void *>(callback), bits, rate, blockSize, reserved,
                                 long(reinterpret_cast<quintptr>(user)), &ok);
    return ok;
}

void CAudioCollection::CloseAudioRecord()
{
    bool ok = false;
    if (QThread::currentThread() == thread())
        slot_CloseAudioRecord(&ok);
    else
        emit sig_CloseAudioRecord(&ok);
}

// The bit depth, rate and reserved value are ignored, as m_format is fixed. A second open while
// capturing reports false and leaves the running capture alone.
void CAudioCollection::slot_OpenAudioRecord(void *callback, long, long, long blockSize, long, long user, bool *ok)
{
    *ok = false;
    if (m_capturing)
        return;
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    if (device.isNull() || !device.isFormatSupported(m_format))
        return;
    m_sink.SetCallback(reinterpret_cast<AudioCollectionCallback>(callback),
                       reinterpret_cast<void *>(quintptr(user)));
    m_input = new QAudioInput(device, m_format, this);
    // The buffer size has to be set before start to take effect; zero or less keeps Qt's default.
    if (blockSize > 0)
        m_input->setBufferSize(int(blockSize));
    m_sink.open(QIODevice::WriteOnly);
    m_input->start(&m_sink);
    if (m_input->error() != QAudio::NoError) {
        m_input->stop();
        delete m_input;
        m_input = nullptr;
        m_sink.close();
        m_sink.SetCallback(nullptr, nullptr);
        return;
    }
    m_capturing = true;
    *ok = true;
}

void CAudioCollection::slot_CloseAudioRecord(bool *ok)
{
    // Closing without an open capture is harmless and still reports true.
    if (m_input) {
        m_input->stop();
        delete m_input;
        m_input = nullptr;
    }
    m_sink.close();
    m_sink.SetCallback(nullptr, nullptr);
    m_capturing = false;
    if (ok)
        *ok = true;
}
