/*
 * Builds the default link card and its settings dialog. The card's constructor creates each widget
 * once, arrange() puts them into layouts for the current width, and setView() pours a View into
 * them, so layout and data can change independently. Clicks change nothing in the link: they leave
 * as signals, and the result comes back through the next setView(). The dialog works the other way
 * round: it copies the link's settings into _result, lets its controls edit that copy, and hands
 * it out through saved() only when the user confirms.
 */
#include "presentation/widgets/invites/default_invite_link_panel.h"

#include "presentation/widgets/common/menu_button_spinner.h"
#include "presentation/widgets/conversations/chip_flow_layout.h"
#include "presentation/widgets/invites/invite_link_display.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_chip.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/segmented_control.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QAction>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Pins the last argument of the shared label helper to true, so the card and the dialog build
// their texts the same way.
QLabel *panelText(const QString &text, const char *style, QWidget *parent)
{
    return InviteLinkDisplay::label(text, style, parent, true);
}

// Minimum heights of the address box; arrange() picks one each time it lays the card out.
constexpr int kPanelWideAddressHeight = 52;
constexpr int kPanelNarrowAddressHeight = 40;
constexpr int kPanelMenuIconSize = 18;
constexpr int kPanelSettingsMaxWidth = 520;

// A title over a line of text, the text side of a setting row.
QWidget *defaultPanelSettingText(const QString &title, QLabel **line, QWidget *parent)
{
    // The box owns both labels. The second starts empty and is handed back through `line`, because
    // its text depends on the link and is filled in by setView().
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::hairline);
    column->addWidget(panelText(title, TextStyleName::labelLarge, box));
    *line = panelText(QString(), TextStyleName::secondary, box);
    column->addWidget(*line);
    return box;
}

// Text left and controls right from `wide` on, else the controls under the text at the end.
void defaultPanelRow(QVBoxLayout *outer, QWidget *text, const QList<QWidget *> &controls, bool wide)
{
    // The row is created without a parent; outer->addLayout() adopts it in both branches. In the
    // wide form the text has stretch 1 and takes the spare width, which pushes the controls to the
    // right edge.
    auto *row = new QHBoxLayout();
    row->setSpacing(Spacing::small);
    if (wide) {
        row->addWidget(text, 1);
        for (QWidget *control : controls)
            row->addWidget(control, 0, Qt::AlignVCenter);
        outer->addLayout(row);
        return;
    }
    outer->addWidget(text);
    // The stretch comes before the controls so that they gather at the end of their own line.
    row->addStretch(1);
    for (QWidget *control : controls)
        row->addWidget(control);
    outer->addLayout(row);
}

} // namespace

DefaultInviteLinkPanel::DefaultInviteLinkPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("defaultInviteLinkPanel"));
    // Runs once at the end of the constructor and again through ThemeController::follow(). It uses
    // _menuSpinner, so it must not be called before that is created.
    auto restyle = [this] {
        const AppThemeData &theme = appTheme(this);
        // Both %1 marks are filled by the single arg() call. The rules select by object name, so
        // the border goes to the card and the address box and not to other frames inside, such as
        // the divider.
        setStyleSheet(QStringLiteral("#defaultInviteLinkPanel { border: 1px solid %1; border-radius: 12px; }"
                                     "#inviteAddressBox { border: 1px solid %1; border-radius: 8px; }")
                          .arg(theme.colorScheme.outlineVariant.name()));
        _menuSpinner->setIcon(appIcon(
            QStringLiteral("more_horiz"), kPanelMenuIconSize, appColors(this).textSecondary, devicePixelRatioF()));
    };
    _states = new QStackedWidget(this);

    _emptyState = new QWidget(_states);
    auto *emptyText = new QWidget(_emptyState);
    auto *emptyColumn = new QVBoxLayout(emptyText);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->addWidget(panelText(QStringLiteral("Основная ссылка"), TextStyleName::labelLarge, emptyText));
    emptyColumn->addWidget(panelText(QStringLiteral("Создаётся по действию и по умолчанию отправляет людей в заявки."),
        TextStyleName::secondary, emptyText));
    // Kept as a member because arrange() has to place this text again whenever it rebuilds the
    // layout.
    _emptyText = emptyText;
    _create = new AppButton(QStringLiteral("Создать и скопировать"), AppButton::Variant::filled, _emptyState);
    _create->setIconName(QStringLiteral("content_copy"));
    // Signal to signal: the panel forwards the click and leaves creating and copying to whoever
    // listens.
    connect(_create, &QPushButton::clicked, this, &DefaultInviteLinkPanel::createAndCopyRequested);
    // Shares the row with the create button; setView() shows one of the two at a time.
    _createProgress = new Spinner(_emptyState);
    _createProgress->setDiameter(20);

    _loadedState = new QWidget(_states);
    _loadedTitle = panelText(QStringLiteral("Основная ссылка"), TextStyleName::labelLarge, _loadedState);
    _loadedText = panelText(QStringLiteral("Постоянная ссылка для обычных приглашений в пространство."),
        TextStyleName::secondary, _loadedState);
    _divider = new QFrame(_loadedState);
    _divider->setFrameShape(QFrame::HLine);
    _status = new SoftPill(_loadedState);
    _addressBox = new QFrame(_loadedState);
    _addressBox->setObjectName(QStringLiteral("inviteAddressBox"));
    _address = new ElidedLabel(_addressBox);
    auto *addressLayout = new QHBoxLayout(_addressBox);
    addressLayout->setContentsMargins(Spacing::compact, 0, Spacing::compact, 0);
    addressLayout->addWidget(_address);
    _menu = new QToolButton(_loadedState);
    _menu->setToolTip(QStringLiteral("Действия основной ссылки"));
    _menu->setPopupMode(QToolButton::InstantPopup);
    _menu->setAutoRaise(true);
    // With InstantPopup the whole button opens the menu, so the small arrow is hidden.
    _menu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    _menuSpinner = new MenuButtonSpinner(_menu);
    auto *menu = new QMenu(_menu);
    _share = menu->addAction(QStringLiteral("Поделиться"));
    _recreate = menu->addAction(QStringLiteral("Пересоздать"));
    _menu->setMenu(menu);
    // The address is read from _view at the moment of the click, so it belongs to the link last
    // given to setView(). The check covers a view without a link.
    connect(_share, &QAction::triggered, this, [this] {
        if (_view.link)
            emit shareRequested(_view.link->fields().url);
    });
    connect(_recreate, &QAction::triggered, this, &DefaultInviteLinkPanel::recreateRequested);
    _copy = new AppButton(QStringLiteral("Скопировать"), AppButton::Variant::outlined, _loadedState);
    _copy->setIconName(QStringLiteral("content_copy"));
    connect(_copy, &QPushButton::clicked, this, [this] {
        if (_view.link)
            emit copyRequested(_view.link->fields().url);
    });
    // The call also sets _enabledLine, which setView() later fills with the on or off wording.
    _enabledText = defaultPanelSettingText(QStringLiteral("Вход по ссылке"), &_enabledLine, _loadedState);
    _enabled = new AppSwitch(_loadedState);
    // The switch follows the link as the holder has it, not the click.
    connect(_enabled, &QAbstractButton::clicked, this, [this](bool on) {
        // Qt has already flipped the switch when clicked arrives, so !on puts the old position
        // back. With an active link a click gives on = false: the switch returns to on, false is
        // requested, and it moves only when setView() brings an inactive link. Using clicked
        // rather than toggled keeps this setChecked(), and the one in setView(), from sending
        // another request.
        _enabled->setChecked(!on);
        emit enabledChangeRequested(on);
    });
    _rulesText = defaultPanelSettingText(QStringLiteral("Правила"), &_rules, _loadedState);
    _edit = new AppButton(QStringLiteral("Изменить"), AppButton::Variant::text, _loadedState);
    connect(_edit, &QPushButton::clicked, this, &DefaultInviteLinkPanel::editRequested);

    _states->addWidget(_emptyState);
    _states->addWidget(_loadedState);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(Spacing::regular, Spacing::regular, Spacing::regular, Spacing::regular);
    outer->addWidget(_states);
    // From here on the order matters: restyle, arrange() and setView() all use the widgets made
    // above. The empty view at the end selects the page without a link, with the create button
    // enabled until the first real view arrives.
    ThemeController::follow(this, restyle);
    restyle();
    arrange();
    setView({});
}

QLabel *DefaultInviteLinkPanel::addressLabel() const
{
    return _address;
}

// Brings every state-dependent widget in line with the view. The whole view is replaced, so a flag
// the caller leaves out falls back to its default: allowed to true and the progress flags to
// false.
void DefaultInviteLinkPanel::setView(View view)
{
    _view = std::move(view);
    const bool allowed = _view.allowed;
    // Set before the early return below, so the spinner also stops when the link disappears in the
    // middle of a recreation.
    _menuSpinner->setBusy(_view.link && _view.isRecreating);
    if (!_view.link) {
        _states->setCurrentWidget(_emptyState);
        // The button gives way to the spinner while a link is generated. The early return leaves
        // the other page's widgets with old values, which is harmless because that page is hidden
        // and is refilled before it is shown again.
        _create->setVisible(!_view.isGenerating);
        _createProgress->setVisible(_view.isGenerating);
        _create->setEnabled(allowed && !_view.isGenerating);
        return;
    }
    _states->setCurrentWidget(_loadedState);
    const SpaceInviteLink &link = *_view.link;
    const InviteLinkDisplay::Status status = InviteLinkDisplay::status(link.status());
    _status->setPill(status.label, status.tone);
    const QString url = link.fields().url;
    const bool hasAddress = !url.isEmpty();
    // One label serves for both the address and the notice that it is missing, so each branch must
    // set text, tooltip, font and style. Leaving one out would let the look of the previous view
    // show through, such as the secondary colour on a real address.
    if (hasAddress) {
        _address->setText(url);
        _address->setToolTip(url);
        _address->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        InviteLinkDisplay::setStyleSheetIfChanged(_address, QString());
    } else {
        const QString missing = QStringLiteral("URL пока не пришёл от сервера");
        _address->setText(missing);
        _address->setToolTip(missing);
        _address->setFont(font());
        InviteLinkDisplay::setStyleSheetIfChanged(
            _address, QStringLiteral("color: %1;").arg(appColors(this).textSecondary.name()));
    }
    const bool active = link.isActive();
    const bool busy = _view.isUpdating || _view.isRecreating;
    // Sharing needs an active link, recreation does not. An inactive link with an address, allowed
    // and not busy, gives shareable = false and recreatable = true: copy and share are off,
    // recreate is on, and the menu stays open to use because one of its actions is available.
    const bool shareable = allowed && hasAddress && active && !busy;
    const bool recreatable = allowed && hasAddress && !busy;
    _copy->setEnabled(shareable);
    _share->setEnabled(shareable);
    _recreate->setEnabled(recreatable);
    _menu->setEnabled(shareable || recreatable);
    _enabledLine->setText(
        active ? QStringLiteral("Ссылка принимает новых участников") : QStringLiteral("Ссылка временно выключена"));
    _enabled->setChecked(active);
    // Only an active or "disabled" link can be switched; with another status the switch shows off
    // and is locked. It also locks during an update, so a second request can't be made before the
    // first is answered.
    _enabled->setEnabled(allowed && (active || link.status() == QLatin1String("disabled")) && !_view.isUpdating);
    _rules->setText(InviteLinkDisplay::rulesSummary(link));
    // Rules can be edited only while the link is active, so a disabled link has to be switched on
    // first.
    _edit->setEnabled(allowed && active && !_view.isUpdating);
}

// Lays the card out again only when the width crosses the kWideRow limit, not on each resize step.
// The width of the inner stack counts, so the card's own margins are left out of the comparison.
void DefaultInviteLinkPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if ((_states->width() >= kWideRow) != _wide)
        arrange();
}

// Rebuilds the layouts of both pages, the hidden one too, so switching pages later needs no new
// layout. The widgets are reused and keep their state. A stack width of 559 gives the narrow form,
// 560 the wide one.
void DefaultInviteLinkPanel::arrange()
{
    _wide = _states->width() >= kWideRow;
    // A widget holds one layout at a time, so the old one must go before a new one can be
    // installed. Deleting it takes its nested rows along but leaves the widgets, which belong to
    // the page. On the first call there is no layout and the delete does nothing.
    delete _emptyState->layout();
    auto *empty = new QVBoxLayout(_emptyState);
    empty->setContentsMargins(0, 0, 0, 0);
    defaultPanelRow(empty, _emptyText, { _create, _createProgress }, _wide);

    // Same replacement for the page with a link.
    delete _loadedState->layout();
    auto *loaded = new QVBoxLayout(_loadedState);
    loaded->setContentsMargins(0, 0, 0, 0);
    loaded->setSpacing(Spacing::compact);
    auto *titleRow = new QHBoxLayout();
    titleRow->addWidget(_loadedTitle, 1);
    titleRow->addWidget(_status);
    loaded->addLayout(titleRow);
    loaded->addWidget(_loadedText);
    _addressBox->setMinimumHeight(_wide ? kPanelWideAddressHeight : kPanelNarrowAddressHeight);
    auto *addressRow = new QHBoxLayout();
    addressRow->setSpacing(Spacing::small);
    // Wide: address, menu and copy share one line and the address takes the spare width. Narrow:
    // the address has a line to itself, and below it the copy button stretches with the menu at
    // the end.
    if (_wide) {
        addressRow->addWidget(_addressBox, 1);
        addressRow->addWidget(_menu);
        addressRow->addWidget(_copy);
        loaded->addLayout(addressRow);
    } else {
        loaded->addWidget(_addressBox);
        addressRow->addWidget(_copy, 1);
        addressRow->addWidget(_menu);
        loaded->addLayout(addressRow);
    }
    defaultPanelRow(loaded, _enabledText, { _enabled }, _wide);
    loaded->addWidget(_divider);
    defaultPanelRow(loaded, _rulesText, { _edit }, _wide);
}

// The settings dialog.

DefaultLinkSettingsDialog::DefaultLinkSettingsDialog(
    const SpaceInviteLink &link, const QList<SpaceTag> &tags, QWidget *parent)
    : AppDialog(parent)
{
    // Everything is edited in this copy, so cancelling leaves the given link as it was.
    _result.requireApproval = link.fields().requireApproval;
    // Drops repeated ids and keeps the first place of each: a, b, a becomes a, b. An id that has
    // no chip below stays in the result and is saved along with the rest.
    for (const QString &id : link.fields().tagIds) {
        if (!_result.tagIds.contains(id))
            _result.tagIds << id;
    }
    setTitle(QStringLiteral("Настройки основной ссылки"));
    auto *content = new QWidget();
    content->setMaximumWidth(kPanelSettingsMaxWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::small);
    column->addWidget(panelText(QStringLiteral("Режим входа"), TextStyleName::labelLarge, content));
    _mode = new SegmentedControl({ QStringLiteral("По заявке"), QStringLiteral("Сразу") }, content);
    // Selected before the connection is made, because the handler calls refreshHint(), which needs
    // _modeHint, created further down. Index 0 stands for approval and index 1 for direct entry,
    // here and in the handler.
    _mode->setCurrentIndex(_result.requireApproval ? 0 : 1);
    connect(_mode, &SegmentedControl::currentIndexChanged, this, [this](int index) {
        _result.requireApproval = index == 0;
        refreshHint();
    });
    column->addWidget(_mode, 0, Qt::AlignLeft);
    _modeHint = panelText(QString(), TextStyleName::secondary, content);
    column->addWidget(_modeHint);
    column->addSpacing(Spacing::small);
    column->addWidget(panelText(QStringLiteral("Теги для новых участников"), TextStyleName::labelLarge, content));
    if (tags.isEmpty()) {
        column->addWidget(
            panelText(QStringLiteral("В этом пространстве пока нет тегов."), TextStyleName::secondary, content));
    } else {
        auto *chipsBox = new QWidget(content);
        auto *chips = new ChipFlowLayout(chipsBox);
        for (const SpaceTag &tag : tags) {
            auto *chip = new AppChip(tag.name, chipsBox);
            chip->setCheckable(true);
            // Checked before connecting, so the starting state doesn't pass through the handler.
            chip->setChecked(_result.tagIds.contains(tag.id));
            // The id is captured by value because `tag` ends with the loop step. Unticking removes
            // the id and ticking appends it: from a, b, switching a off and on again gives b, a.
            connect(chip, &QAbstractButton::toggled, this, [this, id = tag.id](bool on) {
                if (on && !_result.tagIds.contains(id))
                    _result.tagIds << id;
                else if (!on)
                    _result.tagIds.removeAll(id);
            });
            chips->addWidget(chip);
            _chips << chip;
        }
        column->addWidget(chipsBox);
    }
    setContent(content);
    addButton(QStringLiteral("Отмена"), AppButton::Variant::text, ModalPopup::Rejected);
    // The button gets no popup result, since its handler must emit saved() first and then finish
    // with Accepted itself. Listeners thus receive the choice before the dialog is done.
    _save = addButton(QStringLiteral("Сохранить"), AppButton::Variant::filled, std::nullopt);
    connect(_save, &QPushButton::clicked, this, [this] {
        emit saved(_result);
        done(ModalPopup::Accepted);
    });
    refreshHint();
}

// Called at the end of the constructor and after each change of mode, so the hint always matches
// _result.
void DefaultLinkSettingsDialog::refreshHint()
{
    _modeHint->setText(_result.requireApproval ? QStringLiteral("Новые участники попадут в заявки.")
                                               : QStringLiteral("Новые участники будут добавляться без проверки."));
}

#include "moc_default_invite_link_panel.cpp"
