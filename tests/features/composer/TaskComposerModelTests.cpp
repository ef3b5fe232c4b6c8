/*
 * Drives a TaskComposerModel through its public calls and checks what it shows, what it stores and
 * what it sends over HTTP. A fixture builds the chain from a fake HTTP service through an
 * APIClient to the task, integration, runner and member services, and hands them to the composer
 * as an environment of callbacks. A test routes replies and seeds stored choices first, then makes
 * a composer, then awaits its loads or runs the event loop until a condition holds. The fake
 * service's request log and the settings store's write log are the shared evidence, so loops over
 * cases compare against a count taken beforehand or use a fresh store. Small builders supply the
 * JSON bodies and the image bytes, including a hand-written PNG encoder for pictures too large to
 * hold in memory cheaply.
 */
#include "features/composer/TaskComposerModel.h"

#include "context/RepositoryContext.h"
#include "context/WorkspaceMembersService.h"
#include "core/APIError.h"
#include "core/APIClient.h"
#include "core/APIConfiguration.h"
#include "core/SessionProviding.h"
#include "features/integrations/IntegrationService.h"
#include "features/integrations/PersonalRunnerLookup.h"
#include "features/tasks/TaskService.h"
#include "features/tasks/TasksViewModel.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Files.h"
#include "support/ScopedVariable.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Typed as qint64 so that products are computed in 64 bits: 4096 * MiB is 4294967296, which a
// 32-bit int cannot hold.
constexpr qint64 MiB = 1024 * 1024;

// A store that also tells which keys were written, in order.
class RecordingDefaults final : public UserDefaults {
public:
    std::optional<QVariant> value(const QString &key) const override
    {
        // An absent key must differ from a stored empty string, since the map's own lookup would
        // give an invalid QVariant for a missing key rather than no value.
        if (!m_values.contains(key))
            return std::nullopt;
        return m_values.value(key);
    }
    void setValue(const QString &key, const QVariant &value) override
    {
        // Logged even when the new value equals the old one, so an empty log proves that nothing
        // called the setter, not merely that the values stayed the same.
        writes.append(key);
        m_values.insert(key, value);
    }
    // Removals leave no trace in the write log, so a test that cares about one has to look at the
    // stored value.
    void remove(const QString &key) override { m_values.remove(key); }
    QStringList keys() const override { return m_values.keys(); }

    // Seeds a value without counting it as a write.
    void seed(const QString &key, const QString &value) { m_values.insert(key, value); }

    // Repeated keys appear once per write. A test may clear the list to count from a chosen
    // moment.
    QStringList writes;

private:
    QMap<QString, QVariant> m_values;
};

class Session final : public SessionProviding {
public:
    // Empty until a test sets it, which stands for a session that does not know its user. It is
    // read when the coroutine runs, so it can be changed after the composer is made.
    std::optional<QString> userID;

    // The argument is ignored: the same token comes back whether or not the caller reports an old
    // one.
    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        co_return std::optional<QString>(u"token-abc"_s);
    }
    // Fixed, and separate from the fixture's workspaceID, which is what the composer's environment
    // reads. Changing that field does not change this answer.
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return std::optional<QString>(u"ws-a"_s); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::optional<QString>(userID); }
};

// The key hint goes with a connected reply only; the other reply is a valid answer saying there is
// no key, which the composer treats differently from a failed request.
QByteArray connectionJSON(bool connected)
{
    return connected ? QByteArray(R"({"connected":true,"keyHint":"sk-…abcd"})")
                     : QByteArray(R"({"connected":false})");
}

// The label is derived from the id so that expected option texts can be written by hand: id x/beta
// with compatibility beta is listed as "Label x/beta (x/beta) · Experimental".
QJsonObject openRouterModel(const QString &id, const QString &compatibility = u"supported"_s)
{
    return QJsonObject{{u"id"_s, id},
                       {u"name"_s, id.toUpper()},
                       {u"label"_s, u"Label "_s + id},
                       {u"compatibility"_s, compatibility},
                       {u"compatibilityReasons"_s, QJsonArray{}},
                       {u"pricing"_s, QJsonObject{}},
                       {u"supportedParameters"_s, QJsonArray{}}};
}

// The entry shape used for the providers other than OpenRouter: it has a description in place of
// pricing and supported parameters.
QJsonObject taskModel(const QString &id)
{
    return QJsonObject{{u"id"_s, id},
                       {u"name"_s, id},
                       {u"label"_s, u"Label "_s + id},
                       {u"description"_s, u"A model"_s},
                       {u"compatibility"_s, u"supported"_s},
                       {u"compatibilityReasons"_s, QJsonArray{}}};
}

// An empty id list still gives a well-formed {"models":[]}, so "no models" can be tested apart
// from a failed or malformed load.
QByteArray modelsJSON(TaskAIProvider provider, const QStringList &ids)
{
    QJsonArray models;
    // OpenRouter entries carry different fields from the others, so the entry builder is picked
    // per provider here and callers pass just ids.
    for (const QString &id : ids)
        models.append(provider == TaskAIProvider::openrouter ? openRouterModel(id) : taskModel(id));
    return QJsonDocument(QJsonObject{{u"models"_s, models}}).toJson(QJsonDocument::Compact);
}

// A whole task is spelled out because the reply has to decode: the failure test below sends
// {"task":{}} and expects it to count as a creation that may have succeeded.
QByteArray createdTaskJSON()
{
    return R"({"task":{"id":"t-new","title":"New","status":"todo","executor":{"type":"corvane"},)"
           R"("attentionRequired":false,"validationStatus":"none","priority":"normal",)"
           R"("createdAt":"2025-05-01T09:00:00Z","updatedAt":"2025-05-01T09:00:00Z"}})";
}

// Built from the same wire value that the tests store under the provider key, so one spelling
// serves both the URL and the remembered choice.
QByteArray statusPath(TaskAIProvider provider)
{
    return "/api/ai-provider/" + wireValue(provider).toUtf8();
}

// Extends the status path. Request counts compare whole paths, so a status request is never
// counted as a model list request or the reverse.
QByteArray modelsPath(TaskAIProvider provider)
{
    return statusPath(provider) + "/models";
}

// RGB32 has no transparency, so the same picture can be encoded as PNG and as JPEG.
QImage sampleImage(QColor color = Qt::red)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The buffer has to be open for writing before the writer uses it. A failed encoding is recorded
// as a test failure but does not stop the caller, which then goes on with whatever bytes were
// written.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

// A real PNG followed by padding to exactly `size` bytes; decoders stop at
// the image's end.
QByteArray paddedPNG(qint64 size)
{
    // The requested size must be at least the length of the encoded picture. For example, if the
    // PNG took 80 bytes, a request for 8 MiB would append 8388608 - 80 = 8388528 zeros.
    QByteArray bytes = encoded(sampleImage(), "png");
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// The standard CRC-32 of PNG chunks.
quint32 crc32(const QByteArray &bytes)
{
    // The register starts as all ones and is inverted at the end, as the PNG format requires;
    // without either step decoders would reject the chunks.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // The cast to quint8 matters where char is signed: a byte such as 0x89 would otherwise
        // widen to 0xFFFFFF89 and disturb the upper 24 bits.
        crc ^= quint8(byte);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied exactly when the bit shifted out is 1, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG lengths, sizes and checksums, and the zlib checksum, are stored most significant byte first.
// A value of 40 is appended as 00 00 00 28.
void appendBigEndian(QByteArray &bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// A valid black RGB PNG of any size, written without holding its pixels:
// every scan line is zeros, so its zlib stream is one literal zero followed
// by back-references of the longest length (fixed Huffman codes).
QByteArray blankPNG(quint32 width, quint32 height)
{
    // A scan line is one filter byte plus three bytes per pixel. For 40 × 30 that is 30 * (1 +
    // 120) = 3630 bytes. The height must be at least 1, because one byte is subtracted from this
    // total below. The operands are widened first so the product is not cut to 32 bits.
    const quint64 rawSize = quint64(height) * (1 + quint64(width) * 3);
    // The zlib header goes straight into the output; the bit packing starts on the byte after it.
    QByteArray deflated("\x78\x01", 2);
    // Holds the bits not yet written, with count saying how many. Between calls count stays in 0
    // to 7, so the value always fits in one byte.
    quint32 bits = 0;
    int count = 0;
    // Huffman codes go most significant bit first, into bytes filled from
    // their lowest bit.
    const auto code = [&](quint32 value, int length) {
        for (int bit = length - 1; bit >= 0; --bit) {
            // Takes the bits of a code from its top down but places them in the output byte from
            // the bottom up. The codes 1, 10 and 00110000 thus fill the first byte with the bits
            // 1, 1, 0, 0, 0, 1, 1, 0 from lowest to highest, which is 0x63, and leave three zero
            // bits pending.
            bits |= ((value >> bit) & 1u) << count;
            if (++count == 8) {
                deflated.append(char(bits));
                bits = 0;
                count = 0;
            }
        }
    };
    // This flag has to be the first bit of the deflate data. One block holds the entire picture,
    // so it is also the last one.
    code(0b1, 1);  // final block
    code(0b10, 2); // fixed Huffman codes, type 1 written low bit first
    // A back-reference needs something to copy, so one zero is written out in full before any of
    // them.
    code(0b00110000, 8); // the literal 0
    // The literal above already covers one byte. For 40 × 30 this leaves 3629, which becomes 14
    // back-references of 258 bytes (3612) and 17 single literals.
    quint64 left = rawSize - 1;
    // A reference costs 13 bits for 258 bytes. A 9000 × 9000 picture has 243009000 raw bytes and
    // needs 941895 references, about 1.5 MB, so it stays well under the 8 MiB file limit and can
    // only be refused for its dimensions.
    for (; left >= 258; left -= 258) {
        code(0b11000101, 8); // length 258
        // Distance 1 repeats the previous byte. The copy may overlap its own output, so a single
        // zero grows into 258 of them.
        code(0b00000, 5);    // distance 1
    }
    // Fewer than 258 bytes remain here. Writing them as literals avoids the shorter length codes
    // and costs at most 257 bytes, since a literal takes 8 bits.
    for (; left > 0; --left)
        code(0b00110000, 8);
    code(0b0000000, 7); // end of block
    // The checksum has to begin on a byte boundary, so a partly filled byte is written with its
    // unused high bits as zero.
    if (count > 0)
        deflated.append(char(bits));
    // Adler-32 of zeros: 1 in the low half, the byte count in the high one.
    appendBigEndian(deflated, quint32((rawSize % 65521) << 16 | 1));

    // The signature must precede the first chunk. Its length is given explicitly rather than
    // measured up to a terminator.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Appends one chunk to the picture. The order of the calls below is the order in the file:
    // header, pixel data, end.
    const auto chunk = [&png](const QByteArray &type, const QByteArray &data) {
        // The length counts the data alone, not the type or the checksum. The header chunk has 4 +
        // 4 + 5 = 13 bytes of data, so its length field reads 00 00 00 0D.
        appendBigEndian(png, quint32(data.size()));
        png.append(type + data);
        // The checksum covers the type as well as the data, but not the length field.
        appendBigEndian(png, crc32(type + data));
    };
    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // The explicit length is needed because the literal contains zero bytes; without it the array
    // would end after the first two.
    header.append(QByteArray("\x08\x02\x00\x00\x00", 5)); // 8-bit RGB, no interlace
    chunk("IHDR", header);
    chunk("IDAT", deflated);
    // Carries no data, so its length is 0 and its checksum covers just the four type letters.
    chunk("IEND", {});
    return png;
}

// Serves two purposes: written to disk it must be refused as an unsupported file, while decoded
// into a QImage and pasted it must be accepted, because pasted pixels are encoded again as PNG.
const QByteArray tinyGIF = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");

// Googletest makes a new fixture for each test, so counters, routes, the request log and the
// stored defaults start fresh there. Within one test they are shared by all its cases.
class TaskComposerTest : public ::testing::Test {
protected:
    TaskComposerTest()
    {
        // Every provider is connected and lists two models unless a test
        // routes otherwise.
        for (TaskAIProvider provider : {TaskAIProvider::openai, TaskAIProvider::openrouter, TaskAIProvider::gemini,
                                        TaskAIProvider::ollama, TaskAIProvider::opencode, TaskAIProvider::anthropic})
            service.route("GET", statusPath(provider), FakeReply::json(200, connectionJSON(true)));
        // These three providers have a model list; for OpenAI, Gemini and Anthropic no list is
        // routed. The ids m-1 and m-2 are what a remembered choice is checked against.
        for (TaskAIProvider provider : {TaskAIProvider::openrouter, TaskAIProvider::ollama, TaskAIProvider::opencode})
            service.route("GET", modelsPath(provider),
                          FakeReply::json(200, modelsJSON(provider, {u"m-1"_s, u"m-2"_s})));
        service.route("POST", "/api/v1/tasks", FakeReply::json(201, createdTaskJSON()));
        // The default runner is enabled but offline, which is why it is expected as "Studio Mac —
        // Offline" wherever the runner switch is on.
        service.route("GET", "/api/v1/personal-runner",
                      FakeReply::json(200, R"({"runner":{"id":"runner-1","displayName":"Studio Mac","enabled":true,)"
                                           R"("online":false,"busy":false}})"));
    }

    // The callbacks capture the fixture and read its fields when called, so a test can change the
    // workspace, user or profile after making a composer. Local agents, the repository context and
    // the GitHub connection are left unset; tests that need them fill them in on the returned
    // value.
    TaskComposerEnvironment environment()
    {
        return TaskComposerEnvironment{
            .defaults = defaults,
            .viewModel = viewModel,
            .integrations = TaskComposerIntegrationReads::of(integrations),
            .loadPersonalRunner = personalRunnerReadOf(runners),
            .workspaceMembersService = &members,
            .selectedWorkspaceID = [this] { return workspaceID; },
            .sessionUserID = [this] { return session.currentUserId(); },
            .userProfile = [this] { return profile; },
            .cancelCodexConnection = [this] { ++codexCancellations; },
        };
    }

    std::unique_ptr<TaskComposerModel> makeComposer(TaskComposerInputs inputs = {})
    {
        // A callback supplied by the test is kept. Otherwise dismissals are counted in the
        // fixture, which lets tests check that the composer closed, and how often.
        if (!inputs.onDismiss)
            inputs.onDismiss = [this] { ++dismissals; };
        return std::make_unique<TaskComposerModel>(environment(), std::move(inputs));
    }

    // A composer whose description, repository and OpenAI key are all set,
    // so that it may be submitted.
    std::unique_ptr<TaskComposerModel> makeReadyComposer(TaskComposerInputs inputs = {})
    {
        // These two replace whatever the caller put in the same inputs; the other inputs, such as
        // the title and the idea, pass through.
        inputs.initialDescription = u"Fix the login page"_s;
        inputs.initialRepositoryID = u"repo-a"_s;
        auto composer = makeComposer(std::move(inputs));
        // Without a known connection the form would be refused with the sentence about connecting
        // an API key, so the status is awaited before the composer is handed out.
        await(composer->loadProviderConnection(composer->modelProvider()));
        return composer;
    }

    // Compares the path and ignores the method. Since the log is never reset, loops over cases
    // take a count first and compare the difference.
    int requestsTo(const QByteArray &path) const
    {
        int count = 0;
        for (const RecordedRequest &request : service.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    // The awaited load of a provider switch, which nobody awaits.
    void switchProvider(TaskComposerModel &composer, TaskAIProvider provider)
    {
        // Declared before the context object, so it outlives the connection whose handler writes
        // to it through a reference.
        bool finished = false;
        // Owns the connection's lifetime: when this helper returns, the object is destroyed and
        // the handler is disconnected, so later signals cannot touch the dead local flag.
        QObject context;
        // Connected before the switch so that a load that finishes at once is not missed. The
        // handler ignores signals for other providers, whose loads may still be ending. Tests
        // switch to providers whose status is already known, so the signal is also relied on when
        // no status is requested.
        QObject::connect(&composer, &TaskComposerModel::providerLoadsFinished, &context,
                         [&finished, provider](TaskAIProvider done) { finished = finished || done == provider; });
        composer.setModelProvider(provider);
        // A fatal assertion here leaves this helper but not the calling test, which would carry on
        // after a timeout; the failure is still reported.
        ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished; }));
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        // The free function needs its full name below, because this method has the same name and
        // would hide it.
        const QString path = folder.filePath(name);
        corvane::testing::writeFile(path, bytes);
        return path;
    }

    // The order of these members matters. Each service takes the client, and the client takes the
    // network, the session and the service's address, so they have to exist earlier; destruction
    // runs in reverse and keeps those references valid.
    FakeService service;
    QNetworkAccessManager network;
    Session session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    TaskService tasks{client};
    TasksViewModel viewModel{tasks};
    IntegrationService integrations{client};
    PersonalRunnerLookup runners{client};
    WorkspaceMembersService members{client};
    RecordingDefaults defaults;
    // A real workspace by default. The member tests set it to "personal", for which no member
    // request may be made.
    std::optional<QString> workspaceID = u"ws-a"_s;
    // Without a profile there is no avatar to show beside the signed-in user.
    std::optional<UserProfileDTO> profile;
    // The directory and the files written into it are removed with the fixture, even when a test
    // stops early.
    QTemporaryDir folder;
    int dismissals = 0;
    int codexCancellations = 0;
};

// ---- remembered choices and context loads

TEST_F(TaskComposerTest, StartsWithTheRememberedProviderWithoutWritingIt)
{
    struct Case {
        std::optional<QString> stored;
        TaskAIProvider expected;
    };
    // Matching is exact, including letter case. "claude", the empty string and "OpenRouter" are
    // not accepted values, so they lead to OpenAI just as an absent key does.
    const Case cases[] = {
        {std::nullopt, TaskAIProvider::openai},       {u"corvane"_s, TaskAIProvider::openai},
        {u"anthropic"_s, TaskAIProvider::anthropic}, {u"openrouter"_s, TaskAIProvider::openrouter},
        {u"claude"_s, TaskAIProvider::openai},        {u""_s, TaskAIProvider::openai},
        {u"OpenRouter"_s, TaskAIProvider::openai},
    };
    for (const Case &c : cases) {
        // A new store per case keeps its write log empty, so the last check concerns this
        // construction alone.
        RecordingDefaults store;
        if (c.stored)
            store.seed(TaskComposerModel::providerKey, *c.stored);
        // Remembered for a provider that is not the current one in any case, to show that the
        // model choices are restored whichever provider is selected.
        store.seed(TaskComposerModel::ollamaModelKey, u"llama-1"_s);
        TaskComposerModel composer(TaskComposerEnvironment{.defaults = store, .viewModel = viewModel}, {});
        EXPECT_EQ(composer.modelProvider(), c.expected) << c.stored.value_or(u"<absent>"_s).toStdString();
        EXPECT_EQ(composer.selectedOllamaModel(), u"llama-1"_s);
        EXPECT_TRUE(composer.selectedOpenRouterModel().isEmpty());
        // A stored value that is not understood is replaced in memory but not on disk: merely
        // opening the composer must leave the remembered choice alone.
        EXPECT_TRUE(store.writes.isEmpty());
    }
}

// The remembered m-2 is the second of the two routed models, so finding it still selected shows
// that the load kept it rather than taking the first.
TEST_F(TaskComposerTest, AConnectedOpenRouterMakesOneStatusAndOneModelsRequestAndKeepsAListedModel)
{
    defaults.seed(TaskComposerModel::providerKey, u"openrouter"_s);
    defaults.seed(TaskComposerModel::openRouterModelKey, u"m-2"_s);
    auto composer = makeComposer();

    await(composer->appear());

    QList<QByteArray> paths;
    for (const RecordedRequest &request : service.requests())
        paths.append(request.path);
    // Compares the entire log in order, so an additional request would fail the test as surely as
    // a missing one. The status comes first because it decides whether the list is asked for.
    EXPECT_EQ(paths,
              (QList<QByteArray>{statusPath(TaskAIProvider::openrouter), modelsPath(TaskAIProvider::openrouter)}));
    EXPECT_EQ(composer->openRouterModels().size(), 2);
    EXPECT_EQ(composer->selectedOpenRouterModel(), u"m-2"_s);
    // A load that confirms the remembered model has nothing to store.
    EXPECT_TRUE(defaults.writes.isEmpty());
    EXPECT_TRUE(composer->canSubmit() == false); // no description yet
}

// The mend: a failed load empties the choice but leaves the remembered id.
TEST_F(TaskComposerTest, AModelListLoadReplacesTheChoiceAndRemembersOnlyWhatItLoaded)
{
    struct Case {
        const char *name;
        TaskAIProvider provider;
        FakeReply reply;
        QString expectedChoice;
        QString expectedStored;
        qsizetype expectedCount;
    };
    // An empty list is a valid answer and overwrites the remembered id with nothing. A server
    // error, a dropped connection and a model entry that has just an id all count as failed loads:
    // the choice is emptied for now, but the stored id survives for a later load.
    const Case cases[] = {
        {"unlisted becomes the first", TaskAIProvider::openrouter,
         FakeReply::json(200, modelsJSON(TaskAIProvider::openrouter, {u"a"_s, u"b"_s})), u"a"_s, u"a"_s, 2},
        {"empty list", TaskAIProvider::ollama, FakeReply::json(200, modelsJSON(TaskAIProvider::ollama, {})), u""_s,
         u""_s, 0},
        {"failed openrouter load", TaskAIProvider::openrouter, FakeReply::json(500, R"({"error":"down"})"), u""_s,
         u"remembered"_s, 0},
        {"failed opencode load", TaskAIProvider::opencode, FakeReply{.closeWithoutReply = true}, u""_s,
         u"remembered"_s, 0},
        {"malformed list", TaskAIProvider::ollama, FakeReply::json(200, R"({"models":[{"id":"x"}]})"), u""_s,
         u"remembered"_s, 0},
    };
    const QHash<TaskAIProvider, QString> keys{{TaskAIProvider::openrouter, TaskComposerModel::openRouterModelKey},
                                              {TaskAIProvider::ollama, TaskComposerModel::ollamaModelKey},
                                              {TaskAIProvider::opencode, TaskComposerModel::openCodeModelKey}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own remembered id, because a successful load writes to the store.
        RecordingDefaults store;
        store.seed(TaskComposerModel::providerKey, wireValue(c.provider));
        store.seed(keys.value(c.provider), u"remembered"_s);
        service.route("GET", modelsPath(c.provider), c.reply);
        TaskComposerEnvironment env = environment();
        // Takes just the integration reads from the fixture's environment and points the defaults
        // at the local store, so the other cases and the fixture's store are not affected.
        TaskComposerModel composer(TaskComposerEnvironment{.defaults = store,
                                                           .viewModel = viewModel,
                                                           .integrations = env.integrations},
                                   {});
        await(composer.appear());
        EXPECT_EQ(composer.selectedModel(c.provider), c.expectedChoice);
        EXPECT_EQ(store.string(keys.value(c.provider)), c.expectedStored);
        // The last branch covers whatever is neither OpenRouter nor Ollama, which is enough
        // because OpenCode is the one other provider in these cases.
        const qsizetype count = c.provider == TaskAIProvider::openrouter ? composer.openRouterModels().size()
            : c.provider == TaskAIProvider::ollama                        ? composer.ollamaModels().size()
                                                                          : composer.openCodeModels().size();
        EXPECT_EQ(count, c.expectedCount);
        // A model list that fails to load is not announced as an error; the form just has no model
        // to offer.
        EXPECT_FALSE(composer.errorMessage());
    }
}

TEST_F(TaskComposerTest, AFailedStatusRequestsNoModelsAndBlocksTheCreate)
{
    // The provider has to be stored before the composer is made, because it reads its starting
    // provider on construction.
    defaults.seed(TaskComposerModel::providerKey, u"openrouter"_s);
    service.route("GET", statusPath(TaskAIProvider::openrouter), FakeReply::json(503, R"({"error":"busy"})"));
    auto composer = makeComposer({.initialRepositoryID = u"repo-a"_s, .initialDescription = u"Do it"_s});

    await(composer->appear());

    // The one request is the status. A model list is requested only once the provider is known to
    // be connected.
    EXPECT_EQ(service.requestCount(), 1);
    EXPECT_FALSE(composer->connection(TaskAIProvider::openrouter));
    // A failed status leaves the connection unknown, not absent, so the line still says that it is
    // being checked. Creating a task is blocked all the same.
    EXPECT_EQ(composer->connectionLine().text, u"Checking OpenRouter connection…"_s);
    EXPECT_FALSE(composer->canSubmit());
    // The form is complete apart from the key, so the message can only come from the connection
    // check. The refusal is immediate, which is why the message can be read without waiting.
    composer->submit();
    EXPECT_EQ(composer->errorMessage(), u"Connect your OpenRouter API key in Settings before creating a task."_s);
}

TEST_F(TaskComposerTest, SwitchingProvidersLoadsEachStatusOnceAndEveryModelListAgain)
{
    defaults.seed(TaskComposerModel::providerKey, u"openrouter"_s);
    service.route("GET", statusPath(TaskAIProvider::ollama), FakeReply::json(200, connectionJSON(false)));
    auto composer = makeComposer();
    await(composer->appear());

    // The pattern returns to OpenRouter twice and to Ollama once, so that a first load and a
    // repeated one can be told apart in the counts.
    switchProvider(*composer, TaskAIProvider::gemini);
    switchProvider(*composer, TaskAIProvider::openrouter);
    switchProvider(*composer, TaskAIProvider::ollama);
    switchProvider(*composer, TaskAIProvider::openrouter);
    switchProvider(*composer, TaskAIProvider::ollama);

    EXPECT_EQ(requestsTo(statusPath(TaskAIProvider::openrouter)), 1);
    // One list from appear() and one for each of the two switches back make 3, while the status
    // learned the first time is used again.
    EXPECT_EQ(requestsTo(modelsPath(TaskAIProvider::openrouter)), 3);
    EXPECT_EQ(requestsTo(statusPath(TaskAIProvider::gemini)), 1);
    // Known to have no key: one status, never a model list.
    EXPECT_EQ(requestsTo(statusPath(TaskAIProvider::ollama)), 1);
    EXPECT_EQ(requestsTo(modelsPath(TaskAIProvider::ollama)), 0);
    // The last provider switched to is the one remembered.
    EXPECT_EQ(defaults.string(TaskComposerModel::providerKey), u"ollama"_s);
    EXPECT_EQ(composer->connectionLine(), (TaskComposerModel::ConnectionLine{u"No API key connected."_s, true}));
}

TEST_F(TaskComposerTest, OffersModelsBySearchWithPlaceholdersWhileNoListIsLoaded)
{
    // The second model is marked beta, which the composer words as "Experimental". The first one
    // uses the default and becomes "Supported".
    service.route("GET", modelsPath(TaskAIProvider::openrouter),
                  FakeReply::json(200, QJsonDocument(QJsonObject{{u"models"_s,
                                                                  QJsonArray{openRouterModel(u"openai/gpt-5"_s),
                                                                             openRouterModel(u"x/beta"_s, u"beta"_s)}}})
                                           .toJson()));
    service.route("GET", statusPath(TaskAIProvider::ollama), FakeReply::json(200, connectionJSON(false)));
    auto composer = makeComposer();
    // No status has been loaded yet. Asking for element 0 through value() gives a default option
    // when the list is empty, so a missing placeholder fails the comparison instead of crashing.
    EXPECT_EQ(composer->modelOptions(TaskAIProvider::openrouter).value(0).text, u"Connect OpenRouter in Settings"_s);
    await(composer->loadProviderConnection(TaskAIProvider::ollama));
    EXPECT_EQ(composer->modelOptions(TaskAIProvider::ollama).value(0).text, u"Connect this provider in Settings"_s);
    EXPECT_FALSE(composer->isModelPickerEnabled(TaskAIProvider::ollama));
    await(composer->loadProviderConnection(TaskAIProvider::openrouter));
    // Connected, but the list has not been fetched: loading the connection by itself does not load
    // the models, so the placeholder moves to its loading text.
    EXPECT_EQ(composer->modelOptions(TaskAIProvider::openrouter).value(0).text, u"Loading compatible models…"_s);

    await(composer->loadOpenRouterModels());
    // A search of blanks counts as no search and leaves both models listed.
    composer->setModelSearch(TaskAIProvider::openrouter, u"  "_s);
    EXPECT_EQ(composer->modelOptions(TaskAIProvider::openrouter),
              (QList<TaskComposerModel::ModelOption>{
                  {u"openai/gpt-5"_s, u"Label openai/gpt-5 (openai/gpt-5) · Supported"_s},
                  {u"x/beta"_s, u"Label x/beta (x/beta) · Experimental"_s}}));
    // Leaves openai/gpt-5 alone in the list. The search stays in force for the steps that follow.
    composer->setModelSearch(TaskAIProvider::openrouter, u"GPT"_s);
    EXPECT_EQ(composer->modelOptions(TaskAIProvider::openrouter).size(), 1);
    EXPECT_FALSE(composer->showsExperimentalNote(TaskAIProvider::openrouter));
    // The search would hide this model, yet it can still be chosen. The note follows the chosen
    // model, not the ones that happen to be listed.
    composer->setSelectedModel(TaskAIProvider::openrouter, u"x/beta"_s);
    EXPECT_TRUE(composer->showsExperimentalNote(TaskAIProvider::openrouter));
    EXPECT_EQ(defaults.string(TaskComposerModel::openRouterModelKey), u"x/beta"_s);
    // Clearing the choice by hand clears the remembered id too, unlike a failed load, which leaves
    // it in place.
    composer->setSelectedModel(TaskAIProvider::openrouter, QString());
    EXPECT_EQ(defaults.string(TaskComposerModel::openRouterModelKey), u""_s);
}

// The picker always shows the chosen model: a search that would hide it
// keeps it among the matches, in its place in the list.
TEST_F(TaskComposerTest, TheChosenModelStaysListedWhenTheSearchHidesIt)
{
    service.route("GET", modelsPath(TaskAIProvider::openrouter),
                  FakeReply::json(200, modelsJSON(TaskAIProvider::openrouter,
                                                  {u"openai/gpt-5"_s, u"x/beta"_s, u"openai/gpt-6"_s})));
    struct Case {
        const char *name;
        QString chosen;
        QString search;
        QStringList listed;
    };
    // The last case shows that with no choice and no match the list is truly empty: once models
    // have been loaded, no placeholder takes their place.
    const Case cases[] = {
        {"the search finds it", u"openai/gpt-5"_s, u"gpt"_s, {u"openai/gpt-5"_s, u"openai/gpt-6"_s}},
        {"the search hides it", u"x/beta"_s, u"gpt"_s, {u"openai/gpt-5"_s, u"x/beta"_s, u"openai/gpt-6"_s}},
        {"nothing else matches", u"x/beta"_s, u"nothing like it"_s, {u"x/beta"_s}},
        {"none chosen, nothing matches", QString(), u"nothing like it"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto composer = makeComposer();
        await(composer->loadProviderConnection(TaskAIProvider::openrouter));
        await(composer->loadOpenRouterModels());
        // Has to follow the load, which would replace a choice that is not in the list. It is set
        // in every case, also to nothing, because the cases share one store and the new composer
        // starts from the previous case's choice.
        composer->setSelectedModel(TaskAIProvider::openrouter, c.chosen);
        composer->setModelSearch(TaskAIProvider::openrouter, c.search);
        QStringList listed;
        for (const TaskComposerModel::ModelOption &option : composer->modelOptions(TaskAIProvider::openrouter))
            listed.append(option.id);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(composer->selectedOpenRouterModel(), c.chosen);
    }
}

// The additional repositories go from {b} to {b, c}. Making b the primary leaves {c}, and making c
// the primary leaves nothing. A former primary is not put back among the additional ones.
TEST_F(TaskComposerTest, ThePrimaryRepositoryLeavesTheAdditionalOnes)
{
    auto composer = makeComposer();
    composer->setSelectedRepositoryID(u"a"_s);
    composer->addAdditionalRepositoryID(u"b"_s);
    composer->addAdditionalRepositoryID(u"a"_s); // the primary is never added
    composer->addAdditionalRepositoryID(u"c"_s);
    composer->setSelectedRepositoryID(u"b"_s);
    composer->setSelectedRepositoryID(u"c"_s);
    EXPECT_EQ(composer->sortedAdditionalRepositoryIDs(), QStringList{});
}

TEST_F(TaskComposerTest, AppearingFillsOnlyAnEmptyRepositoryAndDisappearingCancelsTheCodexSignIn)
{
    auto composer = makeComposer({.initialRepositoryID = u"repo-a"_s});
    // Emptied by hand so that the first appearance has something to fill from the initial
    // repository. The second one finds repo-b and must not overwrite it.
    composer->setSelectedRepositoryID(QString());
    await(composer->appear());
    EXPECT_EQ(composer->selectedRepositoryID(), u"repo-a"_s);
    composer->setSelectedRepositoryID(u"repo-b"_s);
    await(composer->appear());
    EXPECT_EQ(composer->selectedRepositoryID(), u"repo-b"_s);
    // The cancellation is requested although no sign-in was started in this test, so the callback
    // has to accept being called with nothing to cancel.
    composer->disappear();
    EXPECT_EQ(codexCancellations, 1);
}

// ---- where the task runs

TEST_F(TaskComposerTest, AsksForTheRunnerOnlyWhenTheSwitchIsExactlyOne)
{
    struct Case {
        std::optional<QByteArray> value;
        bool asks;
    };
    // The value must be the single character 1. A trailing space, the word "true" and an empty
    // value leave the runner out just as an unset variable does.
    const Case cases[] = {{"1", true}, {std::nullopt, false}, {"true", false}, {"1 ", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.value_or("<absent>").toStdString());
        // Set before the composer is made, so the value covers both its construction and its first
        // loads.
        ScopedVariable variable(PersonalRunnerFeatureFlags::settingsUIVariable, c.value);
        const int before = requestsTo("/api/v1/personal-runner");
        auto composer = makeComposer();
        await(composer->appear());
        // Counted as a difference because the request log keeps the earlier cases' requests.
        EXPECT_EQ(requestsTo("/api/v1/personal-runner") - before, c.asks ? 1 : 0);
        EXPECT_EQ(composer->showsRunWith(), c.asks);
        EXPECT_EQ(composer->personalRunner().has_value(), c.asks);
    }
}

TEST_F(TaskComposerTest, OffersTheRunnerTheReplyReports)
{
    ScopedVariable variable(PersonalRunnerFeatureFlags::settingsUIVariable, "1");
    struct Case {
        const char *name;
        FakeReply reply;
        QStringList options;
    };
    // The first placeholder is whether the runner is online and the second whether it is enabled.
    // Both are filled in by one call as bare JSON booleans, and the surrounding braces are added
    // afterwards.
    const QString runner = uR"("runner":{"id":"r-9","displayName":"Desk","online":%1,"enabled":%2,"busy":false})"_s;
    auto body = [&runner](const char *online, const char *enabled) {
        return (u"{"_s + runner.arg(QLatin1StringView(online), QLatin1StringView(enabled)) + u"}"_s).toUtf8();
    };
    // A runner is offered when the reply names one that is enabled; being offline merely changes
    // its text. A reply without a runner, a disabled runner and a failed request all leave the
    // cloud alone, and none of them raises an error.
    const Case cases[] = {
        {"null body", FakeReply::json(200, "null"), {u"Corvane Cloud"_s}},
        {"empty object", FakeReply::json(200, "{}"), {u"Corvane Cloud"_s}},
        {"null runner", FakeReply::json(200, R"({"runner":null})"), {u"Corvane Cloud"_s}},
        {"disabled", FakeReply::json(200, body("true", "false")), {u"Corvane Cloud"_s}},
        {"failed", FakeReply::json(500, R"({"error":"x"})"), {u"Corvane Cloud"_s}},
        {"online", FakeReply::json(200, body("true", "true")), {u"Corvane Cloud"_s, u"Desk"_s}},
        {"offline", FakeReply::json(200, body("false", "true")), {u"Corvane Cloud"_s, u"Desk — Offline"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.route("GET", "/api/v1/personal-runner", c.reply);
        auto composer = makeComposer();
        await(composer->appear());
        QStringList texts;
        for (const TaskComposerModel::RunTargetOption &option : composer->runTargetOptions())
            texts.append(option.text);
        EXPECT_EQ(texts, c.options);
        // Finding a runner must not select it: the task stays in the cloud until the user chooses
        // otherwise.
        EXPECT_EQ(composer->executionTargetID(), u"cloud"_s);
        EXPECT_FALSE(composer->errorMessage());
        // Two texts mean that the runner is offered, so it can be chosen. The waiting note is then
        // expected for the offline one and not for the online one.
        if (texts.size() == 2) {
            composer->setExecutionTargetID(u"r-9"_s);
            EXPECT_EQ(composer->showsRunnerWaitingNote(), texts[1].endsWith(u" — Offline"_s));
        }
    }
}

TEST_F(TaskComposerTest, ChoosingTheRunnerMovesTheProviderToOpenAIAndTheCloudLeavesItThere)
{
    defaults.seed(TaskComposerModel::providerKey, u"anthropic"_s);
    auto composer = makeComposer();
    switchProvider(*composer, TaskAIProvider::gemini);
    // Switching to Gemini has just written the provider key. Clearing the log leaves only the
    // writes caused by choosing where the task runs.
    defaults.writes.clear();

    composer->setExecutionTargetID(u"runner-1"_s);
    EXPECT_EQ(composer->modelProvider(), TaskAIProvider::openai);
    EXPECT_EQ(defaults.writes, QStringList{TaskComposerModel::providerKey});
    EXPECT_EQ(defaults.string(TaskComposerModel::providerKey), u"openai"_s);
    // Going back to the cloud neither restores Gemini nor writes anything, so the log still has
    // its single entry.
    composer->setExecutionTargetID(u"cloud"_s);
    EXPECT_EQ(composer->modelProvider(), TaskAIProvider::openai);
    EXPECT_EQ(defaults.writes.size(), 1);

    switchProvider(*composer, TaskAIProvider::gemini);
    // Running on this computer forces the same provider change as the runner does, here through
    // the execution owner instead of the target id.
    composer->setExecutionOwner(TaskExecutionOwner::local);
    EXPECT_EQ(composer->modelProvider(), TaskAIProvider::openai);
}

// ---- running the task on this computer

// The coding agents signed in on "this computer", as the composer reads them.
struct FakeLocalAgents {
    // Read each time the composer loads the connections, so a test can sign an agent out and have
    // the next load notice.
    LocalAgentConnections connections;
    // One entry per call, repeats included, because the tests check when the default is written
    // and not just what it ends up as.
    QList<LocalExecutionProviderKind> defaultsWritten;

    // The callbacks point back at this object, so it must stay where it is and outlive the
    // composer that uses them. The tests declare it before the composer for that reason.
    TaskComposerLocalAgents agents()
    {
        return TaskComposerLocalAgents{
            .loadConnections = [this]() -> QCoro::Task<LocalAgentConnections> { co_return connections; },
            .setDefaultProvider = [this](LocalExecutionProviderKind kind) { defaultsWritten.append(kind); },
        };
    }
};

// Adding a mark to disabled options lets one list comparison check the texts, their order and
// whether they can be chosen.
QStringList optionTexts(const TaskComposerModel &composer)
{
    QStringList texts;
    for (const TaskComposerModel::RunTargetOption &option : composer.runTargetOptions())
        texts.append(option.text + (option.enabled ? QString() : u" (disabled)"_s));
    return texts;
}

TEST_F(TaskComposerTest, OffersOneLocalOptionPerSignedInAgentWithOrWithoutTheRunnerSwitch)
{
    using State = ClaudeCodeConnectionState;
    struct Case {
        const char *name;
        bool localWork; // the application can run tasks on this computer
        LocalAgentConnections agents;
        bool runnerSwitch;
        bool showsRunWith;
        QStringList options;
        bool note;
    };
    const QString cloud = u"Corvane Cloud"_s;
    const QString codex = u"Codex on this computer"_s;
    const QString claude = u"Claude Code on this computer"_s;
    const QString nothingHere = u"This computer (disabled)"_s;
    const QString runner = u"Studio Mac — Offline"_s;
    // Claude Code is offered only in the connected state; not installed and needing a connection
    // both count as signed out. The order is fixed as cloud, Codex, Claude Code, runner. With no
    // agent signed in, one disabled entry takes their place and the note explains it. If the cloud
    // is the single option, the field is hidden.
    const Case cases[] = {
        // The installed defaults: the way to runs here shows all the same.
        {"none, switch off", true, {false, State::notInstalled}, false, true, {cloud, nothingHere}, true},
        {"none, switch on", true, {false, State::needsConnection}, true, true, {cloud, nothingHere, runner}, true},
        {"Codex, switch off", true, {true, State::needsConnection}, false, true, {cloud, codex}, false},
        {"Claude Code, switch off", true, {false, State::connected}, false, true, {cloud, claude}, false},
        {"both, switch on", true, {true, State::connected}, true, true, {cloud, codex, claude, runner}, false},
        {"no runs here, switch off", false, {}, false, false, {cloud}, false},
        {"no runs here, switch on", false, {}, true, true, {cloud, runner}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Passing no value makes sure the variable is unset for the case, whatever the surrounding
        // environment holds.
        ScopedVariable variable(PersonalRunnerFeatureFlags::settingsUIVariable,
                                c.runnerSwitch ? std::optional<QByteArray>("1") : std::nullopt);
        FakeLocalAgents local{.connections = c.agents};
        TaskComposerEnvironment env = environment();
        // Left unset, this tells the composer that the application cannot run tasks here, which
        // differs from having no agent signed in.
        if (c.localWork)
            env.localAgents = local.agents();
        TaskComposerModel composer(std::move(env), {});
        await(composer.appear());
        EXPECT_EQ(composer.showsRunWith(), c.showsRunWith);
        EXPECT_EQ(optionTexts(composer), c.options);
        EXPECT_EQ(composer.showsLocalAgentsNote(), c.note);
        // The disabled stand-in cannot be chosen.
        composer.selectRunTarget(TaskComposerModel::thisComputerTargetID);
        EXPECT_EQ(composer.runTargetID(), u"cloud"_s);

        // A person as executor hides the field whatever is signed in.
        composer.selectAssignee(u"human:u-7"_s);
        EXPECT_FALSE(composer.showsRunWith());
    }
}

TEST_F(TaskComposerTest, ALocalOptionSendsOwnerLocalAndMakesItsAgentTheDefaultOne)
{
    FakeLocalAgents local{.connections = {true, ClaudeCodeConnectionState::connected}};
    struct Case {
        const char *name;
        QString target;
        QString assignee;
        QString owner;
        QList<LocalExecutionProviderKind> defaults;
    };
    using Kind = LocalExecutionProviderKind;
    // Returning to the cloud leaves the single write made when Claude Code was chosen. Giving the
    // task to a person keeps the local choice but sends the cloud as owner, so the agent is not
    // written a second time.
    const Case cases[] = {
        // Chosen, then written again as the task leaves.
        {"Codex", u"local:codex"_s, u"corvane"_s, u"local"_s, {Kind::codex, Kind::codex}},
        {"Claude Code", u"local:claude_code"_s, u"corvane"_s, u"local"_s, {Kind::claude, Kind::claude}},
        {"back to the cloud", u"cloud"_s, u"corvane"_s, u"cloud"_s, {Kind::claude}},
        {"a person, choice kept aside", u"local:codex"_s, u"human:u-7"_s, u"cloud"_s, {Kind::codex}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        local.defaultsWritten.clear();
        TaskComposerEnvironment env = environment();
        env.localAgents = local.agents();
        // Stored again for each case, because the case before it moved the remembered provider to
        // OpenAI.
        defaults.seed(TaskComposerModel::providerKey, u"anthropic"_s);
        const int dismissedBefore = dismissals;
        TaskComposerModel composer(std::move(env), {.initialRepositoryID = u"repo-a"_s,
                                                    .initialDescription = u"Fix the login page"_s,
                                                    .onDismiss = [this] { ++dismissals; }});
        await(composer.appear());
        // The cloud is the starting target, so a local agent is chosen first to make the return to
        // the cloud a real change.
        if (c.target == u"cloud"_s)
            composer.selectRunTarget(u"local:claude_code"_s);
        composer.selectRunTarget(c.target);
        EXPECT_EQ(composer.runTargetID(), c.target);
        if (c.target != u"cloud"_s) { // a run here moves the provider to OpenAI
            EXPECT_EQ(composer.modelProvider(), TaskAIProvider::openai);
        }
        composer.selectAssignee(c.assignee);
        // The cloud and person cases need a known key for the provider that is now selected, which
        // is no longer the one loaded on appearing.
        await(composer.loadProviderConnection(composer.modelProvider()));
        ASSERT_TRUE(composer.canSubmit()) << composer.firstValidationFailure().value_or(QString()).toStdString();
        composer.submit();
        // The dismissal marks the end of the create. Comparing with the earlier count is needed
        // because the cases share one counter.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dismissals > dismissedBefore; }));

        const QJsonObject body = QJsonDocument::fromJson(service.lastRequest().body).object();
        EXPECT_EQ(body.value(u"executionOwner"_s).toString(), c.owner);
        // The target kind stays cloud and no target id is sent even for a run on this computer;
        // the execution owner alone tells the two apart.
        EXPECT_EQ(body.value(u"executionTargetKind"_s).toString(), u"cloud"_s);
        EXPECT_FALSE(body.contains(u"executionTargetId"_s));
        EXPECT_EQ(local.defaultsWritten, c.defaults);
    }
}

// The agent on this computer brings its own model: the provider and model
// the cloud would use are not asked for, nor their key.
TEST_F(TaskComposerTest, ALocalRunNamesTheAgentsOwnModelInPlaceOfTheProviderAndNeedsNoKey)
{
    // OpenAI is known to have no key, so the same form is refused for the cloud and accepted for a
    // local agent. That isolates the effect of the chosen target.
    service.route("GET", statusPath(TaskAIProvider::openai), FakeReply::json(200, connectionJSON(false)));
    FakeLocalAgents local{.connections = {true, ClaudeCodeConnectionState::connected}};
    TaskComposerEnvironment env = environment();
    env.localAgents = local.agents();
    TaskComposerModel composer(std::move(env), {.initialRepositoryID = u"repo-a"_s,
                                                .initialDescription = u"Fix the login page"_s});
    await(composer.appear());
    const QString noKey = u"Connect your OpenAI API key in Settings before creating a task."_s;
    EXPECT_TRUE(composer.showsProviderChoice());
    EXPECT_EQ(composer.localModelNote(), std::nullopt);
    EXPECT_EQ(composer.firstValidationFailure(), noKey);

    struct Case {
        const char *target;
        std::optional<QString> note;
    };
    for (const Case &c : {Case{"local:codex", u"Codex on this computer uses its own model."_s},
                          Case{"local:claude_code", u"Claude Code on this computer uses its own model."_s}}) {
        SCOPED_TRACE(c.target);
        // The second pass goes directly from Codex to Claude Code, so the note has to follow the
        // agent and not merely the fact that the run is local.
        composer.selectRunTarget(QString::fromLatin1(c.target));
        EXPECT_FALSE(composer.showsProviderChoice());
        EXPECT_EQ(composer.localModelNote(), c.note);
        EXPECT_EQ(composer.firstValidationFailure(), std::nullopt);
        EXPECT_TRUE(composer.canSubmit());
    }

    // Back in the cloud the provider, its model and its key count again.
    composer.selectRunTarget(u"cloud"_s);
    EXPECT_TRUE(composer.showsProviderChoice());
    EXPECT_EQ(composer.localModelNote(), std::nullopt);
    EXPECT_EQ(composer.firstValidationFailure(), noKey);
}

TEST_F(TaskComposerTest, AChosenAgentThatIsNoLongerSignedInFallsBackToTheCloud)
{
    FakeLocalAgents local{.connections = {true, ClaudeCodeConnectionState::notInstalled}};
    TaskComposerEnvironment env = environment();
    env.localAgents = local.agents();
    TaskComposerModel composer(std::move(env), {});
    await(composer.appear());
    composer.selectRunTarget(u"local:codex"_s);
    EXPECT_EQ(composer.executionOwner(), TaskExecutionOwner::local);

    // Changing the fake does nothing by itself; the composer keeps its choice until it loads the
    // connections again. That load then resets the target, the owner and the local agent together.
    local.connections.codexConnected = false;
    await(composer.loadLocalAgents());
    EXPECT_EQ(composer.runTargetID(), u"cloud"_s);
    EXPECT_EQ(composer.executionOwner(), TaskExecutionOwner::cloud);
    EXPECT_FALSE(composer.localProvider());
}

// ---- checks and creation

TEST_F(TaskComposerTest, ReportsTheFirstMissingThingInOrder)
{
    struct Case {
        const char *name;
        QString description;
        QString repository;
        TaskAIProvider provider;
        bool connected;
        QString model;
        QString assignee;
        std::optional<QString> expected;
    };
    const QString ok = u"Fix it"_s;
    // The checks run in the order description, repository, API key, model, member. Cases with
    // several gaps prove it: the one without a repository also lacks a key and still reports the
    // repository. The key is required even when the task goes to a person or to nobody.
    const Case cases[] = {
        {"empty description and repository", u""_s, u""_s, TaskAIProvider::openai, true, {}, u"corvane"_s,
         TaskComposerModel::describeTask},
        {"blank description", u" \n\t "_s, u"r"_s, TaskAIProvider::openai, true, {}, u"corvane"_s,
         TaskComposerModel::describeTask},
        {"no repository", ok, u""_s, TaskAIProvider::openai, false, {}, u"corvane"_s,
         TaskComposerModel::chooseRepository},
        {"OpenAI unknown for a person", ok, u"r"_s, TaskAIProvider::openai, false, {}, u"human:u1"_s,
         u"Connect your OpenAI API key in Settings before creating a task."_s},
        {"Gemini without a key", ok, u"r"_s, TaskAIProvider::gemini, false, {}, u"unassigned"_s,
         u"Connect your Gemini API key in Settings before creating a task."_s},
        {"Ollama without a key", ok, u"r"_s, TaskAIProvider::ollama, false, {}, u"corvane"_s,
         u"Connect your Ollama Cloud API key in Settings before creating a task."_s},
        {"OpenRouter without a model", ok, u"r"_s, TaskAIProvider::openrouter, true, u""_s, u"corvane"_s,
         TaskComposerModel::chooseOpenRouterModel},
        {"Ollama without a model", ok, u"r"_s, TaskAIProvider::ollama, true, u""_s, u"corvane"_s,
         TaskComposerModel::chooseOllamaModel},
        {"OpenCode without a model", ok, u"r"_s, TaskAIProvider::opencode, true, u""_s, u"corvane"_s,
         TaskComposerModel::chooseOpenCodeModel},
        {"a person not chosen", ok, u"r"_s, TaskAIProvider::anthropic, true, {}, u"human:"_s,
         TaskComposerModel::chooseMember},
        {"complete", ok, u"r"_s, TaskAIProvider::opencode, true, u"m-1"_s, u"human:u1"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDefaults store;
        store.seed(TaskComposerModel::providerKey, wireValue(c.provider));
        // Replaces the status for this provider, since the fixture answers that they are all
        // connected.
        service.route("GET", statusPath(c.provider), FakeReply::json(200, connectionJSON(c.connected)));
        TaskComposerEnvironment env = environment();
        TaskComposerModel composer(
            TaskComposerEnvironment{.defaults = store, .viewModel = viewModel, .integrations = env.integrations},
            {.initialRepositoryID = c.repository, .initialDescription = c.description});
        await(composer.loadProviderConnection(c.provider));
        // Set after the connection load and directly, without fetching a list, so a case can have
        // a connected provider and no model.
        composer.setSelectedModel(c.provider, c.model);
        composer.selectAssignee(c.assignee);
        const int before = requestsTo("/api/v1/tasks");
        EXPECT_EQ(composer.canSubmit(), !c.expected);

        // Called on incomplete forms as well: it has to check the form itself and send nothing,
        // rather than rely on the caller having asked canSubmit() first.
        composer.submit();

        if (c.expected) {
            EXPECT_EQ(composer.errorMessage(), c.expected);
            EXPECT_FALSE(composer.isSubmitting());
            EXPECT_EQ(requestsTo("/api/v1/tasks"), before);
        } else {
            // The flag is up as soon as submit() returns, before the request has reached the
            // service.
            EXPECT_TRUE(composer.isSubmitting());
            EXPECT_TRUE(QTest::qWaitFor([&] { return requestsTo("/api/v1/tasks") == before + 1; }));
        }
    }
    // The last composer is destroyed once its request arrives, while the create may still be
    // running in the view model. Waiting here lets it end before the fixture goes away. These
    // composers were given no dismissal callback, so the counter stays at 0.
    EXPECT_TRUE(QTest::qWaitFor([this] { return dismissals == 0 && !viewModel.isMutating(); }));
}

TEST_F(TaskComposerTest, SendsTheFormAsTheCreateRequest)
{
    ScopedVariable variable(PersonalRunnerFeatureFlags::settingsUIVariable, "1");
    struct Case {
        const char *name;
        QString assignee;
        QString target;
        // A key missing from a JSON object reads as Undefined, so that expected value checks that
        // the field was left out and not sent as null or empty.
        QJsonValue executorUserId;
        QString targetKind;
        QJsonValue targetId;
    };
    // The runner choice stays stored when the assignee changes; only the
    // agent's task carries it.
    const Case cases[] = {
        {"agent on the runner", u"corvane"_s, u"runner-1"_s, QJsonValue::Undefined, u"personal_runner"_s,
         u"runner-1"_s},
        {"agent in the cloud", u"corvane"_s, u"cloud"_s, QJsonValue::Undefined, u"cloud"_s, QJsonValue::Undefined},
        {"person, runner kept aside", u"human:u-7"_s, u"runner-1"_s, u"u-7"_s, u"cloud"_s, QJsonValue::Undefined},
        {"nobody, runner kept aside", u"unassigned"_s, u"runner-1"_s, QJsonValue::Undefined, u"cloud"_s,
         QJsonValue::Undefined},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The title has blanks around it and is sent trimmed, while the description set next must
        // arrive exactly as typed.
        auto composer = makeReadyComposer({.initialIdeaID = u"idea-3"_s, .initialTitle = u"  Title \n"_s});
        composer->setDescription(u"  keep  my spaces \n"_s);
        // Added as c, then b, and expected as b, c: the request lists the additional repositories
        // in sorted order.
        composer->addAdditionalRepositoryID(u"repo-c"_s);
        composer->addAdditionalRepositoryID(u"repo-b"_s);
        await(composer->loadPersonalRunner());
        composer->setExecutionTargetID(c.target);
        // A different person is chosen first, so the case's own choice is always a change and a
        // left-over u-1 would show up in the request.
        composer->selectAssignee(u"human:u-1"_s);
        composer->selectAssignee(c.assignee);

        // Awaits the creation itself; submit() returns while the request is still under way, and
        // the last request might not be the create yet.
        await(composer->startCreate(composer->createRequest(), composer->uploads()));

        const QJsonObject body = QJsonDocument::fromJson(service.lastRequest().body).object();
        EXPECT_EQ(body.value(u"title"_s).toString(), u"Title"_s);
        EXPECT_EQ(body.value(u"description"_s).toString(), u"  keep  my spaces \n"_s);
        EXPECT_EQ(body.value(u"repositoryConnectionId"_s).toString(), u"repo-a"_s);
        EXPECT_EQ(body.value(u"additionalRepositoryConnectionIds"_s), (QJsonArray{u"repo-b"_s, u"repo-c"_s}));
        // The part before the first colon is the executor type: human:u-7 gives human, and a key
        // without a colon, such as corvane, is taken whole.
        EXPECT_EQ(body.value(u"executorType"_s).toString(), c.assignee.section(u':', 0, 0));
        EXPECT_EQ(body.value(u"executorUserId"_s), c.executorUserId);
        EXPECT_EQ(body.value(u"executionTargetKind"_s).toString(), c.targetKind);
        EXPECT_EQ(body.value(u"executionTargetId"_s), c.targetId);
        EXPECT_EQ(body.value(u"ideaId"_s).toString(), u"idea-3"_s);
        EXPECT_EQ(body.value(u"modelProvider"_s).toString(), u"openai"_s);
        EXPECT_EQ(body.value(u"completionBehavior"_s).toString(), u"review"_s);
        // OpenAI is used without a model choice here and no goal was given, so neither field may
        // appear.
        EXPECT_FALSE(body.contains(u"model"_s));
        EXPECT_FALSE(body.contains(u"goalId"_s));
    }
}

TEST_F(TaskComposerTest, TurnsACreateFailureIntoOneSentenceAndKeepsTheForm)
{
    struct Case {
        const char *name;
        FakeReply reply;
        QString expected;
    };
    // The error code decides, not the HTTP status: a 503 and a 402 with the two known codes give
    // the same capacity sentence. Codes are compared with their letter case, so a differently
    // written one falls back to the service's own text, as does any other refusal.
    const Case cases[] = {
        {"capacity", FakeReply::json(503, R"({"error":"Full","code":"cloud_execution_capacity_reached"})"),
         TaskComposerModel::cloudCapacity},
        {"concurrency with 402",
         FakeReply::json(402, R"({"error":"Limit","code":"cloud_execution_concurrency_limit_reached"})"),
         TaskComposerModel::cloudCapacity},
        {"capacity code in another case",
         FakeReply::json(503, R"({"error":"Full","code":"Cloud_Execution_Capacity_Reached"})"),
         u"Full"_s},
        {"another 402", FakeReply::json(402, R"({"error":"Upgrade your plan to continue.","code":"plan_required"})"),
         u"Upgrade your plan to continue."_s},
        // The service may have made the task (a success that does not decode
        // says it did): the list is searched first.
        {"transport", FakeReply{.closeWithoutReply = true}, TasksViewModel::creationMayHaveSucceeded},
        {"undecodable", FakeReply::json(201, R"({"task":{}})"), TasksViewModel::creationMayHaveSucceeded},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.route("POST", "/api/v1/tasks", c.reply);
        auto composer = makeReadyComposer();

        composer->submit();
        ASSERT_TRUE(composer->isSubmitting());
        ASSERT_TRUE(QTest::qWaitFor([&composer] { return !composer->isSubmitting(); }));

        EXPECT_EQ(composer->errorMessage(), c.expected);
        EXPECT_EQ(composer->description(), u"Fix the login page"_s);
        // The failures include two 402 replies, and none of them may open the upgrade view.
        EXPECT_FALSE(composer->showingUpgrade());
        // The form is still complete and no longer submitting, so the user can try again at once.
        EXPECT_TRUE(composer->canSubmit());
    }
    EXPECT_EQ(dismissals, 0);
}

TEST_F(TaskComposerTest, ASuccessfulCreateDismissesOnceAndShowsNoMessage)
{
    auto composer = makeReadyComposer();
    composer->submit();
    composer->submit(); // still creating: ignored
    ASSERT_TRUE(QTest::qWaitFor([this] { return dismissals > 0; }));
    // Lets pending events run once more, so that a second dismissal would be seen before the
    // counts are checked.
    QTest::qWait(0);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(requestsTo("/api/v1/tasks"), 1);
    EXPECT_FALSE(composer->errorMessage());
    // The flag stays up after a success, which keeps the closing form from creating the task a
    // second time.
    EXPECT_TRUE(composer->isSubmitting());
}

// ---- images

TEST_F(TaskComposerTest, KeepsImagesWithinTheCountAndSizeLimits)
{
    struct Case {
        const char *name;
        QList<qint64> sizes;
        qsizetype attached;
        std::optional<QString> message;
    };
    // At most three images, 8 MiB each, and a total that allows 8 + 8 + 4 = 20 MiB but not 24. An
    // image over a limit is refused alone and the earlier ones stay. In the last case the 9 MiB
    // image sets a message, which the accepted one then clears.
    const Case cases[] = {
        {"exactly 8 MiB", {8 * MiB}, 1, std::nullopt},
        {"one byte more", {8 * MiB + 1}, 0, TaskComposerModel::imageTooLarge},
        {"8 + 8 + 8 MiB", {8 * MiB, 8 * MiB, 8 * MiB}, 2, TaskComposerModel::imagesTooLarge},
        {"8 + 8 + 4 MiB", {8 * MiB, 8 * MiB, 4 * MiB}, 3, std::nullopt},
        {"a fourth", {1, 1, 1, 1}, 3, TaskComposerModel::tooManyImages},
        {"a success clears the line", {9 * MiB, 1}, 1, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto composer = makeComposer();
        // The bytes are not a picture: addImage() is handed the decoded image separately, so only
        // the length of the data matters here.
        for (qint64 size : c.sizes)
            composer->addImage(QByteArray(size, 'x'), u"a.png"_s, u"image/png"_s, sampleImage());
        EXPECT_EQ(composer->attachments().size(), c.attached);
        EXPECT_EQ(composer->errorMessage(), c.message);
        EXPECT_EQ(composer->isImagesExpanded(), c.attached > 0);
    }
}

TEST_F(TaskComposerTest, TakesImageFilesByTheirExtensionAndSizeBeforeReadingThem)
{
    const QByteArray png = encoded(sampleImage(), "png");
    struct Case {
        const char *name;
        QString fileName;
        QByteArray bytes;
        qint64 sparseSize; // > 0: a sparse file of that size, nothing written
        std::optional<QString> mimeType;
        std::optional<QString> message;
    };
    // The type sent follows the file extension, so PNG bytes named .jpg are labelled image/jpeg,
    // but the contents must still decode. The padded files hit the limit exactly and one byte
    // above it. The sparse file reports 4 GiB without holding any data, and is refused for its
    // size.
    const Case cases[] = {
        {"PNG named .jpg", u"photo.jpg"_s, png, 0, u"image/jpeg"_s, std::nullopt},
        {"JPEG", u"photo.jpeg"_s, encoded(sampleImage(), "jpeg"), 0, u"image/jpeg"_s, std::nullopt},
        {"padded PNG of 8 MiB", u"big.png"_s, paddedPNG(8 * MiB), 0, u"image/png"_s, std::nullopt},
        {"padded PNG one byte over", u"big.png"_s, paddedPNG(8 * MiB + 1), 0, std::nullopt,
         TaskComposerModel::imageTooLarge},
        {"text named .png", u"notes.png"_s, "just some words", 0, std::nullopt, TaskComposerModel::unsupportedImage},
        {"GIF file", u"anim.gif"_s, tinyGIF, 0, std::nullopt, TaskComposerModel::unsupportedImage},
        {"no extension", u"picture"_s, png, 0, std::nullopt, TaskComposerModel::unsupportedImage},
        {"large sparse file", u"huge.png"_s, {}, 4096 * MiB, std::nullopt, TaskComposerModel::imageTooLarge},
        {"blank PNG of 40 × 30", u"blank.png"_s, blankPNG(40, 30), 0, u"image/png"_s, std::nullopt},
        // Small on disk, but its pixels are more than the decoder may take.
        {"9000 × 9000 PNG", u"wide.png"_s, blankPNG(9000, 9000), 0, std::nullopt,
         TaskComposerModel::imageDimensionsTooLarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(c.fileName, c.bytes);
        if (c.sparseSize > 0) {
            // Stops the test if the file system will not make a file of that size, since the case
            // would then test something else.
            ASSERT_TRUE(QFile::resize(path, c.sparseSize));
        }
        auto composer = makeComposer();

        composer->importImageFiles({QUrl::fromLocalFile(path)});

        EXPECT_EQ(composer->errorMessage(), c.message);
        // Fatal because taking the first attachment of an empty list below would be undefined.
        ASSERT_EQ(composer->attachments().size(), c.mimeType ? 1 : 0);
        if (c.mimeType) {
            const TaskAttachment &attachment = composer->attachments().first();
            EXPECT_EQ(attachment.filename, c.fileName);
            EXPECT_EQ(attachment.mimeType, *c.mimeType);
            // The file's bytes are kept as they are, padding included; decoding serves the check
            // and the preview and does not rewrite the data.
            EXPECT_EQ(attachment.data, c.bytes);
            EXPECT_FALSE(attachment.image.isNull());
        }
        // Some cases use the same file name, so each one starts without the file left by the case
        // before.
        QFile::remove(path);
    }
}

TEST_F(TaskComposerTest, PrefersFileURLsOverImageDataWhenPastingOrDropping)
{
    const QString jpeg = writeFile(u"shot.jpg"_s, encoded(sampleImage(Qt::blue), "jpeg"));
    const QString pdf = writeFile(u"paper.pdf"_s, "%PDF-1.4");
    const QImage gifImage = QImage::fromData(tinyGIF, "gif");
    struct Case {
        const char *name;
        bool drop;
        QList<QUrl> urls;
        std::optional<QImage> image;
        QStringList filenames;
        std::optional<QString> message;
    };
    // Once file URLs are present, the image data is ignored, even if no file can be used: the
    // pasted PDF attaches nothing and reports an unsupported image. Among dropped files a later
    // success clears the message of an earlier refusal, so the PDF followed by the JPEG ends
    // without one.
    const Case cases[] = {
        {"pasted file over data", false, {QUrl::fromLocalFile(jpeg)}, sampleImage(), {u"shot.jpg"_s}, std::nullopt},
        {"pasted data", false, {}, sampleImage(), {u"pasted-image.png"_s}, std::nullopt},
        {"pasted GIF data", false, {}, gifImage, {u"pasted-image.png"_s}, std::nullopt},
        {"dropped data", true, {}, sampleImage(), {u"dropped-image.png"_s}, std::nullopt},
        {"pasted non-image file", false, {QUrl::fromLocalFile(pdf)}, sampleImage(), {},
         TaskComposerModel::unsupportedImage},
        {"dropped files in order", true, {QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(jpeg)}, std::nullopt,
         {u"shot.jpg"_s}, std::nullopt},
        {"empty drop", true, {}, std::nullopt, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto composer = makeComposer();
        QMimeData data;
        if (!c.urls.isEmpty())
            data.setUrls(c.urls);
        if (c.image)
            data.setImageData(*c.image);

        if (c.drop) {
            // The drop is accepted in every case with drop set, including the empty one, which
            // attaches nothing and shows no message.
            EXPECT_TRUE(composer->handleImageDrop(data));
        } else {
            composer->pasteImages(data);
        }

        QStringList filenames;
        for (const TaskAttachment &attachment : composer->attachments()) {
            filenames.append(attachment.filename);
            // Picks out the names the composer gives to raw image data. Those pixels have no file
            // behind them, so they are encoded as PNG, also when they came from a GIF.
            if (attachment.filename.endsWith(u"-image.png"_s)) {
                EXPECT_EQ(attachment.mimeType, u"image/png"_s);
                EXPECT_TRUE(attachment.data.startsWith("\x89PNG"));
            }
        }
        EXPECT_EQ(filenames, c.filenames);
        EXPECT_EQ(composer->errorMessage(), c.message);
    }
}

TEST_F(TaskComposerTest, RemovesOneOfTwoCopiesOfAFile)
{
    const QString path = writeFile(u"a.png"_s, encoded(sampleImage(), "png"));
    auto composer = makeComposer();
    // The same file may be attached twice. The copies get separate ids, so removing by id takes
    // one and leaves the other, which removing by name could not do.
    composer->importImageFiles({QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
    ASSERT_EQ(composer->attachments().size(), 2);
    const QUuid second = composer->attachments().at(1).id;
    // Raises a message on purpose before the removal, to show that removing an attachment does not
    // clear it.
    composer->importImageFiles({QUrl::fromLocalFile(writeFile(u"b.png"_s, "not an image"))});
    composer->removeAttachment(composer->attachments().first().id);
    ASSERT_EQ(composer->attachments().size(), 1);
    EXPECT_EQ(composer->attachments().first().id, second);
    EXPECT_EQ(composer->errorMessage(), TaskComposerModel::unsupportedImage);
}

TEST_F(TaskComposerTest, SendsThreeImagesAsFilePartsInOrder)
{
    auto composer = makeReadyComposer();
    // Not in alphabetical order, so a request that sorted the names would be caught. The files all
    // hold PNG data, and the .jpg name alone causes the JPEG content type checked at the end.
    const QStringList names{u"c.png"_s, u"a.jpg"_s, u"b.png"_s};
    for (const QString &name : names)
        composer->importImageFiles({QUrl::fromLocalFile(writeFile(name, encoded(sampleImage(), "png")))});
    ASSERT_EQ(composer->attachments().size(), 3);

    await(composer->startCreate(composer->createRequest(), composer->uploads()));

    const QByteArray body = service.lastRequest().body;
    // Starting at -1 also catches a missing name: indexOf() then returns -1, which is not greater
    // than any earlier position.
    qsizetype previous = -1;
    for (const QString &name : names) {
        const qsizetype at = body.indexOf("filename=\"" + name.toUtf8() + "\"");
        EXPECT_GT(at, previous) << name.toStdString();
        previous = at;
    }
    EXPECT_TRUE(body.contains("Content-Type: image/jpeg"));
}

TEST_F(TaskComposerTest, AFailedFileDialogShowsItsSentence)
{
    auto composer = makeComposer();
    // A decoding error says nothing useful to the user and becomes the general sentence, whereas a
    // configuration error carries text meant to be shown as it is.
    composer->importImageFilesFailed(std::make_exception_ptr(APIError::decoding(u"bad"_s)));
    EXPECT_EQ(composer->errorMessage(), TaskComposerModel::imagesUnreadable);
    composer->importImageFilesFailed(std::make_exception_ptr(APIError::configuration(u"The folder is gone."_s)));
    EXPECT_EQ(composer->errorMessage(), u"The folder is gone."_s);
}

// ---- the assignee

QByteArray membersJSON(const QJsonArray &members)
{
    return QJsonDocument(QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, u"ws-a"_s}, {u"name"_s, u"A"_s}}},
                                     {u"members"_s, members},
                                     {u"invitations"_s, QJsonArray{}}})
        .toJson(QJsonDocument::Compact);
}

// Role and status are the same for all members, so differences between the rows can only come from
// the id, name and email.
QJsonObject member(const QString &id, const QString &name, const QString &email)
{
    return QJsonObject{{u"userId"_s, id},        {u"displayName"_s, name}, {u"email"_s, email},
                       {u"role"_s, u"member"_s}, {u"status"_s, u"active"_s}};
}

TEST_F(TaskComposerTest, LoadsMembersOnceAndListsThemDeduplicatedAndDisambiguated)
{
    service.route("GET", "/api/v1/workspaces/ws-a/members",
                  FakeReply::json(200, membersJSON({member(u"u-1"_s, u"Sam"_s, u"sam@a.test"_s),
                                                    member(u" u-1 "_s, u"Sam again"_s, u"x@a.test"_s),
                                                    member(u"u-2"_s, u"Sam"_s, u"sam@b.test"_s),
                                                    member(u"u-3"_s, u"Ada"_s, u"ada@a.test"_s),
                                                    member(u"  "_s, u"Blank"_s, u"b@a.test"_s)})));
    // In upper case while the member list has u-3, so Ada's row becomes "You" only if letter case
    // is ignored.
    session.userID = u"U-3"_s;
    auto composer = makeComposer();

    composer->toggleAssigneePicker();
    // The loading row shows as soon as the picker opens, before the event loop has run.
    EXPECT_TRUE(composer->showsMembersLoadingRow());
    ASSERT_TRUE(QTest::qWaitFor([&composer] { return !composer->isLoadingWorkspaceMembers(); }));
    // Closes and opens the picker again. The short wait that follows would let a second member
    // request reach the service if one were made.
    composer->toggleAssigneePicker();
    composer->toggleAssigneePicker();
    QTest::qWait(0);

    EXPECT_EQ(service.requestCount(), 1);
    QStringList rows;
    for (const TaskComposerModel::AssigneeRow &row : composer->assigneeRows())
        rows.append(row.key + u'|' + row.label + u'|' + row.disambiguatingEmail.value_or(QString()));
    // Five members give three rows. " u-1 " equals u-1 once trimmed and the first entry wins; the
    // blank id is dropped. The two people named Sam are told apart by email, while a unique name
    // gets none. The two fixed choices come first.
    EXPECT_EQ(rows, (QStringList{u"unassigned|Unassigned|"_s, u"corvane|Corvane|"_s, u"human:u-1|Sam|sam@a.test"_s,
                                 u"human:u-2|Sam|sam@b.test"_s, u"human:u-3|You|"_s}));
}

TEST_F(TaskComposerTest, MakesNoMemberRequestInThePersonalWorkspaceAndRetriesAfterAFailure)
{
    workspaceID = u"personal"_s;
    auto composer = makeComposer();
    composer->toggleAssigneePicker();
    QTest::qWait(0);
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_FALSE(composer->showsMembersLoadingRow());
    // The choices for nobody and for the agent do not depend on the member list.
    EXPECT_EQ(composer->assigneeRows().size(), 2);

    workspaceID = u"ws-a"_s;
    service.route("GET", "/api/v1/workspaces/ws-a/members", FakeReply::json(500, R"({"error":"Members are down."})"));
    // The picker is still open, so the first call closes it and the second opens it in the new
    // workspace, which starts the load.
    composer->toggleAssigneePicker();
    composer->toggleAssigneePicker();
    // Waits for the request to arrive before watching the loading flag, so that a load that had
    // not begun yet cannot pass for one that has ended.
    ASSERT_TRUE(QTest::qWaitFor([this] { return service.requestCount() == 1; }));
    ASSERT_TRUE(QTest::qWaitFor([&composer] { return !composer->isLoadingWorkspaceMembers(); }));
    EXPECT_EQ(composer->workspaceMembersError(), u"Members are down."_s);
    // A failure does not count as loaded: opening the picker again sends a second request, whereas
    // a list that did load is kept.
    composer->toggleAssigneePicker();
    composer->toggleAssigneePicker();
    EXPECT_TRUE(QTest::qWaitFor([this] { return service.requestCount() == 2; }));
}

TEST_F(TaskComposerTest, ChoosingAnAssigneeSetsTheExecutorAndResetsTheModeExceptForTheAgent)
{
    struct Case {
        QString key;
        ExecutorType executor;
        QString userID;
        TaskExecutionMode mode;
    };
    // Starting from deep mode, choosing nobody or a person goes back to standard and the agent
    // keeps deep. The key "robot" is not understood, so the earlier person and mode stay, but the
    // picker closes all the same.
    const Case cases[] = {
        {u"unassigned"_s, ExecutorType::unassigned, u""_s, TaskExecutionMode::standard},
        {u"corvane"_s, ExecutorType::corvane, u""_s, TaskExecutionMode::deep},
        {u"human:u-5"_s, ExecutorType::human, u"u-5"_s, TaskExecutionMode::standard},
        {u"robot"_s, ExecutorType::human, u"u-0"_s, TaskExecutionMode::deep},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        auto composer = makeComposer();
        composer->selectAssignee(u"human:u-0"_s);
        // Must follow the choice of a person, because that choice resets the mode to standard.
        composer->setWorkMode(TaskExecutionMode::deep);
        composer->setAssigneePickerPresented(true);
        composer->selectAssignee(c.key);
        EXPECT_EQ(composer->executorType(), c.executor);
        EXPECT_EQ(composer->selectedExecutorUserID(), c.userID);
        EXPECT_EQ(composer->workMode(), c.mode);
        EXPECT_FALSE(composer->isAssigneePickerPresented());
    }
}

// The mend: the session writes ids in upper case, the service in lower case.
TEST_F(TaskComposerTest, ShowsYouForTheSignedInUserInAnyLetterCaseBeforeTheListIsLoaded)
{
    struct Case {
        const char *name;
        std::optional<QString> sessionID;
        bool loaded;
        QString expected;
    };
    // The user id is learned during the member load, so before it even the signed-in user shows as
    // "Assigned member". The load fails in these cases, yet the id it picked up is enough to
    // recognise the user.
    const Case cases[] = {
        {"upper-case session id", u"ABCD-12"_s, true, u"You"_s},
        {"same case", u"abcd-12"_s, true, u"You"_s},
        {"someone else", u"EFGH-34"_s, true, u"Assigned member"_s},
        {"before any load", u"ABCD-12"_s, false, u"Assigned member"_s},
    };
    service.route("GET", "/api/v1/workspaces/ws-a/members", FakeReply::json(500, R"({"error":"down"})"));
    profile = UserProfileDTO{.userId = u"abcd-12"_s, .avatarUrl = u"https://avatars.test/me.png"_s};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session.userID = c.sessionID;
        auto composer = makeComposer();
        composer->selectAssignee(u"human:abcd-12"_s);
        if (c.loaded)
            await(composer->loadWorkspaceMembers());
        const TaskComposerModel::AssigneeRow shown = composer->currentAssignee();
        EXPECT_EQ(shown.label, c.expected);
        // The profile belongs to the signed-in user, so its picture must not appear beside anybody
        // else's name.
        EXPECT_EQ(shown.avatarUrl.has_value(), c.expected == u"You"_s);
    }
}

// ---- the GitHub prompt

TEST_F(TaskComposerTest, ShowsTheGitHubPromptOnlyAfterAnEmptyListLoaded)
{
    RepositoryContext repositories(defaults);
    int starts = 0;
    TaskComposerEnvironment env = environment();
    env.repositoryContext = &repositories;
    // Fails only after suspending once, so there is a moment in which the connection is under way.
    // That allows the test to see the flag and to make a second call during the first.
    env.startGitHubConnection = [&starts]() -> QCoro::Task<void> {
        ++starts;
        co_await sleepFor(std::chrono::milliseconds(0));
        throw APIError::http(409, u"GitHub is already being connected."_s);
    };
    TaskComposerModel composer(env, {});
    // Nothing has been loaded yet. An unknown list must not be taken for an empty one, or the
    // prompt would flash before the first answer.
    EXPECT_FALSE(composer.showsGitHubPrompt());
    service.route("GET", "/api/v1/repositories", FakeReply::json(200, R"({"repositories":[]})"));
    await(repositories.load(client, u"ws-a"_s));
    EXPECT_TRUE(composer.showsGitHubPrompt());

    composer.addImage("x", u"a.png"_s, u"image/png"_s, sampleImage());
    // Over the 8 MiB limit, so it leaves a message behind; starting the GitHub connection is then
    // expected to clear it.
    composer.addImage(QByteArray(9 * MiB, 'x'), u"b.png"_s, u"image/png"_s, sampleImage());
    composer.connectGitHub();
    // Arrives while the first attempt is still running and is ignored, which the count of starts
    // confirms at the end.
    composer.connectGitHub();
    EXPECT_TRUE(composer.isConnectingGitHub());
    EXPECT_FALSE(composer.errorMessage());
    ASSERT_TRUE(QTest::qWaitFor([&composer] { return !composer.isConnectingGitHub(); }));
    EXPECT_EQ(starts, 1);
    // The exception is caught by the composer and its text shown to the user, and the connecting
    // flag is lowered so that another attempt is possible.
    EXPECT_EQ(composer.errorMessage(), u"GitHub is already being connected."_s);
}

} // namespace
