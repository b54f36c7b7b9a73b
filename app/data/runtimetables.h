#ifndef RUNTIMETABLES_H
#define RUNTIMETABLES_H

// The per-device and per-channel facts the modules learn while the program
// runs: live state and local-recording flag of each channel, talk formats and
// channel names read at login, PTZ run state, decoding information, the TV
// wall's decoders and one record per loaded adapter. Nothing here is stored
// on disk.
//
// Channel keys are the text "<device id>:<0-based channel>" in decimal.
// Every table has its own mutex, held for one accessor only, never two at
// once, so an accessor may be called while the data manager's device mutex
// is held. Readers copy out; an absent key leaves the out-argument unchanged.
// The recording-flag and adapter walks share one cursor each per process.

#include "kovorecords.h"
#include "runtimerecords.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>
#include <vector>

class CRunTimeTables
{
public:
    CRunTimeTables() = default;
    virtual ~CRunTimeTables() = default;
    CRunTimeTables(const CRunTimeTables &) = delete;
    CRunTimeTables &operator=(const CRunTimeTables &) = delete;

    // The device's login state (0 logged out, 2 logged in, 3 disconnected).
    virtual int GetLoginState(int id) = 0;

    // ---- Live state of a channel ----
    bool GetChannelState(const QByteArray &key, ChannelStateValues *out);
    void SetChannelState(const QByteArray &key, const ChannelStateValues &values);
    // Sets the values on every stored channel of the device; creates none.
    void SetDeviceChannelStates(int id, const ChannelStateValues &values);

    // ---- Local-recording flags ----
    uint8_t IsChannelRecording(const QByteArray &key);
    int SetChannelRecording(const QByteArray &key, uint8_t flag);
    int GetFirstRecordingFlag(uint8_t *flag, QByteArray *key);
    int GetNextRecordingFlag(uint8_t *flag, QByteArray *key);

    // ---- Talk formats (kept under these names) ----
    int SetStreamInfo(int id, const TalkFormatList *list);
    int GetStreamInfo(int id, TalkFormatList *out);
    // The entry of that encoding type, else the device's first entry.
    int GetStreamInfoEntry(int id, int encodeType, TalkFormat *out);

    // ---- Channel names ----
    int SetChannelNames(int id, const ChannelNameBlock *block);
    int GetChannelNames(int id, ChannelNameBlock *out);
    QString GetChannelName(int id, int channel);

    // ---- PTZ run state (16 bytes the PTZ module defines) ----
    int GetPtzRunState(const QByteArray &key, uint8_t out[16]);
    int SetPtzRunState(const QByteArray &key, const uint8_t state[16]);

    // ---- Decoding information of a channel ----
    void SetPaneRestoreInfo(int id, int channel, const DecodeInfoBlock &block);
    int GetPaneRestoreInfo(int id, int channel, DecodeInfoBlock *out);

    // ---- TV wall ----
    // The screen division of a decoder that is logged in, else 0.
    int GetDecoderDivision(int id);
    void SetDecoderDivision(int id, int division);
    void ClearDecoderDivisions();
    // The decoders' device ids, replaced whole by the TV-wall page.
    void SetDecoders(const std::vector<int> &ids);
    std::vector<int> GetDecoders();

    // ---- Loaded adapters ----
    void AddNetSdkInfo(int factory, const NetSdkInfo &info);
    int GetNetSdkInfo(int factory, NetSdkInfo *out);
    // In factory-code order.
    int GetFirstNetSdkInfo(NetSdkInfo *out);
    int GetNextNetSdkInfo(NetSdkInfo *out);

    static QByteArray ChannelKey(int id, int channel);

protected:
    // Talk formats, channel names and channel states of a deleted device, each
    // under its own mutex in turn. Recording flags, PTZ and decoding data stay.
    void RemoveDeviceTables(int id);

private:
    // A walk's position: the key last handed out, so that removals between
    // two steps never leave it dangling.
    template <class Key> struct Cursor {
        bool started = false;
        Key last{};
    };

    std::mutex m_channelStateMutex;
    std::map<QByteArray, ChannelStateValues> m_channelStates;

    std::mutex m_recordingMutex;
    std::map<QByteArray, uint8_t> m_recordingFlags;
    Cursor<QByteArray> m_recordingCursor;

    std::mutex m_streamInfoMutex;
    std::map<int, TalkFormatList> m_streamInfo;

    std::mutex m_channelNameMutex;
    std::map<int, ChannelNameBlock> m_channelNames;

    struct PtzRunState {
        uint8_t bytes[16];
    };
    std::mutex m_ptzRunMutex;
    std::map<QByteArray, PtzRunState> m_ptzRunStates;

    std::mutex m_decodeInfoMutex;
    std::map<QByteArray, DecodeInfoBlock> m_decodeInfo;

    std::mutex m_decoderMutex;   // the division map and the decoder list
    std::map<int, int> m_decoderDivisions;
    std::vector<int> m_decoders;

    std::mutex m_netSdkMutex;
    std::map<int, NetSdkInfo> m_netSdkInfo;
    Cursor<int> m_netSdkCursor;
};

#endif
