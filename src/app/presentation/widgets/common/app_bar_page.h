#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// A full page of the signed-in part: a title bar with a back arrow over the
// page's body. The arrow closes the page on its navigator unless the page
// gives another action.
class AppBarPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTitleBarHeight = 56;

    explicit AppBarPage(const QString &title, QWidget *parent = nullptr);

    // The body under the title bar; the page takes ownership.
    void setBody(QWidget *body);
    QWidget *body() const { return _body; }

    void setOnBack(std::function<void()> onBack) { _onBack = std::move(onBack); }

    // A round icon button at the end of the title bar; `toolTip` names it.
    QToolButton *addAction(const QString &iconName, const QString &toolTip);
    QList<QToolButton *> actions() const { return _actions; }
    // Any other control at the end of the title bar (a text action); the bar takes it.
    void addTrailingWidget(QWidget *widget);

    QString title() const;
    QLabel *titleLabel() const { return _title; }
    QToolButton *backButton() const { return _back; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void goBack();
    void refreshIcons();

    QToolButton *_back = nullptr;
    QList<QToolButton *> _actions;
    QHBoxLayout *_row = nullptr;
    QLabel *_title = nullptr;
    QVBoxLayout *_root = nullptr;
    QWidget *_body = nullptr;
    std::function<void()> _onBack;
};
