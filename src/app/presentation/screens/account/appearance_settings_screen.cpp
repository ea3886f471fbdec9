/*
 * Builds the appearance page: option tiles for the theme, the chat text size and the Enter key,
 * with a preview of chat text between them. A click only changes a provider; the mark moves when
 * that provider's changed signal brings refresh(), which works out every tile anew from the
 * providers' state. The tables of choices drive both the building and the refresh. Tiles are found
 * again by their title, so a title must be unique across all three tables.
 */
#include "presentation/screens/account/appearance_settings_screen.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/chat_settings_provider.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kTileHeight = 48;
constexpr int kTileSubtitleHeight = 60;
constexpr int kTileIcon = 22;
constexpr qreal kTintOpacity = 0.1;

QLabel *sectionHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(appFont(15, 600));
    label->setContentsMargins(4, 12, 0, 4);
    return label;
}

// One row of the theme group. Icon names are read as Latin-1 and must stay ASCII, while titles are
// read as UTF-8.
struct ThemeChoice
{
    ThemeMode mode;
    const char *icon;
    const char *title;
};
// The subtitle is only a label. The preview takes its size from chatFontSize(), so a size changed
// in the provider has to be changed in this text as well. It is read as Latin-1, unlike the title.
struct SizeChoice
{
    ChatTextSize size;
    const char *title;
    const char *subtitle;
};
// The title says what Enter does, and the subtitle names the key combination left for the other
// action, so the two rows mirror each other. Both texts are read as UTF-8.
struct EnterChoice
{
    EnterKeyBehavior behavior;
    const char *icon;
    const char *title;
    const char *subtitle;
};

const ThemeChoice kThemes[] = {
    { ThemeMode::light, "light_mode", "Светлая" },
    { ThemeMode::dark, "dark_mode", "Тёмная" },
    { ThemeMode::system, "brightness_auto", "Системная" },
};
const SizeChoice kSizes[] = {
    { ChatTextSize::small, "Маленький", "12px" },
    { ChatTextSize::standard, "Стандартный", "14px" },
    { ChatTextSize::large, "Крупный", "16px" },
};
// This desktop's modifier is Ctrl.
const EnterChoice kEnterKeys[] = {
    { EnterKeyBehavior::send, "composer_bars_send", "Enter — отправить", "Shift+Enter — новая строка" },
    { EnterKeyBehavior::newline, "keyboard_return", "Enter — новая строка", "Ctrl+Enter — отправить" },
};
} // namespace

AppearanceOptionTile::AppearanceOptionTile(QString icon, QString title, QString subtitle, QWidget *parent)
    : QAbstractButton(parent)
    , _icon(std::move(icon))
    , _subtitle(std::move(subtitle))
{
    // The title is kept as the button's own text, which is what AppearanceSettingsScreen::tile()
    // searches by.
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

void AppearanceOptionTile::setSelected(bool selected)
{
    // refresh() calls this for every tile, so an unchanged state must not cost a repaint.
    if (selected == _selected)
        return;
    _selected = selected;
    update();
}

QSize AppearanceOptionTile::sizeHint() const
{
    // The vertical policy is Fixed, so this height is exact: 48 with a title alone, 60 with a
    // subtitle. The width is only a wish, as the tile expands.
    return QSize(320, _subtitle.isEmpty() ? kTileHeight : kTileSubtitleHeight);
}

void AppearanceOptionTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppThemeData &theme = appTheme(this);
    const QColor primary = theme.colorScheme.primary;
    const QColor text = theme.colorScheme.onSurface;
    // Two pixels are left free above and below, so a tile 48 high gets a background 44 high and
    // neighbouring tiles do not touch.
    const QRectF box = QRectF(rect()).adjusted(0, 2, 0, -2);
    if (_selected) {
        QColor tint = primary;
        tint.setAlphaF(kTintOpacity);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(box, 8, 8);
    } else if (underMouse()) {
        // Hover shows only on a tile that is not selected; the selection tint takes precedence.
        p.setPen(Qt::NoPen);
        p.setBrush(theme.overlays.hoverOverlay);
        p.drawRoundedRect(box, 8, 8);
    }
    // Passed on with the icon size, so that icons are drawn for the screen's pixel density.
    const qreal ratio = devicePixelRatioF();
    const QColor iconColor = _selected ? primary : text;
    // Centred on the box: in a tile 48 high the centre is at 24 and the icon's top at 13.
    p.drawPixmap(QPointF(14, box.center().y() - kTileIcon / 2.0), appIconPixmap(_icon, kTileIcon, iconColor, ratio));
    // The text starts at 14 + 22 + 14 = 50 and stops 44 short of the right edge. In a tile 320
    // wide it ends at 276, and the check mark begins at 286, so they cannot overlap.
    const qreal left = 14 + kTileIcon + 14;
    const qreal right = width() - 44;
    p.setPen(_selected ? primary : text);
    p.setFont(appFont(14, _selected ? 600 : 400));
    if (_subtitle.isEmpty()) {
        p.drawText(QRectF(left, box.top(), right - left, box.height()), Qt::AlignVCenter | Qt::AlignLeft, this->text());
    } else {
        // In a tile 60 high the box starts at 2, so the title takes 10 to 32 and the subtitle
        // follows directly from 32 to 50.
        p.drawText(QRectF(left, box.top() + 8, right - left, 22), Qt::AlignVCenter | Qt::AlignLeft, this->text());
        p.setPen(theme.appColors.textSecondary);
        p.setFont(appFont(12));
        p.drawText(QRectF(left, box.top() + 30, right - left, 18), Qt::AlignVCenter | Qt::AlignLeft, _subtitle);
    }
    if (_selected)
        p.drawPixmap(
            QPointF(width() - 34, box.center().y() - 10), appIconPixmap(QStringLiteral("check"), 20, primary, ratio));
}

AppearanceSettingsScreen::AppearanceSettingsScreen(
    AppearanceProvider &appearance, ChatSettingsProvider &chat, QWidget *parent)
    : AppBarPage(QStringLiteral("Внешний вид"), parent)
    , _appearance(appearance)
    , _chat(chat)
{
    setObjectName(QStringLiteral("appearanceSettingsScreen"));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 12, 24, 24);
    column->setSpacing(2);
    // Adds a tile to both the column and _tiles, so refresh() can find it later. The page is the
    // connection's context, so the action cannot run after the page is gone.
    const auto addTile
        = [&](const QString &icon, const QString &title, const QString &subtitle, std::function<void()> choose) {
              auto *tile = new AppearanceOptionTile(icon, title, subtitle, body);
              connect(tile, &QAbstractButton::clicked, this, std::move(choose));
              _tiles << tile;
              column->addWidget(tile);
          };

    column->addWidget(sectionHeading(QStringLiteral("Тема"), body));
    for (const ThemeChoice &choice : kThemes) {
        const ThemeMode mode = choice.mode;
        // setThemeMode() gives back a task that has to be launched, unlike the plain setter calls
        // of the other two groups.
        addTile(QString::fromLatin1(choice.icon), QString::fromUtf8(choice.title), QString(),
            [this, mode] { launchTask(this, _appearance.setThemeMode(mode), "choose theme mode"); });
    }

    column->addWidget(sectionHeading(QStringLiteral("Размер текста в чатах"), body));
    for (const SizeChoice &choice : kSizes) {
        const ChatTextSize size = choice.size;
        addTile(QStringLiteral("text_fields"), QString::fromUtf8(choice.title), QString::fromLatin1(choice.subtitle),
            [this, size] { _appearance.setChatTextSize(size); });
    }

    auto *preview = new QFrame(body);
    // Must match the selector in refresh(), which limits the style to this frame and its labels.
    preview->setObjectName(QStringLiteral("appearancePreview"));
    _preview = preview;
    auto *previewColumn = new QVBoxLayout(preview);
    previewColumn->setContentsMargins(16, 12, 16, 12);
    previewColumn->setSpacing(8);
    auto *caption = new QLabel(QStringLiteral("Превью"), preview);
    caption->setFont(appFont(12, 500));
    previewColumn->addWidget(caption);
    const std::pair<const char *, const char *> samples[] = {
        { "Ирина", "Привет! Как дела? Это пример сообщения с выбранным размером текста." },
        { "Вы", "Всё отлично, спасибо!" },
    };
    for (const auto &[sender, message] : samples) {
        auto *name = new QLabel(QString::fromUtf8(sender), preview);
        name->setFont(appFont(14, 700));
        previewColumn->addWidget(name);
        auto *text = new QLabel(QString::fromUtf8(message), preview);
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        // Only the message texts are collected, so the sender names keep their size of 14 whatever
        // is chosen.
        _previewTexts << text;
        previewColumn->addWidget(text);
    }
    column->addSpacing(8);
    column->addWidget(preview);

    column->addWidget(sectionHeading(QStringLiteral("Клавиша Enter"), body));
    auto *explanation = new QLabel(QStringLiteral("Что делает Enter при вводе сообщения"), body);
    explanation->setContentsMargins(4, 0, 0, 4);
    column->addWidget(explanation);
    for (const EnterChoice &choice : kEnterKeys) {
        const EnterKeyBehavior behavior = choice.behavior;
        addTile(QString::fromLatin1(choice.icon), QString::fromUtf8(choice.title), QString::fromUtf8(choice.subtitle),
            [this, behavior] { _chat.setEnterKeyBehavior(behavior); });
    }
    // Takes up the spare height, so the tiles stay together at the top of a tall window.
    column->addStretch(1);
    scroll->setWidget(body);
    setBody(scroll);

    connect(&_appearance, &AppearanceProvider::changed, this, &AppearanceSettingsScreen::refresh);
    connect(&_chat, &ChatSettingsProvider::changed, this, &AppearanceSettingsScreen::refresh);
    // The preview's colours are written into a style sheet as fixed values, so a theme change has
    // to build it again.
    ThemeController::follow(this, [this] { refresh(); });
    // Sets the first marks and the preview's look. It has to come last, because it needs every
    // tile and the preview to exist.
    refresh();
}

AppearanceOptionTile *AppearanceSettingsScreen::tile(const QString &title) const
{
    // The first match wins; an unknown title gives null.
    for (AppearanceOptionTile *tile : _tiles) {
        if (tile->text() == title)
            return tile;
    }
    return nullptr;
}

void AppearanceSettingsScreen::refresh()
{
    // Each value stands in its table once, so at most one tile of a group ends up selected.
    for (const ThemeChoice &choice : kThemes)
        tile(QString::fromUtf8(choice.title))->setSelected(_appearance.themeMode() == choice.mode);
    for (const SizeChoice &choice : kSizes)
        tile(QString::fromUtf8(choice.title))->setSelected(_appearance.chatTextSize() == choice.size);
    for (const EnterChoice &choice : kEnterKeys)
        tile(QString::fromUtf8(choice.title))->setSelected(_chat.enterKeyBehavior() == choice.behavior);
    const AppThemeData &theme = appTheme(this);
    // HexArgb keeps the alpha of a translucent colour. The sheet sets no font, which leaves the
    // sizes to setFont() below.
    _preview->setStyleSheet(QStringLiteral("#appearancePreview { background: %1; border-radius: 12px; }"
                                           " #appearancePreview QLabel { color: %2; }")
                                .arg(theme.appColors.surfaceMuted.name(QColor::HexArgb),
                                    theme.colorScheme.onSurface.name(QColor::HexArgb)));
    QFont font = appFont(_appearance.chatFontSize());
    for (QLabel *text : _previewTexts)
        text->setFont(font);
}

#include "moc_appearance_settings_screen.cpp"
