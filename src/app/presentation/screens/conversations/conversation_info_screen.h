#pragma once

#include "domain/entities/member_profile_data.h"
#include "presentation/screens/conversations/conversation_info_panel.h"
#include "presentation/widgets/common/app_bar_page.h"

#include <QPointer>

class SpaceMembersProvider;

// The conversation's information as a page (the narrow layout): its name in
// the title bar and the panel without its header below.
class ConversationInfoScreen : public AppBarPage
{
    Q_OBJECT
public:
    struct Dependencies
    {
        ConversationInfoPanel::Dependencies panel;
        SpaceMembersProvider &spaceMembers;
        std::function<void()> onSettings {};
        // Shows a member's profile sheet; the page the main screen opens has
        // none, so a tap there shows nothing.
        std::function<void(QWidget *anchor, const MemberProfileData &profile)> showProfile {};
    };

    ConversationInfoScreen(Dependencies deps, const Conversation &conversation, QWidget *parent = nullptr);

    ConversationInfoPanel *panel() const { return _panel; }

    // From the space member with that id when loaded, else from the member itself.
    static MemberProfileData profileFor(const ConversationMember &member, const SpaceMembersProvider *spaceMembers);

private:
    Dependencies _deps;
    ConversationInfoPanel *_panel = nullptr;
};
