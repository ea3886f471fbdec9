#pragma once

#include <QWidget>

class QLabel;

// The full-width warning strip that invites a user with an unverified e-mail
// to confirm it. A click anywhere on it opens the e-mail verification page on
// top, with skipping allowed and no completion callback, so that page closes
// itself once the address is confirmed.
class VerificationBanner : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kText
        = QStringLiteral("Подтвердите email для полного доступа. Ваши возможности ограничены.");
    // Amber of the connection banner: the application's warning colour.
    static constexpr QRgb kWarningColor = 0xFFFAA61A;

    explicit VerificationBanner(QWidget *parent = nullptr);

    QLabel *textLabel() const { return _text; }
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void open();

    QLabel *_icon = nullptr;
    QLabel *_text = nullptr;
    QLabel *_chevron = nullptr;
};
