// The image editor over a window, driven through its controls: painting with
// undo and redo, leaving a tool screen, crop ratios and turns, closing with and
// without changes, and the result's format, name and size.
#include "presentation/screens/media/image_editor_screen.h"
#include "presentation/screens/media/open_image_editor.h"
#include "presentation/widgets/image_editor/image_editor_widget.h"
#include "presentation/widgets/ui_kit/app_dialog.h"

#include "screenshot.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Runs the image editor in a real window and checks its state, its preview and the encoded result.
// A test encodes a generated picture, open() starts the editor task and waits until the editor is
// ready, press() and drag() work its controls, and outcome() waits for the task and returns its
// result. The editor is looked up among the window's open popups on each use, so the helpers that
// reach into it need an open layer. The two format tests call the naming and format rules
// directly, without a window.
QByteArray editorTestEncode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format name picks the encoder, because a buffer has no file extension to go by.
    image.save(&buffer, format);
    return bytes;
}

// A photo-like picture: a gradient with a few shapes.
QImage editorTestPicture(int width, int height)
{
    // RGB32 has no alpha channel, so even the PNG made from this picture counts as opaque, which
    // the tests expecting a JPEG result rely on.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(0xFF2F4858));
    gradient.setColorAt(1, QColor(0xFF86BBD8));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(0xFFF6AE2D));
    painter.setPen(Qt::NoPen);
    // Positions are fractions of the size, so the layout is the same at each size: at 800 by 500
    // the circle sits at (560, 175) with a radius of 90, and the band below starts at y 350.
    painter.drawEllipse(QPointF(width * 0.7, height * 0.35), height * 0.18, height * 0.18);
    painter.setBrush(QColor(0xFF33658A));
    painter.drawRect(QRectF(0, height * 0.7, width, height * 0.3));
    return image;
}

QImage editorTestLogo()
{
    QImage image(120, 80, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared before the ellipse is painted. The
    // ellipse spans x 20 to 100 and y 10 to 70, which leaves the corners fully transparent and the
    // centre (60, 40) opaque.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(QColor(0xFF2BA9B3));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(20, 10, 80, 60));
    return image;
}

} // namespace

class ImageEditorScreenTest : public ::testing::Test
{
public:
    ImageEditorScreenTest()
    {
        window.resize(1280, 760);
        window.show();
        // Delivers the pending show and resize events, so that the window has its final geometry
        // before a test opens a layer over it.
        QApplication::processEvents();
    }
    ~ImageEditorScreenTest() override
    {
        // A test may end with the editor still open, as the screenshot test does. The list is
        // taken once and walked from its end, so closing a popup does not disturb the loop.
        const QList<ModalPopup *> open = ModalHost::openModals(&window);
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            (*it)->done(ModalPopup::Rejected);
        QApplication::processEvents();
        // processEvents() can leave deferred deletions pending outside an event loop, so they are
        // flushed here, while the window member still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Searches the whole list of open popups instead of taking the top one, so another popup on
    // the window does not hide the editor. Null means that no editor layer is open, and tests use
    // that to check that it has gone.
    ImageEditorScreen *screen() const
    {
        for (ModalPopup *popup : ModalHost::openModals(&window))
            if (auto *found = qobject_cast<ImageEditorScreen *>(popup))
                return found;
        return nullptr;
    }
    // Dereferences screen() without a check, so it may be called only while the editor is open;
    // conditions that poll test screen() first.
    ImageEditorWidget &editor() const { return *screen()->editor(); }
    ImageEditorCanvas &canvas() const { return *editor().canvas(); }

    void open(const QByteArray &bytes, const QString &name, const QString &mime)
    {
        // Replaces the probe of an earlier task, so a test that opens several editors must read
        // each outcome before it opens the next.
        probe = startTask(openImageEditor(&window, bytes, name, mime));
        // The layer appears and gets ready some time after the task starts, hence the polling.
        // screen() stands first because editor() would dereference null before the layer exists.
        ASSERT_TRUE(waitUntil([&] { return screen() && editor().isReady(); }));
        QApplication::processEvents();
    }
    void press(const QString &label)
    {
        QAbstractButton *button = editor().button(label);
        ASSERT_NE(button, nullptr) << label.toStdString();
        // Keeps a test from using a control that the current tool screen does not show. A disabled
        // button passes this check, but click() has no effect on it.
        ASSERT_TRUE(button->isVisibleTo(&editor())) << label.toStdString();
        button->click();
        QApplication::processEvents();
    }
    // Drags on the canvas between two points of the picture.
    void drag(QPointF from, QPointF to)
    {
        // Tests give points in picture pixels, and the canvas maps them to its own coordinates, so
        // a drag hits the same part of the picture at whatever scale it is shown.
        const QPoint a = canvas().toWidget(from).toPoint();
        const QPoint b = canvas().toWidget(to).toPoint();
        QTest::mousePress(&canvas(), Qt::LeftButton, Qt::NoModifier, a);
        // Five evenly spaced moves, the last one exactly on the end point: a drag 100 pixels wide
        // moves to 20, 40, 60, 80 and 100 before the release.
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(&canvas(), a + (b - a) * i / 5);
        QTest::mouseRelease(&canvas(), Qt::LeftButton, Qt::NoModifier, b);
        QApplication::processEvents();
    }
    std::optional<ImageEditorResult> outcome()
    {
        // EXPECT is used because ASSERT macros need a function that returns void.
        EXPECT_TRUE(waitUntil([&] { return probe->done(); }, 20000));
        // Flattens two levels of optional: the outer one is empty while the task is unfinished,
        // the inner one when the editor closed without a result. Both come back as empty, and the
        // expectation above tells a timeout from a plain close.
        return probe->value().value_or(std::nullopt);
    }
    QStringList visibleTexts() const
    {
        QStringList texts;
        // isVisibleTo() leaves out the controls of tool screens that are hidden inside the editor.
        // Buttons and labels go into one list, so a caller need not know which of the two carries
        // a text.
        for (QAbstractButton *button : editor().findChildren<QAbstractButton *>())
            if (button->isVisibleTo(&editor()) && !button->text().isEmpty())
                texts << button->text();
        for (QLabel *label : editor().findChildren<QLabel *>())
            if (label->isVisibleTo(&editor()) && !label->text().isEmpty())
                texts << label->text();
        return texts;
    }

    // Declared first, so the virtual clock is in place before the window is built and outlives
    // both the window and the probe.
    ScopedVirtualClock time;
    QWidget window;
    // Empty until a test starts a task.
    std::optional<TaskProbe<std::optional<ImageEditorResult>>> probe;
};

TEST(ImageEditorFormatTest, OnlyAPngWithRealTransparencyStaysPng)
{
    // The format has an alpha channel but each pixel is opaque, so this case shows that the
    // channel alone does not keep a picture PNG.
    QImage opaque(16, 16, QImage::Format_ARGB32);
    opaque.fill(Qt::red);
    const QByteArray transparentPng = editorTestEncode(editorTestLogo(), "PNG");
    // The declared type is compared without regard to case, blanks or parameters, and it must be
    // PNG before the pixels matter: transparent bytes declared as WebP are not kept. A declared
    // PNG that cannot be decoded is kept as PNG. The WebP bytes need their length of 16, because a
    // plain C string would end at the first zero byte.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString mime;
        bool preserve;
    } cases[] = {
        { "opaque PNG", editorTestEncode(opaque, "PNG"), "image/png", false },
        { "transparent PNG", transparentPng, "image/png", true },
        { "capitals and a trailing blank", transparentPng, "IMAGE/PNG ", true },
        { "a parameter after a semicolon", transparentPng, "image/png; x=y", true },
        { "a PNG that cannot be decoded", QByteArray("\x89PNG\r\n\x1a\n broken"), "image/png", true },
        { "JPEG", editorTestEncode(opaque, "JPEG"), "image/jpeg", false },
        { "GIF", QByteArray("GIF89a"), "image/gif", false },
        { "WebP", QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp", false },
        { "transparent bytes under another type", transparentPng, "image/webp", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageEditorFormat::_shouldPreservePng(c.bytes, c.mime), c.preserve);
    }
}

TEST(ImageEditorFormatTest, TheEditedNameCarriesTheClocksMillisecondsAndTheNewExtension)
{
    ScopedVirtualClock time;
    // Moves the clock off its starting point, so the expected names carry a time that the test has
    // set itself.
    time.clock.advance(1234);
    const QString ms = QString::number(Clock::instance().now().toMSecsSinceEpoch());
    // Only the last extension is replaced: "photo.final.png" keeps its inner dot and becomes
    // "photo.final.jpg", and "scan", which has none, gains ".jpg".
    const struct
    {
        QString name;
        bool png;
        QString result;
    } cases[] = {
        { "photo.final.png", false, "edited_" + ms + "_photo.final.jpg" },
        { "scan", false, "edited_" + ms + "_scan.jpg" },
        { "logo.png", true, "edited_" + ms + "_logo.png" },
        { "IMG_0001.HEIC", false, "edited_" + ms + "_IMG_0001.jpg" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(ImageEditorFormat::_buildEditedFileName(c.name, c.png, time.clock.now()), c.result);
    }
}

TEST_F(ImageEditorScreenTest, OpensOverTheWholeWindowWithItsToolsAndLabels)
{
    open(editorTestEncode(editorTestPicture(1600, 1000), "JPEG"), QStringLiteral("photo.jpg"),
        QStringLiteral("image/jpeg"));
    EXPECT_EQ(screen()->geometry(), window.rect());
    EXPECT_EQ(editor().screen(), ImageEditorWidget::Screen::main);
    // An empty enter stands for the main screen, where there is no tool to open first. The texts
    // are those that must be visible, and further ones may be present.
    const struct
    {
        const char *name;
        std::optional<QString> enter;
        QStringList texts;
    } cases[] = {
        { "main", std::nullopt, { "Рисование", "Текст", "Обрезка и поворот", "Размытие", "Готово" } },
        { "paint", QStringLiteral("Рисование"),
            { "Рисование", "Кисть", "Стрелка", "Линия", "Прямоугольник", "Круг", "Пунктир", "Многоугольник", "Размытие",
                "Пикселизация", "Ластик", "Толщина линии", "Заливка", "Прозрачность", "Отменить", "Повторить", "Готово",
                "Назад", "Zoom", "Dash-dot line", "Hexagon" } },
        { "text", QStringLiteral("Текст"), { "Текст", "Готово", "Назад", "Ещё" } },
        { "crop", QStringLiteral("Обрезка и поворот"),
            { "Обрезка и поворот", "Поворот", "Отразить", "Соотношение", "Готово", "Назад" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.enter)
            press(*c.enter);
        const QStringList shown = visibleTexts();
        for (const QString &text : c.texts)
            EXPECT_TRUE(shown.contains(text)) << text.toStdString();
        // Goes back to the main screen, because the next case looks for its tool button there.
        if (c.enter)
            press(QStringLiteral("Назад"));
    }
    press(QStringLiteral("Текст"));
    EXPECT_EQ(editor().textInput()->placeholderText(), QStringLiteral("Введите текст"));
    editor().button(QStringLiteral("Ещё"))->click();
    // Collected again after the click, since the list is a snapshot and the controls behind the
    // more button are expected now.
    const QStringList more = visibleTexts();
    for (const char *text : { "Выравнивание", "Размер шрифта", "Фон" })
        EXPECT_TRUE(more.contains(QString::fromUtf8(text))) << text;
}

TEST_F(ImageEditorScreenTest, PaintToolsComeInOrderWithTheBrushFirstChosenAndANarrowWindowMovesTheRestUnderMore)
{
    // Wide enough for all thirteen tools, so the first row() call finds no more control; at 640
    // the last ones move into its menu.
    window.resize(1600, 760);
    open(editorTestEncode(editorTestPicture(800, 500), "JPEG"), QStringLiteral("photo.jpg"),
        QStringLiteral("image/jpeg"));
    press(QStringLiteral("Рисование"));
    EXPECT_EQ(canvas().tool(), PaintTool::brush);
    const QStringList order { "Zoom", "Кисть", "Стрелка", "Линия", "Прямоугольник", "Круг", "Пунктир", "Dash-dot line",
        "Hexagon", "Многоугольник", "Пикселизация", "Размытие", "Ластик" };
    // Lists the tools in the order a user meets them: the visible buttons from left to right, then
    // the entries of the more menu. A tool that is lost or repeated when the window narrows
    // therefore breaks the comparison with the same expected order. The flag tells whether the
    // more control was there.
    const auto row = [&] {
        auto *tools = editor().findChild<QWidget *>(QStringLiteral("imageEditorTools"));
        QList<QToolButton *> buttons = tools->findChildren<QToolButton *>();
        // findChildren() follows the object tree, not the layout, so the buttons are sorted by
        // their position.
        std::sort(buttons.begin(), buttons.end(), [](QToolButton *a, QToolButton *b) { return a->x() < b->x(); });
        QStringList texts;
        QToolButton *more = nullptr;
        for (QToolButton *button : buttons) {
            if (!button->isVisibleTo(tools))
                continue;
            if (button->text() == QStringLiteral("Ещё"))
                more = button;
            else
                texts << button->text();
        }
        if (more)
            for (QAction *action : more->menu()->actions())
                texts << action->text();
        return std::pair(texts, more != nullptr);
    };
    EXPECT_EQ(row(), std::pair(order, false));
    window.resize(640, 700);
    // Lets the resize reach the editor before the row is read again.
    QApplication::processEvents();
    EXPECT_EQ(row(), std::pair(order, true)) << "the same tools, the last ones under the more control";
}

TEST_F(ImageEditorScreenTest, StrokesUndoRedoAndBackLeavesThePaintScreenWithoutThem)
{
    open(
        editorTestEncode(editorTestPicture(800, 500), "PNG"), QStringLiteral("photo.png"), QStringLiteral("image/png"));
    const QImage untouched = editor().preview();
    press(QStringLiteral("Рисование"));
    EXPECT_FALSE(editor().button(QStringLiteral("Отменить"))->isEnabled());
    drag({ 100, 100 }, { 600, 300 });
    const QImage stroked = editor().preview();
    // Stops here if the stroke left no mark, as the undo and redo comparisons below would then
    // prove nothing.
    ASSERT_NE(stroked, untouched);
    press(QStringLiteral("Отменить"));
    EXPECT_EQ(editor().preview(), untouched);
    press(QStringLiteral("Повторить"));
    EXPECT_EQ(editor().preview(), stroked);

    // Leaving with back drops what was painted since the tool was opened, so the preview and the
    // change flag must both be as before.
    press(QStringLiteral("Назад"));
    EXPECT_EQ(editor().screen(), ImageEditorWidget::Screen::main);
    EXPECT_EQ(editor().preview(), untouched);
    EXPECT_FALSE(editor().document().hasChanges());

    // Kept with done, and then undone from the main screen.
    press(QStringLiteral("Рисование"));
    editor().selectTool(PaintTool::rectangle);
    drag({ 100, 100 }, { 300, 300 });
    // Done keeps the rectangle as a change of the document, which is why undo on the main screen
    // can still take it back.
    press(QStringLiteral("Готово"));
    EXPECT_EQ(editor().screen(), ImageEditorWidget::Screen::main);
    EXPECT_TRUE(editor().document().hasChanges());
    press(QStringLiteral("Отменить"));
    EXPECT_EQ(editor().preview(), untouched);
}

TEST_F(ImageEditorScreenTest, EveryToolLeavesOneStepThatUndoTakesBack)
{
    // Each edit starts on the main screen and ends with done. The lambdas get the fixture as a
    // parameter, so they capture nothing and reach the editor that is open when they run.
    const struct
    {
        const char *name;
        std::function<void(ImageEditorScreenTest &)> edit;
    } cases[] = {
        { "text",
            [](ImageEditorScreenTest &t) {
                t.press(QStringLiteral("Текст"));
                t.editor().textInput()->setText(QStringLiteral("Привет"));
                t.press(QStringLiteral("Ещё"));
                // Turning on the background is a second action within the text screen, yet the
                // whole visit must still count as one step.
                t.press(QStringLiteral("Фон"));
                t.press(QStringLiteral("Готово"));
            } },
        { "whole-picture blur",
            [](ImageEditorScreenTest &t) {
                t.press(QStringLiteral("Размытие"));
                t.editor().blurSlider()->setValue(60);
                t.press(QStringLiteral("Готово"));
            } },
        { "crop",
            [](ImageEditorScreenTest &t) {
                t.press(QStringLiteral("Обрезка и поворот"));
                t.drag({ 0, 0 }, { 200, 100 }); // the top-left corner of the frame
                t.press(QStringLiteral("Готово"));
            } },
        { "pixelated region",
            [](ImageEditorScreenTest &t) {
                t.press(QStringLiteral("Рисование"));
                // Picks the tool directly, so the test does not depend on whether it sits in the
                // row or under the more control.
                t.editor().selectTool(PaintTool::pixelate);
                t.drag({ 500, 50 }, { 750, 250 });
                t.press(QStringLiteral("Готово"));
            } },
        { "polygon by clicks",
            [](ImageEditorScreenTest &t) {
                t.press(QStringLiteral("Рисование"));
                t.editor().selectTool(PaintTool::polygon);
                for (const QPointF &corner : { QPointF(100, 100), QPointF(300, 120), QPointF(200, 300) })
                    QTest::mouseClick(
                        &t.canvas(), Qt::LeftButton, Qt::NoModifier, t.canvas().toWidget(corner).toPoint());
                // Ends the polygon on its third corner. QTest sends an ordinary press as part of a
                // double click, so that point arrives repeatedly and must still leave a single
                // step.
                QTest::mouseDClick(
                    &t.canvas(), Qt::LeftButton, Qt::NoModifier, t.canvas().toWidget({ 200, 300 }).toPoint());
                t.press(QStringLiteral("Готово"));
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(editorTestEncode(editorTestPicture(800, 500), "JPEG"), QStringLiteral("p.jpg"),
            QStringLiteral("image/jpeg"));
        const QImage untouched = editor().preview();
        c.edit(*this);
        EXPECT_EQ(editor().screen(), ImageEditorWidget::Screen::main);
        // However many actions a tool screen took, done adds one step to the document's history,
        // so a single undo must restore the untouched picture.
        EXPECT_EQ(editor().document().undoDepth(), 1);
        EXPECT_NE(editor().preview(), untouched);
        press(QStringLiteral("Отменить"));
        EXPECT_EQ(editor().preview(), untouched);
        // After the undo nothing would be lost, so the editor closes without asking and the task
        // ends without a result. This also clears the window for the next case.
        press(QStringLiteral("Закрыть"));
        EXPECT_FALSE(outcome());
    }
}

TEST_F(ImageEditorScreenTest, TheEraserTakesAwayTheItemItTouches)
{
    open(editorTestEncode(editorTestPicture(800, 500), "JPEG"), QStringLiteral("p.jpg"), QStringLiteral("image/jpeg"));
    const QImage untouched = editor().preview();
    press(QStringLiteral("Рисование"));
    editor().selectTool(PaintTool::line);
    drag({ 100, 250 }, { 700, 250 });
    const QImage drawn = editor().preview();
    editor().selectTool(PaintTool::eraser);
    // The click is 150 picture pixels above the line at y 250, and the later one at y 251 is one
    // pixel below its middle.
    QTest::mouseClick(&canvas(), Qt::LeftButton, Qt::NoModifier, canvas().toWidget({ 400, 100 }).toPoint());
    EXPECT_EQ(editor().preview(), drawn) << "a click beside the line erases nothing";
    QTest::mouseClick(&canvas(), Qt::LeftButton, Qt::NoModifier, canvas().toWidget({ 400, 251 }).toPoint());
    EXPECT_EQ(editor().preview(), untouched);
    // Erasing is a step of its own, so undo brings the line back instead of taking away the
    // drawing step.
    press(QStringLiteral("Отменить"));
    EXPECT_EQ(editor().preview(), drawn);
}

TEST_F(ImageEditorScreenTest, AnOpaquePngComesBackAsAJpegNamedAfterTheClock)
{
    const QImage picture = editorTestPicture(900, 600);
    open(editorTestEncode(picture, "PNG"), QStringLiteral("photo.final.png"), QStringLiteral("image/png"));
    EXPECT_FALSE(screen()->preservePng());
    press(QStringLiteral("Рисование"));
    drag({ 100, 500 }, { 800, 500 });
    press(QStringLiteral("Готово"));
    // The name is built from the same clock, so the time is read right before the save begins. The
    // first done left the paint screen, and the next one saves.
    const qint64 ms = Clock::instance().now().toMSecsSinceEpoch();
    press(QStringLiteral("Готово"));
    // Must be read before outcome(), because the editor no longer exists once the task has
    // finished.
    EXPECT_EQ(editor().busyText(), QStringLiteral("Сохраняем изменения"));
    const std::optional<ImageEditorResult> result = outcome();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(result->fileName, QStringLiteral("edited_%1_photo.final.jpg").arg(ms));
    // Naming the decoder makes this a check of the actual bytes and not just of the reported type.
    const QImage decoded = QImage::fromData(result->bytes, "JPEG");
    EXPECT_EQ(decoded.size(), picture.size());
    EXPECT_EQ(screen(), nullptr) << "the layer is gone";
}

TEST_F(ImageEditorScreenTest, ATransparentPngStaysPngWithItsAlpha)
{
    open(editorTestEncode(editorTestLogo(), "PNG"), QStringLiteral("logo.png"), QStringLiteral("image/png"));
    EXPECT_TRUE(screen()->preservePng());
    press(QStringLiteral("Готово"));
    const std::optional<ImageEditorResult> result = outcome();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mimeType, QStringLiteral("image/png"));
    EXPECT_TRUE(result->fileName.endsWith(QStringLiteral("_logo.png")));
    const QImage decoded = QImage::fromData(result->bytes, "PNG");
    ASSERT_TRUE(decoded.hasAlphaChannel());
    // Point (2, 2) lies outside the logo's ellipse and (60, 40) is its centre, so both ends of the
    // alpha range must survive the save.
    EXPECT_EQ(decoded.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(decoded.pixelColor(60, 40).alpha(), 255);
}

TEST_F(ImageEditorScreenTest, ALargePhotoComesOutAtMostTwoThousandPixels)
{
    open(editorTestEncode(editorTestPicture(5000, 3000), "JPEG"), QStringLiteral("big.jpg"),
        QStringLiteral("image/jpeg"));
    press(QStringLiteral("Готово"));
    const std::optional<ImageEditorResult> result = outcome();
    ASSERT_TRUE(result);
    // The longer side is brought to 2000, a factor of 0.4 for 5000, and 3000 becomes 1200 with it.
    EXPECT_EQ(QImage::fromData(result->bytes, "JPEG").size(), QSize(2000, 1200));
}

TEST_F(ImageEditorScreenTest, ClosingAsksFirstOnlyWhenChangesWouldBeLost)
{
    open(editorTestEncode(editorTestPicture(400, 300), "JPEG"), QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"));
    press(QStringLiteral("Закрыть"));
    EXPECT_FALSE(outcome()) << "nothing changed: closed at once, without a result";
    EXPECT_EQ(screen(), nullptr);

    open(editorTestEncode(editorTestPicture(400, 300), "JPEG"), QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"));
    press(QStringLiteral("Рисование"));
    drag({ 50, 50 }, { 350, 250 });
    press(QStringLiteral("Готово"));
    press(QStringLiteral("Закрыть"));
    AppDialog *ask = editor().closeConfirmation();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->title(), QStringLiteral("Закрыть редактор?"));
    EXPECT_EQ(ask->message(), QStringLiteral("Вы уверены, что хотите закрыть редактор? Изменения не будут сохранены."));
    QStringList buttons;
    for (AppButton *button : ask->buttons())
        buttons << button->text();
    // The order matters below: index 0 cancels and index 1 confirms.
    EXPECT_EQ(buttons, QStringList({ "Отмена", "Закрыть" }));
    ask->buttons().at(0)->click();
    QApplication::processEvents();
    EXPECT_FALSE(probe->done());
    ASSERT_NE(screen(), nullptr);
    EXPECT_TRUE(editor().document().hasChanges());

    // Esc asks too; confirming closes without a result.
    QTest::keyClick(screen(), Qt::Key_Escape);
    QApplication::processEvents();
    // Fetched again, since the earlier pointer belongs to the dialog that was cancelled.
    ask = editor().closeConfirmation();
    ASSERT_NE(ask, nullptr);
    ask->buttons().at(1)->click();
    EXPECT_FALSE(outcome());
    EXPECT_EQ(screen(), nullptr);
}

TEST_F(ImageEditorScreenTest, CropRatiosTurnsAndFlipsShapeTheResult)
{
    QImage picture = editorTestPicture(400, 200);
    // Sizes follow from the largest frame of the ratio inside 400 by 200: 4*3 gives 200 * 4 / 3 =
    // 267 wide and 3*4 gives 150. After one turn the picture is 200 by 400, so 9*16 gives 200 * 16
    // / 9 = 356 high, and the original ratio turns along with it.
    const struct
    {
        const char *name;
        QString ratio;
        int turns;
        bool flip;
        QSize size;
    } cases[] = {
        { "square", "1*1", 0, false, { 200, 200 } },
        { "4*3", "4*3", 0, false, { 267, 200 } },
        { "16*9", "16*9", 0, false, { 356, 200 } },
        { "turned", "Free", 1, false, { 200, 400 } },
        { "turned, 9*16", "9*16", 1, false, { 200, 356 } },
        { "turned, original", "Original", 1, false, { 200, 400 } },
        { "flipped", "3*4", 0, true, { 150, 200 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(editorTestEncode(picture, "PNG"), QStringLiteral("p.png"), QStringLiteral("image/png"));
        press(QStringLiteral("Обрезка и поворот"));
        for (int i = 0; i < c.turns; ++i)
            press(QStringLiteral("Поворот"));
        if (c.flip)
            press(QStringLiteral("Отразить"));
        // Chosen after the turns, so the frame is fitted to the turned picture.
        editor().selectAspectRatio(c.ratio);
        EXPECT_EQ(editor().aspectRatioLabel(), c.ratio);
        // The first done applies the crop and returns to the main screen, and the second one
        // saves.
        press(QStringLiteral("Готово"));
        press(QStringLiteral("Готово"));
        const std::optional<ImageEditorResult> result = outcome();
        ASSERT_TRUE(result);
        const QSize size = QImage::fromData(result->bytes).size();
        // One pixel of tolerance, because a width such as 266.67 can be rounded either way.
        EXPECT_NEAR(size.width(), c.size.width(), 1);
        EXPECT_NEAR(size.height(), c.size.height(), 1);
    }
}

TEST_F(ImageEditorScreenTest, AnImageThatCannotBeOpenedSaysSoAndOnlyCloses)
{
    // Started by hand, because open() waits for an editor that is ready with its picture.
    probe = startTask(openImageEditor(
        &window, QByteArray("not an image at all"), QStringLiteral("x.jpg"), QStringLiteral("image/jpeg")));
    // Waits for the loading text to give way, which is how the end of the failed decoding shows.
    ASSERT_TRUE(waitUntil([&] { return screen() && editor().busyText() != QStringLiteral("Подождите…"); }));
    EXPECT_EQ(editor().busyText(), QStringLiteral("Не удалось открыть изображение"));
    EXPECT_FALSE(editor().button(QStringLiteral("Готово"))->isEnabled());
    // The tool button can be found but must lead nowhere, as there is no picture to paint on.
    press(QStringLiteral("Рисование"));
    EXPECT_EQ(editor().screen(), ImageEditorWidget::Screen::main);
    press(QStringLiteral("Закрыть"));
    EXPECT_FALSE(outcome());
}

TEST_F(ImageEditorScreenTest, ACallerThatIsGoneGetsNoEditor)
{
    // A hidden child of a visible window plays the caller that has gone; its window alone must not
    // be enough to open the editor.
    auto *caller = new QWidget(&window);
    caller->hide();
    auto shown = startTask(openImageEditor(
        caller, editorTestEncode(editorTestLogo(), "PNG"), QStringLiteral("l.png"), QStringLiteral("image/png")));
    ASSERT_TRUE(waitUntil([&] { return shown.done(); }));
    EXPECT_FALSE(shown.value().value_or(std::nullopt));
    EXPECT_TRUE(ModalHost::openModals(&window).isEmpty());
}

TEST_F(ImageEditorScreenTest, Screenshots)
{
    open(editorTestEncode(editorTestPicture(1600, 1000), "JPEG"), QStringLiteral("photo.jpg"),
        QStringLiteral("image/jpeg"));
    saveScreenshot(&window, QStringLiteral("image_editor_main"));
    press(QStringLiteral("Рисование"));
    editor().selectTool(PaintTool::arrow);
    // The three drawings use separate areas of the 1600 by 1000 picture, so each one can be told
    // apart in the screenshot.
    drag({ 200, 800 }, { 700, 450 });
    editor().selectTool(PaintTool::rectangle);
    drag({ 900, 150 }, { 1400, 550 });
    editor().selectTool(PaintTool::brush);
    drag({ 150, 150 }, { 500, 250 });
    saveScreenshot(&window, QStringLiteral("image_editor_paint"));
    // The crop button is on the main screen, so painting has to be finished first.
    press(QStringLiteral("Готово"));
    press(QStringLiteral("Обрезка и поворот"));
    editor().selectAspectRatio(QStringLiteral("4*3"));
    saveScreenshot(&window, QStringLiteral("image_editor_crop"));
}
