#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// Picks one picture for an avatar. The bytes come back scaled to at most
// 1024 x 1024 pixels; none when the user cancels. A file that cannot be read
// or decoded throws PlainException with the reason.
class ImagePicker
{
public:
    static constexpr int kMaxSide = 1024;
    static constexpr int kQuality = 90;

    virtual ~ImagePicker() = default;
    [[nodiscard]] virtual QCoro::Task<std::optional<QByteArray>> pickImage(QWidget *parent) = 0;

    // The file's bytes as they are when the picture fits, else the picture
    // scaled down to fit and encoded again (PNG when it has transparency,
    // JPEG at quality 90 otherwise).
    static QByteArray readScaled(const QString &path);
};

// The desktop's file dialog, shown without a nested event loop.
class FileDialogImagePicker : public ImagePicker
{
public:
    QCoro::Task<std::optional<QByteArray>> pickImage(QWidget *parent) override;
};
