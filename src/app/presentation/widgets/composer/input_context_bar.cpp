/*
 * Rebuilds the whole bar from one stored Inputs value instead of updating widgets in place. Both
 * setInputs and a theme change end in rebuild, which empties the column, builds a line for each
 * message that is set, and closes with a divider. The close buttons do not change the bar
 * themselves: they call the cancel callbacks, and the lines stay until setInputs brings new
 * values. The line pointers given out by the getters are therefore good just until the next
 * rebuild.
 */
#include "presentation/widgets/composer/input_context_bar.h"

#include "core/utils/html_entities.h"
#include "presentation/widgets/composer/composer_symbol_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kContextBarSymbolSize = 14;
constexpr int kContextBarCloseHitSize = 24;
constexpr qreal kContextBarTextSize = 12;
constexpr int kContextBarReplyMarkWidth = 2;
constexpr int kContextBarReplyMarkHeight = 28;
constexpr int kContextBarGap = 8;
constexpr int kContextBarPaddingX = 12;
constexpr int kContextBarPaddingY = 6;

// Changes just the text colour and keeps the label's other palette roles.
void contextBarColor(QWidget *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Makes a plain block of colour. Auto fill is what makes a bare QWidget paint its Window colour;
// without it the block would be invisible.
QWidget *contextBarFill(QWidget *parent, const QSize &size, const QColor &color)
{
    auto *fill = new QWidget(parent);
    fill->setFixedSize(size);
    fill->setAutoFillBackground(true);
    QPalette palette = fill->palette();
    palette.setColor(QPalette::Window, color);
    fill->setPalette(palette);
    return fill;
}

} // namespace

InputContextBar::InputContextBar(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Colours, fonts and icon pixmaps are fixed when a line is built, so a theme change needs new
    // widgets and not just a repaint.
    ThemeController::follow(this, [this] { rebuild(); });
    rebuild();
}

void InputContextBar::setInputs(Inputs inputs)
{
    _inputs = std::move(inputs);
    rebuild();
}

void InputContextBar::rebuild()
{
    QLayout *column = layout();
    // takeAt hands over the layout item but not its widget, so each is disposed of separately. The
    // widget is hidden at once, so it is not seen beside its replacement, and deleted later
    // because a cancel callback can lead back here while the close button is still handling its
    // click.
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The old lines are about to die, and a line that is not rebuilt below must read as null.
    _editLine = nullptr;
    _replyLine = nullptr;
    _replyAuthor = nullptr;
    _replyText = nullptr;

    const bool editing = _inputs.editingMessage.has_value();
    const bool replying = _inputs.replyToMessage.has_value();
    // With neither message set the bar hides itself, so it takes no room in the parent's layout,
    // and is left without children in the column.
    setVisible(editing || replying);
    if (!editing && !replying)
        return;
    if (editing) {
        _editLine = buildEditLine();
        column->addWidget(_editLine);
    }
    if (replying) {
        _replyLine = buildReplyLine(*_inputs.replyToMessage);
        column->addWidget(_replyLine);
    }
    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("contextBarDivider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, appTheme(this).colorScheme.outlineVariant);
    divider->setPalette(palette);
    column->addWidget(divider);
}

QWidget *InputContextBar::buildEditLine()
{
    const QColor teal = QColor::fromRgba(kAccentColor);
    auto *line = new QWidget(this);
    line->setObjectName(QStringLiteral("contextBarEditLine"));
    auto *row = new QHBoxLayout(line);
    // The text starts 12 px from the left, while the right side gets 12 / 2 = 6 px because the
    // close button's 24 px hit area already surrounds its 14 px symbol with space. The bottom is
    // 0, as the reply line or the divider follows directly.
    row->setContentsMargins(kContextBarPaddingX, kContextBarPaddingY / 2, kContextBarPaddingX / 2, 0);
    row->setSpacing(kContextBarGap);

    auto *pencil = new QLabel(line);
    pencil->setPixmap(
        appIconPixmap(QStringLiteral("composer_bars_pencil"), kContextBarSymbolSize, teal, devicePixelRatioF()));
    row->addWidget(pencil);

    auto *title = new ElidedLabel(line);
    title->setText(QStringLiteral("Редактирование сообщения"));
    title->setFont(appFont(kContextBarTextSize));
    contextBarColor(title, teal);
    row->addWidget(title, 1);

    // The callback is looked up in _inputs at the time of the click, so an unset one makes the
    // button do nothing.
    auto *close = new ComposerSymbolButton(
        QStringLiteral("composer_bars_close"), kContextBarSymbolSize, kContextBarCloseHitSize,
        QStringLiteral("Отменить редактирование"),
        [this] {
            if (_inputs.onCancelEdit)
                _inputs.onCancelEdit();
        },
        line);
    close->setObjectName(QStringLiteral("contextBarCancelEdit"));
    row->addWidget(close);
    return line;
}

QWidget *InputContextBar::buildReplyLine(const Message &message)
{
    const QColor teal = QColor::fromRgba(kAccentColor);
    auto *line = new QWidget(this);
    line->setObjectName(QStringLiteral("contextBarReplyLine"));
    auto *row = new QHBoxLayout(line);
    // Unlike the edit line, this one has 6 / 2 = 3 px below as well as above, which keeps the 28
    // px mark off the divider.
    row->setContentsMargins(
        kContextBarPaddingX, kContextBarPaddingY / 2, kContextBarPaddingX / 2, kContextBarPaddingY / 2);
    row->setSpacing(kContextBarGap);

    row->addWidget(contextBarFill(line, QSize(kContextBarReplyMarkWidth, kContextBarReplyMarkHeight), teal));

    auto *texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    _replyAuthor = new ElidedLabel(line);
    _replyAuthor->setText(message.authorDisplayName());
    _replyAuthor->setFont(appFont(kContextBarTextSize, 700));
    contextBarColor(_replyAuthor, teal);
    texts->addWidget(_replyAuthor);
    // The raw text: the quoted message is not rendered as markdown here.
    _replyText = new ElidedLabel(line);
    // Entities are decoded because the label shows plain characters: a stored "&amp;amp;" style
    // entity would otherwise appear literally.
    _replyText->setText(decodeMessageHtmlEntities(message.text()));
    _replyText->setFont(appFont(kContextBarTextSize));
    contextBarColor(_replyText, appColors(this).textSecondary);
    texts->addWidget(_replyText);
    row->addLayout(texts, 1);

    auto *close = new ComposerSymbolButton(
        QStringLiteral("composer_bars_close"), kContextBarSymbolSize, kContextBarCloseHitSize,
        QStringLiteral("Отменить ответ"),
        [this] {
            if (_inputs.onCancelReply)
                _inputs.onCancelReply();
        },
        line);
    close->setObjectName(QStringLiteral("contextBarCancelReply"));
    row->addWidget(close);
    return line;
}

#include "moc_input_context_bar.cpp"
