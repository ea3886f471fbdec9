#pragma once

#include "domain/entities/interactive_action.h"
#include "presentation/widgets/integration/interactive_modal_schema.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A bot's form. Fields are checked when the user submits; the values go to
// `submit`, and the dialog closes when it answers true (the server answered)
// and stays open with its values when it answers false. Every bot text shows
// as plain text. A form that cannot be read shows "Форма устарела".
class InteractiveModalDialog : public QDialog
{
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<bool>(ModalFormValues values)>;

    InteractiveModalDialog(ModalOpenPayload form, Submit submit, QWidget *parent = nullptr);
    ~InteractiveModalDialog() override;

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

    std::optional<ModalSchema> _schema;
    Submit _submit;
    QList<FieldView> _fields;
    QPushButton *_submitButton = nullptr;
    QPushButton *_cancelButton = nullptr;
    bool _submitting = false;
};
