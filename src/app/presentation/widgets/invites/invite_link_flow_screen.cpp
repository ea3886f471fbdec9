/*
 * Draws the current step of joining by an invite link as one centred column: a picture, a title, a
 * subtitle, sometimes a card of the space, then a spinner or buttons. rebuild() discards the old
 * page and fills a new one from the flow's state, so widgets are not updated in place. Its helpers
 * append to the shared _content layout, which makes their call order the order on screen. Buttons
 * start operations on the provider or call the actions handed in by the owner, and the host calls
 * rebuild() again when the flow changes.
 */
#include "presentation/widgets/invites/invite_link_flow_screen.h"

#include "core/async/task_launcher.h"
#include "core/utils/russian_plural.h"
#include "presentation/providers/space_invite_join_provider.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_logo.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Sizes are in logical pixels; the icon pixmap is rendered for the screen's pixel ratio
// separately.
constexpr int kFlowIconSize = 56;
constexpr int kFlowAvatarSize = 56;
constexpr int kFlowLogoSize = 72;

QLabel *flowLabel(const QString &text, const char *style, QWidget *parent, Qt::Alignment align = Qt::AlignHCenter)
{
    // Names, descriptions and server texts are shown as they are, never as markup.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(align);
    label->setProperty("textStyle", QString::fromLatin1(style));
    return label;
}

// At most `lines` lines of `text` at the label's width, the rest cut with an ellipsis.
QString flowElidedLines(const QString &text, const QFontMetrics &metrics, int width, int lines)
{
    // Folds line breaks and runs of spaces into single spaces, so breaks in the source text use up
    // no lines and a plain space is the only word boundary to look for.
    QString rest = text.simplified();
    QStringList out;
    while (!rest.isEmpty() && out.size() < lines) {
        // The last permitted line receives all the remaining text and is the only one that can get
        // an ellipsis. With `lines` at 1 the whole text comes straight here.
        if (out.size() == lines - 1) {
            out << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Shortens the line one character at a time until it fits. It stops at one character even
        // if that is too wide, so each pass consumes something and the outer loop ends.
        int fit = rest.size();
        while (fit > 1 && metrics.horizontalAdvance(rest.left(fit)) > width)
            --fit;
        // Moves the break back to the last space that fits. If 12 characters of "alpha beta gamma"
        // fit, the cut "alpha beta g" has its last space at 10, so the line is "alpha beta" and
        // "gamma" remains. A word longer than the line has no such space and is cut inside.
        const int space = rest.left(fit).lastIndexOf(QLatin1Char(' '));
        if (fit < rest.size() && space > 0)
            fit = space;
        out << rest.left(fit);
        rest = rest.mid(fit).trimmed();
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

InviteLinkFlowScreen::InviteLinkFlowScreen(
    SpaceInviteJoinProvider &flow, NetworkImageCache *images, Actions actions, QWidget *parent)
    : QWidget(parent)
    , _flow(flow)
    , _images(images)
    , _actions(std::move(actions))
    , _scroll(new QScrollArea(this))
{
    // Promises Qt that paintEvent() covers every pixel, so nothing is erased beforehand.
    // paintEvent() must go on filling the whole rectangle, or the navigator's old pixels could
    // remain visible.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setObjectName(QStringLiteral("inviteLinkFlowScreen"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // Stretches the page to the viewport, which gives the column room to be centred vertically; a
    // page taller than the viewport scrolls.
    _scroll->setWidgetResizable(true);
    // fitColumn() keeps the column within the window's width, so sideways scrolling is not needed.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(_scroll);
    // Icon pixmaps and border colours are fixed when the page is built, so a new theme needs a new
    // page and not just a repaint.
    ThemeController::follow(this, [this] { rebuild(); });
    rebuild();
}

void InviteLinkFlowScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeController::of(this).current().scaffoldBackground);
}

void InviteLinkFlowScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitColumn();
}

void InviteLinkFlowScreen::fitColumn()
{
    if (!_column)
        return;
    const int width = this->width();
    // From kNarrowWidth upwards, that width included, the column has its fixed size. Below it the
    // column takes the window's width less one regular margin on each side, and the clamp keeps a
    // very small window from giving a negative width.
    const int column = width >= kNarrowWidth ? kColumnWidth : width;
    _column->setFixedWidth(std::max(0, column - (width >= kNarrowWidth ? 0 : 2 * Spacing::regular)));
}

QString InviteLinkFlowScreen::membersText(int count)
{
    // A negative count reads as an empty space too, so the plural helper gets only positive
    // numbers.
    if (count < 1)
        return QStringLiteral("Участников пока нет");
    return russian_plural::countWith(
        count, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников"));
}

QString InviteLinkFlowScreen::invalidTitle(const std::optional<QString> &status)
{
    // No status is treated like an unknown one and gets the general title. "disabled" has no title
    // of its own either: its reason is given by invalidSubtitle().
    const QString s = status.value_or(QString());
    if (s == QLatin1String("expired"))
        return QStringLiteral("Ссылка истекла");
    if (s == QLatin1String("revoked"))
        return QStringLiteral("Ссылка отозвана");
    if (s == QLatin1String("exhausted"))
        return QStringLiteral("Лимит использований исчерпан");
    if (s == QLatin1String("not_found"))
        return QStringLiteral("Ссылка недействительна");
    return QStringLiteral("Приглашение недоступно");
}

QString InviteLinkFlowScreen::invalidSubtitle(const std::optional<QString> &status)
{
    // Matches the same status values as invalidTitle(), plus "disabled". A new status needs a
    // branch in both functions, or one half of the message stays general.
    const QString s = status.value_or(QString());
    if (s == QLatin1String("expired"))
        return QStringLiteral("Попросите администратора отправить новую ссылку.");
    if (s == QLatin1String("revoked"))
        return QStringLiteral("Эту ссылку больше нельзя использовать.");
    if (s == QLatin1String("disabled"))
        return QStringLiteral("Администратор временно выключил вступление по ссылкам.");
    if (s == QLatin1String("exhausted"))
        return QStringLiteral("По этой ссылке уже вступило максимальное число людей.");
    if (s == QLatin1String("not_found"))
        return QStringLiteral("Проверьте ссылку или попросите отправить её ещё раз.");
    return QStringLiteral("Попробуйте получить новую ссылку приглашения.");
}

QString InviteLinkFlowScreen::rejectionText(const std::optional<QString> &code, const std::optional<QString> &reason)
{
    // A written reason takes precedence over the code and is shown as it came, trimmed. One made
    // only of spaces counts as none and lets the code decide.
    const QString trimmed = reason.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    const QString c = code.value_or(QString());
    // These codes share one text because in each case the link can no longer be used, whatever the
    // cause.
    if (c == QLatin1String("link_revoked") || c == QLatin1String("link_exhausted")
        || c == QLatin1String("space_invite_links_disabled"))
        return QStringLiteral("Ссылка больше не действительна.");
    // Here "expired" speaks of the request, while in invalidTitle() the same word speaks of the
    // link.
    if (c == QLatin1String("expired"))
        return QStringLiteral("Заявка устарела. Попросите новую ссылку и подайте заявку снова.");
    return QStringLiteral("Администратор не подтвердил заявку.");
}

void InviteLinkFlowScreen::rebuild()
{
    // takeWidget() hands the old page over to this code. It is deleted later and not at once,
    // because a rebuild can be set off by a click on one of its own buttons, which must outlive
    // its signal.
    if (QWidget *old = _scroll->takeWidget())
        old->deleteLater();
    auto *page = new QWidget();
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, Spacing::page, 0, Spacing::page);
    // The helpers below use _column as parent and _content as layout, so both have to point at the
    // new page before the first of them runs.
    _column = new QWidget(page);
    _column->setObjectName(QStringLiteral("inviteFlowColumn"));
    // Equal stretches on both sides centre the column horizontally; its alignment does the same
    // vertically.
    outer->addStretch(1);
    outer->addWidget(_column, 0, Qt::AlignVCenter);
    outer->addStretch(1);
    _content = new QVBoxLayout(_column);
    _content->setContentsMargins(0, 0, 0, 0);
    _content->setSpacing(Spacing::compact);

    using S = SpaceInviteJoinState;
    const auto &preview = _flow.preview();
    // A preview can exist without the data of its space, so the two are checked separately before
    // the name is used.
    const bool hasSpace = preview && preview->space;
    // The click handlers hold this guarded pointer and test it, since the provider could be gone
    // by the time of a click.
    QPointer<SpaceInviteJoinProvider> flow(&_flow);
    // Makes a click handler out of a provider operation and starts nothing itself. The operation's
    // coroutine is created at the click and handed to launchTask() with this screen as its context
    // and the label as its name.
    auto run = [this, flow](QCoro::Task<> (SpaceInviteJoinProvider::*operation)(), const char *label) {
        return [flow, operation, label, this] {
            if (flow)
                launchTask(this, ((*flow).*operation)(), label);
        };
    };
    const auto dismiss = run(&SpaceInviteJoinProvider::dismiss, "dismiss invite");

    // Each step adds its heading first and its spinner or buttons after it. There is no default
    // case, so the compiler can point out a state that is not handled.
    switch (_flow.state()) {
    case S::loadingPreview:
        addShell(QStringLiteral("link"), false, QStringLiteral("Открываем приглашение"),
            QStringLiteral("Проверяем ссылку и загружаем данные пространства."), false);
        addSpinner();
        break;
    case S::redeeming:
        addShell(QStringLiteral("link"), false, QStringLiteral("Обрабатываем приглашение"),
            QStringLiteral("Это займёт несколько секунд."), false);
        addSpinner();
        break;
    case S::invalidLink:
        addShell(QStringLiteral("warning"), false, invalidTitle(_flow.invalidStatus()),
            invalidSubtitle(_flow.invalidStatus()), false);
        addActions({ QStringLiteral("Понятно"), dismiss });
        break;
    case S::rejected:
        addShell(QStringLiteral("close"), false, QStringLiteral("Заявка отклонена"),
            rejectionText(_flow.rejectionCode(), _flow.rejectionReason()), false);
        addActions({ QStringLiteral("Понятно"), dismiss });
        break;
    case S::error:
        addShell(QStringLiteral("error"), false, QStringLiteral("Не удалось открыть приглашение"),
            QStringLiteral("Проверьте подключение и повторите попытку."), false);
        // The flow's own message goes into a box from which it can be copied; the heading above
        // stays general. Without a message the box holds a plain hint.
        addErrorDetails(_flow.errorMessage().value_or(QStringLiteral("Попробуйте ещё раз.")));
        addActions({ QStringLiteral("Повторить"), run(&SpaceInviteJoinProvider::retryPreview, "retry invite preview") },
            Button { QStringLiteral("Закрыть"), dismiss });
        break;
    case S::pendingApproval: {
        // Names the space only when its data is there; otherwise the sentence is worded without
        // it.
        const QString subtitle = hasSpace ? QStringLiteral("Администратор пространства ") + preview->space->name
                + QStringLiteral(" рассмотрит вашу заявку.")
                                          : QStringLiteral("Администратор рассмотрит вашу заявку.");
        addShell(QStringLiteral("schedule"), false, QStringLiteral("Заявка отправлена"), subtitle, true);
        // An error in this state is added to the step and does not replace it, so both buttons
        // below remain available.
        if (_flow.errorMessage()) {
            QLabel *error = flowLabel(*_flow.errorMessage(), TextStyleName::error, _column);
            _content->addWidget(error);
        }
        const auto cancel = run(&SpaceInviteJoinProvider::cancelPendingRequest, "cancel join request");
        // hidePendingApproval() is called directly: it is not one of the coroutine operations that
        // `run` accepts.
        const auto hide = [flow] {
            if (flow)
                flow->hidePendingApproval();
        };
        // Withdrawing is never the main action: the way on is, the withdrawal a
        // danger-coloured outline under it.
        auto *onward = new AppButton(_flow.hasExistingSpaces() ? QStringLiteral("Вернуться в Quorvelin")
                                                               : QStringLiteral("Создать своё пространство"),
            AppButton::Variant::filled, _column);
        // Both captions lead to this one handler; whether the user already has spaces changes the
        // wording and not the effect.
        connect(onward, &QPushButton::clicked, this, hide);
        auto *withdraw = new AppButton(QStringLiteral("Отменить заявку"), AppButton::Variant::outlined, _column);
        withdraw->setDestructive(true);
        connect(withdraw, &QPushButton::clicked, this, cancel);
        _content->addWidget(onward);
        _content->addWidget(withdraw);
        break;
    }
    case S::previewReady:
    case S::emailVerificationRequired:
    case S::authRequired:
        // These steps describe an invitation, so without a preview they come down to a short note
        // and a way to close it.
        if (!preview) {
            addShell(QStringLiteral("link"), false, QStringLiteral("Приглашение"),
                QStringLiteral("Нет данных для отображения."), false);
            addActions({ QStringLiteral("Закрыть"), dismiss });
        } else if (_flow.state() == S::previewReady) {
            // Approval changes only the wording. Both variants call submit(), so the choice
            // between joining and applying is not made here.
            const bool approval = preview->requireApproval;
            addShell(QStringLiteral("person_add"), false,
                approval ? QStringLiteral("Отправить заявку?") : QStringLiteral("Вступить в пространство?"),
                approval ? QStringLiteral("Администратор проверит заявку перед добавлением.")
                         : QStringLiteral("Вы сразу получите доступ по этой ссылке."),
                true);
            addActions({ approval ? QStringLiteral("Отправить заявку") : QStringLiteral("Вступить"),
                           run(&SpaceInviteJoinProvider::submit, "submit invite") },
                Button { QStringLiteral("Закрыть"), dismiss });
        } else if (_flow.state() == S::emailVerificationRequired) {
            addShell(QStringLiteral("mail"), false, QStringLiteral("Подтвердите email"),
                QStringLiteral("Для вступления в пространство нужно подтвердить email аккаунта."), true);
            // This action comes from the owner of the screen; if it was left empty, addActions()
            // shows the button disabled.
            addActions({ QStringLiteral("Подтвердить email"), _actions.openEmailVerification },
                Button { QStringLiteral("Закрыть"), dismiss });
        } else {
            // The only step with the logo, which is why its icon name is empty: addShell() does
            // not read it in that case.
            addShell(QString(), true, QStringLiteral("Войдите, чтобы продолжить"),
                QStringLiteral("После входа вы сможете принять приглашение в пространство."), true);
            addActions({ QStringLiteral("Войти"), _actions.openLogin },
                Button { QStringLiteral("Создать аккаунт"), _actions.openRegistration },
                Button { QStringLiteral("Закрыть"), dismiss });
        }
        break;
    case S::idle:
    case S::joined:
        break;
    }
    // Takes up spare height under the last widget, so the rows keep their spacing and do not
    // spread apart.
    _content->addStretch(1);
    // The scroll area takes ownership of the page here, once its layout exists. fitColumn() has to
    // follow, because the new column has not been given a width yet.
    _scroll->setWidget(page);
    fitColumn();
}

void InviteLinkFlowScreen::addShell(
    const QString &icon, bool logo, const QString &title, const QString &subtitle, bool withPreview)
{
    const auto &scheme = ThemeController::of(this).current().colorScheme;
    if (logo) {
        auto *appLogo = new AppLogo(kFlowLogoSize, _column);
        // The logo is a picture, so a screen reader needs the name in words.
        appLogo->setAccessibleName(QStringLiteral("Quorvelin"));
        _content->addWidget(appLogo, 0, Qt::AlignHCenter);
    } else {
        auto *iconLabel = new QLabel(_column);
        // Tinted with the theme's primary colour and rendered at the device's pixel ratio, so it
        // stays sharp on dense screens.
        iconLabel->setPixmap(appIconPixmap(icon, kFlowIconSize, scheme.primary, devicePixelRatioF()));
        iconLabel->setAlignment(Qt::AlignHCenter);
        _content->addWidget(iconLabel);
    }
    QLabel *heading = flowLabel(title, TextStyleName::displaySmall, _column);
    heading->setObjectName(QStringLiteral("inviteFlowTitle"));
    _content->addWidget(heading);
    QLabel *sub = flowLabel(subtitle, TextStyleName::secondary, _column);
    sub->setObjectName(QStringLiteral("inviteFlowSubtitle"));
    _content->addWidget(sub);
    _content->addSpacing(Spacing::small);
    const auto &preview = _flow.preview();
    // The step has to ask for the card and the space's data has to be there; otherwise the heading
    // stands alone.
    if (withPreview && preview && preview->space)
        addPreviewCard(*preview->space);
}

void InviteLinkFlowScreen::addPreviewCard(const SpaceInvitePreviewSpace &space)
{
    const auto &theme = ThemeController::of(this).current();
    auto *card = new QFrame(_column);
    card->setObjectName(QStringLiteral("invitePreviewCard"));
    // The selector by object name keeps the border on the frame itself. A bare rule would be
    // inherited by the labels inside and draw a box around each.
    card->setStyleSheet(QStringLiteral("#invitePreviewCard { border: 1px solid %1; border-radius: 12px; }")
                            .arg(theme.colorScheme.outline.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(Spacing::regular, Spacing::regular, Spacing::regular, Spacing::regular);
    row->setSpacing(Spacing::regular);
    auto *avatar = new SpaceAvatar(_images, kFlowAvatarSize, card);
    avatar->setName(space.name);
    avatar->setSeedId(space.id);
    // Only web addresses are fetched for the picture.
    const QUrl address(space.avatarUrl);
    const bool web = address.scheme() == QLatin1String("https") || address.scheme() == QLatin1String("http");
    avatar->setImageUrl(web ? space.avatarUrl : QString());
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(Spacing::tiny);
    // The full column less the avatar and three regular gaps: the left margin, the space between
    // avatar and text, and the right margin. The fitted width is not used here; in a narrower
    // column the labels' word wrap breaks the lines further.
    const int textWidth = kColumnWidth - kFlowAvatarSize - 3 * Spacing::regular;
    QLabel *name = flowLabel(QString(), TextStyleName::labelLarge, card, Qt::AlignLeft);
    name->setObjectName(QStringLiteral("invitePreviewName"));
    name->setText(flowElidedLines(space.name, name->fontMetrics(), textWidth, 2));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    const QString description = space.description.trimmed();
    // A description of nothing but spaces is empty after trimming and adds no label, so it leaves
    // no gap in the card.
    if (!description.isEmpty()) {
        QLabel *about = flowLabel(QString(), TextStyleName::bodyMedium, card, Qt::AlignLeft);
        about->setText(flowElidedLines(description, about->fontMetrics(), textWidth, 2));
        texts->addWidget(about);
    }
    QLabel *members = flowLabel(membersText(space.memberCount), TextStyleName::secondary, card, Qt::AlignLeft);
    members->setObjectName(QStringLiteral("invitePreviewMembers"));
    texts->addWidget(members);
    // The stretch gives the texts all the width the avatar leaves over.
    row->addLayout(texts, 1);
    _content->addWidget(card);
    _content->addSpacing(Spacing::small);
}

void InviteLinkFlowScreen::addActions(
    const Button &main, const std::optional<Button> &second, const std::optional<Button> &third)
{
    auto add = [this](const Button &button, AppButton::Variant variant) {
        auto *widget = new AppButton(button.label, variant, _column);
        // A button without an action stays visible but cannot be pressed. The cast is needed
        // because a function object converts to bool only explicitly.
        widget->setEnabled(static_cast<bool>(button.action));
        // An empty function must not be connected: calling it on a click would throw.
        if (button.action)
            connect(widget, &QPushButton::clicked, this, button.action);
        _content->addWidget(widget);
    };
    // Prominence follows position: the first button is filled, the second outlined, the third
    // plain text. A caller therefore passes its main action first.
    add(main, AppButton::Variant::filled);
    if (second)
        add(*second, AppButton::Variant::outlined);
    if (third)
        add(*third, AppButton::Variant::text);
}

void InviteLinkFlowScreen::addErrorDetails(const QString &text)
{
    const auto &theme = ThemeController::of(this).current();
    auto *box = new QFrame(_column);
    box->setObjectName(QStringLiteral("inviteErrorDetails"));
    box->setStyleSheet(QStringLiteral("#inviteErrorDetails { border: 1px solid %1; border-radius: 8px; }")
                           .arg(theme.colorScheme.outline.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(Spacing::compact, Spacing::small, Spacing::small, Spacing::small);
    QLabel *label = flowLabel(text, TextStyleName::bodySmall, box, Qt::AlignLeft);
    // Lets the user select part of the message with the mouse, besides copying it whole with the
    // button.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label, 1);
    auto *copy = new QToolButton(box);
    copy->setAccessibleName(QStringLiteral("Скопировать ошибку"));
    copy->setToolTip(QStringLiteral("Скопировать ошибку"));
    copy->setAutoRaise(true);
    copy->setIcon(appIcon(QStringLiteral("content_copy"), 18, theme.colorScheme.onSurfaceVariant, devicePixelRatioF()));
    // The text is captured by value because the handler runs long after this function's reference
    // parameter has ended.
    connect(copy, &QToolButton::clicked, this, [this, text] {
        QGuiApplication::clipboard()->setText(text);
        // The clipboard is already set at this point; without a snack bar host only the
        // confirmation is left out.
        if (SnackBarHost *host = SnackBarHost::of(this))
            host->show(QStringLiteral("Ошибка скопирована"), SnackBarKind::info, 4000);
    });
    // Aligned to the top, so the button stays beside the first line when a long message wraps.
    row->addWidget(copy, 0, Qt::AlignTop);
    _content->addWidget(box);
}

void InviteLinkFlowScreen::addSpinner()
{
    // No pointer is kept: the spinner belongs to the column and goes with the page at the next
    // rebuild.
    auto *spinner = new Spinner(_column);
    _content->addWidget(spinner, 0, Qt::AlignHCenter);
}

#include "moc_invite_link_flow_screen.cpp"
