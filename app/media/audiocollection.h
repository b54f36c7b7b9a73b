#ifndef AUDIOCOLLECTION_H
#define AUDIOCOLLECTION_H

#include <QAudioFormat>
#include <QIODevice>
#include <QObject>

class QAudioInput;

// The capture callback: captured bytes, their count and the caller's user value.
typedef void (*AudioCollectionCallback)(const char *data, int length, void *user);

// The sink of a capture: hands every written chunk to the callback and accepts all of it. Nothing is ever read.
class QMyIODevice : public QIODevice
{
    Q_OBJECT
public:
    explicit QMyIODevice(QObject *parent = nullptr) : QIODevice(parent) {}
    bool open(OpenMode mode) override { return QIODevice::open(mode); }
    void close() override { QIODevice::close(); }
    void SetCallback(AudioCollectionCallback callback, void *user);

protected:
    qint64 readData(char *, qint64) override { return 0; }
    qint64 writeData(const char *data, qint64 length) override;

private:
    AudioCollectionCallback m_callback = nullptr;
    void *m_user = nullptr;
};

// Microphone capture on QtMultimedia: 8000 Hz, mono, signed 16-bit little-endian PCM. The capture lives on the
// instance's thread (the GUI thread); open and close are for other threads, which wait for the slot to run. With
// no input device, open returns false.
class CAudioCollection : public QObject
{
    Q_OBJECT
public:
    static CAudioCollection *GetInstance();
    static void Release();

    bool OpenAudioRecord(AudioCollectionCallback callback, long bits, long rate, long blockSize, long reserved,
                         void *user);
    void CloseAudioRecord();
    bool IsRecording() const { return m_capturing; }

signals:
    void sig_OpenAudioRecord(void *, long, long, long, long, long, bool *);
    void sig_CloseAudioRecord(bool *);

private slots:
    void slot_OpenAudioRecord(void *callback, long bits, long rate, long blockSize, long reserved, long user,
                              bool *ok);
    void slot_CloseAudioRecord(bool *ok);
    void slot_ReadBuffer() {}

private:
    CAudioCollection();
    ~CAudioCollection() override;
    // Runs a slot: queued and waited for from another thread, directly on the instance's own.

    QAudioFormat m_format;
    QAudioInput *m_input = nullptr;
    QMyIODevice m_sink;
    bool m_capturing = false;
};

#endif
