#pragma once

#include <QWidget>

#include <functional>

class Spinner;

// The round send button at the end of the bottom bar: a paper plane for a
// new message, a check mark for an edit, a spinner while a send runs.
class ComposerSendButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDiameter = 32;
    static constexpr int kSymbolSize = 16;
    static constexpr QRgb kEnabledColor = 0xFF2BA9B3;

    explicit ComposerSendButton(QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
    void setState(bool editing, bool sending);
    // The symbol painted now; empty while the spinner shows.
    QString symbol() const;
    bool isSpinning() const;
    QColor fillColor() const;
    QSize sizeHint() const override { return QSize(kDiameter, kDiameter); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Spinner *_spinner;
    bool _editing = false;
    bool _sending = false;
    bool _pressed = false;
    std::function<void()> _onTap;
};
