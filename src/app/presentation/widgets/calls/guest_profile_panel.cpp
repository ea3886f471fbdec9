#include "presentation/widgets/calls/guest_profile_panel.h"

#include "core/time/clock.h"
#include "presentation/widgets/calls/call_sheet_card.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kProfileNameLines = 2;
constexpr int kProfileBodyPadding = 24;
} // namespace

GuestProfilePanel::GuestProfilePanel(
    Guest guest, std::function<void()> onClose, NetworkImageCache *images, QWidget *parent)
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
        if (_onClose)
            _onClose();
    });
    headerRow->addWidget(_close);
    column->addWidget(header);
    _divider = new QWidget(this);
    _divider->setFixedHeight(1);
    _divider->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(_divider);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    auto *info = new QVBoxLayout(body);
    info->setContentsMargins(kProfileBodyPadding, kProfileBodyPadding, kProfileBodyPadding, kProfileBodyPadding);
    info->setSpacing(8);
    _avatar = new UserAvatarWithStatus(
        images, user_avatar::guest(_guest.avatarUrl.value_or(QString()), _guest.displayName, kAvatarSize), body);
    info->addWidget(_avatar, 0, Qt::AlignHCenter);
    // A guest picks their own name: plain text, two lines at most.
    _name = new QLabel(body);
    _name->setTextFormat(Qt::PlainText);
    _name->setWordWrap(true);
    _name->setAlignment(Qt::AlignHCenter);
    _name->setFont(appFont(17, QFont::Bold));
    info->addWidget(_name);
    _badge = new QLabel(QStringLiteral("Гость"), body);
    _badge->setObjectName(QStringLiteral("guestBadge"));
    _badge->setFont(appFont(12, QFont::DemiBold));
    _badge->setStyleSheet(QStringLiteral("QLabel#guestBadge { color: %1; background: rgba(250, 166, 26, 0.15);"
                                         " border-radius: 6px; padding: 2px 8px; }")
                              .arg(QColor(call_sheet::kAmber).name()));
    info->addWidget(_badge, 0, Qt::AlignHCenter);
    _note = new QLabel(QStringLiteral("Временный участник без аккаунта"), body);
    _note->setAlignment(Qt::AlignHCenter);
    _note->setWordWrap(true);
    _note->setFont(appFont(13));
    info->addWidget(_note);
    if (_guest.joinedAt) {
        _inCall = new QLabel(QStringLiteral("В звонке ") + timeInCall(*_guest.joinedAt, Clock::instance().now()), body);
        _inCall->setAlignment(Qt::AlignHCenter);
        _inCall->setFont(appFont(13));
        info->addWidget(_inCall);
    }
    info->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, &GuestProfilePanel::refreshColors);
    refreshColors();
    elideName();
}

QString GuestProfilePanel::timeInCall(const QDateTime &joinedAt, const QDateTime &now)
{
    const qint64 minutes = joinedAt.secsTo(now) / 60;
    if (minutes < 1)
        return QStringLiteral("только что");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" мин");
    const QString hours = QString::number(minutes / 60) + QStringLiteral(" ч");
    return minutes % 60 == 0 ? hours
                             : hours + QLatin1Char(' ') + QString::number(minutes % 60) + QStringLiteral(" мин");
}

void GuestProfilePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elideName();
}

void GuestProfilePanel::elideName()
{
    // The panel's width, not the label's: the label is sized only after this runs.
    const int lineWidth = width() - 2 * kProfileBodyPadding;
    const QString shown = call_sheet::elideToLines(_guest.displayName, _name->font(), lineWidth, kProfileNameLines);
    _name->setText(shown);
    _name->setToolTip(shown.endsWith(QChar(0x2026)) ? _guest.displayName : QString());
}

void GuestProfilePanel::refreshColors()
{
    const AppThemeData &theme = appTheme(this);
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colorScheme.onSurface.name()));
    _divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme.colorScheme.outlineVariant.name()));
    _name->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colorScheme.onSurface.name()));
    const QString secondary = QStringLiteral("color: %1;").arg(theme.appColors.textSecondary.name());
    _note->setStyleSheet(secondary);
    if (_inCall)
        _inCall->setStyleSheet(secondary);
}
