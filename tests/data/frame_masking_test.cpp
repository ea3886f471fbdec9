/*
 * Tests the functions that replace secrets with "***". isSensitiveKey judges one JSON key,
 * maskFrame carries such judgements through a whole frame and returns a masked copy,
 * maskConnectUrl does the same for the query parameters of an address, and redactSecret removes a
 * known value from free text. The tests are tables or pairs of input and expected output and share
 * no state, so they can run in any order.
 */
#include "data/datasources/frame_masking.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Text that does not hold a JSON object gives an empty object and no error. Literals passed here
// must be well formed, since two broken ones would compare equal.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The whole key decides, ignoring case, and not a word found somewhere in it: "push_token" matches
// while "tokens" and "token_type" do not, and "signing_secret" matches while "secretary" does not.
TEST(FrameMaskingTest, SensitiveKeysAreRecognisedInAnyCase)
{
    struct Case
    {
        const char *key;
        bool sensitive;
    };
    // The false rows fix the limits of the match. Addresses are told apart by name, so
    // "upload_url" is masked and "avatar_url" stays readable; "pin_code" is masked but a bare
    // "code" is not; "query" is masked but "search_query" is not.
    const std::vector<Case> cases {
        { "password", true },
        { "PASSWORD", true },
        { "access_token", true },
        { "refresh_token", true },
        { "token", true },
        { "Token", true },
        { "authorization", true },
        { "Authorization", true },
        { "new_password", true },
        { "current_password", true },
        { "push_token", true },
        { "signing_secret", true },
        { "webhook_signing_secret", true },
        { "client_SECRET", true },
        { "pin_code", true },
        { "webhook_url", true },
        { "Webhook_URL", true },
        { "upload_url", true },
        { "download_url", true },
        { "Download_URL", true },
        { "join_url", true },
        { "ice_parameters", true },
        { "dtls_parameters", false },
        { "text", true },
        { "Text", true },
        { "ephemeral_content", true },
        { "query", true },
        { "Query", true },
        { "url", true },
        { "search_query", false },
        { "token_plaintext", true },
        { "text_color", false },
        { "tokens", false },
        { "token_type", false },
        { "password_hint_shown", false },
        { "last_user_seq", false },
        { "avatar_url", false },
        { "code", false },
        { "secretary", false },
        { "", false },
    };
    // EXPECT lets the loop go on after a wrong row, and the streamed key says which row it was.
    for (const auto &c : cases)
        EXPECT_EQ(isSensitiveKey(QString::fromUtf8(c.key)), c.sensitive) << c.key;
}

// Masking must go down through objects and arrays, here even an array placed directly inside an
// array, and must leave the neighbours of a masked value as they were.
TEST(FrameMaskingTest, MasksCredentialValuesAtAnyDepthAndKeepsTheRest)
{
    // "refresh_token" holds an object on purpose: the value under a sensitive key is replaced
    // whole, so a string stands where the object was and its inner "value" key is gone.
    const QJsonObject frame = parse(R"({
        "type": "auth.login.response",
        "request_id": "r1",
        "payload": {
            "access_token": "eyJ.secret.one",
            "refresh_token": {"value": "nested-object-is-masked-whole"},
            "user": {"id": "u1", "email": "a@b.c", "Password": "p", "sessions": [
                {"token": "t1", "device": "macos"},
                [{"pin_code": "1234"}, "plain", 7],
                {"name": "no secrets here"}
            ]},
            "bot": {"webhook_url": "https://hooks.example/abc", "signing_secret": "s", "display_name": "Bot"},
            "count": 3,
            "empty": null
        }
    })");

    const QJsonObject masked = maskFrame(frame);
    // Values under ordinary keys keep their JSON type: "count" is still the number 3, "empty" is
    // still null, and the 7 in the inner array is not turned into text.
    const QJsonObject expected = parse(R"({
        "type": "auth.login.response",
        "request_id": "r1",
        "payload": {
            "access_token": "***",
            "refresh_token": "***",
            "user": {"id": "u1", "email": "a@b.c", "Password": "***", "sessions": [
                {"token": "***", "device": "macos"},
                [{"pin_code": "***"}, "plain", 7],
                {"name": "no secrets here"}
            ]},
            "bot": {"webhook_url": "***", "signing_secret": "***", "display_name": "Bot"},
            "count": 3,
            "empty": null
        }
    })");
    // QJsonObject compares keys and values, so the order of members and the spacing in the two
    // literals play no part.
    EXPECT_EQ(masked, expected);
    // The original is untouched.
    EXPECT_EQ(frame.value("payload").toObject().value("access_token").toString(), "eyJ.secret.one");

    // With no sensitive key at any level the result has to equal the input, numbers and nested
    // lists included.
    const QJsonObject clean = parse(R"({"type":"message.new","payload":{"msg_index":4,"list":[1,{"a":2}]}})");
    EXPECT_EQ(maskFrame(clean), clean);
    // A message's words, in the message and in a list's previews.
    EXPECT_EQ(maskFrame(parse(R"({"payload":{"message":{"text":"hi"},"chats":[{"last_message":{"text":"yo"}}]}})")),
        parse(R"({"payload":{"message":{"text":"***"},"chats":[{"last_message":{"text":"***"}}]}})"));
}

// An invite address admits to its space: masked in invite-link frames, its
// short form there only.
TEST(FrameMaskingTest, InviteLinkFramesHaveTheirAddressesMasked)
{
    struct Case
    {
        const char *frame;
        const char *expected;
    };
    // The frame's "type" takes part in the decision. "short_url" becomes "***" in the three
    // space.invite_link rows, yet the same key in the space.update row keeps its "s".
    const std::vector<Case> cases {
        { R"({"type":"space.invite_link.generate.response","payload":{"url":"quorvelin://invite/AbCd","short_url":"q/1","token_plaintext":"AbCd","link":{"url":"quorvelin://invite/AbCd","label":"x"}}})",
            R"({"type":"space.invite_link.generate.response","payload":{"url":"***","short_url":"***","token_plaintext":"***","link":{"url":"***","label":"x"}}})" },
        { R"({"type":"space.invite_link.list.response","payload":{"links":[{"id":"l1","URL":"u"}]}})",
            R"({"type":"space.invite_link.list.response","payload":{"links":[{"id":"l1","URL":"***"}]}})" },
        { R"({"type":"space.invite_link.created","payload":{"link":{"short_url":"s"}}})",
            R"({"type":"space.invite_link.created","payload":{"link":{"short_url":"***"}}})" },
        // Voice: the guest link and the whole ICE text (its password is inside the text).
        { R"({"type":"voice.join.response","payload":{"send_transport":{"id":"t1","ice_parameters":"{\"usernameFragment\":\"u\",\"password\":\"p\"}","dtls_parameters":"{}"}}})",
            R"({"type":"voice.join.response","payload":{"send_transport":{"id":"t1","ice_parameters":"***","dtls_parameters":"{}"}}})" },
        { R"({"type":"voice.invite.generate.response","payload":{"invite_token":"k","join_url":"http://127.0.0.1/g/k"}})",
            R"({"type":"voice.invite.generate.response","payload":{"invite_token":"***","join_url":"***"}})" },
        // Elsewhere "url" is masked as any signed address is; "short_url" is not.
        { R"({"type":"space.update","payload":{"url":"https://x/a.png","short_url":"s"}})",
            R"({"type":"space.update","payload":{"url":"***","short_url":"s"}})" },
    };
    // The trace prints the input frame on failure, as the rows have no names of their own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(maskFrame(parse(c.frame)), parse(c.expected));
    }
}

TEST(FrameMaskingTest, ConnectAddressHasItsTokenParameterMasked)
{
    struct Case
    {
        QString url;
        QString expected;
    };
    // A value runs up to the next literal "&" or "#", so "a%2Bb%26c" goes as one piece: its
    // encoded ampersand does not end it. An empty value also becomes "***". Parameter names are
    // matched whole and in any case, so "Token" is masked while "tokenish" and "mytoken_count" are
    // kept, and the order of parameters is unchanged.
    const std::vector<Case> cases {
        { "wss://chat.example/ws?token=eyJhbGci.abc.def&last_user_seq=12&client_heartbeat=v2",
            "wss://chat.example/ws?token=***&last_user_seq=12&client_heartbeat=v2" },
        { "wss://chat.example/ws?region=eu&token=a%2Bb%26c&last_user_seq=0",
            "wss://chat.example/ws?region=eu&token=***&last_user_seq=0" },
        { "ws://127.0.0.1:8080/ws?access_token=x&Token=y&tokenish=keep",
            "ws://127.0.0.1:8080/ws?access_token=***&Token=***&tokenish=keep" },
        { "wss://chat.example/ws?token=&x=1", "wss://chat.example/ws?token=***&x=1" },
        { "wss://chat.example/ws?token=abc#frag", "wss://chat.example/ws?token=***#frag" },
        { "wss://chat.example/ws", "wss://chat.example/ws" },
        { "wss://chat.example/ws?mytoken_count=3", "wss://chat.example/ws?mytoken_count=3" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskConnectUrl(c.url), c.expected) << c.url.toStdString();
}

TEST(FrameMaskingTest, RedactsASecretAsWrittenAndPercentEncoded)
{
    EXPECT_EQ(redactSecret("failed: ws://h/ws?token=a+b/c", "a+b/c"), "failed: ws://h/ws?token=***");
    // The same secret has to be found in its encoded form too: "+" is written as "%2B" and "/" as
    // "%2F", so searching for "a+b/c" alone would leave this text as it was.
    EXPECT_EQ(redactSecret("failed: ws://h/ws?token=a%2Bb%2Fc", "a+b/c"), "failed: ws://h/ws?token=***");
    EXPECT_EQ(redactSecret("nothing to hide", ""), "nothing to hide");
}

} // namespace
