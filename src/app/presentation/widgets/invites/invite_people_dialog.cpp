/*
 * Collects one email address, validates it locally and sends it as a space invitation through the
 * members provider. Return in the field and the filled button both launch send(), which marks the
 * dialog busy, awaits the provider and ends in either an inline error or a snack bar. refresh()
 * turns _sending, _error and the provider's inviting flag into enabled and visible widgets, so
 * send() calls it after changing either field.
 */
#include "presentation/widgets/invites/invite_people_dialog.h"

#include "core/async/task_launcher.h"
#include "core/utils/validators.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
constexpr int kPeopleProgressDiameter = 20;
}

InvitePeopleDialog::InvitePeopleDialog(SpaceMembersProvider &members, QString spaceId, QWidget *parent)
    : AppDialog(parent)
    , _members(members)
    , _spaceId(std::move(spaceId))
{
    setObjectName(QStringLiteral("invitePeopleDialog"));
    setTitle(QStringLiteral("Пригласить по email"));
    auto *content = new QWidget();
    content->setMaximumWidth(kMaxBodyWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::small);
    auto *label = new QLabel(QStringLiteral("Email"), content);
    label->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelMedium));
    column->addWidget(label);
    _email = new AppTextField(content);
    _email->setPlaceholderText(QStringLiteral("name@example.com"));
    _email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    connect(_email, &AppTextField::returnPressed, this, [this] { launchTask(this, send(), "send invitation"); });
    column->addWidget(_email);
    _banner = new ErrorMessageBanner(QString(), content);
    _banner->hide();
    column->addWidget(_banner);
    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    _progress = new Spinner(content);
    _progress->setDiameter(kPeopleProgressDiameter);
    _send = new AppButton(QStringLiteral("Отправить приглашение"), AppButton::Variant::filled, content);
    _send->setIconName(QStringLiteral("composer_bars_send"));
    connect(_send, &QPushButton::clicked, this, [this] { launchTask(this, send(), "send invitation"); });
    actions->addWidget(_progress);
    actions->addWidget(_send);
    column->addLayout(actions);
    setContent(content);
    _close = addButton(QStringLiteral("Закрыть"), AppButton::Variant::text, ModalPopup::Rejected);
    connect(&_members, &SpaceMembersProvider::changed, this, &InvitePeopleDialog::refresh);
    // Has to come after addButton(), because refresh() dereferences _close along with the widgets
    // built above.
    refresh();
}

bool InvitePeopleDialog::isBusy() const
{
    // The provider's flag counts too, so an invitation running through the same provider from
    // elsewhere also locks these controls.
    return _sending || _members.isInviting();
}

QCoro::Task<> InvitePeopleDialog::send()
{
    if (_sending)
        co_return;
    const QString text = _email->text();
    // The validator returns the message to display, or nothing when the address passes; a rejected
    // address never reaches the provider.
    if (const std::optional<QString> invalid = Validators::email(text)) {
        _email->setErrorText(*invalid);
        co_return;
    }
    _email->setErrorText(QString());
    _sending = true;
    _error.reset();
    refresh();
    // The dialog can be destroyed while the request is awaited, so members are touched afterwards
    // only if this pointer is still set.
    QPointer<InvitePeopleDialog> self(this);
    SpaceMembersProvider &members = _members;
    const std::optional<QString> status = co_await members.inviteMember(_spaceId, text.trimmed());
    if (!self || isFinished())
        co_return;
    _sending = false;
    // No status means failure. The typed address stays in the field so it can be corrected or sent
    // again, while success clears it for the next one.
    if (!status) {
        const std::optional<QString> reason = members.error();
        _error = reason.value_or(QStringLiteral("Не удалось отправить приглашение"));
        refresh();
        co_return;
    }
    _email->setText(QString());
    refresh();
    // Only the status "instant_join" reports a direct addition; any other status reads as a sent
    // invitation.
    SnackBarHost::of(this)->show(*status == QLatin1String("instant_join")
            ? QStringLiteral("Пользователь добавлен в пространство")
            : QStringLiteral("Приглашение отправлено"),
        SnackBarKind::success);
}

void InvitePeopleDialog::refresh()
{
    const bool busy = isBusy();
    _close->setEnabled(!busy);
    _email->setEnabled(!busy);
    _send->setEnabled(!busy);
    // The button and the spinner swap places: exactly one of them is shown at a time.
    _send->setVisible(!busy);
    _progress->setVisible(busy);
    _banner->setVisible(_error.has_value());
    _banner->setMessage(_error.value_or(QString()));
}

#include "moc_invite_people_dialog.cpp"
