/*
 * Builds the last part of a settings form: an error banner, a save button and a clickable tile
 * that opens the sounds screen. The form holds no logic of its own. Its owner passes in two
 * callbacks at construction and then pushes the whole visible state through setState, which shows
 * or hides the banner and the tile and arms or disarms the button. The tile paints its own border
 * and hover fill, and turns a left click or an activation key into the callback it was given.
 */
#include "presentation/widgets/spaces/space_settings_form_actions.h"

#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kEntryIconSize = 24;
constexpr int kChevronSize = 20;
constexpr int kEntryRadius = 12;
} // namespace

// Lays out icon, text column and chevron in one row. The callback may be empty; both input
// handlers test it before calling.
SpaceSoundboardSettingsEntry::SpaceSoundboardSettingsEntry(std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("spaceSoundboardSettingsEntry"));
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets Tab as well as a click focus the tile; without it keyPressEvent would not
    // be reached from the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(kTitle);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(Spacing::regular, Spacing::compact, Spacing::compact, Spacing::compact);
    row->setSpacing(Spacing::compact);
    _icon = new QLabel(this);
    _icon->setFixedSize(kEntryIconSize, kEntryIconSize);
    row->addWidget(_icon);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(Spacing::hairline);
    auto *title = new QLabel(kTitle, this);
    title->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelLarge));
    texts->addWidget(title);
    auto *subtitle = new QLabel(kSubtitle, this);
    subtitle->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    // Stretch 1 gives the text column all spare width, which keeps the chevron at the right edge
    // and leaves the subtitle room to wrap.
    row->addLayout(texts, 1);
    _chevron = new QLabel(this);
    _chevron->setFixedSize(kChevronSize, kChevronSize);
    row->addWidget(_chevron);
    // The icon pixmaps have their colours baked in, so a theme change has to render them again.
    // The border and hover fill read the theme while painting and need only a repaint.
    ThemeController::follow(this, [this] {
        refreshIcons();
        update();
    });
    // Must come after both labels exist, since refreshIcons uses them without a null check.
    refreshIcons();
}

// Renders both pixmaps from the current colour scheme at the widget's device pixel ratio, so they
// stay sharp on scaled screens.
void SpaceSoundboardSettingsEntry::refreshIcons()
{
    const AppThemeData &theme = appTheme(this);
    _icon->setPixmap(
        appIconPixmap(QStringLiteral("library_music"), kEntryIconSize, theme.colorScheme.primary, devicePixelRatioF()));
    _chevron->setPixmap(appIconPixmap(
        QStringLiteral("chevron_right"), kChevronSize, theme.colorScheme.onSurfaceVariant, devicePixelRatioF()));
}

void SpaceSoundboardSettingsEntry::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    painter.setBrush(_hovered ? hoverOverlay(this) : QColor(Qt::transparent));
    // The half-pixel inset centres the 1 px pen inside the widget. At a width of 100 the outline
    // runs from 0.5 to 99.5, so the stroke is neither clipped nor spread over two pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kEntryRadius, kEntryRadius);
}

// Acts on release, not on press. Qt keeps sending mouse events to the pressed widget, so the
// bounds test lets the user cancel by dragging off the tile before letting go.
void SpaceSoundboardSettingsEntry::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

// With no callback set, even the activation keys go on to QWidget, which leaves them unhandled for
// the parent.
void SpaceSoundboardSettingsEntry::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _onTap) {
        _onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

// paintEvent picks its brush from _hovered, so each change of the flag here and in leaveEvent is
// followed by a repaint request.
void SpaceSoundboardSettingsEntry::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SpaceSoundboardSettingsEntry::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// Keeps the save callback, because setState hands it out and withdraws it repeatedly, while the
// sounds callback moves straight into the tile.
SpaceSettingsFormActions::SpaceSettingsFormActions(
    std::function<void()> onSave, std::function<void()> onOpenSounds, QWidget *parent)
    : QWidget(parent)
    , _onSave(std::move(onSave))
{
    setObjectName(QStringLiteral("spaceSettingsFormActions"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _error = new ErrorMessageBanner(QString(), this);
    _error->hide();
    column->addWidget(_error);
    _save = new AuthButton(QStringLiteral("Сохранить"), this);
    column->addWidget(_save);
    column->addSpacing(Spacing::section);
    _sounds = new SpaceSoundboardSettingsEntry(std::move(onOpenSounds), this);
    _sounds->hide();
    column->addWidget(_sounds);
    // Starts from a defined state: no error, nothing to save, not busy, no sounds tile. It runs
    // last because setState uses all three children.
    setState(std::nullopt, false, false, false);
}

// Replaces the whole state on each call; nothing carries over, so the caller has to pass all four
// values even when only one has changed.
void SpaceSettingsFormActions::setState(
    const std::optional<QString> &error, bool canSave, bool isSaving, bool canManageSounds)
{
    _error->setMessage(error.value_or(QString()));
    // Visibility follows the presence of the optional, not its text: an error holding an empty
    // string still shows the banner, and only nullopt hides it.
    _error->setVisible(error.has_value());
    _canSave = canSave;
    // An empty function takes the save action away from the button; the stored _onSave is copied,
    // so a later call can give it back.
    _save->setOnPressed(canSave ? _onSave : std::function<void()>());
    _save->setLoading(isSaving);
    _sounds->setVisible(canManageSounds);
}

#include "moc_space_settings_form_actions.cpp"
