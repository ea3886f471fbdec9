/*
 * Runs the space use cases against a fake repository and pins their argument checks, the order of
 * those checks and the way errors are reported. The table tests clear the fake's call log, run the
 * use case through run(), compare the refusal text and confirm that a refused request never
 * reached the repository. Another test makes the repository throw and compares how known and
 * unknown exceptions come out. The avatar upload goes through a callback instead of the
 * repository, so its test records the callback's arguments.
 */
#include "core/errors/plain_exception.h"
#include "core/network/network_exception.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_space_activity_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/spaces/update_space_use_case.h"
#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"

#include "event_recorder.h"
#include "fake_space_repository.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

// Advancing by 0 ms lets work that is already due run without moving the time. A task still
// waiting after that fails the check, so this helper suits only replies that need no virtual time.
template <typename T> Result<T> run(QCoro::Task<Result<T>> task, VirtualClock &clock)
{
    auto probe = startTask(std::move(task));
    clock.advance(0);
    EXPECT_TRUE(probe.done());
    return probe.result();
}

class SpaceUseCasesTest : public ::testing::Test
{
protected:
    // Declared before the repository, so the virtual clock is in place first and is removed last.
    ScopedVirtualClock time;
    std::shared_ptr<FakeSpaceRepository> repository = std::make_shared<FakeSpaceRepository>();
};

} // namespace

TEST_F(SpaceUseCasesTest, CreateSpaceChecksNameThenDescription)
{
    CreateSpaceUseCase useCase(repository);
    struct Case
    {
        QString name, description;
        std::optional<QString> error;
    };
    // Rows that break two rules show the order: an empty name with a 501-character description
    // reports the name, and so does a name of 101 characters with that same description.
    const std::vector<Case> cases {
        { "", "", "Space name is required" },
        { "", QString(501, 'd'), "Space name is required" },
        { QString(101, 'n'), QString(501, 'd'), "Space name must be less than 100 characters" },
        { "Team", QString(501, 'd'), "Description must be less than 500 characters" },
        // The bounds themselves pass, counted in UTF-16 units.
        { QString(100, 'n'), QString(500, 'd'), std::nullopt },
        { QString(50, QChar(0x044F)), "", std::nullopt },
        { "  ", "", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.size());
        // The rows share one fake, so without this the calls of an accepted row would make a later
        // refused row fail.
        repository->calls.clear();
        const auto result = run(useCase.execute(c.name, c.description), time.clock);
        if (c.error) {
            ASSERT_TRUE(result.isFailure());
            EXPECT_EQ(result.error().className(), "ValidationException");
            EXPECT_EQ(result.error().message(), *c.error);
            EXPECT_TRUE(repository->calls.isEmpty());
        } else {
            // A name of two blanks is not empty, so it gets here and is logged as "createSpace:",
            // the two blanks and "|".
            EXPECT_TRUE(result.isSuccess());
            // Sent unchanged: no trimming here.
            EXPECT_EQ(repository->calls, QStringList { "createSpace:" + c.name + "|" + c.description });
        }
    }
}

TEST_F(SpaceUseCasesTest, UpdateSpaceChecksInAFixedOrder)
{
    UpdateSpaceUseCase useCase(repository);
    struct Case
    {
        // Designated initialisers must follow the order in which the fields are declared, which is
        // why description stands before name and slug in the rows below.
        SpaceUpdate update;
        std::optional<QString> error;
    };
    // A field that is not set is not checked, so a row with only a slug is not refused for its
    // missing name. Where two fields are wrong, the first check wins: the empty name is reported,
    // not the slug "BAD". The 65-character slug that ends in a capital reports its length,
    // "team-1" fails on the hyphen, and "team_2024" passes.
    const std::vector<Case> cases {
        { { .spaceId = "", .name = "" }, "Space ID is required" },
        { { .spaceId = "s1", .name = "", .slug = "BAD" }, "Space name cannot be empty" },
        { { .spaceId = "s1", .name = QString(101, 'n') }, "Space name must be less than 100 characters" },
        { { .spaceId = "s1", .slug = "" }, "Slug cannot be empty" },
        // Length is checked before the characters.
        { { .spaceId = "s1", .slug = QString(64, 'a') + "A" }, "Slug must be less than 64 characters" },
        { { .spaceId = "s1", .slug = "Team" }, "Slug can only contain lowercase letters, numbers, and underscores" },
        { { .spaceId = "s1", .slug = "team-1" }, "Slug can only contain lowercase letters, numbers, and underscores" },
        { { .spaceId = "s1", .description = QString(501, 'd'), .slug = "ok" },
            "Description must be less than 500 characters" },
        { { .spaceId = "s1", .description = QString(500, 'd'), .name = QString(100, 'n'), .slug = QString(64, 'a') },
            std::nullopt },
        { { .spaceId = "s1", .clearAvatar = true }, std::nullopt },
        { { .spaceId = "s1", .slug = "team_2024" }, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.value_or("ok").toStdString());
        repository->calls.clear();
        const auto result = run(useCase.execute(c.update), time.clock);
        if (c.error) {
            ASSERT_TRUE(result.isFailure());
            EXPECT_EQ(result.error().className(), "ValidationException");
            EXPECT_EQ(result.error().message(), *c.error);
            EXPECT_TRUE(repository->calls.isEmpty());
        } else {
            EXPECT_TRUE(result.isSuccess());
            // Just one call: an accepted update, even one that only clears the avatar, is a single
            // request to the repository.
            EXPECT_EQ(repository->calls.size(), 1);
        }
    }
}

TEST_F(SpaceUseCasesTest, GetSpaceMembersChecksSpaceAndLimit)
{
    GetSpaceMembersUseCase useCase(repository);
    struct Case
    {
        SpaceMembersQuery query;
        std::optional<QString> error;
    };
    // The allowed range is 1 to 500 with both ends included, so 0 and 501 are refused. With an
    // empty space id and a limit of 0 the space id is reported, as it is checked first.
    const std::vector<Case> cases {
        { { .spaceId = "" }, "space_id is required" },
        { { .spaceId = "", .limit = 0 }, "space_id is required" },
        { { .spaceId = "s1", .limit = 0 }, "limit must be greater than 0" },
        { { .spaceId = "s1", .limit = 501 }, "limit cannot exceed 500" },
        { { .spaceId = "s1", .limit = 500 }, std::nullopt },
        { { .spaceId = "s1", .limit = 1 }, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.limit);
        repository->calls.clear();
        const auto result = run(useCase.execute(c.query), time.clock);
        if (c.error) {
            ASSERT_TRUE(result.isFailure());
            EXPECT_EQ(result.error().message(), *c.error);
            EXPECT_TRUE(repository->calls.isEmpty());
        } else {
            EXPECT_TRUE(result.isSuccess());
            // The limit must arrive unchanged. Only calls is cleared between rows, not
            // memberQueries, so the last entry is the one that belongs to this row.
            EXPECT_EQ(repository->memberQueries.back().limit, c.query.limit);
        }
    }
}

TEST_F(SpaceUseCasesTest, ApiErrorsPassThroughAndOthersAreWrapped)
{
    // The table's lambdas hold these pointers and the clock by reference, so they can be called
    // only inside this test.
    auto loadSpaces = std::make_shared<LoadSpacesUseCase>(repository);
    auto create = std::make_shared<CreateSpaceUseCase>(repository);
    auto update = std::make_shared<UpdateSpaceUseCase>(repository);
    auto members = std::make_shared<GetSpaceMembersUseCase>(repository);
    auto activity = std::make_shared<LoadSpaceActivityUseCase>(repository);
    auto invite = std::make_shared<InviteMemberUseCase>(repository);

    // Each use case reduced to "its failure, if any".
    const std::vector<std::pair<QString, std::function<ApiExceptionPtr()>>> useCases {
        { "Unexpected error loading spaces: ", [&] { return run(loadSpaces->execute(), time.clock).errorPtr(); } },
        { "Unexpected error creating space: ", [&] { return run(create->execute("n", ""), time.clock).errorPtr(); } },
        { "Unexpected error updating space: ",
            [&] { return run(update->execute({ .spaceId = "s1" }), time.clock).errorPtr(); } },
        { "Unexpected error getting space members: ",
            [&] { return run(members->execute({ .spaceId = "s1" }), time.clock).errorPtr(); } },
        { "Unexpected error loading space activity: ",
            [&] { return run(activity->execute(), time.clock).errorPtr(); } },
        { "Unexpected error inviting member: ",
            [&] { return run(invite->execute("s1", "a@b.io"), time.clock).errorPtr(); } },
    };
    // The arguments in the table pass the use cases' own checks, so the failure can only come from
    // the repository. An argument that stopped being valid would show up here as a validation
    // error instead of the expected class.
    for (const auto &[prefix, execute] : useCases) {
        SCOPED_TRACE(prefix.toStdString());
        // An exception that is already an API error must keep its class and its message, with no
        // prefix added.
        repository->failure = std::make_exception_ptr(NetworkException("Нет соединения с сервером"));
        ApiExceptionPtr error = execute();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->className(), "NetworkException");
        EXPECT_EQ(error->message(), "Нет соединения с сервером");

        // Other exceptions become UnknownApiException, with the use case's prefix before the
        // exception's text. For loading spaces that gives "Unexpected error loading spaces:
        // Exception: space.activity_summary error: boom".
        repository->failure = std::make_exception_ptr(PlainException("space.activity_summary error: boom"));
        error = execute();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->className(), "UnknownApiException");
        EXPECT_EQ(error->message(), prefix + "Exception: space.activity_summary error: boom");
    }
}

TEST_F(SpaceUseCasesTest, SpaceAvatarUploadTargetsTheGivenSpace)
{
    struct Call
    {
        QByteArray bytes;
        QString fileName, fileType, spaceId;
    };
    std::vector<Call> calls;
    // The callback is a coroutine that writes to calls by reference. That holds because run()
    // returns only after the clock has been advanced, while calls and useCase are both still in
    // scope.
    UploadSpaceAvatarUseCase useCase([&calls](QByteArray bytes, QString fileName, QString fileType,
                                         QString spaceId) -> QCoro::Task<Result<QString>> {
        calls.push_back({ bytes, fileName, fileType, spaceId });
        co_return Result<QString>::success(QStringLiteral("file-7"));
    });
    // The caller gives only the bytes and the space id; the file name and file type checked below
    // are supplied by the use case. The id returned by the callback comes back as the result's
    // data.
    const auto result = run(useCase.execute("png-bytes", "new-space"), time.clock);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(*result.data(), "file-7");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bytes, "png-bytes");
    EXPECT_EQ(calls[0].fileName, "space_avatar.png");
    EXPECT_EQ(calls[0].fileType, "space_avatar");
    EXPECT_EQ(calls[0].spaceId, "new-space");
}

TEST_F(SpaceUseCasesTest, InviteMemberChecksSpaceAndAddress)
{
    InviteMemberUseCase useCase(repository);
    struct Case
    {
        QString spaceId, email;
        std::optional<QString> error;
    };
    const std::vector<Case> cases {
        { "", "", "Space ID cannot be empty" },
        { "s1", "", "Email is required" },
        { "s1", "ann@example", "Invalid email address" },
        { "s1", "ann@example.c", "Invalid email address" },
        { "s1", "ann.lee+work@mail-box.example.io", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        // Cleared for each row, so the check for no calls below speaks only about the current
        // address.
        repository->calls.clear();
        const auto result = run(useCase.execute(c.spaceId, c.email), time.clock);
        if (c.error) {
            ASSERT_TRUE(result.isFailure());
            EXPECT_EQ(result.error().message(), *c.error);
            EXPECT_TRUE(repository->calls.isEmpty());
        } else {
            ASSERT_TRUE(result.isSuccess());
            EXPECT_EQ(*result.data(), "pending");
        }
    }
}
