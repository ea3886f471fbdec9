#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;
class VideoEffectsProvider;

// The address of the help article about the system's camera effects; none
// by default, and without it the sheet offers no link.
void setVideoEffectsHelpAddress(const QUrl &address);
QUrl videoEffectsHelpAddress();

// Whether the system's background blur can be used and how to switch it on;
// follows the provider while shown.
class VideoEffectsContent : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 420;
    static inline const QString kUnsupportedBody
        = QStringLiteral("Размытие фона камеры на этой системе не поддерживается.");

    explicit VideoEffectsContent(VideoEffectsProvider *effects, QWidget *parent = nullptr);

    enum class Section { loading, active, howTo, unsupported };
    Section section() const { return _section; }
    QString statusTitle() const;
    QPushButton *settingsButton() const { return _settingsButton; }
    QPushButton *helpButton() const { return _helpButton; }

private:
    void rebuild();

    QPointer<VideoEffectsProvider> _effects;
    Section _section = Section::loading;
    QWidget *_platform = nullptr;
    QLabel *_statusTitle = nullptr;
    QPushButton *_settingsButton = nullptr;
    QPushButton *_helpButton = nullptr;
};
