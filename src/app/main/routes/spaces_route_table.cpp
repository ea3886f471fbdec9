/*
 * Builds the pages that belong to a space and registers two of them, edit and create, by route
 * name. Each builder collects a screen's dependencies from the shared contexts, adds closures for
 * pages the screen may open later, and returns a new widget without a parent, so the caller has to
 * place or delete it. The edit page leads to the members page, which in turn leads to the tag
 * editor. The closures hold the contexts by reference, so the contexts must outlive the pages and
 * the navigator.
 */
#include "main/routes/spaces_route_table.h"

#include "main/app_context.h"
#include "main/routes/calls_route_table.h"
#include "presentation/navigation/space_routes.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/new_space_avatar_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/reactions/reaction_presets_screen.h"
#include "presentation/screens/spaces/create_space_screen.h"
#include "presentation/screens/spaces/edit_space_screen.h"
#include "presentation/screens/spaces/space_members_screen.h"
#include "presentation/screens/tags/tag_editor_screen.h"
#include "presentation/services/share_service.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/users/image_picker.h"

QString currentSpaceId(const SpacesProvider &spaces)
{
    return spaces.currentSpace() ? spaces.currentSpace()->spaceId() : QString();
}

CreateSpaceScreen *buildCreateSpacePage(AppContexts &ctx, bool closeOnSuccess)
{
    // Each page gets its own avatar provider and picker. The provider sits in a unique pointer, so
    // the dependencies can only be moved into the screen.
    CreateSpaceScreen::Dependencies deps {
        .auth = ctx.account.auth,
        .spaces = ctx.spaces.spaces,
        .avatar = std::make_unique<NewSpaceAvatarProvider>(
            ctx.spaces.useCases.uploadSpaceAvatar, ctx.spaces.useCases.updateSpace),
        .picker = std::make_shared<FileDialogImagePicker>(),
        .images = ctx.app.images,
    };
    return new CreateSpaceScreen(std::move(deps), closeOnSuccess);
}

QWidget *buildEditSpacePage(AppContexts &ctx, const Space &space)
{
    EditSpaceScreen::Dependencies deps {
        .editor = { .bus = ctx.app.bus,
            .getMembers = ctx.spaces.useCases.getSpaceMembers,
            .updateSpace = ctx.spaces.useCases.updateSpace,
            .uploadAvatar = ctx.spaces.useCases.uploadSpaceAvatar },
        .auth = ctx.account.auth,
        .tags = ctx.spaces.tags,
        .picker = std::make_shared<FileDialogImagePicker>(),
        .images = ctx.app.images,
    };
    // The space's own tool pages, whichever space is current.
    deps.reactionPresetsPage
        = [&ctx](const QString &spaceId) { return new ReactionPresetsScreen(spaceId, ctx.messaging.messages); };
    // "Теги и права": the members page of this space with its tags panel open.
    deps.tagsPage = [&ctx](const QString &spaceId) {
        // The id is enough, since the members page reads nothing else from the space it is given.
        Space::Fields fields;
        fields.spaceId = spaceId;
        return buildSpaceMembersPage(ctx, Space(fields), true);
    };
    deps.soundboardPage = [&ctx](const QString &spaceId) { return buildSoundboardManagementPage(ctx, spaceId); };
    auto *page = new EditSpaceScreen(std::move(deps), space);
    // The page carries the route's name even when it is built directly and not through the
    // navigator.
    page->setObjectName(SpaceRoutes::edit);
    return page;
}

QWidget *buildSpaceMembersPage(AppContexts &ctx, const Space &space, bool openTagsPanel)
{

    // The user id is read when asked for, so a later change of user is seen; without a user it is
    // empty.
    AuthProvider *auth = &ctx.account.auth;
    SpaceMembersScreen::Dependencies deps {
        .members = ctx.spaces.members,
        .spaces = ctx.spaces.spaces,
        .tags = ctx.spaces.tags,
        .invites = ctx.spaces.invites,
        .presence = ctx.spaces.presence,
        .profiles = ctx.spaces.profiles,
        .conversations = ctx.messaging.conversations,
        .images = ctx.app.images,
        .currentUserId = [auth] { return auth->user() ? auth->user()->userId() : QString(); },
        .showGuestSheet = [&ctx](QWidget *context, const QString &displayName,
                              const QString &userId) { return showCallGuestSheet(ctx, context, displayName, userId); },
        .share = std::make_shared<DesktopShareService>(),
    };
    // The closure takes the three editor dependencies out now, because deps itself, which also
    // stores this closure, is moved into the screen below.
    deps.tagEditorPage
        = [editor = TagEditorScreen::Dependencies { deps.tags, deps.members, deps.images }](const QString &spaceId,
              std::optional<SpaceTag> tag, std::function<void(std::optional<SpaceTag>)> closed) -> QWidget * {
        return TagEditorScreen::build(editor, spaceId, std::move(tag), std::move(closed));
    };
    return new SpaceMembersScreen(std::move(deps), space.spaceId(), openTagsPanel);
}

void registerSpaceRoutes(AppNavigator &navigator, AppContexts &ctx)
{
    // The pages of a space, for the current space.
    auto *spaces = &ctx.spaces.spaces;
    // The current space is read each time the route opens, not at registration. With no current
    // space the page gets a default Space.
    navigator.registerRoute(SpaceRoutes::edit,
        [&ctx, spaces] { return buildEditSpacePage(ctx, spaces->currentSpace() ? *spaces->currentSpace() : Space()); });
    navigator.registerRoute(SpaceRoutes::create, [&ctx] { return buildCreateSpacePage(ctx, true); });
}
