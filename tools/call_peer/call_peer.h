#pragma once

#include "core/async/deferred.h"
#include "core/logging/api_logger.h"
#include "media/sfu_rtc_media_client.h"
#include "tone_listener.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <cstdio>
#include <memory>
#include <optional>

// What the peer does once signed in.
struct CallPeerOptions
{
    QString server; // the local server's WebSocket address
    QString email;
    QString password;
    QString call; // a user id to call
    QString spaceId; // the space of that call
    QString join; // a voice channel's conversation id to join
    bool answer = false; // answers the calls that ring
    double toneHz = 440; // what the test microphone plays
    bool bursts = false; // 100 ms bursts once a second instead of a steady tone
    bool video = false; // a 640x360 pattern camera as well
    // The sound server's default microphone and output (PULSE_SERVER) in
    // place of the tone and the measured output; nothing is listened for.
    bool soundServer = false;
    QList<double> listen; // tones to listen for in what is played
    int durationS = 0; // ends after this long; 0: at "quit" or the end of the input
    bool verbose = false; // the media client's info lines as well as its errors
    FILE *output = stdout; // where the JSON lines go
};

// A headless participant: signs in to the local server, then calls, answers
// or joins a voice channel with the test devices, and prints one JSON object
// a line: its status, the tones it hears, its CPU and resident memory. It
// speaks the voice requests itself (join, transports, produce, consume).
class CallPeer : public QObject
{
    Q_OBJECT
public:
    explicit CallPeer(CallPeerOptions options, QObject *parent = nullptr);
    ~CallPeer() override;

    [[nodiscard]] QCoro::Task<> start();
    // A console line: "hangup", "call USER [SPACE]", "join CONVERSATION",
    // "camera on", "quit".
    void command(const QString &line);

signals:
    void finished(int exitCode);

private:
    [[nodiscard]] QCoro::Task<QJsonObject> request(QString type, QJsonObject payload);
    [[nodiscard]] QCoro::Task<> signIn();
    [[nodiscard]] QCoro::Task<> enter(QJsonObject joinPayload);
    [[nodiscard]] QCoro::Task<> setUp(QJsonObject reply);
    [[nodiscard]] QCoro::Task<> consume(QString producerId, QString kind, QString userId);
    [[nodiscard]] QCoro::Task<> leave();
    [[nodiscard]] QCoro::Task<> endMedia();
    [[nodiscard]] QCoro::Task<> rejoin();
    [[nodiscard]] QCoro::Task<> cameraOn();
    // A dropped link is opened again every 500 ms; once it is back, a call
    // in progress joins its room anew (the events of the break are lost).
    void reconnect();
    void relinked();
    void onText(const QString &text);
    void onEvent(const QString &type, const QJsonObject &payload);
    void setStatus(const QString &status);
    void print(QString event, QJsonObject fields = {}) const;
    void listen();
    void report();
    MediaSources sources();
    qint64 sinceJoinMs() const { return _joinSent.isValid() ? _joinSent.elapsed() : -1; }

    CallPeerOptions _options;
    ApiLogger _logger;
    QWebSocket _socket;
    QString _token;
    QUrl _address; // the signed-in link's
    bool _linked = false; // the signed-in link opened once
    QTimer _reconnectTimer;
    QString _userId;
    int _nextRequest = 0;
    QHash<QString, std::shared_ptr<Deferred<QJsonObject>>> _pending;
    std::unique_ptr<SfuRtcMediaClient> _media;
    ToneListener _listener;
    QString _status = QStringLiteral("idle");
    QString _roomId;
    QString _recvTransportId;
    QSet<QString> _consumed; // producer ids
    QHash<QString, QString> _consumerOf; // producer id → consumer id
    QList<QJsonObject> _held; // producers announced while setting up
    bool _settingUp = false;
    bool _rejoining = false;
    QSet<double> _heard;
    QElapsedTimer _joinSent;
    QTimer _listenTimer;
    QTimer _reportTimer;
    QTimer _burstTimer;
    GstElement *_gate = nullptr; // the burst microphone's source
    qint64 _cpuTicks = 0;
    QElapsedTimer _cpuSince;
};
