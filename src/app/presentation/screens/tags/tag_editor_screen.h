#pragma once

#include "domain/entities/space_tag.h"
#include "presentation/services/network_image_cache.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class AppButton;
class AppSwitch;
class CheckListSelector;
class PermissionToggleList;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class SpaceMembersProvider;
class SpaceTagsProvider;
class TagColorPalette;
class TagIconSelector;

// A page that creates a tag of one space, or edits one: its look, the codes it
// grants and, for an existing tag, who carries it; it also deletes one. It
// closes with the saved tag as the tags holder now has it (none after a
// delete or leaving). Changes go to the space the page was opened for only.
class TagEditorScreen : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        SpaceTagsProvider &tags;
        SpaceMembersProvider &members;
        NetworkImageCache &images;
    };
    using ClosedAction = std::function<void(std::optional<SpaceTag>)>;

    // The page, or null when the user may not manage the tags of `spaceId`.
    static TagEditorScreen *build(Dependencies deps, QString spaceId, std::optional<SpaceTag> tag,
        ClosedAction onClosed = {}, QWidget *parent = nullptr);

    TagEditorScreen(Dependencies deps, QString spaceId, std::optional<SpaceTag> tag, ClosedAction onClosed = {},
        QWidget *parent = nullptr);

    bool isEditing() const { return _tag.has_value(); }
    bool hasUnsavedChanges() const;
    bool isSaving() const { return _saving; }
    const std::optional<QString> &errorMessage() const { return _error; }

    // The controls, for tests.
    QLabel *titleLabel() const { return _title; }
    QToolButton *deleteButton() const { return _delete; }
    QToolButton *backButton() const { return _back; }
    QTabWidget *tabs() const { return _tabs; }
    QLineEdit *nameField() const { return _name; }
    QWidget *previewChip() const { return _preview; }
    TagColorPalette *palette() const { return _palette; }
    TagIconSelector *iconSelector() const { return _icons; }
    AppSwitch *mentionSwitch() const { return _mentionable; }
    QLabel *errorLabel() const { return _errorLabel; }
    QWidget *unsavedBar() const { return _bar; }
    AppButton *saveButton() const { return _save; }
    AppButton *resetButton() const { return _reset; }
    PermissionToggleList *permissionList() const { return _permissionList; }
    QLabel *catalogueMissing() const { return _catalogueMissing; }
    CheckListSelector *memberList() const { return _memberList; }
    QLabel *assignedCount() const { return _assignedCount; }

    [[nodiscard]] QCoro::Task<> save();
    void reset();
    [[nodiscard]] QCoro::Task<> deleteTag();
    // Back and Escape: leaves at once without changes, else asks first.
    [[nodiscard]] QCoro::Task<> requestLeave();

    // The dialog texts.
    static QString deleteQuestion(const QString &name, int carriers);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Values
    {
        QString name;
        QString color;
        QString icon;
        bool mentionable = true;
        QSet<QString> codes;
        QSet<QString> memberIds;
    };

    void buildUi();
    QWidget *buildLookTab();
    QWidget *buildPermissionsTab();
    QWidget *buildMembersTab();
    void rebuildPermissions();
    void rebuildMembers();
    void refresh();
    void finish(std::optional<SpaceTag> result);
    void startTask(QCoro::Task<> task);

    Dependencies _deps;
    QString _spaceId;
    std::optional<SpaceTag> _tag;
    ClosedAction _onClosed;
    Values _initial;
    Values _current;
    bool _saving = false;
    bool _closed = false;
    std::optional<QString> _error;

    QToolButton *_back = nullptr;
    QLabel *_title = nullptr;
    QToolButton *_delete = nullptr;
    QTabWidget *_tabs = nullptr;
    QLineEdit *_name = nullptr;
    QLabel *_previewHeading = nullptr;
    QWidget *_preview = nullptr;
    QVBoxLayout *_previewSlot = nullptr;
    TagColorPalette *_palette = nullptr;
    TagIconSelector *_icons = nullptr;
    AppSwitch *_mentionable = nullptr;
    QLabel *_errorLabel = nullptr;
    QVBoxLayout *_permissionsColumn = nullptr;
    PermissionToggleList *_permissionList = nullptr;
    QLabel *_catalogueMissing = nullptr;
    QVBoxLayout *_membersColumn = nullptr;
    CheckListSelector *_memberList = nullptr;
    QLabel *_assignedCount = nullptr;
    QLabel *_noMembers = nullptr;
    QWidget *_bar = nullptr;
    AppButton *_reset = nullptr;
    AppButton *_save = nullptr;
};
