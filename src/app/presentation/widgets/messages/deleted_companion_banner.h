#pragma once

#include <QWidget>

class QLabel;

// Under the list of a direct chat whose other person deleted the account.
class DeletedCompanionBanner : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kText
        = QStringLiteral("Пользователь удалил аккаунт. Сообщения больше не доставляются.");

    explicit DeletedCompanionBanner(QWidget *parent = nullptr);

    QLabel *textLabel() const { return _text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshColors();

    QLabel *_icon = nullptr;
    QLabel *_text = nullptr;
};
