#pragma once

#include "media/engine/audio_level.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QHash>
#include <QVariant>

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

class MediaEngineError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How the microphone is sent: our payload type and SSRC, and the Opus
// settings of the current audio preset.
struct MicrophoneSettings
{
    int payloadType = 100;
    quint32 ssrc = 0;
    int bitrate = 32000;
    bool stereo = false;
    // Needs the playback side's echo probe in the same process; without one
    // webrtcdsp refuses to start.
    bool echoCancellation = false;
};

// One webrtcbin in a pipeline of its own: one SFU transport (send or
// receive), bundled on one ICE/DTLS transport. webrtcbin's signals and
// promise replies come on GStreamer's threads and reach this object only by
// queued calls; the pipeline is torn down on a thread of its own, so the
// event loop never waits for streaming threads.
class WebrtcTransport : public QObject
{
    Q_OBJECT
public:
    // `localAddresses`: the only addresses ICE gathers on (libnice skips
    // loopback unless told); empty keeps libnice's choice. Never a STUN or
    // TURN server, UDP only. Throws MediaEngineError without webrtcbin.
    WebrtcTransport(const QString &name, const QStringList &localAddresses, QObject *parent = nullptr);
    // How long received media waits for late packets before it plays.
    static constexpr int jitterBufferMs = 30;
    ~WebrtcTransport() override;

    GstElement *pipeline() const { return _pipeline; }
    GstElement *webrtcbin() const { return _webrtcbin; }

    // A test microphone: a sine tone through Opus with our payload type and
    // SSRC, linked to a new send-only transceiver.
    void addToneSource(int payloadType, quint32 ssrc, double frequency);
    // The microphone chain: `source` (a bin with a "src" pad, taken over)
    // → webrtcdsp (noise suppression, gain control) → level → opusenc,
    // linked to a new send-only transceiver. Its level arrives by
    // `audioLevelMeasured` every 50 ms while the pipeline plays.
    void addMicrophone(GstElement *source, const MicrophoneSettings &settings);
    // A send branch: a bin with a "src" pad (taken over) that ends in RTP
    // caps, linked to a new send-only transceiver; it plays at once when
    // the pipeline does.
    void addSendBranch(GstElement *branch, const char *what);
    // Called on a streaming thread for every pad webrtcbin adds for received
    // media; it must link the pad there. Set before the first negotiation.
    void setIncomingPadHandler(std::function<void(GstElement *pipeline, GstPad *pad)> handler);
    // A received SSRC whose media is no longer wanted (its consumer closed):
    // its packets are dropped before webrtcbin's RTP session from now on, and
    // once none is left in flight there, its jitter buffer (and thread),
    // payload demuxer and SRTP stream are freed; webrtcbin would keep them
    // until the transport ends. `admitIncomingSsrc` lets an SSRC in again.
    void releaseIncomingSsrc(quint32 ssrc);
    void admitIncomingSsrc(quint32 ssrc);
    void start();

    [[nodiscard]] QCoro::Task<QString> createOffer();
    [[nodiscard]] QCoro::Task<QString> createAnswer();
    // type: "offer" or "answer". Fails when webrtcbin refuses the text.
    [[nodiscard]] QCoro::Task<> setLocalDescription(QString type, QString sdp);
    [[nodiscard]] QCoro::Task<> setRemoteDescription(QString type, QString sdp);
    // Takes a remote offer, answers it and takes the answer as local, the
    // three back to back on webrtcbin's thread (no hop to the event loop in
    // between); completes once all three are done, with the answer's text
    // when `withText` (writing out a description of many m-lines costs
    // webrtcbin's thread time), else empty. Fails with the first step's
    // error. `timings`, when given, gets the ms from the start until each
    // step's reply reached the event loop.
    struct AnswerTimings
    {
        double remoteSet = 0;
        double answered = 0;
        double localSet = 0;
    };
    [[nodiscard]] QCoro::Task<QString> answerOffer(
        QString offer, AnswerTimings *timings = nullptr, bool withText = true);

    // "candidate:..." lines gathered so far.
    const QStringList &localCandidates() const { return _localCandidates; }
    QString connectionState() const { return _connectionState; }
    QString iceGatheringState() const { return _gatheringState; }
    // Without keepalive connectivity checks libnice sends only indications
    // after connecting, and the SFU drops the transport after 30 s. Returns
    // how many agents were set (the transports exist once a description is set).
    int enableKeepaliveConncheck();
    // The server's certificate as DTLS saw it (PEM); empty before the handshake.
    QByteArray remoteCertificate() const;
    // The microphone's last level, 0 to 1; 0 before the first measurement
    // and once the microphone stops reporting.
    double microphoneLevel() const;

    // One get-stats entry: its type ("outbound-rtp", ...) and hyphenated fields.
    struct EngineStats
    {
        QString type;
        QHash<QString, QVariant> values;
    };
    [[nodiscard]] QCoro::Task<QList<EngineStats>> stats();

signals:
    void localCandidateAdded(const QString &candidate);
    void connectionStateChanged(const QString &state);
    void iceGatheringStateChanged(const QString &state);
    void engineError(const QString &message);
    void audioLevelMeasured(double level);
    // Any other level element of the pipeline, by its name.
    void elementLevelMeasured(const QString &element, double level);

public:
    // Shared with GStreamer's threads; lives until the pipeline is gone.
    struct Bridge;

private:
    QCoro::Task<QString> describe(bool offer);
    // Links the end of a send chain to a new send-only transceiver.
    void linkToWebrtcbin(GstElement *last, const char *what);

    GstElement *_pipeline = nullptr;
    GstElement *_webrtcbin = nullptr;
    std::shared_ptr<WebrtcTransport *> _self;
    Bridge *_bridge = nullptr;
    QStringList _localCandidates;
    QString _connectionState = QStringLiteral("new");
    QString _gatheringState = QStringLiteral("new");
    int _sources = 0;
    RecentLevel _microphoneLevel;
};
