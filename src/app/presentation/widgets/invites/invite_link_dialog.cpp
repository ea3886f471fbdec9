/*
 * Lets the user fill in a form, asks the invites provider for a link and then shows the made link
 * on a second page. The clicks and the provider's changed signal alter a few state fields, and
 * refresh() derives what is visible, enabled and checked from them. create() is a coroutine: it
 * validates the numbers, marks the dialog busy, waits for the provider and stores either an error
 * or the link. Once _generated is set, refresh() moves to the second page and create() refuses to
 * run again.
 */
#include "presentation/widgets/invites/invite_link_dialog.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/services/share_service.h"
#include "presentation/utils/space_refusal_text.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/conversations/chip_flow_layout.h"
#include "presentation/widgets/invites/invite_link_display.h"
#include "presentation/widgets/ui_kit/app_chip.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QLabel *newLinkText(const QString &text, const char *style, QWidget *parent)
{
    return InviteLinkDisplay::label(text, style, parent, true);
}

constexpr int kNewLinkProgressDiameter = 20;
constexpr int kNewLinkInfoIconSize = 20;
// Space kept free on each side of the window; placement() subtracts it twice.
constexpr int kNewLinkWindowMargin = 24;
// Added to the body width in placement() to get the width of the whole dialog.
constexpr int kNewLinkDialogPadding = 48;

// One lifetime chip: its UTF-8 caption and the minutes passed to generateLink(). For example, 7
// days is 7 * 24 * 60 = 10080, and 0 stands for no expiry.
struct NewLinkLifetime
{
    const char *text;
    int minutes;
};

// The last entry is the own lifetime; its minutes are not used.
constexpr NewLinkLifetime kLifetimes[]
    = { { "1 день", 1440 }, { "7 дней", 10080 }, { "30 дней", 43200 }, { "Без срока", 0 }, { "Свой срок", -1 } };
// Must stay the index of the last entry above: chooseLifetime() and refresh() tell the own
// lifetime by this position, not by its minutes.
constexpr int kOwnLifetimeIndex = 4;

// A switch with its title (and subtitle) on the left.
QWidget *newLinkSwitchRow(const QString &title, const QString &subtitle, AppSwitch *toggle, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(Spacing::hairline);
    texts->addWidget(newLinkText(title, TextStyleName::bodyMedium, row));
    if (!subtitle.isEmpty())
        texts->addWidget(newLinkText(subtitle, TextStyleName::secondary, row));
    layout->addLayout(texts, 1);
    // Callers create the switch without a parent; the row adopts it here and deletes it with
    // itself.
    toggle->setParent(row);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// A labelled number field; the field's parent box shows and hides with it.
AppTextField *newLinkNumberField(const QString &title, const QString &hint, QVBoxLayout *column, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::tiny);
    layout->addWidget(newLinkText(title, TextStyleName::labelMedium, box));
    auto *field = new AppTextField(box);
    field->setPlaceholderText(hint);
    // Only a hint for on-screen keyboards. Other characters can still be typed or pasted, so
    // create() checks the text through readNumber().
    field->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    layout->addWidget(field);
    column->addWidget(box);
    return field;
}

} // namespace

// The providers are held by reference and must outlive the dialog. `share` may be null; the share
// button then does nothing.
InviteLinkDialog::InviteLinkDialog(
    SpaceInvitesProvider &invites, SpaceTagsProvider &tags, ShareService *share, QString spaceId, QWidget *parent)
    : AppDialog(parent)
    , _invites(invites)
    , _tags(tags)
    , _share(share)
    , _spaceId(std::move(spaceId))
{
    setObjectName(QStringLiteral("inviteLinkDialog"));
    setTitle(QStringLiteral("Новая ссылка"));
    // Made without a parent; setContent() takes it over once both pages are filled.
    _pages = new QStackedWidget();
    _pages->setMaximumWidth(kMaxBodyWidth);

    // The form.
    auto *scroll = new QScrollArea(_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget();
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::small);
    column->addWidget(newLinkText(QStringLiteral("Название ссылки"), TextStyleName::labelMedium, form));
    _label = new AppTextField(form);
    _label->setPlaceholderText(QStringLiteral("Например, Команда дизайнеров"));
    _label->lineEdit()->setMaxLength(kMaxLabelLength);
    column->addWidget(_label);
    column->addWidget(newLinkText(QStringLiteral("Срок действия"), TextStyleName::labelLarge, form));
    auto *lifetimes = new QWidget(form);
    auto *lifetimeFlow = new ChipFlowLayout(lifetimes);
    for (int i = 0; i < static_cast<int>(std::size(kLifetimes)); ++i) {
        auto *chip = new AppChip(QString::fromUtf8(kLifetimes[i].text), lifetimes);
        chip->setCheckable(true);
        // Listens to clicked, not toggled, because refresh() sets the checked state of the chips
        // itself and would otherwise call back into chooseLifetime(). The index is captured by
        // value.
        connect(chip, &QAbstractButton::clicked, this, [this, i] { chooseLifetime(i); });
        lifetimeFlow->addWidget(chip);
        _lifetimeChips << chip;
    }
    column->addWidget(lifetimes);
    _ownLifetime
        = newLinkNumberField(QStringLiteral("Срок в минутах"), QStringLiteral("Например, 10080"), column, form);
    _approval = new AppSwitch();
    // New links ask for approval unless the user turns this off.
    _approval->setChecked(true);
    column->addWidget(newLinkSwitchRow(QStringLiteral("Требовать подтверждение администратора"),
        QStringLiteral("Новые участники попадут в заявки"), _approval, form));
    _limit = new AppSwitch();
    // refresh() touches widgets created further down, so this switch must not be toggled until the
    // constructor has built them all.
    connect(_limit, &QAbstractButton::toggled, this, &InviteLinkDialog::refresh);
    column->addWidget(newLinkSwitchRow(QStringLiteral("Ограничить количество использований"), QString(), _limit, form));
    _limitField
        = newLinkNumberField(QStringLiteral("Лимит использований"), QStringLiteral("Например, 10"), column, form);
    column->addWidget(newLinkText(QStringLiteral("Теги доступа"), TextStyleName::labelLarge, form));
    column->addWidget(
        newLinkText(QStringLiteral("Теги определяют доступ после вступления."), TextStyleName::secondary, form));
    // The provider may currently hold the tags of another space, and those must not be offered
    // here. The list is copied once, so later changes in the provider don't alter the chips of an
    // open dialog.
    QList<SpaceTag> spaceTags = _tags.spaceId() == _spaceId ? _tags.tags() : QList<SpaceTag>();
    // Filtered before the emptiness check, so a space whose tags are all unassignable gets the
    // text instead of an empty box.
    spaceTags.removeIf([](const SpaceTag &tag) { return !tag.isAssignable(); });
    if (spaceTags.isEmpty()) {
        column->addWidget(
            newLinkText(QStringLiteral("Создать ссылку можно без тегов."), TextStyleName::secondary, form));
    } else {
        auto *tagsBox = new QWidget(form);
        auto *tagFlow = new ChipFlowLayout(tagsBox);
        for (const SpaceTag &tag : spaceTags) {
            auto *chip = new AppChip(tag.name, tagsBox);
            chip->setCheckable(true);
            // Ids are kept in the order of ticking, each at most once. The id is captured by value
            // because `tag` ends with the loop step.
            connect(chip, &QAbstractButton::toggled, this, [this, id = tag.id](bool on) {
                if (on && !_chosenTags.contains(id))
                    _chosenTags << id;
                else if (!on)
                    _chosenTags.removeAll(id);
            });
            tagFlow->addWidget(chip);
            _tagChips << chip;
        }
        column->addWidget(tagsBox);
    }
    _banner = new ErrorMessageBanner(QString(), form);
    column->addWidget(_banner);
    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    // Sits next to the create button; refresh() shows one or the other.
    _progress = new Spinner(form);
    _progress->setDiameter(kNewLinkProgressDiameter);
    _create = new AppButton(QStringLiteral("Создать ссылку"), AppButton::Variant::filled, form);
    _create->setIconName(QStringLiteral("link"));
    // create() returns a task, so the click starts it through launchTask() instead of waiting for
    // it.
    connect(_create, &QPushButton::clicked, this, [this] { launchTask(this, create(), "create invite link"); });
    actions->addWidget(_progress);
    actions->addWidget(_create);
    column->addLayout(actions);
    column->addStretch(1);
    scroll->setWidget(form);
    // The form must be added first: it is page 0, and refresh() opens the made link as page 1.
    _pages->addWidget(scroll);

    // The made link.
    auto *made = new QWidget(_pages);
    auto *madeColumn = new QVBoxLayout(made);
    madeColumn->setContentsMargins(0, 0, 0, 0);
    madeColumn->setSpacing(Spacing::compact);
    auto *info = new QFrame(made);
    info->setObjectName(QStringLiteral("inviteLinkMadeInfo"));
    info->setStyleSheet(QStringLiteral("#inviteLinkMadeInfo { border: 1px solid %1; border-radius: 8px; }")
                            .arg(appTheme(this).colorScheme.outlineVariant.name()));
    auto *infoRow = new QHBoxLayout(info);
    auto *check = new QLabel(info);
    check->setPixmap(appIconPixmap(
        QStringLiteral("check_circle"), kNewLinkInfoIconSize, appTheme(this).colorScheme.primary, devicePixelRatioF()));
    infoRow->addWidget(check, 0, Qt::AlignTop);
    infoRow->addWidget(
        newLinkText(QStringLiteral("Ссылка создана и скопирована. Её можно будет скопировать снова из списка."),
            TextStyleName::bodyMedium, info),
        1);
    madeColumn->addWidget(info);
    _address = newLinkText(QString(), TextStyleName::bodyMedium, made);
    _address->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    _address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    madeColumn->addWidget(_address);
    auto *madeActions = new QHBoxLayout();
    madeActions->addStretch(1);
    _shareButton = new AppButton(QStringLiteral("Поделиться"), AppButton::Variant::outlined, made);
    _shareButton->setIconName(QStringLiteral("mail"));
    // Usable only with a share service and a made link; otherwise the click is ignored.
    connect(_shareButton, &QPushButton::clicked, this, [this] {
        if (_share && _generated)
            _share->share(this, _generated->url);
    });
    _copyButton = new AppButton(QStringLiteral("Скопировать"), AppButton::Variant::filled, made);
    _copyButton->setIconName(QStringLiteral("content_copy"));
    connect(_copyButton, &QPushButton::clicked, this, &InviteLinkDialog::copyAddress);
    madeActions->addWidget(_shareButton);
    madeActions->addWidget(_copyButton);
    madeColumn->addLayout(madeActions);
    madeColumn->addStretch(1);
    _pages->addWidget(made);

    setContent(_pages);
    _close = addButton(QStringLiteral("Закрыть"), AppButton::Variant::text, ModalPopup::Rejected);
    // isBusy() also depends on the provider, so its changes must reach the buttons here.
    connect(&_invites, &SpaceInvitesProvider::changed, this, &InviteLinkDialog::refresh);
    // Sets the starting look: the 7 days chip is checked because _lifetime starts at 10080, and
    // the two number fields and the banner are hidden.
    refresh();
}

// Busy through its own request or through any generation running in the shared provider, even one
// started elsewhere.
bool InviteLinkDialog::isBusy() const
{
    return _busy || _invites.isGenerating();
}

// Centres the dialog in the area and caps its size. In an area 1000 wide the width is min(952,
// 608) = 608, placed 196 from the left; in one 500 wide it is 452, with 24 left on each side. The
// height follows from that width, or from sizeHint() when the content doesn't tie its height to
// its width, since heightForWidth() then isn't positive.
QRect InviteLinkDialog::placement(const QRect &area) const
{
    const int width = qMin(area.width() - 2 * kNewLinkWindowMargin, kMaxBodyWidth + kNewLinkDialogPadding);
    const int wanted = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    const int height = qMin(area.height() - 2 * kNewLinkWindowMargin, wanted);
    return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

// A preset stores its minutes, while the own lifetime only sets the mode, as its number is read
// later in create(). The refresh() is needed even when the same chip is clicked again: Qt has just
// unchecked it, and refresh() checks it back.
void InviteLinkDialog::chooseLifetime(int index)
{
    if (index == kOwnLifetimeIndex) {
        _ownLifetimeMode = true;
    } else {
        _ownLifetimeMode = false;
        _lifetime = kLifetimes[index].minutes;
    }
    refresh();
}

// Returns -1 for text that isn't a whole number, is empty or doesn't fit an int: " 15 " gives 15,
// "abc" gives -1. A typed "-5" comes back as -5, and create() refuses it by the same test for
// negatives.
int InviteLinkDialog::readNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : -1;
}

QCoro::Task<> InviteLinkDialog::create()
{
    // Once made, the form is gone for good: no second link from the same dialog.
    if (_busy || _generated)
        co_return;
    // The fields are read only when their mode is on, so text left in a hidden field can't block
    // the request. With the limit switch off, 0 is sent as the number of uses.
    const int lifetime = _ownLifetimeMode ? readNumber(_ownLifetime->text()) : _lifetime;
    const int maxUses = _limit->isChecked() ? readNumber(_limitField->text()) : 0;
    // Refused before _busy is set, so the form stays usable and the user can correct the number
    // and try again.
    if (lifetime < 0 || maxUses < 0) {
        _error = QStringLiteral("Проверьте срок действия и лимит");
        refresh();
        co_return;
    }
    // Set before the wait, so a second call in the meantime returns at the guard above. The
    // refresh() that follows hides an old error and shows the spinner.
    _busy = true;
    _error.reset();
    _generated.reset();
    refresh();
    // The dialog can be deleted while the coroutine waits. The pointer then turns null, which is
    // the only way to notice it afterwards.
    QPointer<InviteLinkDialog> self(this);
    SpaceInvitesProvider &invites = _invites;
    const std::optional<GenerateSpaceInviteLinkResult> result = co_await invites.generateLink(
        _spaceId, _label->text().trimmed(), lifetime, maxUses, _approval->isChecked(), _chosenTags, false);
    // Must come before any member is touched. A dialog that was finished but still exists is left
    // alone too, so a late answer neither writes to the clipboard nor changes the page.
    if (!self || isFinished())
        co_return;
    if (!result) {
        // The provider's reason is turned into readable text, with a general message when it gives
        // none. Clearing _busy brings the button back, and the form keeps its entries for another
        // try.
        const std::optional<QString> reason = invites.actionError();
        _error = reason ? spaceRefusalText(*reason) : QStringLiteral("Не удалось создать ссылку");
        _busy = false;
        refresh();
        co_return;
    }
    // The returned link is the one shown: nothing else can slip in between.
    invites.clearGeneratedLink();
    // Stored before copyAddress(), which reads the address from _generated.
    _generated = result;
    _busy = false;
    if (!result->url.isEmpty())
        copyAddress();
    refresh();
}

// Used right after creation and by the copy button. Without a link or with an empty address it
// leaves the clipboard as it is and shows no message.
void InviteLinkDialog::copyAddress()
{
    if (!_generated || _generated->url.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(_generated->url);
    SnackBarHost::of(this)->show(QStringLiteral("Ссылка скопирована"), SnackBarKind::info, SnackBarHost::kDurationMs);
}

// Can be called at any time after construction: it only reads the state and writes it to the
// widgets. Code that changes a state field must call it afterwards, or the dialog keeps showing
// the old state.
void InviteLinkDialog::refresh()
{
    const bool busy = isBusy();
    // The close button is locked during a request, together with the create button.
    _close->setEnabled(!busy);
    _create->setEnabled(!busy);
    _create->setVisible(!busy);
    _progress->setVisible(busy);
    for (int i = 0; i < _lifetimeChips.size(); ++i) {
        // Exactly one chip ends up checked. With _lifetime at 10080 that is index 1; in own mode
        // it is index 4, and the presets are off whatever _lifetime still holds.
        const bool selected
            = i == kOwnLifetimeIndex ? _ownLifetimeMode : !_ownLifetimeMode && _lifetime == kLifetimes[i].minutes;
        _lifetimeChips.at(i)->setChecked(selected);
    }
    // The parent box is hidden rather than the field, so the title goes with it.
    _ownLifetime->parentWidget()->setVisible(_ownLifetimeMode);
    _limitField->parentWidget()->setVisible(_limit->isChecked());
    // An error stays visible until create() gets past its number check and resets it.
    _banner->setVisible(_error.has_value());
    _banner->setMessage(_error.value_or(QString()));
    // One way only: nothing here returns to page 0, and a set _generated is never cleared, because
    // create() leaves early once it exists.
    if (_generated) {
        _address->setText(_generated->url);
        _pages->setCurrentIndex(1);
    }
}

#include "moc_invite_link_dialog.cpp"
