#pragma once

#include "domain/entities/space.h"
#include "presentation/providers/edit_space_provider.h"
#include "presentation/widgets/common/app_bar_page.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AuthProvider;
class AuthTextField;
class AvatarCropArea;
class AvatarCropWidget;
class ImagePicker;
class NetworkImageCache;
class QLabel;
class QStackedWidget;
class QToolButton;
class SpaceAvatar;
class SpaceAvatarSection;
class SpaceDescriptionField;
class SpaceSettingsFormActions;
class SpaceSoundboardSettingsEntry;
class SpaceTagsProvider;

// The settings page of one space. The owner and the admins edit its avatar
// (the owner only), name, slug and description; everyone else sees a
// read-only summary. Users who may manage sounds get the entry to the
// space's call sounds; editors reach its reaction presets and its tags from
// the title bar. The editor state is the page's own and ends with it.
class EditSpaceScreen : public AppBarPage
{
    Q_OBJECT
public:
    // Pages of this space's tools, pushed as new pages.
    using SpacePage = std::function<QWidget *(const QString &spaceId)>;

    struct Dependencies
    {
        EditSpaceProvider::Dependencies editor;
        AuthProvider &auth;
        SpaceTagsProvider &tags;
        std::shared_ptr<ImagePicker> picker;
        NetworkImageCache &images;
        SpacePage reactionPresetsPage {};
        // The members page with its tags panel open.
        SpacePage tagsPage {};
        // The call sounds, with managing them allowed.
        SpacePage soundboardPage {};
    };

    static constexpr int kFormWidth = 440;
    static constexpr int kAvatarSize = 96;
    static inline const QString kTitle = QStringLiteral("Настройки пространства");
    static inline const QString kSavedNotice = QStringLiteral("Пространство обновлено");
    static constexpr qint64 kSavedNoticeMs = 2000;

    EditSpaceScreen(Dependencies dependencies, Space space, QWidget *parent = nullptr);
    ~EditSpaceScreen() override;

    EditSpaceProvider *editor() const { return _editor; }
    const Space &space() const;

    // Whether the form differs from the space as last saved.
    bool hasChanges() const;
    bool canSave() const;
    bool isCropping() const;

    QToolButton *reactionPresetsButton() const { return _reactionsAction; }
    QToolButton *tagsButton() const { return _tagsAction; }
    QStackedWidget *views() const { return _views; }
    QWidget *loadingView() const { return _loadingView; }
    QWidget *formView() const { return _formView; }
    QWidget *readOnlyView() const { return _readOnlyView; }

    SpaceAvatarSection *avatarSection() const { return _avatarSection; }
    AvatarCropWidget *cropView() const;
    AuthTextField *nameField() const { return _name; }
    AuthTextField *slugField() const { return _slug; }
    SpaceDescriptionField *descriptionField() const { return _description; }
    SpaceSettingsFormActions *formActions() const { return _actions; }

    SpaceAvatar *readOnlyAvatar() const { return _readOnlyAvatar; }
    QLabel *readOnlyName() const { return _readOnlyName; }
    QLabel *readOnlyDescription() const { return _readOnlyDescription; }
    SpaceSoundboardSettingsEntry *readOnlySoundsEntry() const { return _readOnlySounds; }

    // What the avatar circle, "Удалить аватар" and "Сохранить" do.
    [[nodiscard]] QCoro::Task<> pickAvatar();
    [[nodiscard]] QCoro::Task<> confirmAvatarRemoval();
    [[nodiscard]] QCoro::Task<> save();

private:
    QWidget *buildForm();
    QWidget *buildReadOnly();
    QCoro::Task<> start(QString userId);
    void rebuild();
    bool canManageSounds() const;
    void pushPage(const SpacePage &factory);

    Dependencies _deps;
    EditSpaceProvider *_editor = nullptr;

    QToolButton *_reactionsAction = nullptr;
    QToolButton *_tagsAction = nullptr;
    QStackedWidget *_views = nullptr;
    QWidget *_loadingView = nullptr;
    QWidget *_formView = nullptr;
    QWidget *_readOnlyView = nullptr;

    AvatarCropArea *_avatarArea = nullptr;
    SpaceAvatarSection *_avatarSection = nullptr;
    AuthTextField *_name = nullptr;
    AuthTextField *_slug = nullptr;
    SpaceDescriptionField *_description = nullptr;
    SpaceSettingsFormActions *_actions = nullptr;

    SpaceAvatar *_readOnlyAvatar = nullptr;
    QLabel *_readOnlyName = nullptr;
    QLabel *_readOnlyDescription = nullptr;
    SpaceSoundboardSettingsEntry *_readOnlySounds = nullptr;
};
