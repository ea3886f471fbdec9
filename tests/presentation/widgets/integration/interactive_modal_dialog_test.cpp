// A bot's form: which schemas read, the checks on submit, the values sent and
// when the dialog closes.
#include "presentation/widgets/integration/interactive_modal_dialog.h"

#include "virtual_clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QJsonObject schemaOf(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

const char *kRelease = R"({"title":"Релиз <b>1</b>","submit_label":"Запустить","fields":[
    {"id":"version","type":"text","label":"Версия","required":true},
    {"id":"notes","type":"text","label":"Заметки","default":5},
    {"id":"notify","type":"checkbox","label":"Сообщить","required":true},
    {"id":"env","type":"select","label":"Окружение","options":[{"value":"prod","label":"Prod"}]},
    {"id":"size","type":"number","label":"Размер"},
    {"id":"region","type":"select","label":"Регион","options":[{"value":"","label":"Пусто"}]},
    {"id":"team","type":"select","label":"Команда","required":"true","options":[{"value":"a","label":"A"}]}]})";

TEST(ModalSchemaTest, UnusableFormsAndFieldsAreDropped)
{
    struct Case
    {
        const char *name;
        const char *json;
        QStringList fieldIds;
    };
    const std::vector<Case> cases {
        { "no title", R"({"fields":[{"id":"a","type":"text","label":"A"}]})", {} },
        { "blank title", R"({"title":"  ","fields":[{"id":"a","type":"text","label":"A"}]})", {} },
        { "fields not a list", R"({"title":"T","fields":{}})", {} },
        { "all fields invalid", R"({"title":"T","fields":[{"id":"a","type":"number","label":"A"},5]})", {} },
        { "mixed", kRelease, { "version", "notes", "notify", "env", "team" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ModalSchema> schema = ModalSchema::tryParse(schemaOf(c.json));
        QStringList ids;
        if (schema) {
            for (const ModalField &field : schema->fields)
                ids << field.id;
        }
        EXPECT_EQ(ids, c.fieldIds);
    }
    const ModalSchema release = *ModalSchema::tryParse(schemaOf(kRelease));
    EXPECT_EQ(release.submitLabel, "Запустить");
    EXPECT_EQ(release.cancelLabel, "Отмена");
    EXPECT_FALSE(release.fields.last().required) << "only a JSON true makes a field required";
}

TEST(InteractiveModalDialogTest, AnUnreadableFormSaysItIsStale)
{
    InteractiveModalDialog dialog(ModalOpenPayload { "f1", schemaOf(R"({"title":"T","fields":[]})") },
        [](ModalFormValues) -> QCoro::Task<bool> { co_return true; });
    EXPECT_FALSE(dialog.hasForm());
    EXPECT_EQ(dialog.windowTitle(), "Форма устарела");
    ASSERT_NE(dialog.findChild<QPushButton *>("modalCloseButton"), nullptr);
    EXPECT_EQ(dialog.findChild<QPushButton *>("modalCloseButton")->text(), "Закрыть");
}

TEST(InteractiveModalDialogTest, ChecksOnSubmitSendsValuesAsTypedAndClosesOnlyOnAnAnswer)
{
    ScopedVirtualClock time;
    std::vector<ModalFormValues> sent;
    bool answer = false;
    InteractiveModalDialog dialog(
        ModalOpenPayload { "f1", schemaOf(kRelease) }, [&](ModalFormValues values) -> QCoro::Task<bool> {
            sent.push_back(values);
            co_await delay(500);
            co_return answer;
        });
    dialog.show();
    ASSERT_TRUE(dialog.hasForm());
    const auto *title = dialog.findChild<QLabel *>("modalTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textFormat(), Qt::PlainText) << "bot markup shows as typed";
    const QList<QLineEdit *> texts = dialog.findChildren<QLineEdit *>();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts.at(1)->text().isEmpty()) << "a number default is not a text";

    texts.at(0)->setText("   ");
    dialog.submitForm();
    EXPECT_TRUE(sent.empty());
    QStringList errors;
    for (const QLabel *label : dialog.findChildren<QLabel *>("modalFieldError")) {
        if (!label->isHidden())
            errors << label->text();
    }
    EXPECT_EQ(errors, QStringList { "Заполните поле" });

    texts.at(0)->setText("  x ");
    dialog.submitForm();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(QJsonDocument(ModalSubmitRequest::fromForm("f1", sent.front()).values).toJson(QJsonDocument::Compact),
        R"({"notes":"","notify":false,"version":"  x "})")
        << "selects without a choice are left out, the untouched checkbox is false";
    EXPECT_TRUE(dialog.isSubmitting());
    dialog.submitForm();
    EXPECT_EQ(sent.size(), 1u) << "one submission at a time";

    time.clock.advance(500);
    EXPECT_FALSE(dialog.isSubmitting());
    EXPECT_TRUE(dialog.isVisible()) << "a failed submission keeps the form";
    EXPECT_EQ(texts.at(0)->text(), "  x ");

    answer = true;
    dialog.submitForm();
    time.clock.advance(500);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
