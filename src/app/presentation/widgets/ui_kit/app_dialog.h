#pragma once

#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/modal_popup.h"

#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// A dialog card centred over the window: title, message, optional content and
// a row of buttons. Typical use:
//     auto *dialog = new AppDialog;
//     dialog->setTitle(...); dialog->addButton("OK", AppButton::Variant::filled, ModalPopup::Accepted);
//     dialog->open(this);
//     const int answer = co_await dialog->result();
class AppDialog : public ModalPopup
{
    Q_OBJECT
public:
    explicit AppDialog(QWidget *parent = nullptr);

    // A question answered by a text button that closes with Rejected and a
    // confirm button that closes with Accepted.
    struct Question
    {
        QString objectName {};
        QString title {};
        QString message {};
        QString confirm {};
        QString cancel = QStringLiteral("Отмена");
        // Red, for what cannot be taken back.
        bool destructive = false;
        AppButton::Variant confirmVariant = AppButton::Variant::filled;
        // Title and message shown as typed (texts from outside never render as markup).
        bool plainText = false;
    };
    // The dialog asking `question`, not yet open.
    static AppDialog *question(const Question &question, QWidget *parent = nullptr);
    // Asks `question` over the window of `anchor`: whether it was confirmed.
    [[nodiscard]] static QCoro::Task<bool> ask(Question question, QWidget *anchor, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setMessage(const QString &message);
    QString message() const;
    // The dialog takes ownership of `content`, shown under the message.
    void setContent(QWidget *content);

    // Adds a button at the end of the button row; with `closeWith` it closes
    // the dialog with that result, otherwise the caller handles clicked().
    AppButton *addButton(const QString &text, AppButton::Variant variant, std::optional<int> closeWith);

    QLabel *titleLabel() const { return _title; }
    QLabel *messageLabel() const { return _message; }
    QList<AppButton *> buttons() const { return _buttons; }

protected:
    QRect placement(const QRect &area) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *_layout = nullptr;
    QLabel *_title = nullptr;
    QLabel *_message = nullptr;
    QWidget *_content = nullptr;
    QHBoxLayout *_buttonRow = nullptr;
    QList<AppButton *> _buttons;
};
