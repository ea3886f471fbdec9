#include "presentation/widgets/bot_content/slash_command_picker.h"

#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

constexpr int kSlashPickerStatusHeight = 40;
constexpr int kSlashPickerInset = 12;
constexpr int kSlashPickerSpinnerPx = 14;

// One command; the picker decides which is selected.
class SlashPickerRow : public QFrame
{
public:
    SlashPickerRow(std::function<void()> onEnter, std::function<void()> onClick, QWidget *parent)
        : QFrame(parent)
        , _onEnter(std::move(onEnter))
        , _onClick(std::move(onClick))
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QFrame::enterEvent(event);
        if (_onEnter)
            _onEnter();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onClick)
            _onClick();
    }

private:
    std::function<void()> _onEnter;
    std::function<void()> _onClick;
};

QLabel *slashPickerLabel(const QString &text, int pixelSize, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

} // namespace

SlashCommandPicker::SlashCommandPicker(std::function<void(const SlashCommand &command)> onSelect,
    std::function<void(int row)> onHighlight, QWidget *parent)
    : QFrame(parent)
    , _onSelect(std::move(onSelect))
    , _onHighlight(std::move(onHighlight))
{
    setObjectName(QStringLiteral("slash-command-picker"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMaximumHeight(kMaxHeight);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 4, 0, 4);
    _layout->setSpacing(0);
    rebuild();
}

void SlashCommandPicker::setState(SlashCommandPickerState state)
{
    _state = std::move(state);
    rebuild();
}

void SlashCommandPicker::rebuild()
{
    if (_content) {
        _layout->removeWidget(_content);
        _content->hide();
        _content->deleteLater();
    }
    _rows.clear();
    _header = nullptr;
    _statusText.clear();
    const AppThemeData &theme = appTheme(this);
    setStyleSheet(QStringLiteral("#slash-command-picker { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(theme.colorScheme.surface.name(QColor::HexArgb),
                          theme.colorScheme.outlineVariant.name(QColor::HexArgb)));

    _content = new QWidget(this);
    _content->setFocusPolicy(Qt::NoFocus);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _layout->addWidget(_content);

    const bool failed = _state.error && !_state.error->trimmed().isEmpty();
    if (_state.loading || failed || _state.commands.isEmpty()) {
        // Loading first, then a failure, then an empty result.
        if (_state.loading)
            _statusText = QStringLiteral("Загружаем команды...");
        else if (failed)
            _statusText = QStringLiteral("Не удалось загрузить команды");
        else if (!_state.query.trimmed().isEmpty())
            _statusText = QStringLiteral("Ничего не найдено");
        else
            _statusText = QStringLiteral("Нет доступных команд");
        auto *status = new QWidget(_content);
        status->setFixedHeight(kSlashPickerStatusHeight);
        auto *line = new QHBoxLayout(status);
        line->setContentsMargins(kSlashPickerInset, 0, kSlashPickerInset, 0);
        if (_state.loading) {
            auto *spinner = new Spinner(status);
            spinner->setDiameter(kSlashPickerSpinnerPx);
            line->addWidget(spinner);
        }
        auto *label = slashPickerLabel(_statusText, 13, QFont::Normal, status);
        if (failed && !_state.loading) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, theme.colorScheme.error);
            label->setPalette(palette);
        }
        line->addWidget(label, 1);
        column->addWidget(status);
        setFixedHeight(kSlashPickerStatusHeight + 8);
        return;
    }

    auto *scroll = new QScrollArea(_content);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    list->setFocusPolicy(Qt::NoFocus);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    int height = 0;
    if (_state.commands.size() >= kHeaderFrom) {
        _header = slashPickerLabel(QStringLiteral("Команды"), 11, QFont::DemiBold, list);
        _header->setFixedHeight(kHeaderHeight);
        _header->setContentsMargins(kSlashPickerInset, 0, kSlashPickerInset, 0);
        rows->addWidget(_header);
        height += kHeaderHeight;
    }
    for (int i = 0; i < _state.commands.size(); ++i) {
        const SlashCommand command = _state.commands.at(i);
        auto *row = new SlashPickerRow(
            [this, i] {
                if (_onHighlight)
                    _onHighlight(i);
            },
            [this, command] {
                if (_onSelect)
                    _onSelect(command);
            },
            list);
        row->setFixedHeight(kRowHeight);
        row->setAutoFillBackground(true);
        QPalette palette = row->palette();
        palette.setColor(
            QPalette::Window, i == _state.selectedIndex ? theme.overlays.selectedOverlay : QColor(Qt::transparent));
        row->setPalette(palette);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(kSlashPickerInset, 0, kSlashPickerInset, 0);
        line->setSpacing(8);
        line->addWidget(slashPickerLabel(command.trigger(), 14, QFont::Medium, row));
        if (!command.description().isEmpty()) {
            auto *description = slashPickerLabel(command.description(), 12, QFont::Normal, row);
            QPalette muted = description->palette();
            muted.setColor(QPalette::WindowText, appColors(this).textSecondary);
            description->setPalette(muted);
            line->addWidget(description, 1);
        } else {
            line->addStretch(1);
        }
        if (command.usageHint() && !command.usageHint()->trimmed().isEmpty()) {
            auto *usage = slashPickerLabel(*command.usageHint(), 12, QFont::Normal, row);
            QFont mono = usage->font();
            mono.setFamily(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::Monospace);
            usage->setFont(mono);
            usage->setMaximumWidth(220);
            line->addWidget(usage);
        }
        rows->addWidget(row);
        _rows.append(row);
        height += kRowHeight;
    }
    scroll->setWidget(list);
    column->addWidget(scroll);
    setFixedHeight(std::min(height + 8, kMaxHeight));
    if (QWidget *selected = _rows.value(_state.selectedIndex))
        scroll->ensureWidgetVisible(selected, 0, 0);
}
