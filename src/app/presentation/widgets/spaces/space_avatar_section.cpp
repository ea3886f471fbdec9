/*
 * Shows the avatar block of the space settings form and keeps it in step with an
 * EditSpaceProvider. Each changed() signal runs refresh(), which reads the editor's state afresh
 * and pushes it into the circle, the remove button and the note. Clicks travel the other way,
 * through the two callbacks given to the constructor; nothing here changes the editor directly.
 * The circle itself is layered from a SpaceAvatar child, a preview it paints itself, a spinner
 * overlay and a badge.
 */
#include "presentation/widgets/spaces/space_avatar_section.h"

#include "presentation/providers/edit_space_provider.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kBadgeRingWidth = 2;
constexpr int kPencilSize = 14;
constexpr double kOverlayOpacity = 0.5;
constexpr int kUploadSpinnerStroke = 3;
} // namespace

// A white disc with a smaller coloured one on top, which leaves a ring: 28 pixels across with 2 on
// each side gives an inner disc of 24. The 14-pixel pencil sits at (28 - 14) / 2 = 7.
class EditableAvatarCircle::Badge : public QWidget
{
public:
    explicit Badge(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(kBadgeSize, kBadgeSize);
        // Lets a click on the badge reach the circle beneath, which is where clicks are handled.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        repaintOnThemeChange(this);
    }
    // Unset means the theme's primary colour, looked up at each paint so that it follows a theme
    // change.
    std::optional<QColor> color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(rect());
        painter.setBrush(color.value_or(appTheme(this).colorScheme.primary));
        painter.drawEllipse(
            QRectF(rect()).adjusted(kBadgeRingWidth, kBadgeRingWidth, -kBadgeRingWidth, -kBadgeRingWidth));
        const QPixmap pencil = appIconPixmap(QStringLiteral("edit"), kPencilSize, Qt::white, devicePixelRatioF());
        painter.drawPixmap((width() - kPencilSize) / 2, (height() - kPencilSize) / 2, pencil);
    }
};

// Children stack in creation order: avatar, then overlay, then badge. The avatar and overlay also
// let the mouse through, so mouseReleaseEvent() of this widget sees the clicks.
EditableAvatarCircle::EditableAvatarCircle(NetworkImageCache *images, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kDiameter, kDiameter);
    _avatar = new SpaceAvatar(images, kDiameter, this);
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _overlay = new QWidget(this);
    _overlay->setGeometry(0, 0, kDiameter, kDiameter);
    _overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    _spinner = new Spinner(_overlay);
    _spinner->setDiameter(kSpinnerSize);
    _spinner->setStrokeWidth(kUploadSpinnerStroke);
    _spinner->setColor(QColor(Qt::white));
    _spinner->move((kDiameter - kSpinnerSize) / 2, (kDiameter - kSpinnerSize) / 2);
    _overlay->hide();
    _badge = new Badge(this);
    // Lower right corner: 96 - 28 = 68 on both axes.
    _badge->move(kDiameter - kBadgeSize, kDiameter - kBadgeSize);
    _badge->hide();
}

// The preview is painted by this widget, and children are drawn above their parent, so the avatar
// has to be hidden for the preview to be seen.
void EditableAvatarCircle::setPreview(const QImage &image)
{
    _preview = image;
    _avatar->setVisible(_preview.isNull());
    update();
}

void EditableAvatarCircle::setUploading(bool uploading)
{
    _uploading = uploading;
    _overlay->setVisible(uploading);
    update();
}

// The widget stays enabled either way; mouseReleaseEvent() checks the flag to decide whether a
// click counts.
void EditableAvatarCircle::setInteractive(bool interactive)
{
    _interactive = interactive;
    _badge->setVisible(interactive);
    setCursor(interactive ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void EditableAvatarCircle::setBadgeColor(std::optional<QColor> color)
{
    // The header only forward-declares Badge and stores a QWidget pointer. The cast holds because
    // the constructor puts a Badge there and nothing replaces it.
    static_cast<Badge *>(_badge)->color = std::move(color);
    _badge->update();
}

void EditableAvatarCircle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, kDiameter, kDiameter);
    if (!_preview.isNull())
        paintImageInCircle(painter, circle, _preview);
    if (_uploading) {
        painter.setPen(Qt::NoPen);
        // The alpha is 255 * 0.5 = 127.5, cut to 127. Drawn after the preview, so it darkens it.
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * kOverlayOpacity)));
        painter.drawEllipse(circle);
    }
}

// A press that is dragged away and released outside the widget's square does not count as a click.
void EditableAvatarCircle::mouseReleaseEvent(QMouseEvent *event)
{
    if (_interactive && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

SpaceAvatarSection::SpaceAvatarSection(EditSpaceProvider *editor, NetworkImageCache *images,
    std::function<void()> onPickImage, std::function<void()> onRemoveAvatar, QWidget *parent)
    : QWidget(parent)
    , _editor(editor)
    , _onPickImage(std::move(onPickImage))
    , _onRemoveAvatar(std::move(onRemoveAvatar))
{
    setObjectName(QStringLiteral("spaceAvatarSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::small);
    _circle = new EditableAvatarCircle(images, this);
    _circle->setBadgeColor(QColor::fromRgba(EditableAvatarCircle::kBadgeColor));
    column->addWidget(_circle, 0, Qt::AlignHCenter);
    // Either callback may be empty, in which case the click does nothing.
    connect(_circle, &EditableAvatarCircle::clicked, this, [this] {
        if (_onPickImage)
            _onPickImage();
    });
    _remove = new AppButton(kRemoveText, AppButton::Variant::text, this);
    _remove->setIconName(QStringLiteral("delete"));
    _remove->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(kDeleteColor).name()));
    column->addWidget(_remove, 0, Qt::AlignHCenter);
    connect(_remove, &QPushButton::clicked, this, [this] {
        if (_onRemoveAvatar)
            _onRemoveAvatar();
    });
    _note = new QLabel(kRemovalNote, this);
    _note->setObjectName(QStringLiteral("secondaryText"));
    column->addWidget(_note, 0, Qt::AlignHCenter);
    if (_editor)
        connect(_editor, &EditSpaceProvider::changed, this, &SpaceAvatarSection::refresh);
    // Sets the first state, since changed() reports later changes only.
    refresh();
}

// Safe to repeat: apart from the remembered preview bytes, the result depends on the editor's
// current state alone. The editor is held weakly, so once it is destroyed this returns early.
void SpaceAvatarSection::refresh()
{
    if (!_editor)
        return;
    const bool owner = _editor->canManageAvatar();
    const bool busy = _editor->isUploadingAvatar() || _editor->isSaving();
    const bool removal = _editor->avatarRemovalPending();
    const std::optional<QByteArray> &bytes = _editor->pendingAvatarBytes();

    // Decoding is skipped while the picked bytes stay the same, as changed() can fire for other
    // reasons. Bytes that cannot be decoded give a null image, which brings the avatar back.
    if (bytes != _shownBytes) {
        _shownBytes = bytes;
        _circle->setPreview(bytes ? QImage::fromData(*bytes) : QImage());
    }
    Space shown = _editor->space();
    // Works on a copy, so the editor's space keeps its addresses. Both the single address and the
    // variants must be emptied, or resolveUrl() would still find a picture instead of falling back
    // to the initial.
    if (removal)
        shown = shown.copyWith(Space::Changes { .avatarUrl = QString(), .avatarUrls = AvatarUrls() });
    _circle->avatar()->setSpace(shown);
    _circle->setUploading(_editor->isUploadingAvatar());
    _circle->setInteractive(owner && !busy);

    // Asks the editor's space rather than the altered copy, and counts a picked image not yet
    // saved, so that one can be removed too.
    const bool hasAvatar = _editor->space().hasAvatar() || bytes.has_value();
    _remove->setVisible(owner && !busy && !removal && hasAvatar);
    // Must follow the line above, whose result it reads: a pending removal has just hidden the
    // button, and the note takes its place.
    _note->setVisible(!_remove->isVisible() && removal);
}

#include "moc_space_avatar_section.cpp"
