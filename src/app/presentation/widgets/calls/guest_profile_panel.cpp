/*
 * Wraps the call's participant card in a side panel for a guest, with a fixed header above and the
 * card scrolling below. The constructor turns the guest's data into the info structure the card
 * takes, once, so a changed guest needs a new panel. Closing is left to the callback given by the
 * owner; the panel doesn't hide or delete itself. Only the title and divider are recoloured here
 * on theme changes.
 */
#include "presentation/widgets/calls/guest_profile_panel.h"

#include "presentation/widgets/calls/call_sheet_card.h"
#include "presentation/widgets/calls/call_sheets.h"
#include "presentation/widgets/calls/participant_info_sheet.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

GuestProfilePanel::GuestProfilePanel(
    Guest guest, std::function<void()> onClose, RtcProvider &rtc, NetworkImageCache *images, QWidget *parent)
    : QWidget(parent)
    , _guest(std::move(guest))
    , _onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("guestProfilePanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 8, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(
        call_sheet::iconLabel(QStringLiteral("person_outline"), 22, QColor(call_sheet::kAmber), header));
    _title = new QLabel(QStringLiteral("Гость"), header);
    _title->setFont(appFont(16, QFont::DemiBold));
    headerRow->addWidget(_title, 1);
    _close = call_sheet::closeButton(header);
    connect(_close, &QToolButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws
        // std::bad_function_call.
        if (_onClose)
            _onClose();
    });
    headerRow->addWidget(_close);
    column->addWidget(header);
    _divider = new QWidget(this);
    _divider->setFixedHeight(1);
    // Lets the bare widget paint the background that refreshColors() gives it through its style
    // sheet.
    _divider->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(_divider);

    // What the panel knows of a guest: none of their media.
    ParticipantSheetInfo info;
    info.name = _guest.displayName;
    info.joinedAt = _guest.joinedAt;
    info.canModerate = _guest.canModerate;
    info.userId = _guest.userId;
    info.isGuest = true;
    // These fixed values decide which moderator rows can be pressed: the microphone row is
    // enabled, while the camera and screen rows are disabled.
    info.isMicMuted = false;
    info.isCameraOff = true;
    info.isScreenSharing = false;
    info.avatarUrl = _guest.avatarUrl.value_or(QString());

    auto *scroll = new QScrollArea(this);
    // The body follows the viewport's width, so the card's resize handling can cut a long name to
    // fit and no horizontal scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    // The false leaves out the card's own close button, since the header already has one.
    _content = new ParticipantInfoContent(rtc, info, false, images, body);
    bodyColumn->addWidget(_content);
    // Takes up the spare height so that the card stays at the top of a tall panel.
    bodyColumn->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    ThemeController::follow(this, [this] { refreshColors(); });
    refreshColors();
}

void GuestProfilePanel::refreshColors()
{
    const AppThemeData &theme = appTheme(this);
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colorScheme.onSurface.name()));
    _divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme.colorScheme.outlineVariant.name()));
}

#include "moc_guest_profile_panel.cpp"
