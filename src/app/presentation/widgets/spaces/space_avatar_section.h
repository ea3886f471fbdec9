#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppButton;
class EditSpaceProvider;
class NetworkImageCache;
class QLabel;
class SpaceAvatar;
class Spinner;

// A space avatar circle that can show a picked image in its place, a dark
// layer with a spinner while an upload runs, and an edit badge at its lower
// right while it reacts to clicks.
class EditableAvatarCircle : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDiameter = 96;
    static constexpr int kBadgeSize = 28;
    static constexpr int kSpinnerSize = 32;
    // The badge's colour on the settings form.
    static constexpr QRgb kBadgeColor = 0xFF2BA9B3;

    EditableAvatarCircle(NetworkImageCache *images, QWidget *parent = nullptr);

    SpaceAvatar *avatar() const { return _avatar; }
    // The picked image (scaled to cover) instead of the avatar; a null image shows the avatar.
    void setPreview(const QImage &image);
    bool isShowingPreview() const { return !_preview.isNull(); }
    void setUploading(bool uploading);
    bool isUploading() const { return _uploading; }
    // With it on: the badge shows, the pointer is a hand and a click emits clicked().
    void setInteractive(bool interactive);
    bool isInteractive() const { return _interactive; }
    void setBadgeColor(std::optional<QColor> color);
    QWidget *badge() const { return _badge; }
    Spinner *spinner() const { return _spinner; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    class Badge;
    SpaceAvatar *_avatar = nullptr;
    QImage _preview;
    bool _uploading = false;
    bool _interactive = false;
    QWidget *_badge = nullptr;
    QWidget *_overlay = nullptr;
    Spinner *_spinner = nullptr;
};

// The avatar block of the editable space settings form: the circle (the
// image the next save applies, initials when a removal is marked, else the
// stored avatar), the upload layer, the owner's edit badge, and under it
// "Удалить аватар" or the note that the avatar goes on saving. Follows the
// editor's state.
class SpaceAvatarSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kDeleteColor = 0xFFED4245;
    static inline const QString kRemoveText = QStringLiteral("Удалить аватар");
    static inline const QString kRemovalNote = QStringLiteral("Аватар будет удалён после сохранения");

    SpaceAvatarSection(EditSpaceProvider *editor, NetworkImageCache *images, std::function<void()> onPickImage,
        std::function<void()> onRemoveAvatar, QWidget *parent = nullptr);

    EditableAvatarCircle *circle() const { return _circle; }
    AppButton *removeButton() const { return _remove; }
    QLabel *removalNote() const { return _note; }

    void refresh();

private:
    QPointer<EditSpaceProvider> _editor;
    std::function<void()> _onPickImage;
    std::function<void()> _onRemoveAvatar;
    EditableAvatarCircle *_circle = nullptr;
    AppButton *_remove = nullptr;
    QLabel *_note = nullptr;
    std::optional<QByteArray> _shownBytes;
};
