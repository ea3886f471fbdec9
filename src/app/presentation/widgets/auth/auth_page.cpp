/*
 * Builds the page frame of the account screens and the pieces placed in it: a card with its own
 * painted shadow, a round icon badge, and heading and subtitle labels. The page nests a title bar
 * above a scroll area, whose content widget centres the card; callers add their widgets to the
 * card's layout. Colours are looked up in the theme at paint time, while the back button's icon
 * and style sheet hold fixed colours and are rebuilt when the theme or the enabled state changes.
 * The card's widget is larger than the visible card by the shadow margin on each side, and the
 * layout sums below allow for that.
 */
#include "presentation/widgets/auth/auth_page.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kTitleBarHeight = 56;
constexpr int kBackIconSize = 22;
constexpr int kBackButtonSize = 40;
constexpr int kCardRadius = 16;
constexpr int kPageMargin = 24;
} // namespace

AuthCard::AuthCard(QWidget *parent)
    : QWidget(parent)
{
    repaintOnThemeChange(this);
}

void AuthCard::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The visible card is inset by kShadow, because a widget cannot paint outside its own rect and
    // the shadow needs that room.
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    // A soft shadow: a few widening, fading outlines below the card.
    const int alphaBase = theme.isDark() ? 34 : 14;
    p.setPen(Qt::NoPen);
    // The widest shape is drawn first and smaller ones go over it, so the layers add up and the
    // shade is darkest next to the card. The vertical offset of 4 moves the shadow downwards.
    for (int i = kShadow; i > 0; i -= 2) {
        QColor shade = theme.colorScheme.shadow;
        // Integer division at each step: with a base of 14 the alpha is 14 * 4 / 12 / 3 = 1 at i =
        // 10 and 14 * 12 / 12 / 3 = 4 at i = 2. With the dark base of 34 the same steps give 3 and
        // 11.
        shade.setAlpha(alphaBase * (kShadow - i + 2) / kShadow / 3);
        p.setBrush(shade);
        p.drawRoundedRect(card.adjusted(-i, -i + 4, i, i + 4), kCardRadius + i, kCardRadius + i);
    }
    p.setPen(QPen(theme.components.cardBorder, theme.components.cardBorderWidth));
    p.setBrush(theme.components.cardBackground);
    // The half-pixel inset keeps a 1 px border, centred on its path, within the card's edge.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
}

// Members are initialised in the order the class declares them: _titleBar must precede _back and
// _title, and _card must precede _content, since each is passed to the later ones. The card starts
// without a parent and gets one when its row joins the layout of the scrolled widget.
AuthPage::AuthPage(QWidget *parent)
    : QWidget(parent)
    , _titleBar(new QWidget(this))
    , _back(new QToolButton(_titleBar))
    , _title(new QLabel(_titleBar))
    , _scroll(new QScrollArea(this))
    , _card(new AuthCard())
    , _content(new QVBoxLayout(_card))
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _titleBar->setFixedHeight(kTitleBarHeight);
    auto *bar = new QHBoxLayout(_titleBar);
    bar->setContentsMargins(12, 0, 16, 0);
    bar->setSpacing(Spacing::small);
    _back->setFixedSize(kBackButtonSize, kBackButtonSize);
    _back->setIconSize(QSize(kBackIconSize, kBackIconSize));
    _back->setAutoRaise(true);
    _back->setCursor(Qt::PointingHandCursor);
    // Tab can reach the button, but a click does not take the keyboard focus away from an input.
    _back->setFocusPolicy(Qt::TabFocus);
    connect(_back, &QToolButton::clicked, this, [this] {
        if (_onBack)
            _onBack();
    });
    _title->setProperty("textStyle", QString::fromLatin1(TextStyleName::displaySmall));
    bar->addWidget(_back);
    bar->addWidget(_title, 1);
    _titleBar->hide();
    root->addWidget(_titleBar);

    _scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content widget grow to the viewport. Without it the stretches around the card would
    // have no spare height to share, and a short card would not be centred.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page paints the background; the scroll area and its content stay see-through.
    _scroll->viewport()->setObjectName(QStringLiteral("authPageViewport"));
    auto *area = new QWidget();
    area->setObjectName(QStringLiteral("authPageContent"));
    // The object names confine the rule to the scroll area, its viewport and the content widget,
    // so the card and the inputs inside it are not matched.
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, #authPageViewport, #authPageContent"
                                          " { background: transparent; border: none; }"));
    auto *centre = new QVBoxLayout(area);
    // The card widget already has 12 px of shadow room, so a margin of 24 - 12 = 12 puts the
    // visible card 24 px from the edge.
    centre->setContentsMargins(kPageMargin - AuthCard::kShadow, kPageMargin - AuthCard::kShadow,
        kPageMargin - AuthCard::kShadow, kPageMargin - AuthCard::kShadow);
    centre->addStretch(1);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    // 464 + 2 * 12 = 488 for the widget leaves a visible card of at most 464.
    _card->setMaximumWidth(kCardMaxWidth + 2 * AuthCard::kShadow);
    _card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With a stretch of 100 against 1 on either side, the card takes nearly the full width until
    // it reaches its maximum; after that the two side stretches share the rest equally and centre
    // it.
    row->addWidget(_card, 100);
    row->addStretch(1);
    centre->addLayout(row);
    centre->addStretch(1);
    _scroll->setWidget(area);
    root->addWidget(_scroll, 1);

    // Measured from the widget's edge, so the shadow margin is added: 32 + 12 = 44.
    const int inner = kCardPadding + AuthCard::kShadow;
    _content->setContentsMargins(inner, inner, inner, inner);
    _content->setSpacing(0);

    ThemeController::follow(this, [this] {
        refreshIcons();
        update();
    });
    refreshIcons();
}

// Replaces any earlier back action, and shows the bar even if setTitleBarVisible(false) hid it
// before.
void AuthPage::setTitleBar(const QString &title, std::function<void()> onBack)
{
    _title->setText(title);
    _onBack = std::move(onBack);
    _titleBar->show();
}

void AuthPage::setTitleBarVisible(bool visible)
{
    _titleBar->setVisible(visible);
}

void AuthPage::setBackEnabled(bool enabled)
{
    _back->setEnabled(enabled);
    // The arrow's colour is chosen from the enabled state when the icon is made, so the icon has
    // to be made again.
    refreshIcons();
}

QColor AuthPage::backgroundColor() const
{
    const AppThemeData &theme = appTheme(this);
    return theme.isDark() ? theme.scaffoldBackground : theme.colorScheme.surfaceContainerHigh;
}

void AuthPage::refreshIcons()
{
    const AppThemeData &theme = appTheme(this);
    const QColor color
        = _back->isEnabled() ? theme.components.appBarForeground : withAlpha(theme.colorScheme.onSurface, 0.38);
    _back->setIcon(appIcon(QStringLiteral("arrow_back"), kBackIconSize, color, devicePixelRatioF()));
    const QColor hover = hoverOverlay(this);
    // Half of the 40 px button is a radius of 20, which turns the hover background into a circle.
    // The alpha goes in as an integer from 0 to 255, as QColor::alpha() returns it.
    _back->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: %1px; background: transparent; }"
                                        "QToolButton:hover { background: rgba(%2, %3, %4, %5); }")
                             .arg(kBackButtonSize / 2)
                             .arg(hover.red())
                             .arg(hover.green())
                             .arg(hover.blue())
                             .arg(hover.alpha()));
}

void AuthPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), backgroundColor());
}

AuthIconBadge::AuthIconBadge(const QString &iconName, Tone tone, QWidget *parent)
    : QWidget(parent)
    , _iconName(iconName)
    , _tone(tone)
{
    setFixedSize(kSize, kSize);
    repaintOnThemeChange(this);
}

QColor AuthIconBadge::iconColor() const
{
    const AppThemeData &theme = appTheme(this);
    return _tone == Tone::success ? theme.components.snackBarSuccess : theme.colorScheme.primary;
}

void AuthIconBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = iconColor();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(color, 0.14));
    p.drawEllipse(QRectF(rect()));
    const QPixmap icon = appIconPixmap(_iconName, kIconSize, color, devicePixelRatioF());
    // Centres the icon on the circle: (72 - 36) / 2 = 18 px from the left and top.
    p.drawPixmap((width() - kIconSize) / 2, (height() - kIconSize) / 2, icon);
}

// The font and colour are left to the textStyle property. With a null parent the caller owns the
// label until a layout or widget adopts it.
QLabel *makeAuthHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("textStyle", QString::fromLatin1(TextStyleName::displayLarge));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QLabel *makeAuthSubtitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

#include "moc_auth_page.cpp"
