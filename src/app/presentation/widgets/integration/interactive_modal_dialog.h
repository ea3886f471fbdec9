#pragma once

#include "domain/entities/interactive_action.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class ModalPopup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A bot's form. Fields are checked when the user submits; the values go to
// `submit`, and the form closes when it answers true (the server answered)
// and stays open with its values when it answers false. Every bot text shows
// as plain text. A form that cannot be read shows "Форма устарела".
//
// It is shown by `open` over a window: a dialog from 600 px of window width,
// a bottom sheet under that.
class InteractiveModalDialog : public QWidget
{
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<bool>(ModalFormValues values)>;
    static constexpr int kFormMaxWidth = 420;

    InteractiveModalDialog(ModalOpenPayload form, Submit submit, bool narrow = false, QWidget *parent = nullptr);
    ~InteractiveModalDialog() override;

    // Opens the form over the window of `context`; it goes away with its popup.
    static InteractiveModalDialog *open(QWidget *context, ModalOpenPayload form, Submit submit);

    // The dialog or sheet around the form; null when it is shown on its own.
    ModalPopup *popup() const;
    bool hasForm() const { return _schema.has_value(); }
    bool isSubmitting() const { return _submitting; }
    // The submit action: checks, then sends.
    void submitForm();
    // Field id -> value as they would be sent now.
    ModalFormValues collectValues() const;

private:
    struct FieldView
    {
        ModalField field;
        QLineEdit *text = nullptr;
        QCheckBox *checkbox = nullptr;
        QComboBox *select = nullptr;
        QLabel *error = nullptr;
    };

    void buildInvalid();
    void buildForm();
    bool checkFields();
    void setSubmitting(bool submitting);
    // Closes the popup around the form with `result`.
    void finish(int result);

    std::optional<ModalSchema> _schema;
    Submit _submit;
    QList<FieldView> _fields;
    QPushButton *_submitButton = nullptr;
    QPushButton *_cancelButton = nullptr;
    QWidget *_submitSpinner = nullptr;
    bool _submitting = false;
};
