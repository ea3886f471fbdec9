/*
 * Wraps the details panel in a titled page and turns a tapped member into profile data. The panel
 * reports the tap through its onMember action, profileFor() looks for a fuller record among the
 * loaded space members, and showProfile receives the result. The panel is built without a header,
 * since the page already has a title bar.
 */
#include "presentation/screens/conversations/conversation_info_screen.h"

#include "domain/entities/space_member.h"
#include "presentation/providers/space_members_provider.h"

namespace {
// Turns an empty string into no value, so the profile data has one way of saying that a field is
// missing.
std::optional<QString> infoNonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}
} // namespace

ConversationInfoScreen::ConversationInfoScreen(Dependencies deps, const Conversation &conversation, QWidget *parent)
    : AppBarPage(conversation.name(), parent)
    , _deps(std::move(deps))
{
    setObjectName(QStringLiteral("conversationInfoScreen"));
    titleLabel()->setTextFormat(Qt::PlainText);
    ConversationInfoPanel::Actions actions;
    actions.onSettings = _deps.onSettings;
    actions.onMember = [this](const ConversationMember &member) {
        if (_deps.showProfile)
            _deps.showProfile(this, profileFor(member, &_deps.spaceMembers));
    };
    // Built from _deps, because the deps parameter has already been moved from. onClose stays
    // empty, as this panel has no header of its own.
    _panel = new ConversationInfoPanel(_deps.panel, conversation, std::move(actions), false);
    setBody(_panel);
}

// A linear search by user id; the first match wins. A null provider goes straight to the fallback.
MemberProfileData ConversationInfoScreen::profileFor(
    const ConversationMember &member, const SpaceMembersProvider *spaceMembers)
{
    MemberProfileData data;
    if (spaceMembers) {
        for (const SpaceMember &known : spaceMembers->members()) {
            if (known.userId() != member.userId())
                continue;
            data.userId = known.userId();
            data.displayName = known.displayName();
            data.username = known.username();
            data.firstName = infoNonEmpty(known.firstName());
            data.lastName = infoNonEmpty(known.lastName());
            data.imageUrl = infoNonEmpty(known.avatarUrl());
            data.timezone = infoNonEmpty(known.timezone());
            return data;
        }
    }
    data.userId = member.userId();
    data.displayName = member.displayName();
    data.username = member.username();
    // These names are already optional, so a missing one and an empty one both have to end up as
    // no value.
    data.firstName = member.firstName() && !member.firstName()->isEmpty() ? member.firstName() : std::nullopt;
    data.lastName = member.lastName() && !member.lastName()->isEmpty() ? member.lastName() : std::nullopt;
    data.imageUrl = infoNonEmpty(member.avatarUrl());
    data.timezone = infoNonEmpty(member.timezone());
    data.isBot = member.isBot();
    return data;
}

#include "moc_conversation_info_screen.cpp"
