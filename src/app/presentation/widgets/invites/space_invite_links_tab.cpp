/*
 * Builds the invitations tab once and then keeps it in step with the invites provider by
 * re-reading everything in refresh(). Provider changes, theme changes, resizes and local choices
 * all lead to that one method, which picks skeleton, load error or content and hands fresh view
 * values to the default link panel and the custom links section. Their signals come back here and
 * start coroutines that ask for confirmation where needed, call the provider and report the
 * outcome. Each of these can outlive the tab while suspended, so a QPointer is checked before
 * members are used again.
 */
#include "presentation/widgets/invites/space_invite_links_tab.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/services/share_service.h"
#include "presentation/utils/space_refusal_text.h"
#include "presentation/widgets/invites/custom_invite_links_section.h"
#include "presentation/widgets/invites/default_invite_link_panel.h"
#include "presentation/widgets/invites/invite_link_dialog.h"
#include "presentation/widgets/invites/invite_link_display.h"
#include "presentation/widgets/invites/invite_people_dialog.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/linear_progress_bar.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *tabText(const QString &text, const char *style, QWidget *parent)
{
    return InviteLinkDisplay::label(text, style, parent, true);
}

constexpr int kTabSettingIconSize = 20;
constexpr int kTabStateIconSize = 40;
// Out of 255, so banner backgrounds carry about 10 percent of their text colour.
constexpr int kTabBannerFillAlpha = 26;
constexpr int kTabSkeletonRows = 3;

// A placeholder row while the first links load: a bordered box with two bars.
class LinkSkeletonRow : public QWidget
{
public:
    static constexpr int kHeight = 64;
    explicit LinkSkeletonRow(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(kHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppThemeData &theme = appTheme(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole stroke
        // inside the widget. At a width of 100 the path runs from 0.5 to 99.5 and the stroke
        // covers 0 to 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.colorScheme.surfaceContainerHigh);
        // The bars scale with the row: an inner width of 500 gives bars of 210 and 340 pixels.
        const int inner = width() - 2 * Spacing::regular;
        p.drawRoundedRect(QRectF(Spacing::regular, Spacing::regular, inner * 0.42, 12), 4, 4);
        p.drawRoundedRect(QRectF(Spacing::regular, Spacing::regular + 12 + Spacing::small, inner * 0.68, 10), 4, 4);
    }
};

} // namespace

// The flag is read from _space, not from the parameter that has just been moved from. This relies
// on _space being declared before _allowInviteLinks in the class, since members are initialised in
// declaration order.
SpaceInviteLinksTab::SpaceInviteLinksTab(
    SpaceInvitesProvider &invites, Space space, bool canManageSpace, Services services, QWidget *parent)
    : QWidget(parent)
    , _invites(invites)
    , _space(std::move(space))
    , _canManageSpace(canManageSpace)
    , _services(std::move(services))
    , _allowInviteLinks(_space.allowInviteLinks())
{
    setObjectName(QStringLiteral("spaceInviteLinksTab"));
    // All widgets must exist before the connections below, because refresh() dereferences them
    // without null checks.
    buildUi();
    connect(&_invites, &SpaceInvitesProvider::changed, this, &SpaceInviteLinksTab::refresh);
    connect(&_services.tags, &SpaceTagsProvider::changed, this, &SpaceInviteLinksTab::refresh);
    // Icon pixmaps and banner style sheets have colours baked in, so a theme change needs a full
    // refresh rather than a repaint.
    ThemeController::follow(this, [this] { refresh(); });
    refresh();
}

AppButton *SpaceInviteLinksTab::newLinkButton() const
{
    return _custom->newLinkButton();
}

SpaceInviteLinksTab::~SpaceInviteLinksTab() = default;

// Creates every widget a single time, including those for states that exclude each other;
// refresh() later decides which are visible. The header gets its layout separately from
// arrangeHeader(), as that depends on the width.
void SpaceInviteLinksTab::buildUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    root->addWidget(_scroll);
    auto *page = new QWidget();
    _margins = new QHBoxLayout(page);
    _column = new QWidget(page);
    _column->setMaximumWidth(kMaxColumnWidth);
    _margins->addWidget(_column);
    auto *column = new QVBoxLayout(_column);
    column->setContentsMargins(0, Spacing::regular, 0, Spacing::regular);
    column->setSpacing(Spacing::compact);

    // Header.
    _header = new QWidget(_column);
    _headerText = new QWidget(_header);
    auto *texts = new QVBoxLayout(_headerText);
    texts->setContentsMargins(0, 0, 0, 0);
    _title = tabText(QStringLiteral("Приглашения"), TextStyleName::labelLarge, _headerText);
    texts->addWidget(_title);
    QLabel *subtitle
        = tabText(QStringLiteral("Скопируйте основную ссылку или создайте отдельную под конкретный сценарий."),
            TextStyleName::secondary, _headerText);
    // Caps the subtitle at two text lines plus a little slack: with a line spacing of 18 the limit
    // is 36 plus Spacing::tiny.
    subtitle->setMaximumHeight(subtitle->fontMetrics().lineSpacing() * 2 + Spacing::tiny);
    texts->addWidget(subtitle);
    _headerButtons = new QWidget(_header);
    auto *buttons = new QHBoxLayout(_headerButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    _inviteByEmail = new AppButton(QStringLiteral("Пригласить по email"), AppButton::Variant::outlined, _headerButtons);
    _inviteByEmail->setIconName(QStringLiteral("alternate_email"));
    connect(_inviteByEmail, &QPushButton::clicked, this, [this] { openInvitePeople(); });
    // "Новая ссылка" stands once, over the custom links it adds to.
    buttons->addWidget(_inviteByEmail);
    column->addWidget(_header);

    // The space-wide switch.
    _setting = new QWidget(_column);
    auto *setting = new QHBoxLayout(_setting);
    setting->setContentsMargins(0, 0, 0, 0);
    _settingIcon = new QLabel(_setting);
    _settingText = tabText(QString(), TextStyleName::bodyMedium, _setting);
    _allowSwitch = new AppSwitch(_setting);
    // clicked fires for user action and not for setChecked(), so refresh() can set the switch
    // without starting another request. The button has already flipped when the signal arrives; it
    // is put back to the current value first, so that the switch doesn't show a change that is
    // still waiting for confirmation.
    connect(_allowSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        _allowSwitch->setChecked(_allowInviteLinks);
        launchTask(this, setAllowInviteLinks(on), "switch invite links");
    });
    setting->addWidget(_settingIcon);
    setting->addWidget(_settingText, 1);
    setting->addWidget(_allowSwitch);
    column->addWidget(_setting);

    _info = tabText(QStringLiteral("Ссылки-приглашения выключены для этого пространства. Email-приглашения доступны."),
        TextStyleName::bodyMedium, _column);
    _info->setObjectName(QStringLiteral("inviteLinksInfo"));
    column->addWidget(_info);
    _actionError = tabText(QString(), TextStyleName::bodyMedium, _column);
    _actionError->setObjectName(QStringLiteral("inviteLinksActionError"));
    column->addWidget(_actionError);

    // Skeleton and load error.
    _skeleton = new QWidget(_column);
    auto *skeleton = new QVBoxLayout(_skeleton);
    skeleton->setContentsMargins(0, 0, 0, 0);
    skeleton->setSpacing(Spacing::small);
    for (int i = 0; i < kTabSkeletonRows; ++i)
        skeleton->addWidget(new LinkSkeletonRow(_skeleton));
    column->addWidget(_skeleton);
    _loadError = new QWidget(_column);
    auto *loadError = new QVBoxLayout(_loadError);
    auto *errorIcon = new QLabel(_loadError);
    errorIcon->setObjectName(QStringLiteral("loadErrorIcon"));
    errorIcon->setAlignment(Qt::AlignCenter);
    _loadErrorText = tabText(QString(), TextStyleName::bodyMedium, _loadError);
    _loadErrorText->setAlignment(Qt::AlignCenter);
    _retry = new AppButton(QStringLiteral("Повторить"), AppButton::Variant::outlined, _loadError);
    // The space id is read at click time, so a retry after setSpace() loads the links of the
    // current space.
    connect(_retry, &QPushButton::clicked, this,
        [this] { launchTask(this, _invites.loadLinks(_space.spaceId()), "retry invite links"); });
    loadError->addSpacing(Spacing::section);
    loadError->addWidget(errorIcon);
    loadError->addWidget(_loadErrorText);
    loadError->addWidget(_retry, 0, Qt::AlignHCenter);
    column->addWidget(_loadError);

    // The links.
    _content = new QWidget(_column);
    auto *content = new QVBoxLayout(_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(Spacing::compact);
    _progress = new LinearProgressBar(_content);
    _progress->setIndeterminate(true);
    content->addWidget(_progress);
    _linksError = tabText(QString(), TextStyleName::bodyMedium, _content);
    _linksError->setObjectName(QStringLiteral("inviteLinksLoadError"));
    content->addWidget(_linksError);
    _defaultPanel = new DefaultInviteLinkPanel(_content);
    connect(_defaultPanel, &DefaultInviteLinkPanel::createAndCopyRequested, this,
        [this] { launchTask(this, createAndCopyDefaultLink(), "create default link"); });
    connect(_defaultPanel, &DefaultInviteLinkPanel::copyRequested, this, [this](const QString &url) { copyUrl(url); });
    connect(_defaultPanel, &DefaultInviteLinkPanel::shareRequested, this, &SpaceInviteLinksTab::shareUrl);
    connect(_defaultPanel, &DefaultInviteLinkPanel::recreateRequested, this,
        [this] { launchTask(this, recreateDefaultLink(), "recreate default link"); });
    connect(_defaultPanel, &DefaultInviteLinkPanel::enabledChangeRequested, this,
        [this](bool on) { launchTask(this, setDefaultLinkEnabled(on), "switch default link"); });
    connect(_defaultPanel, &DefaultInviteLinkPanel::editRequested, this,
        [this] { launchTask(this, editDefaultSettings(), "edit default link"); });
    content->addWidget(_defaultPanel);
    content->addSpacing(Spacing::small);
    _custom = new CustomInviteLinksSection(_content);
    // The archive choice lives in the tab and returns to the section through its view on refresh,
    // so it survives every rebuild of the view.
    connect(_custom, &CustomInviteLinksSection::archiveChosen, this, [this](bool archive) {
        _archive = archive;
        refresh();
    });
    connect(_custom, &CustomInviteLinksSection::newLinkRequested, this, [this] { openNewLink(); });
    connect(_custom, &CustomInviteLinksSection::copyRequested, this, [this](const QString &url) { copyUrl(url); });
    connect(_custom, &CustomInviteLinksSection::shareRequested, this, &SpaceInviteLinksTab::shareUrl);
    connect(_custom, &CustomInviteLinksSection::revokeRequested, this,
        [this](const SpaceInviteLink &link) { launchTask(this, confirmRevoke(link), "revoke invite link"); });
    content->addWidget(_custom);
    column->addWidget(_content);
    column->addStretch(1);
    // The page was created without a parent and the scroll area takes ownership of it here. Its
    // layout has to be installed before this call for the contents to show.
    _scroll->setWidget(page);
    // The first arrangement must be explicit: resizeEvent() calls arrangeHeader() only when the
    // wide or narrow state changes, and until then the header would have no layout.
    arrangeHeader();
}

// The flags are compared before the move replaces _space. If only other data changed, the switch
// keeps its early value: with a switch-off request pending, a renamed space whose flag is still
// true does not flip the switch back on.
void SpaceInviteLinksTab::setSpace(Space space)
{
    const bool flagChanged = space.allowInviteLinks() != _space.allowInviteLinks();
    _space = std::move(space);
    if (flagChanged) {
        _allowInviteLinks = _space.allowInviteLinks();
        refresh();
    }
}

// Centres the column once the tab is wider than its maximum, and otherwise keeps the minimum gap.
// A width of 1200 gives (1200 - 880) / 2 = 160 on each side; a width of 900 would give 10, so 16
// is used.
int SpaceInviteLinksTab::sideMargin() const
{
    return std::max(kMinSideMargin, (width() - kMaxColumnWidth) / 2);
}

void SpaceInviteLinksTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int side = sideMargin();
    _margins->setContentsMargins(side, 0, side, 0);
    // Rebuilds the header only when the threshold is crossed. At a width of 652 the margins of 16
    // leave 620, which is wide; at 651 they leave 619, which is narrow.
    if ((width() - 2 * side >= kWideHeader) != _headerWide)
        arrangeHeader();
    // Needed even when the header stays as it is, because the custom links choose between table
    // and non-table form by the tab's width.
    refresh();
}

void SpaceInviteLinksTab::arrangeHeader()
{
    _headerWide = width() - 2 * sideMargin() >= kWideHeader;
    // A widget holds one layout at a time, so the old one must go before a new one is installed.
    // Deleting a layout leaves the widgets it managed alive as children of _header, ready to be
    // added again; on the first call there is none and the delete does nothing.
    delete _header->layout();
    if (_headerWide) {
        auto *row = new QHBoxLayout(_header);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(_headerText, 1);
        row->addWidget(_headerButtons, 0, Qt::AlignVCenter);
    } else {
        auto *column = new QVBoxLayout(_header);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(_headerText);
        column->addWidget(_headerButtons, 0, Qt::AlignLeft);
    }
}

// Derives the whole visible state from the provider, _allowInviteLinks, _archive and the current
// width. It starts no requests and changes none of those inputs, so it can be called after any
// change and repeated freely.
void SpaceInviteLinksTab::refresh()
{
    const AppThemeData &theme = appTheme(this);
    const QColor muted = appColors(this).textSecondary;
    const qreal ratio = devicePixelRatioF();
    const SpaceInvitesProvider &invites = _invites;
    const bool allowed = _allowInviteLinks;

    _setting->setVisible(_canManageSpace);
    _settingText->setText(
        allowed ? QStringLiteral("Ссылки-приглашения включены") : QStringLiteral("Ссылки-приглашения выключены"));
    _settingIcon->setPixmap(
        appIconPixmap(QStringLiteral("link"), kTabSettingIconSize, allowed ? theme.colorScheme.primary : muted, ratio));
    _allowSwitch->setChecked(allowed);
    // Locked while an update runs, so the user cannot start a second change before the first has
    // succeeded or been rolled back.
    _allowSwitch->setEnabled(!invites.isUpdatingAllowLinks());

    const QColor accent = InviteLinkDisplay::toneColor(InviteLinkDisplay::Tone::accent);
    const QColor errorTone = InviteLinkDisplay::toneColor(InviteLinkDisplay::Tone::error);
    // Text and background share one tone. The fill is written as HexArgb because the default
    // colour name drops the alpha and would give a solid background.
    auto tinted = [](const QColor &tone) {
        QColor fill = tone;
        fill.setAlpha(kTabBannerFillAlpha);
        return QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 10px 12px; }")
            .arg(tone.name(), fill.name(QColor::HexArgb));
    };
    _info->setVisible(!allowed);
    InviteLinkDisplay::setStyleSheetIfChanged(_info, tinted(accent));
    const std::optional<QString> actionError = invites.actionError();
    _actionError->setVisible(actionError.has_value());
    _actionError->setText(actionError ? spaceRefusalText(*actionError) : QString());
    InviteLinkDisplay::setStyleSheetIfChanged(_actionError, tinted(errorTone));

    const bool loading = invites.isLoadingLinks();
    const bool none = invites.links().isEmpty();
    const std::optional<QString> linksError = invites.linksError();
    // Without links, loading shows the skeleton and a finished load with an error shows the full
    // error view. Everything else shows the content: an empty list without an error, or links
    // already at hand, where a reload adds only the progress bar and a failure only a banner.
    _skeleton->setVisible(loading && none);
    _loadError->setVisible(!loading && none && linksError.has_value());
    // isVisibleTo() asks whether a widget would show if the column did. isVisible() would be false
    // for both while the tab itself is hidden, and the content would then be switched on beside
    // the skeleton.
    _content->setVisible(!(_skeleton->isVisibleTo(_column) || _loadError->isVisibleTo(_column)));
    _loadErrorText->setText(linksError.value_or(QString()));
    InviteLinkDisplay::setStyleSheetIfChanged(_loadErrorText, QStringLiteral("color: %1;").arg(errorTone.name()));
    if (auto *icon = _loadError->findChild<QLabel *>(QStringLiteral("loadErrorIcon")))
        icon->setPixmap(appIconPixmap(QStringLiteral("error"), kTabStateIconSize, errorTone, ratio));
    _progress->setVisible(loading);
    _linksError->setVisible(linksError.has_value());
    _linksError->setText(linksError.value_or(QString()));
    InviteLinkDisplay::setStyleSheetIfChanged(_linksError, tinted(errorTone));
    // Hidden panels keep their previous view; the refresh that makes the content visible again
    // also fills them.
    if (!_content->isVisibleTo(_column))
        return;

    DefaultInviteLinkPanel::View panel;
    panel.link = invites.defaultLink();
    panel.allowed = allowed;
    panel.isGenerating = invites.isGenerating();
    panel.isRecreating = invites.isRecreatingDefault();
    panel.isUpdating = invites.isUpdatingDefault();
    _defaultPanel->setView(std::move(panel));

    CustomInviteLinksSection::View section;
    section.active = invites.activeCustomLinks();
    section.archived = invites.archivedLinks();
    section.archive = _archive;
    section.allowed = allowed;
    // Measures the full width of the tab, margins included, whereas the header threshold is
    // compared with the width left for the column.
    section.table = width() >= kTableWidth;
    section.revoking = invites.revokingLinkIds();
    for (const SpaceTag &tag : spaceTags())
        section.tagsById.insert(tag.id, tag);
    _custom->setView(std::move(section));
}

QList<SpaceTag> SpaceInviteLinksTab::spaceTags() const
{
    // The tags holder follows one space; another space's tags are none of these links'.
    if (_services.tags.spaceId() != _space.spaceId())
        return {};
    return _services.tags.tags();
}

// Prefers the provider's reason for the last failed action, put through spaceRefusalText(), and
// uses the caller's text only when there is none.
void SpaceInviteLinksTab::notice(const QString &fallback)
{
    const std::optional<QString> error = _invites.actionError();
    SnackBarHost::of(this)->show(error ? spaceRefusalText(*error) : fallback, SnackBarKind::error);
}

// The strings are taken by value so that the coroutine frame owns them across the suspension.
// Nothing of the tab is used after the answer arrives; callers must check their own QPointer
// before going on.
QCoro::Task<bool> SpaceInviteLinksTab::confirm(QString title, QString text, QString yes)
{
    QCoro::Task<bool> asking = AppDialog::ask({ .title = title, .message = text, .confirm = yes }, this, this);
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}

QCoro::Task<> SpaceInviteLinksTab::setAllowInviteLinks(bool allow)
{
    QPointer<SpaceInviteLinksTab> self(this);
    // Only switching off asks first, since it disables active links and rejects pending requests.
    // A refusal returns before _allowInviteLinks changes, so there is nothing to roll back.
    if (!allow) {
        const bool confirmed = co_await confirm(QStringLiteral("Выключить ссылки?"),
            QStringLiteral("Все активные ссылки станут недоступны, а ожидающие заявки будут отклонены."),
            QStringLiteral("Выключить"));
        if (!self || !confirmed)
            co_return;
    }
    const bool previous = _allowInviteLinks;
    // The new value is shown before the provider answers. Success needs no further step here,
    // while failure restores the value saved above.
    _allowInviteLinks = allow;
    refresh();
    const bool done = co_await _invites.updateAllowInviteLinks(allow, _space.spaceId());
    if (!self || done)
        co_return;
    _allowInviteLinks = previous;
    refresh();
    notice(QStringLiteral("Не удалось обновить настройку"));
}

QCoro::Task<> SpaceInviteLinksTab::createAndCopyDefaultLink()
{
    QPointer<SpaceInviteLinksTab> self(this);
    const std::optional<SpaceInviteLink> link = co_await _invites.ensureDefaultLinkAndCopy(_space.spaceId());
    if (!self)
        co_return;
    // A link that comes back with an empty URL is treated like no link at all, because there would
    // be nothing to put on the clipboard.
    if (link && !link->fields().url.isEmpty())
        copyUrl(link->fields().url, QStringLiteral("Ссылка скопирована"));
    else
        notice(QStringLiteral("Не удалось создать основную ссылку"));
}

QCoro::Task<> SpaceInviteLinksTab::recreateDefaultLink()
{
    QPointer<SpaceInviteLinksTab> self(this);
    const bool confirmed = co_await confirm(QStringLiteral("Пересоздать основную ссылку?"),
        QStringLiteral("Старая ссылка перестанет работать, ожидающие заявки по ней будут отклонены. Новая ссылка "
                       "будет создана и скопирована."),
        QStringLiteral("Пересоздать"));
    // The tab may disappear during the question as well as during the request, so each await is
    // followed by its own check.
    if (!self || !confirmed)
        co_return;
    const std::optional<SpaceInviteLink> link = co_await _invites.recreateDefaultLinkAndCopy(_space.spaceId());
    if (!self)
        co_return;
    if (link && !link->fields().url.isEmpty())
        copyUrl(link->fields().url, QStringLiteral("Новая основная ссылка создана и скопирована"));
    else
        notice(QStringLiteral("Не удалось пересоздать основную ссылку"));
}

QCoro::Task<> SpaceInviteLinksTab::setDefaultLinkEnabled(bool enabled)
{
    // Without a default link there is no id to update, so the call ends quietly with no request
    // and no message.
    const std::optional<SpaceInviteLink> link = _invites.defaultLink();
    if (!link)
        co_return;
    QPointer<SpaceInviteLinksTab> self(this);
    const bool done = co_await _invites.updateDefaultLinkSettings(link->linkId(), _space.spaceId(), enabled);
    if (self && !done)
        notice(QStringLiteral("Не удалось обновить ссылку"));
}

// Runs in three stages: the settings dialog, a second question if approval is being dropped, then
// one update. The link is copied at the start, so the comparison and the id refer to the link the
// dialog was opened with, even if the provider changes meanwhile.
QCoro::Task<> SpaceInviteLinksTab::editDefaultSettings()
{
    const std::optional<SpaceInviteLink> link = _invites.defaultLink();
    if (!link)
        co_return;
    QPointer<SpaceInviteLinksTab> self(this);
    // Only tags a link may hand out are offered.
    QList<SpaceTag> offered = spaceTags();
    offered.removeIf([](const SpaceTag &tag) { return !tag.isAssignable(); });
    auto *dialog = new DefaultLinkSettingsDialog(*link, offered, this);
    // The result arrives by signal, separately from the dialog's answer. The slot and this
    // coroutine share the holder, so it stays valid for the slot even if the coroutine frame is
    // gone.
    auto chosen = std::make_shared<std::optional<DefaultLinkSettingsDialog::Result>>();
    connect(dialog, &DefaultLinkSettingsDialog::saved, this,
        [chosen](const DefaultLinkSettingsDialog::Result &result) { *chosen = result; });
    dialog->open(this);
    const int answer = co_await dialog->result();
    // Both are required: the dialog was accepted and saved delivered a result. Closing it any
    // other way leaves the link unchanged.
    if (!self || answer != ModalPopup::Accepted || !chosen->has_value())
        co_return;
    const DefaultLinkSettingsDialog::Result result = **chosen;
    // Only going from approval to free entry asks again. True to false prompts; false to false,
    // false to true and true to true go straight to the update.
    if (link->fields().requireApproval && !result.requireApproval) {
        const bool confirmed = co_await confirm(QStringLiteral("Включить свободный вход?"),
            QStringLiteral("Любой с этой ссылкой сможет вступить без проверки администратора."),
            QStringLiteral("Включить"));
        if (!self || !confirmed)
            co_return;
    }
    // The empty third argument is the enabled value that setDefaultLinkEnabled() passes, so this
    // update carries no choice about the link being on or off.
    const bool done = co_await _invites.updateDefaultLinkSettings(
        link->linkId(), _space.spaceId(), std::nullopt, result.requireApproval, result.tagIds);
    if (self && !done)
        notice(QStringLiteral("Не удалось обновить настройки"));
}

// The link is taken by value because the signal's reference may not outlast the first suspension,
// and the id is needed after the confirmation.
QCoro::Task<> SpaceInviteLinksTab::confirmRevoke(SpaceInviteLink link)
{
    QPointer<SpaceInviteLinksTab> self(this);
    const bool confirmed = co_await confirm(QStringLiteral("Отозвать ссылку?"),
        QStringLiteral("Новые участники больше не смогут использовать её. Уже вступившие участники останутся в "
                       "пространстве."),
        QStringLiteral("Отозвать"));
    if (!self || !confirmed)
        co_return;
    // A failure shows in the tab's error banner.
    const bool done = co_await _invites.revokeLink(_space.spaceId(), link.linkId());
    Q_UNUSED(done);
}

// A blank URL leaves both the clipboard and the snack bar alone. Trimming serves only that test;
// the text is copied exactly as given.
void SpaceInviteLinksTab::copyUrl(const QString &url, const QString &notice)
{
    if (url.trimmed().isEmpty())
        return;
    QGuiApplication::clipboard()->setText(url);
    SnackBarHost::of(this)->show(notice);
}

void SpaceInviteLinksTab::shareUrl(const QString &url)
{
    // The share service is optional, so a request without one is dropped silently.
    if (url.trimmed().isEmpty() || !_services.share)
        return;
    _services.share->share(this, url);
}

// The dialog is a child of the tab and is returned already open, so the caller can reach it
// without owning it.
InvitePeopleDialog *SpaceInviteLinksTab::openInvitePeople()
{
    auto *dialog = new InvitePeopleDialog(_services.members, _space.spaceId(), this);
    dialog->open(this);
    return dialog;
}

InviteLinkDialog *SpaceInviteLinksTab::openNewLink()
{
    // The dialog gets a plain pointer to the share service, null when there is none; ownership
    // stays with _services.
    auto *dialog = new InviteLinkDialog(_invites, _services.tags, _services.share.get(), _space.spaceId(), this);
    dialog->open(this);
    return dialog;
}

#include "moc_space_invite_links_tab.cpp"
