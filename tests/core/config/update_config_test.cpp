#include "core/config/update_config.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

namespace {

const QString kKeyBase64 = QString::fromLatin1(QByteArray(32, '\x11').toBase64());
const QString kKeyHex = QString::fromLatin1(QByteArray(32, '\x22').toHex());

class UpdateConfigTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
    QSettings settings { dir.filePath(QStringLiteral("quorvelin.conf")), QSettings::IniFormat };
};

TEST_F(UpdateConfigTest, EachFieldFromCommandLineThenEnvironmentThenSettings)
{
    settings.setValue(QStringLiteral("update/manifest_url"), QStringLiteral("https://settings.example/u.json"));
    settings.setValue(QStringLiteral("update/public_key"), QStringLiteral("settings-key"));
    struct Case
    {
        const char *name;
        QStringList arguments;
        QStringList environment;
        QString manifest;
        QString key;
    };
    const std::vector<Case> cases {
        { "settings only", {}, {}, "https://settings.example/u.json", "settings-key" },
        { "environment over settings", {},
            { "QUORVELIN_UPDATE_MANIFEST=https://env.example/u.json", "QUORVELIN_UPDATE_KEY=env-key" },
            "https://env.example/u.json", "env-key" },
        { "command line over both",
            { "quorvelin", "--update-manifest", "https://cli.example/u.json", "--update-key=cli-key" },
            { "QUORVELIN_UPDATE_MANIFEST=https://env.example/u.json", "QUORVELIN_UPDATE_KEY=env-key" },
            "https://cli.example/u.json", "cli-key" },
        { "fields resolved apart", { "quorvelin", "--update-key", "cli-key" },
            { "QUORVELIN_UPDATE_MANIFEST=https://env.example/u.json" }, "https://env.example/u.json", "cli-key" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment;
        for (const QString &pair : c.environment)
            environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        const UpdateConfig config = UpdateConfig::resolve(c.arguments, environment, settings);
        EXPECT_EQ(config.manifestUrl, c.manifest);
        EXPECT_EQ(config.publicKey, c.key);
    }
}

TEST_F(UpdateConfigTest, NothingSetMeansOffWithTheFourHourDefaults)
{
    const UpdateConfig config = UpdateConfig::resolve({ QStringLiteral("quorvelin") }, QProcessEnvironment(), settings);
    EXPECT_TRUE(config.manifestUrl.isEmpty());
    EXPECT_EQ(config.whyOff(), QStringLiteral("no manifest address is set"));
    EXPECT_EQ(config.checkInterval.count(), 14400000);
    EXPECT_TRUE(config.autoCheck);
}

TEST_F(UpdateConfigTest, OnlyWithAnAllowedAddressAndAThirtyTwoByteKey)
{
    struct Case
    {
        QString manifest;
        QString key;
        std::optional<QString> whyOff;
    };
    const std::vector<Case> cases {
        { "https://updates.example/desktop/updates.json", kKeyBase64, std::nullopt },
        { "https://updates.example/desktop/updates.json", kKeyHex, std::nullopt },
        { "https://updates.example/desktop/updates.json",
            QString::fromLatin1(QByteArray(32, '\xab').toHex().toUpper()), std::nullopt },
        // Sixty-four characters, one not a hex digit: read as base64, 48 bytes.
        { "https://updates.example/u.json", QString(kKeyHex).replace(7, 1, QLatin1Char('g')),
            "the update public key is not a 32-byte Ed25519 key" },
        { "http://127.0.0.1:8080/desktop/updates.json", kKeyBase64, std::nullopt },
        { "", kKeyBase64, "no manifest address is set" },
        { "https://updates.example/u.json", "", "no update public key is set" },
        { "https://updates.example/u.json", "c2hvcnQ=", "the update public key is not a 32-byte Ed25519 key" },
        { "https://updates.example/u.json", "not base64 at all!",
            "the update public key is not a 32-byte Ed25519 key" },
        { "http://updates.example/u.json", kKeyBase64, "the manifest address must use https" },
        { "ftp://updates.example/u.json", kKeyBase64, "the manifest address must use https" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.manifest + QStringLiteral(" / ") + c.key).toStdString());
        UpdateConfig config;
        config.manifestUrl = c.manifest;
        config.publicKey = c.key;
        EXPECT_EQ(config.whyOff(), c.whyOff);
        if (!c.whyOff) {
            EXPECT_EQ(config.publicKeyBytes()->size(), 32);
        }
    }
}

TEST(UpdateConfigAddressTest, HttpsAnywherePlainHttpOnlyToThisMachine)
{
    const std::vector<std::pair<const char *, bool>> cases {
        { "https://cdn.example/a.tar.gz", true },
        { "HTTPS://cdn.example/a.tar.gz", true },
        { "http://127.0.0.1:9000/a.tar.gz", true },
        { "http://localhost/a.tar.gz", true },
        { "http://[::1]:9000/a.tar.gz", true },
        { "http://cdn.example/a.tar.gz", false },
        { "http://10.0.0.1/a.tar.gz", false },
        { "https://user:secret@cdn.example/a.tar.gz", false },
        { "file:///tmp/a.tar.gz", false },
        { "https:///a.tar.gz", false },
        { "", false },
    };
    for (const auto &[address, allowed] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(UpdateConfig::isAllowedAddress(QUrl(QString::fromLatin1(address))), allowed);
    }
}

} // namespace
