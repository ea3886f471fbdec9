/*
 * Turns a theme into the two forms Qt widgets accept, a palette and one style sheet. The rules
 * select widgets by type and by dynamic properties such as variant, destructive, textStyle and
 * card, so a widget chooses its look by setting a property, and setStyleProperty() makes a later
 * change visible. The order of the rules matters: where two match with equal weight, Qt applies
 * the later one, so states and exceptions follow the rules they override.
 */
#include "theme/theme_style_sheet.h"

#include <QStyle>
#include <QWidget>

namespace {
// Alpha is written on the same 0 to 255 scale as the channels, which Qt style sheets accept, not
// as the 0 to 1 of web CSS: half-transparent black becomes rgba(0, 0, 0, 128).
QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString px(qreal value)
{
    return QString::number(qRound(value)) + QStringLiteral("px");
}

// The fallback is used only when the style has no colour of its own. The style's line height is
// not carried into the rule.
QString textRule(const QString &selector, const TextStyle &style, const QColor &fallback)
{
    return QStringLiteral("%1 { font-size: %2; font-weight: %3; color: %4; }\n")
        .arg(selector, px(style.size), QString::number(style.weight), css(style.color.value_or(fallback)));
}

// Hover and press layers of a button whose content colour is `content`.
struct StateColors
{
    QColor hover;
    QColor pressed;
};

// For buttons with a fill: the content colour is mixed into the background, so the result replaces
// it. Black content on white at 0.08 gives a grey of about 235 per channel.
StateColors states(const QColor &background, const QColor &content)
{
    return { blendColor(background, content, 0.08), blendColor(background, content, 0.12) };
}

// For buttons without a fill: the content colour itself at low opacity, so whatever lies behind
// the button still shows through.
StateColors layers(const QColor &content)
{
    return { withAlpha(content, 0.08), withAlpha(content, 0.12) };
}
} // namespace

QPalette appPalette(const AppThemeData &theme)
{
    const ColorScheme &c = theme.colorScheme;
    const QColor text = c.onSurface;
    const QColor disabledText = withAlpha(c.onSurface, 0.38);

    QPalette p;
    p.setColor(QPalette::Window, theme.scaffoldBackground);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.surfaceContainerHigh);
    p.setColor(QPalette::Text, text);
    // Hint text takes the input style's own colour if it has one, otherwise the theme's secondary
    // text colour.
    p.setColor(QPalette::PlaceholderText, theme.components.inputHint.color.value_or(theme.appColors.textSecondary));
    p.setColor(QPalette::Button, c.surfaceContainerHighest);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, c.error);
    p.setColor(QPalette::Highlight, theme.components.toggleActive);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::Link, theme.appColors.linkColor);
    p.setColor(QPalette::LinkVisited, theme.appColors.linkColor);
    p.setColor(QPalette::ToolTipBase, c.inverseSurface);
    p.setColor(QPalette::ToolTipText, c.onInverseSurface);
    p.setColor(QPalette::Light, c.surfaceBright);
    p.setColor(QPalette::Midlight, c.outlineVariant);
    p.setColor(QPalette::Mid, c.outline);
    p.setColor(QPalette::Dark, c.surfaceDim);
    p.setColor(QPalette::Shadow, c.shadow);
    // setColor() without a group writes all colour groups, so the disabled colours have to be set
    // after the general ones or they would be overwritten.
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// Builds the whole sheet as one string from the theme alone, so equal themes give equal text and
// the caller can compare sheets before applying one. Some fixed numbers belong together: a scroll
// bar is 10px thick and its handle has a 2px margin on each side, which leaves 6px, so the 3px
// radius rounds its ends fully.
QString appStyleSheet(const AppThemeData &theme)
{
    const ColorScheme &c = theme.colorScheme;
    const ComponentTheme &k = theme.components;
    const TextTheme &t = theme.textTheme;
    const QString radius = px(k.cornerRadius);
    const QColor disabledBackground = withAlpha(c.onSurface, 0.12);
    const QColor disabledText = withAlpha(c.onSurface, 0.38);
    const QColor secondaryText = theme.appColors.textSecondary;

    QString s;
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; padding: 4px 8px; }\n")
             .arg(css(c.inverseSurface), css(c.onInverseSurface));

    // Buttons: a neutral default and the filled, text and outlined variants.
    const QString button = QStringLiteral("QPushButton");
    const StateColors neutral = states(c.surfaceContainerHighest, c.onSurface);
    // min-height counts the content alone; with 8px of padding above and below, a default button
    // is at least 36px tall. The variants below inherit whatever they do not set, such as the
    // radius and the font.
    s += QStringLiteral("%1 { background-color: %2; color: %3; border: none; border-radius: %4; padding: 8px 16px;"
                        " font-size: %5; font-weight: %6; min-height: 20px; }\n")
             .arg(button, css(c.surfaceContainerHighest), css(c.onSurface), radius, px(k.buttonText.size),
                 QString::number(k.buttonText.weight));
    // A button under the mouse is both hovered and pressed during a click. The two rules weigh the
    // same, so pressed has to come second to show.
    s += QStringLiteral("%1:hover { background-color: %2; }\n%1:pressed { background-color: %3; }\n")
             .arg(button, css(neutral.hover), css(neutral.pressed));

    const QString filled = QStringLiteral("QPushButton[variant=\"filled\"]");
    const StateColors filledStates = states(k.filledButtonBackground, k.filledButtonForeground);
    s += QStringLiteral("%1 { background-color: %2; color: %3; }\n%1:hover { background-color: %4; }\n"
                        "%1:pressed { background-color: %5; }\n")
             .arg(filled, css(k.filledButtonBackground), css(k.filledButtonForeground), css(filledStates.hover),
                 css(filledStates.pressed));
    // Two property conditions outweigh the single one of the filled rule, so the error colours win
    // for a button that has both.
    const QString filledDanger = QStringLiteral("QPushButton[variant=\"filled\"][destructive=\"true\"]");
    const StateColors dangerStates = states(c.error, c.onError);
    s += QStringLiteral("%1 { background-color: %2; color: %3; }\n%1:hover { background-color: %4; }\n"
                        "%1:pressed { background-color: %5; }\n")
             .arg(filledDanger, css(c.error), css(c.onError), css(dangerStates.hover), css(dangerStates.pressed));

    for (const char *variant : { "text", "outlined" }) {
        const QString sel = QStringLiteral("QPushButton[variant=\"%1\"]").arg(QLatin1String(variant));
        const bool outlined = qstrcmp(variant, "outlined") == 0;
        const QColor content = k.textButtonForeground;
        const StateColors l = layers(content);
        // The outlined variant takes its 1px border out of the padding: 7 + 1 and 15 + 1 equal the
        // default's 8px and 16px, so both kinds line up at the same size. The text variant has no
        // border and narrower sides.
        s += QStringLiteral("%1 { background-color: transparent; color: %2; border: %3; padding: %4; }\n"
                            "%1:hover { background-color: %5; }\n%1:pressed { background-color: %6; }\n")
                 .arg(sel, css(content),
                     outlined ? QStringLiteral("1px solid %1").arg(css(c.outline)) : QStringLiteral("none"),
                     outlined ? QStringLiteral("7px 15px") : QStringLiteral("8px 12px"), css(l.hover), css(l.pressed));
        const StateColors d = layers(c.error);
        s += QStringLiteral(
            "%1[destructive=\"true\"] { color: %2; }\n%1[destructive=\"true\"]:hover { background-color: %3; }\n"
            "%1[destructive=\"true\"]:pressed { background-color: %4; }\n")
                 .arg(sel, css(c.error), css(d.hover), css(d.pressed));
        // Needed because the general disabled rule below weighs as much as the variant's base rule
        // and comes later, so it would give these buttons a fill. It also follows the destructive
        // rule, which it equals in weight, so a disabled destructive button greys out too.
        s += QStringLiteral("%1:disabled { background-color: transparent; color: %2; }\n").arg(sel, css(disabledText));
    }
    // The filled variant is named separately so that its disabled rule weighs as much as the
    // filled destructive one above; coming later, it then wins and the error fill goes away.
    s += QStringLiteral(
        "QPushButton:disabled, QPushButton[variant=\"filled\"]:disabled { background-color: %1; color: %2; }\n")
             .arg(css(disabledBackground), css(disabledText));

    // Text inputs: filled, thin border, thicker accent border when focused.
    const QString inputs = QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit");
    s += QStringLiteral(
        "%1 { background-color: %2; color: %3; border: %4 solid %5; border-radius: %6; padding: 9px 12px;"
        " font-size: %7; selection-background-color: %8; selection-color: %9; }\n")
             .arg(inputs, css(k.inputFill), css(c.onSurface), px(k.inputBorderWidth), css(k.inputBorder), radius,
                 px(k.inputHint.size), css(k.inputFocusedBorder), css(c.onPrimary));
    // The thicker border is paid for by the padding, so the text does not move on focus: with the
    // default widths, 1 + 9 and 2 + 8 both make 10px, and 1 + 12 and 2 + 11 both make 13px. Other
    // widths need other paddings.
    s += QStringLiteral(
        "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: %1 solid %2; padding: 8px 11px; }\n")
             .arg(px(k.inputFocusedBorderWidth), css(k.inputFocusedBorder));
    // Placed after the focus rule, so an input in error keeps its error border while focused. The
    // border is back to the normal width, hence the padding of the unfocused state.
    s += QStringLiteral("QLineEdit[error=\"true\"], QLineEdit[error=\"true\"]:focus, QPlainTextEdit[error=\"true\"],"
                        " QTextEdit[error=\"true\"] { border: %1 solid %2; padding: 9px 12px; }\n")
             .arg(px(k.inputBorderWidth), css(k.inputErrorBorder));
    s += QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { color: %1; }\n")
             .arg(css(disabledText));
    // Views that draw their own frames opt out with the property frameless.
    s += QStringLiteral(
        "QPlainTextEdit[frameless=\"true\"], QTextEdit[frameless=\"true\"], QLineEdit[frameless=\"true\"]"
        " { background-color: transparent; border: none; padding: 0px; }\n");

    // Label text styles.
    const QColor body = t.bodyLarge.color.value_or(c.onSurface);
    // The names are the values a label puts in its textStyle property. The pointers refer into the
    // theme passed in, which outlives this call.
    const std::pair<const char *, const TextStyle *> styles[] = {
        { TextStyleName::displayLarge, &t.displayLarge },
        { TextStyleName::displayMedium, &t.displayMedium },
        { TextStyleName::displaySmall, &t.displaySmall },
        { TextStyleName::bodyLarge, &t.bodyLarge },
        { TextStyleName::bodyMedium, &t.bodyMedium },
        { TextStyleName::bodySmall, &t.bodySmall },
        { TextStyleName::labelLarge, &t.labelLarge },
        { TextStyleName::labelMedium, &t.labelMedium },
        { TextStyleName::labelSmall, &t.labelSmall },
        { TextStyleName::appBarTitle, &k.appBarTitle },
    };
    // Styles without a colour share the body text colour worked out above.
    for (const auto &[name, style] : styles)
        s += textRule(QStringLiteral("QLabel[textStyle=\"%1\"]").arg(QLatin1String(name)), *style, body);
    // A copy with its colour replaced, so the secondary look keeps the size and weight of
    // bodyMedium even when that style has a colour of its own.
    TextStyle secondary = t.bodyMedium;
    secondary.color = secondaryText;
    s += textRule(QStringLiteral("QLabel[textStyle=\"secondary\"]"), secondary, secondaryText);
    TextStyle error = t.bodySmall;
    error.color = c.error;
    s += textRule(QStringLiteral("QLabel[textStyle=\"error\"]"), error, c.error);

    // Cards and dividers.
    s += QStringLiteral("QFrame[card=\"true\"] { background-color: %1; border: %2 solid %3; border-radius: %4; }\n")
             .arg(css(k.cardBackground), px(k.cardBorderWidth), css(k.cardBorder), radius);
    // Equal minimum and maximum heights fix the line's thickness whatever the layout offers it.
    s += QStringLiteral(
        "QFrame[divider=\"true\"] { background-color: %1; border: none; min-height: %2; max-height: %2; }\n")
             .arg(css(k.divider), px(k.dividerThickness));

    // Pop-up menus.
    s += QStringLiteral(
        "QMenu { background-color: %1; color: %2; border: 1px solid %3; border-radius: %4; padding: 4px; }\n"
        "QMenu::item { padding: 6px 16px; border-radius: 4px; background-color: transparent; }\n"
        "QMenu::item:selected { background-color: %5; }\n"
        "QMenu::item:disabled { color: %6; }\n"
        "QMenu::separator { height: 1px; background: %7; margin: 4px 8px; }\n")
             .arg(css(k.popupMenuBackground), css(c.onSurface), css(c.outlineVariant), radius,
                 css(blendColor(k.popupMenuBackground, c.onSurface, 0.08)), css(disabledText), css(k.divider));

    // Thin scroll bars without arrows.
    s += QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }\n"
                        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }\n"
                        "QScrollBar::handle { background: %1; border-radius: 3px; margin: 2px; }\n"
                        "QScrollBar::handle:hover { background: %2; }\n"
                        "QScrollBar::handle:vertical { min-height: 32px; }\n"
                        "QScrollBar::handle:horizontal { min-width: 32px; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
             .arg(css(c.outline), css(c.onSurfaceVariant));
    return s;
}

// Changes a property that style sheet rules select on and restyles the widget to match. Setting
// the property alone is not enough, because Qt does not evaluate the rules again when a dynamic
// property changes.
void setStyleProperty(QWidget *widget, const char *name, const QVariant &value)
{
    // An unchanged value returns early and spares the cost of restyling. A property never set
    // reads as an invalid QVariant, so setting it to false for the first time still goes through.
    if (!widget || widget->property(name) == value)
        return;
    widget->setProperty(name, value);
    // Unpolish has to come first: it drops the look worked out from the old value, and polish then
    // matches the rules against the new one.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}
