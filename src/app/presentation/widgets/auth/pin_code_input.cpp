/*
 * Collects a numeric code in a row of single-digit boxes that behave as one input. Each box
 * handles its own keys and reports Backspace and Enter by signal; the parent moves the focus and
 * spreads out text that arrives with several digits at once. User edits run through
 * handleChanged(), which corrects the boxes first, then emits changed(), and codeCompleted() last.
 */
#include "presentation/widgets/auth/pin_code_input.h"

#include "presentation/widgets/auth/text_input_filter.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int kBoxWidth = 56;
constexpr int kBoxHeight = 64;
constexpr int kDigitSize = 26;
constexpr int kDigitWeight = 600;
constexpr double kDisabledFill = 0.6;
} // namespace

PinDigitBox::PinDigitBox(int index, QWidget *parent)
    : QLineEdit(parent)
    , _index(index)
{
    setFixedSize(kBoxWidth, kBoxHeight);
    setAlignment(Qt::AlignCenter);
    setProperty("frameless", true);
    // Over the application style sheet's input text size.
    setStyleSheet(QStringLiteral("QLineEdit { font-size: %1px; font-weight: %2; }").arg(kDigitSize).arg(kDigitWeight));
    setInputMethodHints(Qt::ImhDigitsOnly);
    // The filter limits the kind of character and no maximum length is set here, so a pasted code
    // can arrive whole in one box for handleChanged() to spread out.
    setValidator(new TextInputFilterValidator({ digitsOnly() }, this));
    repaintOnThemeChange(this);
}

QColor PinDigitBox::borderColor() const
{
    const ComponentTheme &k = appTheme(this).components;
    if (hasFocus())
        return k.inputFocusedBorder;
    if (!text().isEmpty())
        return k.inputBorder;
    return Qt::transparent;
}

void PinDigitBox::keyPressEvent(QKeyEvent *event)
{
    // In an empty box Backspace just moves to the previous box; a further press deletes the digit
    // there. The first box has nowhere to go and leaves the key to the line edit.
    if (event->key() == Qt::Key_Backspace && text().isEmpty() && _index > 0) {
        event->accept();
        emit backspaceWhenEmpty(_index);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the key keeps it from travelling on to parent widgets; the parent input
        // decides what Enter means from the box's index.
        event->accept();
        emit enterPressed(_index);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PinDigitBox::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    update();
}

void PinDigitBox::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    update();
}

void PinDigitBox::paintEvent(QPaintEvent *event)
{
    {
        const ComponentTheme &k = appTheme(this).components;
        // The inner block ends this painter before QLineEdit::paintEvent() opens its own, as a
        // widget can have just one active painter at a time.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor border = borderColor();
        const qreal width = hasFocus() ? k.inputFocusedBorderWidth : k.inputBorderWidth;
        const qreal inset = width / 2;
        p.setPen(border.alpha() > 0 ? QPen(border, width) : QPen(Qt::NoPen));
        p.setBrush(isEnabled() ? k.inputFill : withAlpha(k.inputFill, kDisabledFill));
        p.drawRoundedRect(
            QRectF(rect()).adjusted(inset, inset, -inset, -inset), k.cornerRadius + 2, k.cornerRadius + 2);
    }
    QLineEdit::paintEvent(event);
}

PinCodeInput::PinCodeInput(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    for (int i = 0; i < kLength; ++i) {
        auto *digitBox = new PinDigitBox(i, this);
        _boxes[static_cast<size_t>(i)] = digitBox;
        // Equal stretches before, between and after the boxes spread them evenly over the width,
        // while the boxes keep their fixed size.
        if (i > 0)
            layout->addStretch(1);
        layout->addWidget(digitBox);
        // textEdited fires for user edits and not for setText() or clear(), so the corrections
        // made in handleChanged() do not call it again.
        connect(digitBox, &QLineEdit::textEdited, this, [this, i](const QString &text) { handleChanged(i, text); });
        connect(digitBox, &PinDigitBox::backspaceWhenEmpty, this, [this](int index) { focusBox(index - 1); });
        connect(digitBox, &PinDigitBox::enterPressed, this, [this](int index) {
            if (index < kLength - 1)
                focusBox(index + 1);
            else
                emit submitRequested();
        });
    }
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString PinCodeInput::code() const
{
    // Empty boxes add nothing: "1", "" and "3" join to "13", so a result shorter than kLength
    // means that some box is empty.
    return digits().join(QString());
}

QStringList PinCodeInput::digits() const
{
    QStringList result;
    for (const PinDigitBox *digitBox : _boxes)
        result << digitBox->text();
    return result;
}

void PinCodeInput::clear()
{
    for (PinDigitBox *digitBox : _boxes)
        digitBox->clear();
    // Clearing a box from code does not emit textEdited, so the change is announced here, once for
    // the whole row.
    emit changed();
}

void PinCodeInput::focusBox(int index)
{
    if (index < 0 || index >= kLength)
        return;
    PinDigitBox *target = box(index);
    target->setFocus(Qt::OtherFocusReason);
    // The cursor goes behind the digit, so that Backspace removes it.
    target->setCursorPosition(static_cast<int>(target->text().size()));
}

void PinCodeInput::setInputEnabled(bool enabled)
{
    for (PinDigitBox *digitBox : _boxes)
        digitBox->setEnabled(enabled);
}

void PinCodeInput::handleChanged(int index, const QString &text)
{
    const QString received = digitsOnly()(text);
    if (received.isEmpty()) {
        // Removes leftover characters that are not digits, so a box never keeps text that the
        // filter rejected.
        if (!box(index)->text().isEmpty())
            box(index)->clear();
        emit changed();
        return;
    }
    if (received.size() >= 2) {
        // Several digits fill the row from the first box, whichever box received them. Boxes
        // beyond the received digits are emptied, and digits beyond kLength are dropped.
        for (int k = 0; k < kLength; ++k)
            box(k)->setText(k < received.size() ? QString(received.at(k)) : QString());
        const int placed = static_cast<int>(qMin<qsizetype>(received.size(), kLength));
        // Focus goes to the last box filled: three digits in a longer row fill boxes 0 to 2 and
        // leave the focus on box 2.
        focusBox(placed - 1);
        emit changed();
        if (received.size() >= kLength)
            emit codeCompleted();
        return;
    }
    if (box(index)->text() != received)
        box(index)->setText(received);
    // Sent before the focus moves or completion is signalled, so listeners see the new digit
    // first.
    emit changed();
    if (index < kLength - 1)
        focusBox(index + 1);
    else
        emit codeCompleted();
}

#include "moc_pin_code_input.cpp"
