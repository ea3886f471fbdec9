#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

// The picked file: its name and type, a local preview and a folder button.
// A click anywhere on it picks a file too.
class SoundboardFilePickerTile : public QFrame
{
    Q_OBJECT
public:
    explicit SoundboardFilePickerTile(QWidget *parent = nullptr);

    // No name: nothing is picked yet.
    void setFile(const QString &name, const QString &mimeType, bool picked, bool previewing);
    QString title() const;
    QString subtitle() const;
    QToolButton *previewButton() const { return _preview; }
    QToolButton *pickButton() const { return _pick; }

signals:
    void pickRequested();
    void previewRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    QToolButton *_preview = nullptr;
    QToolButton *_pick = nullptr;
};

// A read-only field for one emoji; it is set only through the emoji sheet.
class SoundboardEmojiField : public QFrame
{
    Q_OBJECT
public:
    explicit SoundboardEmojiField(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &emoji);
    void setErrorText(const QString &text);
    QString errorText() const;
    QToolButton *openButton() const { return _open; }
    // Opens the emoji sheet over the window.
    void openPicker();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *_edit = nullptr;
    QToolButton *_open = nullptr;
    QLabel *_error = nullptr;
};
