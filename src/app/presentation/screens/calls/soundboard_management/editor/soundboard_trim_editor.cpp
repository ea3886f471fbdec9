/*
 * Draws the trim editor: a waveform, a range slider under it, time labels, a length status and a
 * preview button. setContent is the one entry for data: it works out the selected length and the
 * excess over the maximum, then hands the results to the child widgets. Slider moves and preview
 * clicks only go out as signals, so the labels and the waveform change with the next setContent
 * call. The waveform view keeps a copy of its state and repaints when that copy changes.
 */
#include "presentation/screens/calls/soundboard_management/editor/soundboard_trim_editor.h"

#include "presentation/screens/calls/soundboard_management/editor/soundboard_requirements.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/range_slider.h"
#include "theme/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Insets the waveform and the time labels on both sides; the slider row goes without it.
constexpr int kTimelinePadding = 24;
// The number of equal bars drawn while there are no peaks.
constexpr int kPlaceholderPoints = 48;
} // namespace

SoundboardWaveformView::SoundboardWaveformView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("soundboard_waveform_paint"));
    setFixedHeight(56);
}

void SoundboardWaveformView::setState(const State &state)
{
    // Compares the whole state, peaks included, so repeated setContent calls with the same data
    // cost no repaint.
    if (state == _state)
        return;
    _state = state;
    update();
}

// Repeats the bar arithmetic of paintEvent, so the two must change together. At width 100 the 48
// placeholder points give bars of 2 px with gaps of 1.6 px; centres lie at 1, 4.6 and so on, and
// 28 of them fit.
int SoundboardWaveformView::barCount() const
{
    const qsizetype points = _state.waveform.isEmpty() ? kPlaceholderPoints : _state.waveform.size();
    const double w = width();
    const double bar = std::max(w / (double(points) * 1.8), 2.0);
    const double gap = std::max(0.8 * bar, 1.0);
    int count = 0;
    for (qsizetype i = 0; i < points; ++i) {
        if (i * (gap + bar) + bar / 2 > w)
            break;
        ++count;
    }
    return count;
}

void SoundboardWaveformView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = appTheme(this).colorScheme;
    const double w = width();
    const double h = height();
    // At least 1, because times are divided by it below.
    const double d = double(std::max<qint64>(_state.durationMs, 1));
    const QList<double> points = _state.waveform.isEmpty() ? QList<double>(kPlaceholderPoints, 0.32) : _state.waveform;
    const double bar = std::max(w / (double(points.size()) * 1.8), 2.0);
    const double gap = std::max(0.8 * bar, 1.0);
    const double s = std::clamp(_state.selection.startMs, 0.0, d);
    const double e = std::clamp(_state.selection.endMs, 0.0, d);
    // The preview position counts from the start of the selection, not of the sound: 500 ms into a
    // selection from 2000 puts the playhead at 2500. max(s, e) keeps the upper bound from falling
    // below the lower one, which std::clamp requires.
    const double p = std::clamp(double(_state.previewPositionMs) + s, s, std::max(s, e));
    // Where the selection would have to end to respect the maximum. For 2000..9000 and a maximum
    // of 5000 this is 7000, and 7000..9000 gets the error tint. The tint is painted first, so the
    // bars stay on top of it.
    const std::optional<double> limitEnd
        = _state.maximumMs ? std::optional<double>(std::min(d, double(*_state.maximumMs) + s)) : std::nullopt;
    const auto xFor = [w, d](double ms) { return w * std::clamp(ms / d, 0.0, 1.0); };
    if (limitEnd && *limitEnd < e)
        painter.fillRect(QRectF(QPointF(xFor(*limitEnd), 0), QPointF(xFor(e), h)), withAlpha(scheme.error, 0.16));
    for (qsizetype i = 0; i < points.size(); ++i) {
        const double x = i * (gap + bar) + bar / 2;
        if (x > w)
            break;
        // Quiet peaks are raised to 0.08 and then to 6 px, so silence still shows as a bar.
        const double v = std::clamp(points.at(i), 0.08, 1.0);
        const double height = std::max(v * h, 6.0);
        // The time under the bar's centre, from its x and not its index, so that bar colours agree
        // with the limit and playhead lines, which xFor places on the same scale.
        const double t = x / w * d;
        const bool selected = s <= t && t <= e;
        QColor color = withAlpha(scheme.onSurface, 0.22);
        if (selected)
            color = _state.previewing && t <= p ? scheme.secondary : withAlpha(scheme.primary, 0.58);
        painter.setPen(QPen(color, bar, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x, (h - height) / 2), QPointF(x, (h + height) / 2));
    }
    // No line when the limit reaches the end of the sound, as it would only mark the edge.
    if (limitEnd && *limitEnd < d) {
        QPen dashed(scheme.outline, 1);
        dashed.setDashPattern({ 4, 3 });
        painter.setPen(dashed);
        painter.drawLine(QPointF(xFor(*limitEnd), 0), QPointF(xFor(*limitEnd), h));
    }
    if (_state.previewing) {
        painter.setPen(QPen(scheme.onSurface, 1.5));
        painter.drawLine(QPointF(xFor(p), 0), QPointF(xFor(p), h));
    }
}

SoundboardTrimEditor::SoundboardTrimEditor(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("soundboardTrimEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    auto *header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("Фрагмент"), this), 1);
    _status = new QLabel(this);
    header->addWidget(_status);
    layout->addLayout(header);
    auto *waveRow = new QHBoxLayout;
    waveRow->setContentsMargins(kTimelinePadding, 0, kTimelinePadding, 0);
    _waveform = new SoundboardWaveformView(this);
    waveRow->addWidget(_waveform);
    layout->addLayout(waveRow);
    _slider = new RangeSlider(this);
    _slider->setAccessibleName(QStringLiteral("Фрагмент"));
    // Passed on as it is: the values are not corrected or stored here.
    connect(_slider, &RangeSlider::valuesChanged, this, &SoundboardTrimEditor::selectionChanged);
    layout->addWidget(_slider);
    auto *times = new QHBoxLayout;
    times->setContentsMargins(kTimelinePadding, 0, kTimelinePadding, 0);
    _startLabel = new QLabel(this);
    _endLabel = new QLabel(this);
    times->addWidget(_startLabel);
    times->addStretch(1);
    times->addWidget(_endLabel);
    layout->addLayout(times);
    _excess = new QLabel(this);
    layout->addWidget(_excess);
    _preview = new AppButton(QStringLiteral("Прослушать"), AppButton::Variant::outlined, this);
    connect(_preview, &AppButton::clicked, this, &SoundboardTrimEditor::previewRequested);
    layout->addWidget(_preview, 0, Qt::AlignLeft);
}

void SoundboardTrimEditor::setContent(qint64 probedMs, const SoundboardSelection &selection,
    const QList<double> &waveform, std::optional<qint64> maximumMs, bool previewing, qint64 previewPositionMs,
    bool error)
{
    using soundboard_trim::formatDuration;
    const ColorScheme &scheme = appTheme(this).colorScheme;
    const qint64 duration = std::max<qint64>(probedMs, 1);
    // The length, the status and the time labels use the rounded range, while the waveform and the
    // slider get the unrounded selection.
    const SoundboardTrimRange range = selection.rounded();
    const qint64 selected = std::max<qint64>(range.durationMs(), 0);
    // Zero without a maximum, so the error colours and the excess line below need a maximum that
    // is really exceeded. With 6200 selected and a maximum of 5000 it is 1200.
    const qint64 excess = maximumMs ? std::max<qint64>(selected - *maximumMs, 0) : 0;
    _status->setText(soundboard_trim::statusText(maximumMs, selected, excess));
    _status->setStyleSheet(excess > 0 ? QStringLiteral("color: %1;").arg(scheme.error.name()) : QString());
    _waveform->setState({ waveform, selection, duration, previewing, previewPositionMs, maximumMs });
    // The range and the steps go in before the values, so the values meet the scale of the current
    // sound and not of the one before.
    _slider->setRange(0, double(duration));
    _slider->setDivisions(soundboard_trim::divisions(duration));
    _slider->setValues(selection.startMs, selection.endMs);
    _startLabel->setText(formatDuration(range.startMs));
    _endLabel->setText(formatDuration(range.endMs));
    _excess->setVisible(excess > 0 && maximumMs);
    if (maximumMs)
        _excess->setText(QStringLiteral("Сократите фрагмент до ") + soundboard_requirements::formatSeconds(*maximumMs));
    _excess->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.error.name()));
    _preview->setText(previewing ? QStringLiteral("Остановить") : QStringLiteral("Прослушать"));
    _preview->setIconName(previewing ? QStringLiteral("stop") : QStringLiteral("audio_card_play"));
    // The error flag from the caller colours only this frame; the status text turns red by the
    // excess alone.
    setStyleSheet(QStringLiteral("#soundboardTrimEditor { border: 1px solid %1; border-radius: 8px; }")
                      .arg((error || excess > 0) ? scheme.error.name() : scheme.outlineVariant.name()));
    QString name = QStringLiteral("Редактор обрезки звука");
    if (previewing)
        name += QStringLiteral(", идёт прослушивание, прошло ") + formatDuration(previewPositionMs)
            + QStringLiteral(" из ") + formatDuration(selected);
    setAccessibleName(name);
}

QString SoundboardTrimEditor::statusText() const
{
    return _status->text();
}

#include "moc_soundboard_trim_editor.cpp"
