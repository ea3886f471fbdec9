#pragma once

#include "presentation/widgets/image_editor/image_edit_document.h"
#include "presentation/widgets/image_editor/image_editor_canvas.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppDialog;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QStackedWidget;
class QToolButton;

// How the editor writes its result.
struct ImageEditorConfig
{
    bool preservePng = false;
    QSize maxOutput { 2000, 2000 };
    int jpegQuality = 85;
    int pngLevel = 6;
};

namespace ImageEditorOutput {

// The edits replayed over `source` at the largest scale that fits
// `config.maxOutput` (never enlarged), encoded as PNG or JPEG.
QByteArray produce(const QImage &source, const ImageEditDocument &document, const ImageEditorConfig &config);

} // namespace ImageEditorOutput

// The image editor: the picture with paint, text, crop-and-rotate and blur
// screens, undo and redo. It reports through two callbacks: the encoded result
// when the user finishes, and closing (after a finish, or when the user leaves).
class ImageEditorWidget : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void(QByteArray)> onEditingComplete;
        std::function<void()> onCloseEditor;
    };
    enum class Screen { main, paint, text, crop, blur };

    static const QList<std::pair<PaintTool, QString>> &paintTools();
    static const QList<std::pair<QString, std::optional<qreal>>> &aspectRatios();

    ImageEditorWidget(QByteArray imageBytes, ImageEditorConfig config, Callbacks callbacks, QWidget *parent = nullptr);

    Screen screen() const { return _screen; }
    bool isReady() const { return !_source.isNull(); }
    bool isSaving() const { return _saving; }
    // The progress notice on screen, empty when none.
    QString busyText() const;
    ImageEditorCanvas *canvas() const { return _canvas; }
    const ImageEditDocument &document() const { return _document; }
    const QImage &preview() const { return _preview; }
    // The close confirmation while it is open.
    AppDialog *closeConfirmation() const;
    // Every button of the editor, by its label (for the keyboard-less paths of tests).
    QAbstractButton *button(const QString &label) const;
    QLineEdit *textInput() const { return _textInput; }
    QSlider *blurSlider() const { return _blurSlider; }

    void openScreen(Screen screen);
    // Leaves a tool screen dropping what it changed.
    void back();
    // Leaves a tool screen keeping what it changed.
    void apply();
    void undo();
    void redo();
    void selectTool(PaintTool tool);
    // The close control: asks first when something would be lost.
    void requestClose();
    // Esc: back from a tool screen, else close.
    void escape();
    // Produces the result (main screen's done).
    void finish();

    // Crop screen state.
    void rotate();
    void flip();
    void selectAspectRatio(const QString &label);
    void resetCrop();
    QString aspectRatioLabel() const { return _ratioLabel; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> load(QByteArray bytes);
    QCoro::Task<> save();
    QCoro::Task<> confirmClose();
    void setBusy(const QString &text);
    void rerender();
    void showStage();
    void pushStep(EditOperation operation);
    void refreshControls();
    void layoutPaintTools();
    void refreshPendingText();
    void refreshCropStage();
    void refreshBlurStage();
    QWidget *buildTopBar();
    QWidget *buildMainTools();
    QWidget *buildPaintPanel();
    QWidget *buildTextPanel();
    QWidget *buildCropPanel();
    QWidget *buildBlurPanel();
    QWidget *buildSwatches(std::function<void(QColor)> onPick);
    QToolButton *addButton(QWidget *parent, const QString &label, std::function<void()> action);

    ImageEditorConfig _config;
    Callbacks _callbacks;
    QImage _source;
    QImage _previewSource;
    qreal _previewScale = 1;
    QImage _preview;
    ImageEditDocument _document;
    Screen _screen = Screen::main;
    ImageEditDocument::Snapshot _entry;
    int _entryDepth = 0;
    bool _saving = false;
    bool _closing = false;

    // Paint screen.
    PaintTool _tool = PaintTool::brush;
    QColor _paintColor = Qt::white;
    // Text screen.
    std::optional<TextItem> _pendingText;
    QColor _textColor = Qt::white;
    // Crop screen.
    int _cropTurns = 0;
    bool _cropFlipped = false;
    QRectF _cropRect;
    QString _ratioLabel;
    // Blur screen.
    qreal _blurRadius = 0;

    ImageEditorCanvas *_canvas = nullptr;
    QLabel *_title = nullptr;
    QStackedWidget *_panels = nullptr;
    QToolButton *_backButton = nullptr;
    QToolButton *_closeButton = nullptr;
    QToolButton *_undoButton = nullptr;
    QToolButton *_redoButton = nullptr;
    QToolButton *_doneButton = nullptr;
    QWidget *_toolRow = nullptr;
    QList<QToolButton *> _toolButtons;
    QToolButton *_moreTools = nullptr;
    QMenu *_moreMenu = nullptr;
    QSlider *_widthSlider = nullptr;
    QToolButton *_fillButton = nullptr;
    QSlider *_opacitySlider = nullptr;
    QLineEdit *_textInput = nullptr;
    QWidget *_textOptions = nullptr;
    QToolButton *_alignButton = nullptr;
    QSlider *_fontSlider = nullptr;
    QToolButton *_backgroundButton = nullptr;
    QMenu *_ratioMenu = nullptr;
    QSlider *_blurSlider = nullptr;
    QWidget *_busy = nullptr;
    QLabel *_busyLabel = nullptr;
    QPointer<AppDialog> _confirm;
};
