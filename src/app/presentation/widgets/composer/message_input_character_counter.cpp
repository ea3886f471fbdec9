/*
 * Shows the message length against its maximum and recolours itself on each new count and each
 * theme change, working the colour out afresh from the last two numbers.
 */
#include "presentation/widgets/composer/message_input_character_counter.h"

#include "theme/app_colors.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

namespace {
constexpr qreal kCharacterCounterTextSize = 11;
} // namespace

MessageInputCharacterCounter::MessageInputCharacterCounter(QWidget *parent)
    : QLabel(parent)
{
    setFont(appFont(kCharacterCounterTextSize));
    ThemeController::follow(this, [this] { restyle(); });
    restyle();
}

void MessageInputCharacterCounter::setCount(int length, int maxLength)
{
    _length = length;
    _maxLength = maxLength;
    setText(QStringLiteral("%1 / %2").arg(length).arg(maxLength));
    restyle();
}

QColor MessageInputCharacterCounter::textColor() const
{
    // With a maximum of 4000, 3900 characters leave 100 and stay muted, 3901 turn orange, 4000
    // leave 0 and are still orange, and 4001 turn red.
    const int remaining = _maxLength - _length;
    if (remaining < 0)
        return QColor::fromRgba(kErrorColor);
    if (remaining < kWarningRemaining)
        return QColor::fromRgba(kWarningColor);
    return appColors(this).textSecondary;
}

void MessageInputCharacterCounter::restyle()
{
    QPalette palette = this->palette();
    const QColor color = textColor();
    // Most keystrokes leave the colour as it was, and stopping here spares a palette change for
    // them.
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

#include "moc_message_input_character_counter.cpp"
