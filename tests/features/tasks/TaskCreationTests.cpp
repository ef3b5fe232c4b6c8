/*
 * Covers how a new task is sent and how the answer is read. A standard task with no files goes out
 * as one JSON post; a deep or design task, or one with attachments, goes out as a multipart form.
 * Replies are queued on the fake service before the call, and the recorded request is taken apart
 * afterwards: JSON is compared as a whole object, while a form is first split into parts by
 * readForm.
 */
#include "TaskServiceTestSupport.h"

#include "core/APIError.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

struct FormPart {
    QByteArray disposition; // the Content-Disposition header's value
    // Present for a file, absent for a text field; textFields and files sort the parts by this
    // alone.
    std::optional<QByteArray> contentType;
    QByteArray content;
};

struct Form {
    QByteArray boundary;
    QList<FormPart> parts;
    // Stays false for a body cut off before its closing delimiter.
    bool closed = false;

    // A name that occurs twice keeps the content of its later part, because insert replaces. A
    // second "title" part would therefore show up as a changed value.
    QMap<QByteArray, QByteArray> textFields() const
    {
        QMap<QByteArray, QByteArray> fields;
        for (const FormPart &part : parts) {
            if (!part.contentType)
                fields.insert(nameOf(part), part.content);
        }
        return fields;
    }

    QList<FormPart> files() const
    {
        QList<FormPart> files;
        for (const FormPart &part : parts) {
            if (part.contentType)
                files.append(part);
        }
        return files;
    }

    // The name runs from the end of the prefix, 17 characters long, to the next quote. For
    // form-data; name="title" that quote is at 22, so mid takes the 5 characters from 17 on.
    static QByteArray nameOf(const FormPart &part)
    {
        const QByteArray prefix = "form-data; name=\"";
        const qsizetype end = part.disposition.indexOf('"', prefix.size());
        return part.disposition.mid(prefix.size(), end - prefix.size());
    }
};

// Reads a multipart body by the boundary its content type names.
Form readForm(const RecordedRequest &request)
{
    Form form;
    const QByteArray contentType = request.header("content-type").value_or(QByteArray());
    const QByteArray prefix = "multipart/form-data; boundary=";
    EXPECT_TRUE(contentType.startsWith(prefix)) << contentType.toStdString();
    form.boundary = contentType.mid(prefix.size());
    const QByteArray delimiter = "--" + form.boundary + "\r\n";
    const QByteArray closing = "--" + form.boundary + "--\r\n";
    const QByteArray &body = request.body;
    form.closed = body.endsWith(closing);
    // The closing delimiter is cut off first, so the last part simply ends where the remaining
    // bytes end.
    const QByteArray inner = body.left(body.size() - (form.closed ? closing.size() : 0));
    qsizetype position = 0;
    while (position < inner.size()) {
        // The check does not stop the loop, and the position moves on either way, so a malformed
        // body ends in failures and not in an endless loop.
        EXPECT_TRUE(inner.mid(position).startsWith(delimiter));
        position += delimiter.size();
        qsizetype next = inner.indexOf(delimiter, position);
        if (next < 0)
            next = inner.size();
        const QByteArray part = inner.mid(position, next - position);
        const qsizetype headEnd = part.indexOf("\r\n\r\n");
        FormPart parsed;
        // Splitting at the line feed leaves the carriage return on the line; trimmed takes it off.
        for (const QByteArray &line : part.left(headEnd).split('\n')) {
            const QByteArray header = line.trimmed();
            // 21 and 14 are the lengths of the two header prefixes. Another header is reported as
            // a failure, so a line that got in through a file name would be noticed.
            if (header.startsWith("Content-Disposition: "))
                parsed.disposition = header.mid(21);
            else if (header.startsWith("Content-Type: "))
                parsed.contentType = header.mid(14);
            else
                ADD_FAILURE() << "unexpected part header " << header.toStdString();
        }
        EXPECT_TRUE(part.endsWith("\r\n"));
        // Skips the 4 bytes of the blank line and leaves out the 2 of the line break before the
        // next delimiter. With a 1-byte head and the content "ab" the part has 9 bytes: 9 - 1 - 6
        // gives 2.
        parsed.content = part.mid(headEnd + 4, part.size() - headEnd - 6);
        form.parts.append(parsed);
        position = next;
    }
    return form;
}

TaskCreateRequest sampleRequest()
{
    // The extra ids are out of order, name c twice and include the main repository a. They are
    // sent as b, c: sorted, without repeats and without the main one.
    return TaskCreateRequest{
        .title = u"Add dark mode"_s,
        .description = u""_s,
        .repositoryConnectionId = u"a"_s,
        .additionalRepositoryConnectionIds = {u"c"_s, u"a"_s, u"b"_s, u"c"_s},
        .executorType = ExecutorType::corvane,
    };
}

const QByteArray createdReply = "{\"task\":" + taskJSON(u"t-new"_s, u"a"_s) + "}";

using TaskCreationTest = TaskServiceTest;

TEST_F(TaskCreationTest, AStandardTaskWithoutFilesIsOneJSONPost)
{
    service.enqueue(FakeReply::json(201, createdReply));
    TaskCreateRequest request = sampleRequest();
    request.goalId = u"g1"_s;
    request.source = TaskSourceContext{
        .type = u"codebase_question"_s,
        .question = u"Where is login?"_s,
        .answer = u"In auth/"_s,
        .references = {TaskSourceReference{.path = u"auth/login.cpp"_s, .startLine = 10}},
    };

    const TaskDTO created = run(tasks.createTask(request, {}));

    EXPECT_EQ(created.id, u"t-new"_s);
    const RecordedRequest sent = service.lastRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/api/v1/tasks");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("x-corvane-caller"), "TasksViewModel.create");
    EXPECT_FALSE(sent.hasHeader("x-corvane-poll-tick-id"));
    const QJsonObject source = jsonObject(R"({"type":"codebase_question","question":"Where is login?",)"
                                          R"("answer":"In auth/","references":[{"path":"auth/login.cpp","startLine":10}]})");
    // The source is expected twice, as a field of its own and inside metadata. Comparing whole
    // objects also fails on a key too many, so fields left unset, such as model, must be missing
    // and not null.
    const QJsonObject expected{
        {u"title"_s, u"Add dark mode"_s},
        {u"description"_s, u""_s},
        {u"repositoryConnectionId"_s, u"a"_s},
        {u"additionalRepositoryConnectionIds"_s, QJsonArray{u"b"_s, u"c"_s}},
        {u"executorType"_s, u"corvane"_s},
        {u"goalId"_s, u"g1"_s},
        {u"executionMode"_s, u"standard"_s},
        {u"executionOwner"_s, u"cloud"_s},
        {u"executionTargetKind"_s, u"cloud"_s},
        {u"completionBehavior"_s, u"review"_s},
        {u"modelProvider"_s, u"corvane"_s},
        {u"source"_s, source},
        {u"metadata"_s, QJsonObject{{u"source"_s, source}}},
    };
    EXPECT_EQ(jsonBody(sent), expected);
}

// The mode alone picks the form here, as there are no files. The extra id equals the main one and
// drops out, leaving "[]" rather than a missing field.
TEST_F(TaskCreationTest, ADeepTaskWithoutFilesGoesAsAFormOfTextFields)
{
    service.enqueue(FakeReply::json(201, createdReply));
    service.enqueue(FakeReply::json(201, createdReply));
    TaskCreateRequest request = sampleRequest();
    request.additionalRepositoryConnectionIds = {u"a"_s};
    request.executionMode = TaskExecutionMode::deep;
    request.executionOwner = TaskExecutionOwner::local;
    request.completionBehavior = TaskCompletionBehavior::autoMerge;
    request.modelProvider = TaskAIProvider::anthropic;

    EXPECT_EQ(run(tasks.createTask(request)).id, u"t-new"_s);
    request.executionMode = TaskExecutionMode::design;
    run(tasks.createTask(request));

    const QList<RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    const Form form = readForm(requests[0]);
    EXPECT_EQ(requests[0].target, "/api/v1/tasks");
    EXPECT_EQ(requests[0].header("x-corvane-caller"), "TasksViewModel.create");
    EXPECT_TRUE(form.closed);
    EXPECT_TRUE(QRegularExpression(u"^CorvaneBoundary-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"_s)
                    .match(QString::fromLatin1(form.boundary))
                    .hasMatch())
        << form.boundary.toStdString();
    EXPECT_TRUE(form.files().isEmpty());
    const QMap<QByteArray, QByteArray> expected{
        {"title", "Add dark mode"},
        {"description", ""},
        {"repositoryConnectionId", "a"},
        {"additionalRepositoryConnectionIds", "[]"},
        {"executorType", "corvane"},
        {"executionMode", "deep"},
        {"executionOwner", "local"},
        {"executionTargetKind", "cloud"},
        {"completionBehavior", "auto_merge"},
        {"modelProvider", "anthropic"},
        {"metadata", "{}"},
    };
    EXPECT_EQ(form.textFields(), expected);

    const Form second = readForm(requests[1]);
    EXPECT_EQ(second.textFields().value("executionMode"), "design");
    // A boundary fixed once for good would still fit the pattern above; this is what shows that
    // the two posts differ.
    EXPECT_NE(second.boundary, form.boundary);
}

TEST_F(TaskCreationTest, OptionalFormFieldsAreSentExactlyWhenPresent)
{
    service.enqueue(FakeReply::json(201, createdReply));
    TaskCreateRequest request = sampleRequest();
    // a2 stays although the main id is a, since ids are compared whole. The sorted result is
    // ["a2","b"].
    request.additionalRepositoryConnectionIds = {u"b"_s, u"a2"_s};
    request.executionMode = TaskExecutionMode::deep;
    request.model = u""_s;
    request.executorUserId = u"user-1"_s;
    request.ideaId = u""_s;
    request.source = TaskSourceContext{.type = u"codebase_question"_s, .question = u"Q"_s, .answer = u"A"_s};

    run(tasks.createTask(request));

    const QMap<QByteArray, QByteArray> fields = readForm(service.lastRequest()).textFields();
    EXPECT_EQ(fields.value("additionalRepositoryConnectionIds"), R"(["a2","b"])");
    // The default "absent" tells a field that was sent empty from one that was not sent; a plain
    // lookup would be empty in both cases.
    EXPECT_EQ(fields.value("model", "absent"), "");
    EXPECT_EQ(fields.value("ideaId", "absent"), "");
    EXPECT_EQ(fields.value("executorUserId"), "user-1");
    EXPECT_FALSE(fields.contains("executionTargetId"));
    EXPECT_FALSE(fields.contains("goalId"));
    EXPECT_EQ(QJsonDocument::fromJson(fields.value("metadata")).object(),
              jsonObject(R"({"source":{"type":"codebase_question","question":"Q","answer":"A","references":[]}})"));
    // The 11 fields of the plain deep form plus model, executorUserId and ideaId. The source adds
    // none, as in a form it travels inside metadata.
    EXPECT_EQ(fields.size(), 14);
}

TEST_F(TaskCreationTest, AttachedImagesFollowTheTextFieldsAndAHostileNameForgesNoPart)
{
    service.enqueue(FakeReply::json(201, createdReply));
    // The length is given because the data holds a zero byte, where a plain C string would end.
    // The line break and dashes in it look like the start of a delimiter and must come through
    // unchanged.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\r\n--x", 15);
    // Unescaped, the quote would end the file name and the line breaks would start a part header
    // naming "title". Expected are %22 for the quote and %0D%0A for a line break.
    const QString hostile = u"shot\".png\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nForged"_s;
    const QList<TaskAttachmentUpload> attachments{
        {.filename = u"first.png"_s, .mimeType = u"image/png"_s, .data = png},
        {.filename = hostile, .mimeType = u"image/webp"_s, .data = "RIFF-webp"},
    };

    const TaskDTO created = run(tasks.createTask(sampleRequest(), attachments));

    EXPECT_EQ(created.id, u"t-new"_s);
    const Form form = readForm(service.lastRequest());
    EXPECT_TRUE(form.closed);
    // 11 text fields and 2 files. ASSERT guards the indexing that follows.
    ASSERT_EQ(form.parts.size(), 13);
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(form.parts[i].contentType) << "text fields come first";
    EXPECT_EQ(form.textFields().value("title"), "Add dark mode");
    EXPECT_EQ(form.textFields().value("executionMode"), "standard");

    const QList<FormPart> files = form.files();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].disposition, R"(form-data; name="attachments"; filename="first.png")");
    EXPECT_EQ(files[0].contentType, "image/png");
    EXPECT_EQ(files[0].content, png);
    EXPECT_EQ(files[1].disposition,
              R"(form-data; name="attachments"; filename="shot%22.png%0D%0AContent-Disposition: form-data; name=%22title%22%0D%0A%0D%0AForged")");
    EXPECT_EQ(files[1].contentType, "image/webp");
    EXPECT_EQ(files[1].content, "RIFF-webp");
}

TEST_F(TaskCreationTest, ACreationReplyMustWrapAValidTask)
{
    struct Case {
        const char *name;
        FakeReply reply;
        APIError::Kind kind;
    };
    // The first three answer with status 201 and still fail: a creation succeeds when the wrapped
    // task can be read, not when the status is good.
    const QList<Case> cases{
        {"a bare task", FakeReply::json(201, taskJSON(u"t1"_s)), APIError::Kind::decoding},
        {"a null task", FakeReply::json(201, R"({"task":null})"), APIError::Kind::decoding},
        {"a task without status", FakeReply::json(201, "{\"task\":" + taskJSON(u"t1"_s).replace("\"status\":\"todo\",", "") + "}"),
         APIError::Kind::decoding},
        {"an error body", FakeReply::json(422, R"({"error":"Choose a repository.","code":"repository_required"})"),
         APIError::Kind::http},
    };
    // Both ways of sending must read replies alike, so the table runs once as JSON and once as a
    // form, chosen by the execution mode.
    for (const bool asForm : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (asForm ? " (form)" : " (JSON)"));
            service.enqueue(c.reply);
            TaskCreateRequest request = sampleRequest();
            if (asForm)
                request.executionMode = TaskExecutionMode::deep;
            const std::optional<APIError> error = apiFailure(tasks.createTask(request));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), c.kind);
            if (c.kind == APIError::Kind::http) {
                EXPECT_EQ(error->statusCode(), 422);
                EXPECT_EQ(error->message(), u"Choose a repository."_s);
                EXPECT_EQ(error->code(), u"repository_required"_s);
            }
        }
    }
}

} // namespace
