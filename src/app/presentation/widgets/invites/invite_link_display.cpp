/*
 * Turns an invite link's fields into the short Russian texts and tones shown for it, and supplies
 * the labels that carry them. The text functions are static and keep no state; expiresText() gets
 * the current time from its caller. A tone becomes a colour in toneColor(), from the fixed values
 * below or, for muted, from the theme. SoftPill stores its tone and builds its style sheet from
 * that colour, again whenever the tone or the theme changes.
 */
#include "presentation/widgets/invites/invite_link_display.h"

#include "core/utils/russian_plural.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

namespace {

// The tones of the invitation screens (opaque RGB).
constexpr QRgb kInviteAccentTone = 0xFF2BA9B3;
constexpr QRgb kInviteWarningTone = 0xFFFAA61A;
constexpr QRgb kInviteSuccessTone = 0xFF57F287;
constexpr QRgb kInviteErrorTone = 0xFFED4245;
// Alphas out of 255: the fill is about 11% opaque and the border, at 90, about 35%, so the text in
// the full tone stands out from its box.
constexpr int kInvitePillFillAlpha = 28;
constexpr int kInvitePillBorderAlpha = 90;

QString inviteShortDate(const QDateTime &time)
{
    // Prints the time in whatever zone the value carries; a conversion to local time has to happen
    // before this call.
    return time.toString(QStringLiteral("dd.MM"));
}

QString inviteDateAndTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("dd.MM, HH:mm"));
}

} // namespace

InviteLinkDisplay::Status InviteLinkDisplay::status(const QString &status)
{
    // The comparison is exact and case-sensitive: "Active" would match nothing and reach the last
    // return, shown as it is in the accent tone.
    if (status == QLatin1String("active"))
        return { QStringLiteral("Активна"), Tone::accent };
    if (status == QLatin1String("revoked"))
        return { QStringLiteral("Отозвана"), Tone::warning };
    if (status == QLatin1String("expired"))
        return { QStringLiteral("Истекла"), Tone::muted };
    if (status == QLatin1String("disabled"))
        return { QStringLiteral("Выключена"), Tone::muted };
    if (status == QLatin1String("exhausted"))
        return { QStringLiteral("Лимит исчерпан"), Tone::muted };
    return { status, Tone::accent };
}

QString InviteLinkDisplay::tagCountText(qsizetype count)
{
    if (count <= 0)
        return QStringLiteral("Без тегов");
    return russian_plural::countWith(count, QStringLiteral("тег"), QStringLiteral("тега"), QStringLiteral("тегов"));
}

QString InviteLinkDisplay::rulesSummary(const SpaceInviteLink &link)
{
    return (link.fields().requireApproval ? QStringLiteral("По заявке") : QStringLiteral("Сразу"))
        + QStringLiteral(" · ") + tagCountText(link.fields().tagIds.size());
}

QString InviteLinkDisplay::linkLabel(const SpaceInviteLink &link)
{
    const QString label = link.fields().label.trimmed();
    return label.isEmpty() ? QStringLiteral("Без названия") : label;
}

QString InviteLinkDisplay::activityText(const SpaceInviteLink &link)
{
    const SpaceInviteLink::Fields &f = link.fields();
    // The last use wins over the creation date, so the final text appears only when neither is
    // set; an unused link with a known creation date says when it was created.
    if (f.lastUsedAt)
        return QStringLiteral("Использовали ") + inviteDateAndTime(*f.lastUsedAt);
    if (f.createdAt)
        return QStringLiteral("Создана ") + inviteShortDate(*f.createdAt);
    return QStringLiteral("Ещё не использовали");
}

QString InviteLinkDisplay::usesText(const SpaceInviteLink &link)
{
    const SpaceInviteLink::Fields &f = link.fields();
    // An unset limit and a limit of 0 both mean unlimited. Three uses give "3 / 10" with a limit
    // of 10 and "3 / ∞" without one; an unused link gives "0 / 10" or the text at the end.
    if (f.maxUses.value_or(0) != 0)
        return QStringLiteral("%1 / %2").arg(f.usesCount).arg(*f.maxUses);
    if (f.usesCount > 0)
        return QStringLiteral("%1 / ∞").arg(f.usesCount);
    return QStringLiteral("0 использований");
}

QString InviteLinkDisplay::expiresText(const SpaceInviteLink &link, const QDateTime &now)
{
    const std::optional<QDateTime> &expires = link.fields().expiresAt;
    if (!expires)
        return QStringLiteral("Без срока");
    // Strictly earlier: a link that expires exactly at `now` still reads as valid until that time.
    if (*expires < now)
        return QStringLiteral("Истекла ") + inviteShortDate(*expires);
    return QStringLiteral("До ") + inviteDateAndTime(*expires);
}

bool InviteLinkDisplay::isUnrestrictedDirectLink(const SpaceInviteLink &link)
{
    const SpaceInviteLink::Fields &f = link.fields();
    // Reads a limit of 0 as unlimited, as usesText() does. An expiry date that is set counts as a
    // restriction, whatever the date.
    return link.isActive() && !f.requireApproval && f.maxUses.value_or(0) == 0 && !f.expiresAt;
}

QLabel *InviteLinkDisplay::label(const QString &text, const char *style, QWidget *parent, bool wordWrap)
{
    auto *label = new QLabel(parent);
    // With the default automatic format, a text such as "<b>x</b>" would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setProperty("textStyle", QString::fromLatin1(style));
    label->setWordWrap(wordWrap);
    return label;
}

QColor InviteLinkDisplay::toneColor(Tone tone, const QWidget *widget)
{
    switch (tone) {
    case Tone::accent:
        return QColor::fromRgb(kInviteAccentTone);
    case Tone::warning:
        return QColor::fromRgb(kInviteWarningTone);
    case Tone::success:
        return QColor::fromRgb(kInviteSuccessTone);
    case Tone::error:
        return QColor::fromRgb(kInviteErrorTone);
    // Muted leaves the switch for the theme colour below. Without a default case the compiler can
    // warn when a new tone is not handled.
    case Tone::muted:
        break;
    }
    return appColors(widget).textSecondary;
}

SoftPill::SoftPill(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    ThemeController::follow(this, [this] { restyle(); });
    // setPill() does not restyle while the tone stays accent, the initial one, so the first style
    // sheet is made here.
    restyle();
}

void InviteLinkDisplay::setStyleSheetIfChanged(QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

void SoftPill::setPill(const QString &text, InviteLinkDisplay::Tone tone)
{
    // Compared before _tone is overwritten; a change of text alone then costs no new style sheet.
    const bool toneChanged = tone != _tone;
    _tone = tone;
    setText(text);
    if (toneChanged)
        restyle();
}

void SoftPill::restyle()
{
    const QColor color = InviteLinkDisplay::toneColor(_tone, this);
    QColor fill = color;
    fill.setAlpha(kInvitePillFillAlpha);
    QColor border = color;
    border.setAlpha(kInvitePillBorderAlpha);
    // HexArgb puts the alpha first, which plain name() would drop: for accent the text is #2ba9b3,
    // the fill #1c2ba9b3 and the border #5a2ba9b3.
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 9px; "
                                 "padding: 1px 8px; font-size: 12px; font-weight: 500; }")
                      .arg(color.name(), fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
}

#include "moc_invite_link_display.cpp"
