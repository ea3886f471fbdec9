#pragma once

#include "presentation/providers/rtc_provider.h"

#include <QObject>
#include <QPointer>

#include <optional>

class ConversationsProvider;
class SoundboardProvider;
class SpacesProvider;
class SpaceTagsProvider;

// Which call the soundboard is attached to, and whether the user may play.
struct SoundboardBinding
{
    bool active = false;
    std::optional<QString> roomId;
    std::optional<QString> spaceId;
    bool canPlay = false;

    bool operator==(const SoundboardBinding &) const = default;
};

// The call's output choice as the soundboard follows it.
struct SoundboardRoute
{
    std::optional<QString> selectedId;
    QList<RtcAudioOutput> outputs;

    bool operator==(const SoundboardRoute &) const = default;
};

// Keeps the soundboard attached to the call the user is in: watches the call,
// the voice channels, the current space and the user's permissions, and after
// the current frame tells SoundboardProvider the latest binding and route.
// Several changes within a frame lead to one apply.
class RtcSoundboardBinder : public QObject
{
    Q_OBJECT
public:
    struct Sources
    {
        RtcProvider &rtc;
        ConversationsProvider &conversations;
        SpacesProvider &spaces;
        SpaceTagsProvider &tags;
    };

    RtcSoundboardBinder(SoundboardProvider *soundboard, Sources sources, QObject *parent = nullptr);

    SoundboardBinding buildBinding() const;
    SoundboardRoute buildRoute() const;

private:
    void rebuild();
    void apply();

    QPointer<SoundboardProvider> _soundboard;
    RtcProvider &_rtc;
    ConversationsProvider &_conversations;
    SpacesProvider &_spaces;
    SpaceTagsProvider &_tags;
    SoundboardBinding _latest;
    SoundboardRoute _latestRoute;
    std::optional<SoundboardBinding> _applied;
    std::optional<SoundboardRoute> _appliedRoute;
    bool _scheduled = false;
};
