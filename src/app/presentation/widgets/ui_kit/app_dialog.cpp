/*
 * Builds a card from a title, a message, optional content and a button row, and computes where it
 * lies in the window. Title and message are hidden while empty, and changes to texts, content or
 * buttons end in relayout, since they can alter the size. Buttons given a result close the dialog
 * through done, and ask turns that result into a bool for a waiting coroutine.
 */
#include "presentation/widgets/ui_kit/app_dialog.h"

#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kDialogPadding = 24;
constexpr int kMinWidth = 320;
constexpr int kMaxWidth = 480;
constexpr int kWindowMargin = 24;
} // namespace

AppDialog::AppDialog(QWidget *parent)
    : ModalPopup(parent)
    , _layout(new QVBoxLayout(this))
    , _title(new QLabel(this))
    , _message(new QLabel(this))
    , _buttonRow(new QHBoxLayout())
{
    setObjectName(QStringLiteral("appDialog"));
    _layout->setContentsMargins(kDialogPadding, kDialogPadding, kDialogPadding, kDialogPadding - 4);
    _layout->setSpacing(Spacing::compact);
    _title->setProperty("textStyle", QString::fromLatin1(TextStyleName::displayMedium));
    _title->setWordWrap(true);
    _title->hide();
    _message->setProperty("textStyle", QString::fromLatin1(TextStyleName::bodyMedium));
    _message->setWordWrap(true);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _message->hide();
    _layout->addWidget(_title);
    _layout->addWidget(_message);
    _buttonRow->setSpacing(Spacing::small);
    // The stretch comes first and takes the free width, so buttons gather at the far end in the
    // order they are added.
    _buttonRow->addStretch(1);
    _layout->addSpacing(Spacing::small);
    _layout->addLayout(_buttonRow);
    repaintOnThemeChange(this);
}

AppDialog *AppDialog::question(const Question &question, QWidget *parent)
{
    auto *dialog = new AppDialog(parent);
    if (!question.objectName.isEmpty())
        dialog->setObjectName(question.objectName);
    // Without this the labels use Qt's automatic format, which renders text that looks like
    // markup.
    if (question.plainText) {
        dialog->_title->setTextFormat(Qt::PlainText);
        dialog->_message->setTextFormat(Qt::PlainText);
    }
    dialog->setTitle(question.title);
    dialog->setMessage(question.message);
    dialog->addButton(question.cancel, AppButton::Variant::text, Rejected);
    AppButton *confirm = dialog->addButton(question.confirm, question.confirmVariant, Accepted);
    if (question.destructive)
        confirm->setDestructive(true);
    return dialog;
}

// The question is taken by value because the coroutine keeps its own copy of its parameters; a
// reference could outlive the caller's object across co_await.
QCoro::Task<bool> AppDialog::ask(Question question, QWidget *anchor, QWidget *parent)
{
    AppDialog *dialog = AppDialog::question(question, parent);
    dialog->open(anchor);
    QCoro::Task<int> answering = dialog->result();
    const int answer = co_await std::move(answering);
    // Any result other than Accepted counts as a no.
    co_return answer == Accepted;
}

void AppDialog::setTitle(const QString &title)
{
    _title->setText(title);
    _title->setVisible(!title.isEmpty());
    relayout();
}

QString AppDialog::title() const
{
    return _title->text();
}

void AppDialog::setMessage(const QString &message)
{
    _message->setText(message);
    _message->setVisible(!message.isEmpty());
    relayout();
}

QString AppDialog::message() const
{
    return _message->text();
}

void AppDialog::setContent(QWidget *content)
{
    // Deletion is deferred, so the old content can still finish a slot that led to its
    // replacement.
    if (_content)
        _content->deleteLater();
    _content = content;
    // Title and message hold layout positions 0 and 1, so content lands at 2, ahead of the spacing
    // and the button row.
    if (content)
        _layout->insertWidget(_layout->indexOf(_message) + 1, content);
    relayout();
}

AppButton *AppDialog::addButton(const QString &text, AppButton::Variant variant, std::optional<int> closeWith)
{
    auto *button = new AppButton(text, variant, this);
    _buttonRow->addWidget(button);
    _buttons.append(button);
    if (closeWith) {
        const int result = *closeWith;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    }
    relayout();
    return button;
}

QRect AppDialog::placement(const QRect &area) const
{
    // The window margin outranks the minimum width: in an area 300 wide, 252 is available and the
    // card gets 252, not 320. In one 800 wide, a hint of 400 is kept and the card starts at x
    // offset 200.
    const int available = qMax(0, area.width() - 2 * kWindowMargin);
    const int width = qMin(available, qBound(kMinWidth, sizeHint().width(), kMaxWidth));
    // Wrapped labels make the height depend on the chosen width; heightForWidth gives -1 when the
    // layout has no such dependence, and then the size hint decides.
    const int height = qMin(
        area.height() - 2 * kWindowMargin, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

void AppDialog::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    p.setBrush(theme.components.dialogBackground);
    const qreal radius = theme.components.dialogCornerRadius;
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

#include "moc_app_dialog.cpp"
