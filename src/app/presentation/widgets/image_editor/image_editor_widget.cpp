/*
 * Runs one editing session, from decoding the bytes to handing back an encoded result. Edits live
 * as steps in `_document`; the canvas shows them on a reduced copy, and saving replays them over
 * `_source` on a worker thread. `_previewSource` stays unedited, while `_preview` holds the steps
 * in force and must be rebuilt whenever one is taken away. The text, crop and blur screens keep
 * their settings in members until apply turns them into a step, whereas the paint screen adds
 * steps at once and back rolls them back. `_saving` and `_closing` block actions that would clash
 * with a running save or a finished session.
 */
#include "presentation/widgets/image_editor/image_editor_widget.h"

#include "core/async/task_launcher.h"
#include "presentation/widgets/image_editor/image_codecs.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QBuffer>
#include <QButtonGroup>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace {

// The editor keeps its own dark look whatever the application theme is.
constexpr QRgb kEditorAccent = 0xFF2BA9B3;
// Limit for the longer side of the working copy; a 4000 by 3000 picture is edited at a scale of
// 0.4, as 1600 by 1200.
constexpr int kEditorPreviewSide = 1600;
// Tied to the picture's size so that a slider position looks alike on large and small ones:
// position 50 on a longer side of 4000 gives a radius of 40 pixels.
constexpr qreal kEditorBlurShare = 0.0002; // of the longer side, per slider step

// Rules are matched by object name, so the names set in the build methods have to agree with the
// selectors here or the styling is silently lost.
const char *const kEditorStyle = R"(
#imageEditor { background: #121212; }
#imageEditorBar, #imageEditorPanel, #imageEditorBusy { background: #1A1B1E; }
#imageEditorBusy { border-radius: 12px; }
#imageEditor QToolButton { color: white; background: transparent; border: none; padding: 4px 8px;
    border-radius: 8px; font-size: 13px; }
#imageEditor QToolButton:hover { background: rgba(255, 255, 255, 0.08); }
#imageEditor QToolButton:checked { color: #2BA9B3; background: rgba(43, 169, 179, 0.18); }
#imageEditor QToolButton:disabled { color: rgba(255, 255, 255, 0.35); }
#imageEditor QToolButton#imageEditorDone { color: #2BA9B3; font-weight: 600; }
#imageEditor QToolButton::menu-indicator { image: none; width: 0; }
#imageEditor QLabel { color: white; background: transparent; font-size: 13px; }
#imageEditor QLabel#imageEditorTitle { font-size: 15px; font-weight: 600; }
#imageEditor QLineEdit { color: white; background: #121212; border: 1px solid #7DD3D9; border-radius: 8px;
    padding: 6px 8px; font-size: 14px; }
#imageEditor QSlider::groove:horizontal { height: 4px; background: rgba(255, 255, 255, 0.2); border-radius: 2px; }
#imageEditor QSlider::sub-page:horizontal { background: #7DD3D9; border-radius: 2px; }
#imageEditor QSlider::handle:horizontal { background: #2BA9B3; width: 14px; height: 14px; margin: -5px 0;
    border-radius: 7px; }
QMenu#imageEditorMenu { background: #1A1B1E; color: white; border: 1px solid rgba(255, 255, 255, 0.12); }
QMenu#imageEditorMenu::item { padding: 6px 16px; }
QMenu#imageEditorMenu::item:selected { background: rgba(43, 169, 179, 0.3); }
QMenu#imageEditorMenu::item:checked { color: #2BA9B3; }
)";

const QList<QRgb> &editorPalette()
{
    // Built on first use and shared by both swatch rows.
    static const QList<QRgb> colors { 0xFFFFFFFF, 0xFF000000, 0xFFED4245, 0xFFFAA61A, 0xFFFEE75C, 0xFF57F287,
        0xFF2BA9B3, 0xFF5865F2, 0xFFEB459E };
    return colors;
}

// Each paint tool's button shows the tool's own mark, drawn like its strokes.
QIcon editorToolIcon(PaintTool tool)
{
    const int side = 40; // drawn at twice the shown size
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen pen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    PaintShape shape;
    shape.tool = tool;
    shape.width = 3;
    // The diagonal serves the line-like tools, which reach the default branch; the cases below
    // replace it or draw the icon themselves and return early.
    shape.points = { QPointF(7, 33), QPointF(33, 7) };
    switch (tool) {
    case PaintTool::moveAndZoom:
        painter.setPen(pen);
        painter.drawEllipse(QPointF(17, 17), 10, 10);
        painter.drawLine(QPointF(25, 25), QPointF(34, 34));
        return QIcon(pixmap);
    case PaintTool::brush:
        shape.points = { QPointF(6, 28), QPointF(12, 14), QPointF(19, 24), QPointF(26, 12), QPointF(34, 20) };
        break;
    case PaintTool::rectangle:
    case PaintTool::circle:
    case PaintTool::hexagon:
        shape.points = { QPointF(7, 9), QPointF(33, 31) };
        break;
    case PaintTool::polygon:
        shape.points = { QPointF(8, 30), QPointF(14, 8), QPointF(33, 14), QPointF(28, 33) };
        break;
    case PaintTool::pixelate:
        // Cells of 6 pixels at a step of 7 leave a one-pixel gap, and the parity of x + y
        // alternates strong and faint squares.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                painter.fillRect(QRectF(6 + x * 7, 6 + y * 7, 6, 6), QColor(255, 255, 255, (x + y) % 2 ? 255 : 110));
        return QIcon(pixmap);
    case PaintTool::blur:
        painter.setPen(Qt::NoPen);
        // Discs of radius 14, 11, 8, 5 and 2 share one faint white, so their overlap grows denser
        // towards the centre and looks like a soft spot.
        for (int r = 14; r > 0; r -= 3) {
            painter.setBrush(QColor(255, 255, 255, 60));
            painter.drawEllipse(QPointF(20, 20), r, r);
        }
        return QIcon(pixmap);
    case PaintTool::eraser:
        // With the origin moved to the middle of the icon, the tilted eraser can be drawn around
        // zero.
        painter.translate(20, 20);
        painter.rotate(-45);
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(-13, -7, 26, 14), 3, 3);
        painter.drawLine(QPointF(-2, -7), QPointF(-2, 7));
        return QIcon(pixmap);
    default:
        break;
    }
    paintShape(painter, shape);
    return QIcon(pixmap);
}

QImage editorDecode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so the size and every later coordinate refer to
    // the upright picture. If reading fails the result is a null image, which load checks for.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

namespace ImageEditorOutput {

QByteArray produce(const QImage &source, const ImageEditDocument &document, const ImageEditorConfig &config)
{
    // The scale is chosen before the replay, so the steps are drawn at output size instead of
    // being drawn large and shrunk afterwards. This runs on a worker thread and works from its
    // arguments alone.
    const qreal scale = document.outputScale(config.maxOutput);
    QImage image = document.render(source, scale);
    // Catches a result that still exceeds the limit after the scaled replay; the aspect ratio is
    // kept.
    if (image.width() > config.maxOutput.width() || image.height() > config.maxOutput.height())
        image = image.scaled(config.maxOutput, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return config.preservePng ? ImageCodecs::encodePng(image, config.pngLevel)
                              : ImageCodecs::encodeJpeg(image, config.jpegQuality);
}

} // namespace ImageEditorOutput

const QList<std::pair<PaintTool, QString>> &ImageEditorWidget::paintTools()
{
    // The order matters beyond display: `_toolButtons` is filled from this list, and
    // layoutPaintTools and selectTool use one index for both.
    static const QList<std::pair<PaintTool, QString>> tools {
        { PaintTool::moveAndZoom, QStringLiteral("Zoom") },
        { PaintTool::brush, QStringLiteral("Кисть") },
        { PaintTool::arrow, QStringLiteral("Стрелка") },
        { PaintTool::line, QStringLiteral("Линия") },
        { PaintTool::rectangle, QStringLiteral("Прямоугольник") },
        { PaintTool::circle, QStringLiteral("Круг") },
        { PaintTool::dashedLine, QStringLiteral("Пунктир") },
        { PaintTool::dashDotLine, QStringLiteral("Dash-dot line") },
        { PaintTool::hexagon, QStringLiteral("Hexagon") },
        { PaintTool::polygon, QStringLiteral("Многоугольник") },
        { PaintTool::pixelate, QStringLiteral("Пикселизация") },
        { PaintTool::blur, QStringLiteral("Размытие") },
        { PaintTool::eraser, QStringLiteral("Ластик") },
    };
    return tools;
}

const QList<std::pair<QString, std::optional<qreal>>> &ImageEditorWidget::aspectRatios()
{
    // "Original" takes the picture's own ratio when chosen.
    static const QList<std::pair<QString, std::optional<qreal>>> ratios {
        { QStringLiteral("Free"), std::nullopt },
        { QStringLiteral("Original"), std::nullopt },
        { QStringLiteral("1*1"), 1.0 },
        { QStringLiteral("4*3"), 4.0 / 3.0 },
        { QStringLiteral("3*4"), 3.0 / 4.0 },
        { QStringLiteral("16*9"), 16.0 / 9.0 },
        { QStringLiteral("9*16"), 9.0 / 16.0 },
    };
    return ratios;
}

ImageEditorWidget::ImageEditorWidget(
    QByteArray imageBytes, ImageEditorConfig config, Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , _config(config)
    , _callbacks(std::move(callbacks))
    , _ratioLabel(QStringLiteral("Free"))
{
    setObjectName(QStringLiteral("imageEditor"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromUtf8(kEditorStyle));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());
    _canvas = new ImageEditorCanvas(this);
    column->addWidget(_canvas, 1);
    _panels = new QStackedWidget(this);
    _panels->setObjectName(QStringLiteral("imageEditorPanel"));
    _panels->setAttribute(Qt::WA_StyledBackground);
    // The pages must be added in the order of the Screen values, because openScreen casts the
    // screen to a page index.
    _panels->addWidget(buildMainTools());
    _panels->addWidget(buildPaintPanel());
    _panels->addWidget(buildTextPanel());
    _panels->addWidget(buildCropPanel());
    _panels->addWidget(buildBlurPanel());
    column->addWidget(_panels);

    // The busy box belongs to no layout; it floats over the editor and is centred by setBusy and
    // resizeEvent.
    _busy = new QWidget(this);
    _busy->setObjectName(QStringLiteral("imageEditorBusy"));
    _busy->setAttribute(Qt::WA_StyledBackground);
    auto *busyRow = new QHBoxLayout(_busy);
    busyRow->setContentsMargins(20, 14, 20, 14);
    busyRow->setSpacing(12);
    auto *spinner = new Spinner(_busy);
    spinner->setDiameter(22);
    spinner->setStrokeWidth(2.5);
    spinner->setColor(QColor::fromRgba(kEditorAccent));
    busyRow->addWidget(spinner);
    _busyLabel = new QLabel(_busy);
    busyRow->addWidget(_busyLabel);
    _busy->hide();

    // Shapes arrive already in full-resolution pixels and become steps unchanged.
    connect(_canvas, &ImageEditorCanvas::shapeDrawn, this, [this](const PaintShape &shape) { pushStep(shape); });
    connect(_canvas, &ImageEditorCanvas::eraseRequested, this, [this](const QPointF &point, qreal tolerance) {
        // The list is newest first, so one request hides the topmost item under the pointer. Each
        // hit is a step of its own and is undone on its own.
        const QList<int> hits = _document.itemsAt(point, tolerance);
        if (!hits.isEmpty())
            pushStep(EraseItems { { hits.first() } });
    });
    connect(_canvas, &ImageEditorCanvas::textPlaced, this, [this](const QPointF &point) {
        // The canvas reports just the spot; the text item itself is owned here and sent back to be
        // drawn.
        if (_pendingText) {
            _pendingText->center = point;
            refreshPendingText();
        }
    });
    // Keeps the copy that apply reads in step with the frame being dragged.
    connect(_canvas, &ImageEditorCanvas::cropChanged, this, [this](const QRectF &crop) { _cropRect = crop; });

    // Comes after the panels are built, since it checks a tool button and lays out the tool row.
    selectTool(PaintTool::brush);
    openScreen(Screen::main);
    // Started last, because loading at once uses the busy box and later the canvas and controls.
    launchTask(this, load(std::move(imageBytes)), "load image");
}

QToolButton *ImageEditorWidget::addButton(QWidget *parent, const QString &label, std::function<void()> action)
{
    auto *button = new QToolButton(parent);
    button->setText(label);
    // Buttons take no keyboard focus, so clicking one while composing text leaves the cursor in
    // the input field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    // An empty action leaves the button unconnected, as for those that just open a menu.
    if (action)
        connect(button, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
    // The parent needs its layout before this call; otherwise the button is created but not
    // placed.
    if (parent && parent->layout())
        parent->layout()->addWidget(button);
    return button;
}

QWidget *ImageEditorWidget::buildTopBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("imageEditorBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(52);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    _closeButton = addButton(bar, QStringLiteral("Закрыть"), [this] { requestClose(); });
    _backButton = addButton(bar, QStringLiteral("Назад"), [this] { back(); });
    row->addStretch(1);
    _title = new QLabel(bar);
    _title->setObjectName(QStringLiteral("imageEditorTitle"));
    row->addWidget(_title);
    row->addStretch(1);
    _undoButton = addButton(bar, QStringLiteral("Отменить"), [this] { undo(); });
    _redoButton = addButton(bar, QStringLiteral("Повторить"), [this] { redo(); });
    // One button with two roles: on the main screen it ends the session with a save, elsewhere it
    // accepts the current screen's changes and returns to the main one.
    _doneButton = addButton(bar, QStringLiteral("Готово"), [this] {
        if (_screen == Screen::main)
            finish();
        else
            apply();
    });
    _doneButton->setObjectName(QStringLiteral("imageEditorDone"));
    return bar;
}

QWidget *ImageEditorWidget::buildMainTools()
{
    auto *page = new QWidget(this);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(12, 10, 12, 14);
    row->setSpacing(8);
    row->addStretch(1);
    addButton(page, QStringLiteral("Рисование"), [this] { openScreen(Screen::paint); });
    addButton(page, QStringLiteral("Текст"), [this] { openScreen(Screen::text); });
    addButton(page, QStringLiteral("Обрезка и поворот"), [this] { openScreen(Screen::crop); });
    addButton(page, QStringLiteral("Размытие"), [this] { openScreen(Screen::blur); });
    row->addStretch(1);
    return page;
}

QWidget *ImageEditorWidget::buildSwatches(std::function<void(QColor)> onPick)
{
    auto *box = new QWidget(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The group makes the swatches exclusive. Each call creates its own, so paint and text colours
    // are chosen independently.
    auto *group = new QButtonGroup(box);
    for (QRgb rgb : editorPalette()) {
        auto *swatch = new QToolButton(box);
        const QColor color = QColor::fromRgba(rgb);
        swatch->setObjectName(QStringLiteral("imageEditorSwatch"));
        swatch->setToolTip(color.name());
        swatch->setCheckable(true);
        swatch->setFixedSize(22, 22);
        swatch->setFocusPolicy(Qt::NoFocus);
        swatch->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 2px solid #3A3B3E; border-radius: "
                                             "11px; padding: 0; } QToolButton:checked { border: 2px solid #2BA9B3; }")
                                  .arg(color.name()));
        // White starts checked, matching the canvas's default paint colour. `onPick` listens to
        // clicks, so this initial check reports nothing.
        swatch->setChecked(rgb == 0xFFFFFFFF);
        group->addButton(swatch);
        row->addWidget(swatch);
        connect(swatch, &QToolButton::clicked, this, [onPick, color] { onPick(color); });
    }
    return box;
}

QWidget *ImageEditorWidget::buildPaintPanel()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(6);

    auto *settings = new QHBoxLayout;
    settings->setSpacing(10);
    settings->addWidget(new QLabel(QStringLiteral("Толщина линии"), page));
    _widthSlider = new QSlider(Qt::Horizontal, page);
    // In screen pixels. The starting values of this slider, the fill button and the opacity slider
    // equal the PaintStyle defaults, and they have to, because the handlers are connected later
    // and do not pass them on.
    _widthSlider->setRange(1, 40);
    _widthSlider->setValue(6);
    _widthSlider->setFixedWidth(120);
    settings->addWidget(_widthSlider);
    _fillButton = new QToolButton(page);
    _fillButton->setText(QStringLiteral("Заливка"));
    _fillButton->setCheckable(true);
    _fillButton->setFocusPolicy(Qt::NoFocus);
    settings->addWidget(_fillButton);
    settings->addWidget(new QLabel(QStringLiteral("Прозрачность"), page));
    _opacitySlider = new QSlider(Qt::Horizontal, page);
    // Percent, starting at 10 so that an item cannot be made fully invisible; 25 becomes an
    // opacity of 0.25.
    _opacitySlider->setRange(10, 100);
    _opacitySlider->setValue(100);
    _opacitySlider->setFixedWidth(120);
    settings->addWidget(_opacitySlider);
    settings->addStretch(1);
    settings->addWidget(buildSwatches([this](QColor color) {
        _paintColor = color;
        // Starts from the canvas's current style and changes the colour alone, while `applyStyle`
        // does the same for the other three fields. Neither therefore undoes the other's setting.
        ImageEditorCanvas::PaintStyle style = _canvas->paintStyle();
        style.color = color;
        _canvas->setPaintStyle(style);
    }));
    column->addLayout(settings);
    const auto applyStyle = [this] {
        ImageEditorCanvas::PaintStyle style = _canvas->paintStyle();
        style.screenWidth = _widthSlider->value();
        style.fill = _fillButton->isChecked();
        style.opacity = _opacitySlider->value() / 100.0;
        _canvas->setPaintStyle(style);
    };
    connect(_widthSlider, &QSlider::valueChanged, this, applyStyle);
    connect(_opacitySlider, &QSlider::valueChanged, this, applyStyle);
    connect(_fillButton, &QToolButton::toggled, this, applyStyle);

    _toolRow = new QWidget(page);
    _toolRow->setObjectName(QStringLiteral("imageEditorTools"));
    auto *tools = new QHBoxLayout(_toolRow);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(0);
    // The exclusive group clears the previous tool's mark when selectTool checks another button.
    auto *group = new QButtonGroup(_toolRow);
    for (const auto &[tool, label] : paintTools()) {
        QToolButton *button = addButton(_toolRow, label, [this, tool = tool] { selectTool(tool); });
        button->setCheckable(true);
        button->setIcon(editorToolIcon(tool));
        button->setIconSize(QSize(20, 20));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        group->addButton(button);
        // Appended in list order, which the shared index relies on.
        _toolButtons << button;
    }
    // Kept out of the group, as it stands for whichever tools are hidden. Its menu starts empty
    // and is filled by layoutPaintTools.
    _moreTools = addButton(_toolRow, QStringLiteral("Ещё"), {});
    _moreMenu = new QMenu(_moreTools);
    _moreMenu->setObjectName(QStringLiteral("imageEditorMenu"));
    _moreTools->setMenu(_moreMenu);
    _moreTools->setPopupMode(QToolButton::InstantPopup);
    tools->addStretch(1);
    column->addWidget(_toolRow);
    return page;
}

QWidget *ImageEditorWidget::buildTextPanel()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(6);
    auto *first = new QHBoxLayout;
    _textInput = new QLineEdit(page);
    _textInput->setPlaceholderText(QStringLiteral("Введите текст"));
    first->addWidget(_textInput, 1);
    auto *more = new QToolButton(page);
    more->setText(QStringLiteral("Ещё"));
    more->setCheckable(true);
    more->setFocusPolicy(Qt::NoFocus);
    first->addWidget(more);
    first->addWidget(buildSwatches([this](QColor color) {
        _textColor = color;
        refreshPendingText();
    }));
    column->addLayout(first);

    _textOptions = new QWidget(page);
    auto *options = new QHBoxLayout(_textOptions);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(10);
    _alignButton = addButton(_textOptions, QStringLiteral("Выравнивание"), [this] {
        if (!_pendingText)
            return;
        // Centre, then left, then right.
        const Qt::AlignmentFlag next = _pendingText->alignment == Qt::AlignHCenter ? Qt::AlignLeft
            : _pendingText->alignment == Qt::AlignLeft                             ? Qt::AlignRight
                                                                                   : Qt::AlignHCenter;
        _pendingText->alignment = next;
        refreshPendingText();
    });
    options->addWidget(new QLabel(QStringLiteral("Размер шрифта"), _textOptions));
    _fontSlider = new QSlider(Qt::Horizontal, _textOptions);
    // The size as seen on screen; refreshPendingText converts it to image pixels.
    _fontSlider->setRange(12, 120);
    _fontSlider->setValue(36);
    _fontSlider->setFixedWidth(140);
    options->addWidget(_fontSlider);
    _backgroundButton = addButton(_textOptions, QStringLiteral("Фон"), [this] {
        if (!_pendingText)
            return;
        // Cycles through none, solid and translucent, then back to none.
        const TextBackground next = _pendingText->background == TextBackground::none ? TextBackground::solid
            : _pendingText->background == TextBackground::solid                      ? TextBackground::translucent
                                                                                     : TextBackground::none;
        _pendingText->background = next;
        refreshPendingText();
    });
    options->addStretch(1);
    _textOptions->hide();
    column->addWidget(_textOptions);
    // The second row stays hidden until this button is switched on.
    connect(more, &QToolButton::toggled, _textOptions, &QWidget::setVisible);
    connect(_textInput, &QLineEdit::textChanged, this, [this] { refreshPendingText(); });
    connect(_fontSlider, &QSlider::valueChanged, this, [this] { refreshPendingText(); });
    // Enter does the same as the Done button on this screen.
    connect(_textInput, &QLineEdit::returnPressed, this, [this] { apply(); });
    return page;
}

QWidget *ImageEditorWidget::buildCropPanel()
{
    auto *page = new QWidget(this);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(12, 10, 12, 14);
    row->setSpacing(8);
    row->addStretch(1);
    addButton(page, QStringLiteral("Поворот"), [this] { rotate(); });
    addButton(page, QStringLiteral("Отразить"), [this] { flip(); });
    QToolButton *ratio = addButton(page, QStringLiteral("Соотношение"), {});
    _ratioMenu = new QMenu(ratio);
    _ratioMenu->setObjectName(QStringLiteral("imageEditorMenu"));
    auto *group = new QActionGroup(_ratioMenu);
    for (const auto &entry : aspectRatios()) {
        QAction *action = _ratioMenu->addAction(entry.first);
        action->setCheckable(true);
        action->setChecked(entry.first == _ratioLabel);
        group->addAction(action);
        // Connected to `triggered`, which setChecked does not emit, so selectAspectRatio can
        // update the marks without calling itself.
        connect(action, &QAction::triggered, this, [this, label = entry.first] { selectAspectRatio(label); });
    }
    ratio->setMenu(_ratioMenu);
    ratio->setPopupMode(QToolButton::InstantPopup);
    addButton(page, QStringLiteral("Сбросить"), [this] { resetCrop(); });
    row->addStretch(1);
    return page;
}

QWidget *ImageEditorWidget::buildBlurPanel()
{
    auto *page = new QWidget(this);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(12, 14, 12, 18);
    row->setSpacing(12);
    row->addStretch(1);
    row->addWidget(new QLabel(QStringLiteral("Размытие"), page));
    _blurSlider = new QSlider(Qt::Horizontal, page);
    _blurSlider->setRange(0, 100);
    _blurSlider->setFixedWidth(260);
    // The value is reported when the handle is released, not during the drag, since each change
    // blurs a fresh copy of the whole preview.
    _blurSlider->setTracking(false);
    row->addWidget(_blurSlider);
    row->addStretch(1);
    connect(_blurSlider, &QSlider::valueChanged, this, [this](int value) {
        const QSizeF size = _document.currentSize();
        // Stored in full-resolution pixels like other step values; applyStep is given the preview
        // scale separately.
        _blurRadius = value * kEditorBlurShare * std::max(size.width(), size.height());
        refreshBlurStage();
    });
    return page;
}

QCoro::Task<> ImageEditorWidget::load(QByteArray bytes)
{
    // The editor may be destroyed while this coroutine is suspended. `self` then becomes null and
    // has to be tested before a member is touched.
    QPointer<ImageEditorWidget> self(this);
    setBusy(QStringLiteral("Подождите…"));
    // Decoding runs on a worker thread, so a large picture does not freeze the window.
    QFuture<QImage> decoding = QtConcurrent::run(editorDecode, bytes);
    QImage image = co_await decoding;
    if (!self)
        co_return;
    // On failure the spinner goes and the message stays up. The sources remain unset, so rerender
    // keeps returning early.
    if (image.isNull()) {
        _busy->findChild<Spinner *>()->hide();
        _busyLabel->setStyleSheet(QStringLiteral("color: #CF6679;"));
        setBusy(QStringLiteral("Не удалось открыть изображение"));
        co_return;
    }
    _source = image;
    // A fresh document, because its coordinates depend on the size that is known only now.
    _document = ImageEditDocument(image.size());
    // Capped at 1, so a small picture is never enlarged: 800 by 600 keeps its size, 4000 by 3000
    // gets 0.4.
    _previewScale = std::min(1.0, qreal(kEditorPreviewSide) / std::max(image.width(), image.height()));
    // The document has no steps yet, so this replay merely yields the reduced copy that later
    // replays start from.
    _previewSource = _document.render(_source, _previewScale);
    setBusy({});
    rerender();
    refreshControls();
}

void ImageEditorWidget::setBusy(const QString &text)
{
    _busyLabel->setText(text);
    // Empty text hides the box, which is how callers end the busy state.
    _busy->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        // The box is resized to its new text before centring, as its width enters the position,
        // and raised above the canvas and panels it overlaps.
        _busy->adjustSize();
        _busy->move((width() - _busy->width()) / 2, (height() - _busy->height()) / 2);
        _busy->raise();
    }
}

QString ImageEditorWidget::busyText() const
{
    // Visibility is asked relative to the editor, so the answer is right even while the editor
    // itself is not on screen.
    return _busy->isVisibleTo(this) ? _busyLabel->text() : QString();
}

void ImageEditorWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPaintTools();
    if (_busy->isVisibleTo(this))
        _busy->move((width() - _busy->width()) / 2, (height() - _busy->height()) / 2);
}

void ImageEditorWidget::layoutPaintTools()
{
    // A narrow window keeps the first tools in the row and the rest under "Ещё".
    const int room = std::max(0, width() - 24);
    const qsizetype total = _toolButtons.size();
    int needed = 0;
    for (QToolButton *button : std::as_const(_toolButtons))
        needed += button->sizeHint().width();
    qsizetype shown = total;
    // Room for the menu button is set aside first, then tools are taken from the front while they
    // fit. With 500 pixels, a menu button of 50 and tools of 60 each, seven fit (470) and an
    // eighth would need 530.
    if (needed > room) {
        int used = _moreTools->sizeHint().width();
        shown = 0;
        while (shown < total && used + _toolButtons.at(shown)->sizeHint().width() <= room)
            used += _toolButtons.at(shown++)->sizeHint().width();
        // One tool stays visible however narrow the window is.
        shown = std::max<qsizetype>(1, shown);
    }
    // The menu is rebuilt on each call, so its entries and marks always match the buttons hidden
    // now.
    _moreMenu->clear();
    for (qsizetype i = 0; i < total; ++i) {
        QToolButton *button = _toolButtons.at(i);
        button->setVisible(i < shown);
        if (i >= shown) {
            const auto &[tool, label] = paintTools().at(i);
            QAction *action = _moreMenu->addAction(label);
            action->setCheckable(true);
            action->setChecked(tool == _tool);
            connect(action, &QAction::triggered, this, [this, tool = tool] { selectTool(tool); });
        }
    }
    _moreTools->setVisible(shown < total);
    _moreTools->setCheckable(true);
    const qsizetype selected = std::distance(paintTools().begin(),
        std::find_if(
            paintTools().begin(), paintTools().end(), [&](const auto &entry) { return entry.first == _tool; }));
    // The menu button lights up when the active tool is among the hidden ones. If everything fits,
    // the index is below `shown` and it stays unlit.
    _moreTools->setChecked(selected >= shown);
}

void ImageEditorWidget::rerender()
{
    // Nothing to replay before the picture has loaded.
    if (_previewSource.isNull())
        return;
    // Starts again from the unedited copy, since drawn pixels cannot be taken back out of
    // `_preview`. Undo, redo, erasing and leaving the paint screen need this full replay; a plain
    // new step does not.
    _preview = _document.render(_previewSource, _previewScale);
    showStage();
}

void ImageEditorWidget::showStage()
{
    // The crop and blur screens lay their unconfirmed settings over `_preview` for display, so
    // neither may be given the bare preview.
    if (_screen == Screen::crop)
        refreshCropStage();
    else if (_screen == Screen::blur)
        refreshBlurStage();
    else
        _canvas->setStage(_preview, _document.currentSize());
}

void ImageEditorWidget::pushStep(EditOperation operation)
{
    if (!isReady())
        return;
    const int depth = _document.undoDepth();
    // An erase hides items that are already part of the pixels, so it cannot be drawn on top and
    // needs a full replay. Other steps are simply added to the current preview, which keeps long
    // sessions quick.
    const bool erase = std::holds_alternative<EraseItems>(operation);
    if (!erase)
        ImageEditDocument::applyStep(_preview, operation, _previewScale);
    // The step is moved away here, so drawing it has to come first.
    _document.push(std::move(operation));
    // The entry mark counts undoable steps and must slide along with them. With 1000 steps and a
    // mark of 990, a push leaves the depth at 1000 and moves the mark to 989, so the 11 steps of
    // this visit stay undoable.
    if (_document.undoDepth() == depth) // the oldest step left the history
        _entryDepth = std::max(0, _entryDepth - 1);
    if (erase)
        rerender();
    else
        showStage();
    refreshControls();
}

void ImageEditorWidget::refreshControls()
{
    const bool main = _screen == Screen::main;
    const bool paint = _screen == Screen::paint;
    _closeButton->setVisible(main);
    _backButton->setVisible(!main);
    _undoButton->setVisible(main || paint);
    _redoButton->setVisible(main || paint);
    // On the paint screen undo reaches back to the steps made since it was opened; on the main
    // screen it covers the whole remaining history.
    _undoButton->setEnabled(!_saving && (main ? _document.canUndo() : _document.undoDepth() > _entryDepth));
    _redoButton->setEnabled(!_saving && _document.canRedo());
    _doneButton->setEnabled(isReady() && !_saving);
    switch (_screen) {
    case Screen::main:
        _title->clear();
        break;
    case Screen::paint:
        _title->setText(QStringLiteral("Рисование"));
        break;
    case Screen::text:
        _title->setText(QStringLiteral("Текст"));
        break;
    case Screen::crop:
        _title->setText(QStringLiteral("Обрезка и поворот"));
        break;
    case Screen::blur:
        _title->setText(QStringLiteral("Размытие"));
        break;
    }
}

void ImageEditorWidget::openScreen(Screen screen)
{
    // The main screen may be opened before the picture is ready, which the constructor does; the
    // others need a loaded picture. During a save no screen changes.
    if (_saving || (screen != Screen::main && !isReady()))
        return;
    _screen = screen;
    _panels->setCurrentIndex(static_cast<int>(screen));
    if (screen != Screen::main) {
        // The snapshot is what back returns to, and the depth is the floor for undo on the paint
        // screen.
        _entry = _document.snapshot();
        _entryDepth = _document.undoDepth();
    }
    switch (screen) {
    case Screen::main:
        _canvas->setMode(ImageEditorCanvas::Mode::view);
        break;
    case Screen::paint:
        _canvas->setMode(ImageEditorCanvas::Mode::paint);
        _canvas->setTool(_tool);
        break;
    case Screen::text: {
        // Comes before the text size is worked out, because it resets the zoom that the conversion
        // depends on.
        _canvas->setMode(ImageEditorCanvas::Mode::text);
        TextItem item;
        const QSizeF size = _document.currentSize();
        item.center = QPointF(size.width() / 2, size.height() / 2);
        // Set before the input is cleared, as clearing may already trigger refreshPendingText. The
        // explicit call below covers a field that was empty and so sent no signal.
        _pendingText = item;
        _textInput->clear();
        _textInput->setFocus();
        refreshPendingText();
        break;
    }
    case Screen::crop:
        _canvas->setMode(ImageEditorCanvas::Mode::crop);
        // Each visit starts with the whole picture, unturned and unmirrored.
        resetCrop();
        break;
    case Screen::blur:
        _canvas->setMode(ImageEditorCanvas::Mode::view);
        _blurRadius = 0;
        // Signals are blocked so that returning the slider to zero does not run its handler; the
        // stage is refreshed once by showStage below.
        _blurSlider->blockSignals(true);
        _blurSlider->setValue(0);
        _blurSlider->blockSignals(false);
        break;
    }
    // Runs after the switch, since what it shows depends on the crop and blur values just set.
    showStage();
    refreshControls();
}

void ImageEditorWidget::back()
{
    if (_screen == Screen::main || _saving)
        return;
    // Painting is the one screen that adds steps while open. The others keep their settings in
    // members, so leaving without applying them is enough.
    const bool changed = _screen == Screen::paint;
    if (changed)
        _document.restore(_entry);
    _pendingText.reset();
    openScreen(Screen::main);
    // `_preview` still contains the discarded strokes, so restoring the step list alone would
    // leave them visible.
    if (changed)
        rerender();
}

void ImageEditorWidget::apply()
{
    if (_screen == Screen::main || _saving)
        return;
    // The screen and text are noted first, because both are replaced on leaving. The main screen
    // is opened before the push so that pushStep shows the plain preview and not a crop or blur
    // stage on top of the new step. The crop and blur values survive the switch, as the main
    // branch does not reset them.
    const Screen leaving = _screen;
    const std::optional<TextItem> text = _pendingText;
    _pendingText.reset();
    openScreen(Screen::main);
    // Text that is empty or just spaces leaves no step behind.
    if (leaving == Screen::text && text && !text->text.trimmed().isEmpty()) {
        pushStep(*text);
    } else if (leaving == Screen::crop) {
        const CropRotate turn { _cropTurns, _cropFlipped, {} };
        // The frame is in the turned picture's pixels, so it is compared with the turned size:
        // after one quarter turn of 4000 by 3000, the full frame is 3000 by 4000.
        const QSizeF turned = sizeAfter(turn, _document.currentSize());
        const bool cropped = _cropRect.isValid() && _cropRect != QRectF(QPointF(0, 0), turned);
        // Confirming without any change adds nothing to the history. A frame covering everything
        // is stored as an empty rectangle, which stands for no crop.
        if (_cropTurns % 4 != 0 || _cropFlipped || cropped)
            pushStep(CropRotate { _cropTurns, _cropFlipped, cropped ? _cropRect : QRectF() });
    } else if (leaving == Screen::blur && _blurRadius > 0) {
        pushStep(WholeBlur { _blurRadius });
    }
}

void ImageEditorWidget::undo()
{
    // Repeats the limit behind the button's enabled state, so a call from elsewhere cannot undo
    // steps made before the paint screen was opened.
    if (_saving || (_screen == Screen::paint && _document.undoDepth() <= _entryDepth))
        return;
    if (_document.undo()) {
        rerender();
        refreshControls();
    }
}

void ImageEditorWidget::redo()
{
    if (!_saving && _document.redo()) {
        rerender();
        refreshControls();
    }
}

void ImageEditorWidget::selectTool(PaintTool tool)
{
    _tool = tool;
    _canvas->setTool(tool);
    const qsizetype index = std::distance(paintTools().begin(),
        std::find_if(paintTools().begin(), paintTools().end(), [&](const auto &entry) { return entry.first == tool; }));
    // Also needed when the tool was picked from the menu: its hidden button gets the mark, and is
    // shown checked once the window is wide enough.
    if (index < _toolButtons.size())
        _toolButtons.at(index)->setChecked(true);
    // Refreshes the menu's marks and the highlight of the menu button for the new tool.
    layoutPaintTools();
}

void ImageEditorWidget::refreshPendingText()
{
    // The input and sliders also send changes when no text is being composed.
    if (!_pendingText)
        return;
    _pendingText->text = _textInput->text();
    _pendingText->color = _textColor;
    // Converts the slider's screen size to image pixels: 36 at 5 image pixels per screen pixel is
    // stored as 180. Position, alignment and background are left alone.
    _pendingText->fontSize = _fontSlider->value() * _canvas->imagePixelsPerScreenPixel();
    _canvas->setPendingText(_pendingText);
}

void ImageEditorWidget::refreshCropStage()
{
    // Carries no crop, so the whole turned picture stays visible and the frame is drawn over it as
    // an overlay.
    const CropRotate turn { _cropTurns, _cropFlipped, {} };
    _canvas->setStage(applyCropRotate(_preview, turn, _previewScale), sizeAfter(turn, _document.currentSize()));
    std::optional<qreal> ratio;
    for (const auto &entry : aspectRatios())
        if (entry.first == _ratioLabel)
            ratio = entry.second;
    // Has to follow setStage, since it reads the size of the turned stage. A 4000 by 3000 picture
    // gives 4 to 3 upright and 3 to 4 after a quarter turn.
    if (_ratioLabel == QLatin1String("Original")) {
        const QSizeF size = _canvas->fullSize();
        ratio = size.width() / size.height();
    }
    _canvas->setCrop(_cropRect, ratio);
}

void ImageEditorWidget::refreshBlurStage()
{
    // Work on a copy, so every slider value starts from the sharp preview. Blurring `_preview`
    // itself would add each new radius to the last and leave traces after going back.
    QImage blurred = _preview;
    ImageEditDocument::applyStep(blurred, WholeBlur { _blurRadius }, _previewScale);
    _canvas->setStage(blurred, _document.currentSize());
}

void ImageEditorWidget::rotate()
{
    _cropTurns = (_cropTurns + 1) % 4;
    // The old frame's coordinates belong to the unturned picture, so a new one is made for the
    // turned size with the same ratio choice. A frame adjusted by hand is given up here.
    selectAspectRatio(_ratioLabel);
}

void ImageEditorWidget::flip()
{
    _cropFlipped = !_cropFlipped;
    const QSizeF size = sizeAfter(CropRotate { _cropTurns, _cropFlipped, {} }, _document.currentSize());
    // Mirrors the frame along with the picture so it keeps covering the same content. In a width
    // of 4000, a frame from 500 to 1500 moves to 2500 to 3500; its size and height position stay.
    _cropRect.moveLeft(size.width() - _cropRect.right());
    refreshCropStage();
}

void ImageEditorWidget::selectAspectRatio(const QString &label)
{
    _ratioLabel = label;
    // Keeps the menu right when the label comes from code, as with rotate and resetCrop, and not
    // from a click.
    for (QAction *action : _ratioMenu->actions())
        action->setChecked(action->text() == label);
    const QSizeF size = sizeAfter(CropRotate { _cropTurns, _cropFlipped, {} }, _document.currentSize());
    std::optional<qreal> ratio;
    for (const auto &entry : aspectRatios())
        if (entry.first == label)
            ratio = entry.second;
    // Without a ratio the frame is the whole picture.
    QRectF frame(QPointF(0, 0), size);
    if (label == QLatin1String("Original"))
        ratio = size.width() / size.height();
    if (ratio && !size.isEmpty()) {
        // The largest frame of that ratio, centred.
        QSizeF fitted(size.width(), size.width() / *ratio);
        // Full width is tried first, then full height if that is too tall. On 4000 by 3000, 16*9
        // gives 4000 by 2250 starting at y 375; 1*1 would need 4000 by 4000, so it becomes 3000 by
        // 3000 starting at x 500.
        if (fitted.height() > size.height())
            fitted = QSizeF(size.height() * *ratio, size.height());
        frame = QRectF(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);
    }
    _cropRect = frame;
    refreshCropStage();
}

void ImageEditorWidget::resetCrop()
{
    _cropTurns = 0;
    _cropFlipped = false;
    // Sets the frame and redraws the stage too, so the turn and mirror have to be cleared before
    // it.
    selectAspectRatio(QStringLiteral("Free"));
}

QAbstractButton *ImageEditorWidget::button(const QString &label) const
{
    // Some labels occur on more than one panel, so a button visible in the editor is preferred.
    // The first hidden match is the fallback, and null means no button has that label.
    QAbstractButton *hidden = nullptr;
    for (QAbstractButton *candidate : findChildren<QAbstractButton *>()) {
        if (candidate->text() != label)
            continue;
        if (candidate->isVisibleTo(this))
            return candidate;
        if (!hidden)
            hidden = candidate;
    }
    return hidden;
}

AppDialog *ImageEditorWidget::closeConfirmation() const
{
    // A dismissed dialog lingers until its deferred deletion.
    return _confirm && !_confirm->isFinished() ? _confirm.data() : nullptr;
}

void ImageEditorWidget::requestClose()
{
    // A running save closes the editor itself once it succeeds, so a close request during it is
    // dropped.
    if (_saving || _closing)
        return;
    if (!_document.hasChanges()) {
        // Set before the callback, so a second request arriving meanwhile cannot report the close
        // twice.
        _closing = true;
        if (_callbacks.onCloseEditor)
            _callbacks.onCloseEditor();
        return;
    }
    launchTask(this, confirmClose(), "confirm close");
}

QCoro::Task<> ImageEditorWidget::confirmClose()
{
    // One question at a time: a repeated request while the dialog is open ends here.
    if (closeConfirmation())
        co_return;
    // The owner may remove the editor while the question is open, so `self` is tested after the
    // wait.
    QPointer<ImageEditorWidget> self(this);
    AppDialog *dialog = AppDialog::question({ .title = QStringLiteral("Закрыть редактор?"),
        .message = QStringLiteral("Вы уверены, что хотите закрыть редактор? Изменения не будут сохранены."),
        .confirm = QStringLiteral("Закрыть"),
        .destructive = true });
    _confirm = dialog;
    dialog->open(this);
    auto answering = dialog->result();
    const int answer = co_await answering;
    if (!self)
        co_return;
    // Cleared only if it still points to this dialog, so a newer one is not forgotten.
    if (_confirm == dialog)
        _confirm = nullptr;
    // The closing flag is read again because it may have been set while the dialog was waiting.
    if (answer != ModalPopup::Accepted || _closing)
        co_return;
    _closing = true;
    if (_callbacks.onCloseEditor)
        _callbacks.onCloseEditor();
}

void ImageEditorWidget::escape()
{
    // With the question already open, the key must neither leave a screen nor ask again.
    if (_saving || closeConfirmation())
        return;
    // Steps back one level at a time: from a sub-screen to the main screen, and from there towards
    // closing.
    if (_screen != Screen::main)
        back();
    else
        requestClose();
}

void ImageEditorWidget::finish()
{
    if (!isReady() || _saving || _closing || _screen != Screen::main)
        return;
    launchTask(this, save(), "save image");
}

QCoro::Task<> ImageEditorWidget::save()
{
    QPointer<ImageEditorWidget> self(this);
    // Set before the first suspension, so that undo, redo, screen changes and a second save are
    // refused while the worker runs.
    _saving = true;
    refreshControls();
    setBusy(QStringLiteral("Сохраняем изменения"));
    // The worker receives its own copies of the image, document and configuration, so it does not
    // depend on the editor staying alive.
    QFuture<QByteArray> encoding
        = QtConcurrent::run(ImageEditorOutput::produce, _source, ImageEditDocument(_document), _config);
    const QByteArray bytes = co_await encoding;
    if (!self)
        co_return;
    // The controls are released before the result is examined, so an empty result leaves the
    // editor open and usable with its edits intact.
    _saving = false;
    setBusy({});
    refreshControls();
    if (bytes.isEmpty() || _closing)
        co_return;
    // Set before the callbacks, so a close request made from inside one of them has no further
    // effect.
    _closing = true;
    if (_callbacks.onEditingComplete)
        _callbacks.onEditingComplete(bytes);
    // The completion callback may have destroyed the editor, so `self` is tested again before a
    // member is read.
    if (self && _callbacks.onCloseEditor)
        _callbacks.onCloseEditor();
}

#include "moc_image_editor_widget.cpp"
