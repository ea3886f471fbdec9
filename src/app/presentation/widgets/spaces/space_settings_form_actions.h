#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class AuthButton;
class ErrorMessageBanner;
class QLabel;

// The entry to a space's custom call sounds: a bordered tile with a
// music-library icon, "Звуки звонка", a subtitle and a chevron.
class SpaceSoundboardSettingsEntry : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Звуки звонка");
    static inline const QString kSubtitle = QStringLiteral("Управление собственными звуками пространства");

    explicit SpaceSoundboardSettingsEntry(std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refreshIcons();

    std::function<void()> _onTap;
    QLabel *_icon = nullptr;
    QLabel *_chevron = nullptr;
    bool _hovered = false;
};

// The end of the space settings form: the error box while there is an error,
// "Сохранить" (pressable only when a save is possible, busy while saving),
// and the call-sounds entry for users who may manage sounds.
class SpaceSettingsFormActions : public QWidget
{
    Q_OBJECT
public:
    SpaceSettingsFormActions(
        std::function<void()> onSave, std::function<void()> onOpenSounds, QWidget *parent = nullptr);

    void setState(const std::optional<QString> &error, bool canSave, bool isSaving, bool canManageSounds);

    ErrorMessageBanner *errorBanner() const { return _error; }
    AuthButton *saveButton() const { return _save; }
    SpaceSoundboardSettingsEntry *soundsEntry() const { return _sounds; }
    // Whether "Сохранить" can be pressed now.
    bool canSave() const { return _canSave; }

private:
    std::function<void()> _onSave;
    ErrorMessageBanner *_error = nullptr;
    AuthButton *_save = nullptr;
    SpaceSoundboardSettingsEntry *_sounds = nullptr;
    bool _canSave = false;
};
