#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The frame of the account pages: an optional title bar with a back arrow,
// and under it a scrollable area with the page's content on a card centred
// in the window.
class AuthPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCardMaxWidth = 464;
    static constexpr int kCardPadding = 32;

    explicit AuthPage(QWidget *parent = nullptr);

    // Shows the title bar; `onBack` runs when the back arrow is pressed.
    void setTitleBar(const QString &title, std::function<void()> onBack);
    void setTitleBarVisible(bool visible);
    void setBackEnabled(bool enabled);

    // Where the page puts its content, top to bottom.
    QVBoxLayout *content() const { return _content; }
    QWidget *card() const { return _card; }
    QScrollArea *scrollArea() const { return _scroll; }
    QWidget *titleBar() const { return _titleBar; }
    QLabel *titleLabel() const { return _title; }
    QToolButton *backButton() const { return _back; }

    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshIcons();

    QWidget *_titleBar = nullptr;
    QToolButton *_back = nullptr;
    QLabel *_title = nullptr;
    std::function<void()> _onBack;
    QScrollArea *_scroll = nullptr;
    QWidget *_card = nullptr;
    QVBoxLayout *_content = nullptr;
};

// A card of the account pages: the surface with a thin border, round corners
// and a soft shadow drawn around it.
class AuthCard : public QWidget
{
    Q_OBJECT
public:
    explicit AuthCard(QWidget *parent = nullptr);

    static constexpr int kShadow = 12;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A large icon on a soft tinted circle, at the top of an account card.
class AuthIconBadge : public QWidget
{
    Q_OBJECT
public:
    enum class Tone { accent, success };
    static constexpr int kSize = 72;
    static constexpr int kIconSize = 36;

    AuthIconBadge(const QString &iconName, Tone tone, QWidget *parent = nullptr);

    QString iconName() const { return _iconName; }
    QColor iconColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _iconName;
    Tone _tone;
};

// Labels in the styles of the account pages.
QLabel *makeAuthHeading(const QString &text, QWidget *parent = nullptr);
QLabel *makeAuthSubtitle(const QString &text, QWidget *parent = nullptr);
