/*
 * Shows tokens and signing secrets once, right after a bot or webhook is created or its secret is
 * rotated. The base page owns the column and the list of secret fields; each derived constructor
 * fills the column from top to bottom with a headline, notices, fields and finally the controls. A
 * field's look depends on its revealed and copied flags and on the page-wide obscured flag, and
 * whatever changes one of them repaints through refreshField(). The user leaves with the done
 * button, enabled by a tick box, or with a back key, which asks first if the box is not ticked.
 * Both ways end in close().
 */
#include "presentation/screens/integrations/secret_reveal_screens.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/integration_webhooks_provider.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/integration/integration_view_kit.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace integration_view;

namespace secret_reveal_local {
// Sets only how long the notice stays up. The check mark on the copy button does not depend on it.
constexpr qint64 kCopyNoticeMs = 2000;
constexpr int kMaxWidth = 680;
} // namespace secret_reveal_local
using namespace secret_reveal_local;

SecretRevealPage::SecretRevealPage(const QString &title, QWidget *parent)
    : AppBarPage(title, parent)
{
    // Without the back button, leaving goes through the done button or the keys handled in
    // keyPressEvent(), so the user is made to confirm that the values were saved.
    backButton()->hide();
    // The page has to be able to take keyboard focus itself, or Escape and Back would not reach
    // keyPressEvent() when no child has the focus.
    setFocusPolicy(Qt::StrongFocus);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *outer = new QWidget(scroll);
    auto *centre = new QHBoxLayout(outer);
    auto *content = new QWidget(outer);
    // The layout centres a widget that has reached its maximum width. In a viewport 1000 pixels
    // wide the content takes 680 and leaves 160 on either side; in a narrower one it shrinks with
    // the window.
    content->setMaximumWidth(kMaxWidth);
    centre->addWidget(content);
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(24, 24, 24, 24);
    _column->setSpacing(12);
    auto *check = new QLabel(content);
    check->setPixmap(appIconPixmap(QStringLiteral("check_circle"), 56, successColor()));
    _column->addWidget(check, 0, Qt::AlignHCenter);
    scroll->setWidget(outer);
    setBody(scroll);
    // Every state but active masks the values, so they are not left readable when the user
    // switches to another application. The page is the context object, so the connection ends with
    // it, while qGuiApp lives on.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) { setObscured(state != Qt::ApplicationActive); });
}

SecretRevealPage::~SecretRevealPage()
{
    // Drop the values as soon as the page goes.
    for (Field &field : _fields)
        field.value.fill(QChar(u' '));
}

void SecretRevealPage::addHeadline(const QString &text)
{
    _headline = label(text, this, std::nullopt, 4, true);
    _headline->setObjectName(QStringLiteral("secretHeadline"));
    _headline->setAlignment(Qt::AlignCenter);
    _headline->setWordWrap(true);
    _column->addWidget(_headline);
}

// One colour drives the whole box: the border and icon use it at full strength, the fill at 12%
// opacity. With an empty icon name no icon label is made and the text takes the full width.
void SecretRevealPage::addBox(const QString &text, const QColor &color, const QString &iconName, bool monospace)
{
    auto *box = new IntegrationTile(this);
    box->setClickable(false);
    QColor fill = color;
    fill.setAlphaF(0.12);
    box->setFill(fill);
    box->setBorder(color, 1);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    if (!iconName.isEmpty()) {
        auto *icon = new QLabel(box);
        icon->setPixmap(appIconPixmap(iconName, 20, color));
        row->addWidget(icon, 0, Qt::AlignTop);
    }
    QLabel *textLabel = label(text, box);
    textLabel->setWordWrap(true);
    if (monospace)
        textLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    row->addWidget(textLabel, 1);
    _column->addWidget(box);
}

// Builds the row for one secret and returns its index. Fields are only ever appended, so an index
// stays valid for the life of the page.
int SecretRevealPage::addField(Field field)
{
    // Taken before the append, the current size is the position the field will get: 0 for the
    // first, 1 for the second. The button handlers capture this number and not a reference,
    // because the list may move its elements when it grows.
    const int index = int(_fields.size());
    _column->addWidget(label(field.label, this, std::nullopt, 0, true));
    auto *box = new IntegrationTile(this);
    box->setClickable(false);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 8, 8);
    field.valueLabel = new QLabel(box);
    field.valueLabel->setObjectName(QStringLiteral("secretValue"));
    // Plain text keeps a value that happens to contain markup characters from being rendered as
    // rich text.
    field.valueLabel->setTextFormat(Qt::PlainText);
    field.valueLabel->setWordWrap(true);
    field.valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // One point smaller than the page font but at least 7: 10 gives 9, and 7.5 gives 7. A font
    // sized in pixels reports -1 here, which would give -2, so the lower bound also keeps the size
    // valid.
    mono.setPointSizeF(std::max(7.0, font().pointSizeF() - 1));
    field.valueLabel->setFont(mono);
    // Room for three lines plus 4 pixels: a line spacing of 15 gives a limit of 49.
    field.valueLabel->setMaximumHeight(QFontMetrics(mono).lineSpacing() * 3 + 4);
    row->addWidget(field.valueLabel, 1);
    // Without a toggle the eye button is never created, which is why refreshField() tests the
    // pointer before using it.
    if (field.hasToggle) {
        field.eye = new QToolButton(box);
        field.eye->setAutoRaise(true);
        row->addWidget(field.eye);
        connect(field.eye, &QToolButton::clicked, this, [this, index] { toggleReveal(index); });
    }
    field.copy = new QToolButton(box);
    field.copy->setAutoRaise(true);
    row->addWidget(field.copy);
    connect(field.copy, &QToolButton::clicked, this, [this, index] { copyField(index); });
    _column->addWidget(box);
    // The widgets must be stored in the field before this move, and refreshField() must come after
    // it, as it looks the field up in the list by index. The local field is not to be used from
    // here on.
    _fields.append(std::move(field));
    refreshField(index);
    return index;
}

// Call this last: the stretch at its end pushes everything above it to the top, and a widget added
// later would land at the bottom of the page. The two leave texts are only stored here, for the
// question in requestLeave().
void SecretRevealPage::addControls(const QString &savedText, const QString &leaveTitle, const QString &leaveText)
{
    _leaveTitle = leaveTitle;
    _leaveText = leaveText;
    _saved = new QCheckBox(savedText, this);
    _column->addWidget(_saved);
    _done = new AppButton(QStringLiteral("Готово"), AppButton::Variant::filled, this);
    _done->setMinimumHeight(50);
    _done->setEnabled(false);
    _column->addWidget(_done);
    _column->addStretch();
    // Follows the tick in both directions, so clearing the box disables the button again.
    connect(_saved, &QCheckBox::toggled, _done, &QWidget::setEnabled);
    connect(_done, &QPushButton::clicked, this, &SecretRevealPage::close);
}

// Decides between the value and its mask. Being obscured wins over everything; otherwise a field
// with a toggle follows its revealed flag, and a field without one is shown in clear.
QString SecretRevealPage::shownValue(int index) const
{
    const Field &field = _fields.at(index);
    const bool clear = !_obscured && (field.hasToggle ? field.revealed : true);
    if (clear)
        return field.value;
    // The number of bullets is fixed, so the mask does not give away how long the value is.
    return QString(kBullets, QChar(0x2022));
}

// Brings one row in line with its flags. It can be called at any time after the field is in the
// list, and calling it twice changes nothing more.
void SecretRevealPage::refreshField(int index)
{
    Field &field = _fields[index];
    const QString shown = shownValue(index);
    field.valueLabel->setText(shown);
    QFont font = field.valueLabel->font();
    // The extra 2 pixels apply only to a mask in a field with wideBullets. They are set back to 0
    // once the value itself is shown, since the label keeps its font between calls.
    font.setLetterSpacing(QFont::AbsoluteSpacing, field.wideBullets && shown != field.value ? 2 : 0);
    field.valueLabel->setFont(font);
    const QColor muted = mutedColor(this);
    if (field.eye) {
        // The icon and tooltip name what a click will do, not the present state: a revealed field
        // offers to hide.
        field.eye->setIcon(
            appIcon(field.revealed ? QStringLiteral("visibility_off") : QStringLiteral("visibility"), 20, muted));
        field.eye->setToolTip(field.revealed ? QStringLiteral("Скрыть") : QStringLiteral("Показать"));
    }
    field.copy->setIcon(field.copied ? appIcon(QStringLiteral("check"), 20, successColor())
                                     : appIcon(QStringLiteral("content_copy"), 20, muted));
    field.copy->setToolTip(field.copied ? QStringLiteral("Скопировано") : QStringLiteral("Скопировать"));
}

void SecretRevealPage::toggleReveal(int index)
{
    _fields[index].revealed = !_fields[index].revealed;
    refreshField(index);
}

// Copies the stored value, not the label's text, so it works while the field is masked and does
// not reveal it. The copied flag is not cleared again, so the check mark stays. Without a snack
// bar host the button alone tells of the copy.
void SecretRevealPage::copyField(int index)
{
    Field &field = _fields[index];
    copySecret(field.value);
    field.copied = true;
    refreshField(index);
    if (SnackBarHost *host = SnackBarHost::of(this))
        host->show(field.copiedNotice, SnackBarKind::success, kCopyNoticeMs);
}

// Leaves the revealed flags alone: a field that was open before the application lost focus is open
// again when it returns.
void SecretRevealPage::setObscured(bool obscured)
{
    // Moves between two inactive states, such as inactive to hidden, change nothing and need no
    // repaint.
    if (_obscured == obscured)
        return;
    _obscured = obscured;
    for (int i = 0; i < _fields.size(); ++i)
        refreshField(i);
}

// Leaves at once if the box is ticked, otherwise asks. The box is null until addControls() has
// run, and that counts as not ticked.
void SecretRevealPage::requestLeave()
{
    if (_saved && _saved->isChecked()) {
        close();
        return;
    }
    // A second Escape while the question is up must not stack another dialog on the first.
    if (_asking)
        return;
    _asking = true;
    AppDialog *dialog = AppDialog::question({ .objectName = QStringLiteral("secretLeaveDialog"),
        .title = _leaveTitle,
        .message = _leaveText,
        .confirm = QStringLiteral("Закрыть"),
        .cancel = QStringLiteral("Остаться"),
        .destructive = true });
    dialog->open(this);
    connect(dialog, &ModalPopup::finished, this, [this](int result) {
        // Cleared on either answer, so a user who chose to stay is asked again at the next
        // attempt.
        _asking = false;
        if (result == ModalPopup::Accepted)
            close();
    });
}

// Covers Escape, the Back key of a device, and the platform's key sequence for going back, such as
// Alt+Left on Windows. The event is accepted so that it does not travel on to a parent widget;
// other keys go to the base class.
void SecretRevealPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back || event->matches(QKeySequence::Back)) {
        requestLeave();
        event->accept();
        return;
    }
    AppBarPage::keyPressEvent(event);
}

// Pops only while this page is the current one. A repeated click or a late dialog answer therefore
// cannot remove the page beneath it, and without a navigator the call does nothing.
void SecretRevealPage::close()
{
    if (AppNavigator *navigator = AppNavigator::of(this); navigator && navigator->currentPage() == this)
        navigator->pop();
}

// Shows the bot's token and, if one came along, the signing secret. The presence of the secret
// also selects the warning, the tick box text and the leave question, so that they speak of
// exactly what is on the page.
BotTokenRevealScreen::BotTokenRevealScreen(QString botName, QString token, std::optional<QString> webhookSigningSecret,
    std::optional<BotEventDeliveryMode> mode, bool isRotation, QWidget *parent)
    : SecretRevealPage(isRotation ? QStringLiteral("Токен обновлён") : QStringLiteral("Бот создан"), parent)
{
    setObjectName(QStringLiteral("botTokenReveal"));
    // A secret made of spaces alone counts as absent. The trimming serves this test only: the
    // field below gets the value as it came.
    const bool hasSecret = webhookSigningSecret && !webhookSigningSecret->trimmed().isEmpty();
    // An empty mode compares unequal to webhook, so an unknown mode does not bring up the hint
    // about a missing secret. Neither does a rotation, even in webhook mode.
    const bool isWebhookCreate = !isRotation && mode == BotEventDeliveryMode::webhook;
    addHeadline(isRotation ? QStringLiteral("Токен \"%1\" обновлён").arg(botName)
                           : QStringLiteral("Бот \"%1\" создан").arg(botName));
    addBox(hasSecret ? QStringLiteral("API токен и секрет подписи показываются один раз. Сохраните их сейчас.")
                     : QStringLiteral("Токен показывается один раз. Сохраните его сейчас. При потере потребуется "
                                      "генерация нового токена."),
        warningColor(), QStringLiteral("warning"));
    // The braces fill Field by position, so the order of its members matters here: swapping the
    // two flags would still compile.
    addField({ QStringLiteral("API токен"), std::move(token), true, false, QStringLiteral("Токен скопирован") });
    if (hasSecret) {
        addField({ QStringLiteral("Секрет подписи"), *webhookSigningSecret, true, false,
            QStringLiteral("Секрет подписи скопирован") });
    } else if (isWebhookCreate) {
        _missingHint = true;
        addBox(QStringLiteral("Секрет подписи не пришёл в ответе. Фронт не хранит и не генерирует secret; получение "
                              "или rotation доступны только через поддержанный backend путь."),
            mutedColor(this), QStringLiteral("info"));
    }
    addBox(QStringLiteral("Используйте токен в заголовке Authorization:\nAuthorization: Bearer <токен>"), accentColor(),
        QString(), true);
    if (hasSecret)
        addControls(QStringLiteral("Я сохранил токен и секрет подписи"), QStringLiteral("Вы сохранили данные доступа?"),
            QStringLiteral("API токен и секрет подписи больше не будут доступны после закрытия."));
    else
        addControls(QStringLiteral("Я сохранил токен"), QStringLiteral("Вы сохранили токен?"),
            QStringLiteral(
                "Токен больше не будет доступен после закрытия. При потере потребуется генерация нового токена."));
}

// Shows the address and signing secret of an incoming webhook and offers a test send. The base
// class and members read what they need from values first; only then does the body move the
// address and the secret out, so neither may be read from values afterwards.
SecretRevealScreen::SecretRevealScreen(Values values, IntegrationWebhooksProvider *webhooks, QWidget *parent)
    : SecretRevealPage(values.isRotation ? QStringLiteral("Токен обновлён") : QStringLiteral("Вебхук создан"), parent)
    , _webhooks(webhooks)
    , _webhookId(values.webhookId)
    , _spaceId(values.spaceId)
    , _channelName(values.channelName)
{
    setObjectName(QStringLiteral("webhookSecretReveal"));
    addHeadline(values.isRotation ? QStringLiteral("Токен \"%1\" обновлён").arg(values.webhookName)
                                  : QStringLiteral("Вебхук \"%1\" создан").arg(values.webhookName));
    addBox(QStringLiteral("Секрет подписи показывается один раз. Сохраните его сейчас. При потере потребуется ротация "
                          "токена."),
        warningColor(), QStringLiteral("warning"));
    // The secret is shown even when no signature is required; this box explains why it is still
    // worth keeping.
    if (!values.requireSignature)
        addBox(QStringLiteral(
                   "Режим «только токен»: HMAC-подпись не требуется — достаточно токена в URL. Секрет сохраните "
                   "на случай, если позже включите проверку подписи."),
            accentColor(), QStringLiteral("info"));
    // The address carries the token: it is masked like the secret.
    addField({ QStringLiteral("Адрес вебхука"), std::move(values.webhookUrl), true, false,
        QStringLiteral("URL скопирован") });
    addField({ QStringLiteral("Секрет подписи"), std::move(values.signingSecret), true, true,
        QStringLiteral("Секрет скопирован") });
    // Added before addControls(), whose stretch has to stay the last item in the column.
    _test = new AppButton(QStringLiteral("Проверить отправку"), AppButton::Variant::outlined, this);
    _test->setIconName(QStringLiteral("composer_bars_send"));
    column()->addWidget(_test);
    connect(_test, &QPushButton::clicked, this, &SecretRevealScreen::handleTest);
    addControls(QStringLiteral("Я сохранил URL и секрет подписи"), QStringLiteral("Вы сохранили данные?"),
        QStringLiteral(
            "Секрет подписи больше не будет доступен после закрытия. Убедитесь, что скопировали URL и секрет."));
}

// Sends one test message and reports the outcome in a snack bar. It does nothing without a
// provider or while an earlier send is still running.
void SecretRevealScreen::handleTest()
{
    if (_testing || !_webhooks)
        return;
    _testing = true;
    // Each send makes its own spinner, and the callback deletes it; otherwise they would pile up
    // on the button.
    auto *spinner = new ButtonSpinner(_test, ButtonSpinner::Place::icon);
    spinner->setBusy(true);
    _test->setEnabled(false);
    launchTask(this, _webhooks->testWebhook(_webhookId, _spaceId), "test send",
        [this, spinner](std::optional<QString> messageId) {
            SnackBarHost *host = SnackBarHost::of(this);
            // An id means the send succeeded; an empty result means failure, and the provider's
            // error text is used, or a general sentence if it has none.
            if (messageId) {
                // After a rotation no channel name is known: the notice ends at the sentence.
                const QString where = _channelName.isEmpty() ? QString() : QStringLiteral(" в #") + _channelName;
                if (host)
                    host->show(QStringLiteral("Проверочная отправка выполнена") + where, SnackBarKind::success, 3000);
            } else if (host) {
                host->show(
                    _webhooks->error().value_or(QStringLiteral("Не удалось проверить отправку")), SnackBarKind::error);
            }
            // Runs on success and failure alike, and without a snack bar host too, so the button
            // becomes usable again after every answer.
            _testing = false;
            spinner->setBusy(false);
            spinner->deleteLater();
            _test->setEnabled(true);
        });
}

// A page with a single value, so the tick box and the leave question mention the secret alone. A
// rotation changes just the title and the headline; the warning, the field and the controls are
// the same as after a creation.
OutgoingSecretRevealScreen::OutgoingSecretRevealScreen(
    const QString &webhookName, const QString &signingSecret, bool isRotation, QWidget *parent)
    : SecretRevealPage(isRotation ? QStringLiteral("Секрет обновлён") : QStringLiteral("Вебхук создан"), parent)
{
    setObjectName(QStringLiteral("outgoingSecretReveal"));
    addHeadline(isRotation ? QStringLiteral("Секрет \"%1\" обновлён").arg(webhookName)
                           : QStringLiteral("Вебхук \"%1\" создан").arg(webhookName));
    addBox(QStringLiteral("Секрет подписи показывается один раз. Используйте его для проверки HMAC-подписи Quorvelin "
                          "у себя на принимающей стороне. При потере потребуется ротация."),
        warningColor(), QStringLiteral("warning"));
    addField(
        { QStringLiteral("Секрет подписи"), signingSecret, true, true, QStringLiteral("Секрет подписи скопирован") });
    addControls(QStringLiteral("Я сохранил секрет подписи"), QStringLiteral("Вы сохранили секрет?"),
        QStringLiteral("Секрет подписи больше не будет доступен после закрытия. Сохраните его в безопасном месте."));
}

#include "moc_secret_reveal_screens.cpp"
