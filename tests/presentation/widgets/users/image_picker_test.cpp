// The avatar picker through the desktop's real file dialog, answered as a
// user would: a path typed into the name field, then "Open" or "Cancel".
#include "presentation/widgets/users/image_picker.h"

#include "task_probe.h"
#include "wait.h"
#include "widget_input.h"

#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Encodes an 8 by 6 picture in memory, so the test needs no image file of its own. The same bytes
// go to disk and are later compared with the picker's result.
QByteArray pngBytes()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(FileDialogImagePickerTest, ThePictureChosenInTheDialogComesBackAndACancelGivesNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("avatar.png"));
    const QByteArray bytes = pngBytes();
    {
        // The inner scope closes the file, which writes out its buffer, before the picker reads
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QWidget window;
    window.show();
    FileDialogImagePicker picker;

    for (const bool accept : { true, false }) {
        SCOPED_TRACE(accept ? "open" : "cancel");
        // The task stays pending while the dialog is open, so the test can go on and answer it.
        auto probe = startTask(picker.pickImage(&window));
        QFileDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = visibleFileDialog()) != nullptr; }));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // The path is entered before a cancel too, so an empty result then comes from the cancel
        // and not from an empty field.
        name->setText(path);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QAbstractButton *button = buttons->button(accept ? QDialogButtonBox::Open : QDialogButtonBox::Cancel);
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
        ASSERT_TRUE(probe.succeeded()) << probe.errorMessage().toStdString();
        // The result is the content of the file byte for byte, not its path or a newly encoded
        // picture.
        EXPECT_EQ(probe.result(), accept ? std::optional<QByteArray>(bytes) : std::nullopt);
        // The first round's dialog has to be gone, or the second round would find and answer the
        // old one.
        ASSERT_TRUE(waitUntil([] { return visibleFileDialog() == nullptr; }));
    }
}

} // namespace
