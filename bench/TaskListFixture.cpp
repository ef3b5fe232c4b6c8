/*
 * Writes the JSON of a task list by plain concatenation, so separators and escapes are placed by
 * hand. Each value follows from the task's index through remainders of different sizes, which
 * mixes statuses, executors and optional fields without any random source or clock.
 */
#include "TaskListFixture.h"

#include <QString>

namespace corvane::bench {

namespace {

// Picked by index modulo 7. The entry at 2, needs_you, must stay there to match the attention
// fields, which test for the same remainder.
const char *const statuses[] = {"todo", "working", "needs_you", "ready_for_review", "done", "failed", "stopped"};
const char *const executors[] = {"unassigned", "human", "corvane"};
const char *const words[] = {"export", "sidebar", "billing", "résumé", "import", "search", "timeline", "sync",
                             "cache", "review", "offline", "filters", "avatars", "naïve", "drafts", "badges"};

// Wraps round the table of 16, so word(17) is "sidebar" again.
QByteArray word(int seed)
{
    return words[seed % (sizeof words / sizeof *words)];
}

// Steps of 13 through 16 words visit each word once before repeating. sentence(0, 3) takes entries
// 0, 13 and 10: "export naïve offline".
QByteArray sentence(int seed, int length)
{
    QByteArray text;
    for (int i = 0; i < length; ++i) {
        if (i)
            text += ' ';
        text += word(seed * 7 + i * 13);
    }
    return text;
}

} // namespace

QByteArray taskListReply(int count)
{
    QByteArray body;
    // Room for the whole reply up front, to spare repeated growth; a longer body would still fit
    // by growing.
    body.reserve(count * 1200);
    body += "{\"tasks\":[";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ',';
        const QByteArray n = QByteArray::number(i);
        const QByteArray executor = executors[i % 3];
        // Task 42 gets 0042 as the second group and 2 as the last digit. The padding holds four
        // digits up to task 9999.
        body += "{\"id\":\"3f2a9c1e-" + n.rightJustified(4, '0') + "-4b7d-9e21-6c0d5a8f7b3" + QByteArray::number(i % 10)
            + "\"";
        body += ",\"taskNumber\":" + QByteArray::number(1000 + i);
        body += ",\"identifier\":\"COR-" + QByteArray::number(1000 + i) + "\"";
        body += ",\"title\":\"" + sentence(i, 6) + " #" + n + "\"";
        // Every fifth description is null. The others carry an escaped line break and escaped
        // quotes, which a decoder has to resolve.
        if (i % 5 == 0)
            body += ",\"description\":null";
        else
            body += ",\"description\":\"" + sentence(i + 1, 40) + "\\nSteps for #" + n + ":\\n1. \\\"" + word(i)
                + "\\\" then " + word(i + 3) + ".\"";
        body += ",\"originalRequest\":\"" + sentence(i + 2, 24) + " (request " + n + ")\"";
        body += ",\"status\":\"" + QByteArray(statuses[i % 7]) + "\"";
        // Every fourth task lacks the goal keys altogether, whereas a task without an idea has an
        // explicit null, so both forms of absence occur.
        if (i % 4 != 0) {
            body += ",\"goalId\":\"goal-" + QByteArray::number(i % 17) + "\"";
            body += ",\"goal\":{\"id\":\"goal-" + QByteArray::number(i % 17) + "\",\"name\":\"" + sentence(i + 3, 3) + "\"}";
        }
        if (i % 3 == 0) {
            body += ",\"ideaId\":\"idea-" + QByteArray::number(i % 23) + "\"";
            body += ",\"idea\":{\"id\":\"idea-" + QByteArray::number(i % 23) + "\",\"title\":\"" + sentence(i + 4, 5) + "\"}";
        } else {
            body += ",\"idea\":null";
        }
        body += ",\"executor\":{\"type\":\"" + executor + "\"";
        if (executor == "human")
            body += ",\"userId\":\"user-" + QByteArray::number(i % 11) + "\",\"displayName\":\"Member " + QByteArray::number(i % 11)
                + "\",\"email\":\"member" + QByteArray::number(i % 11) + "@example.com\",\"avatarUrl\":\"https://avatars.example.com/u/"
                + QByteArray::number(i % 11) + ".png\"";
        body += "}";
        body += ",\"repository\":{\"id\":\"repo-" + QByteArray::number(i % 5) + "\",\"name\":\"" + word(i % 5)
            + "\",\"fullName\":\"acme/" + word(i % 5) + "\"}";
        // The conversion to QByteArray makes the plus signs join text; two C strings cannot be
        // added.
        body += QByteArray(",\"attentionRequired\":") + (i % 7 == 2 ? "true" : "false");
        if (i % 7 == 2)
            body += ",\"attentionReason\":\"" + sentence(i + 5, 8) + "\"";
        body += ",\"validationStatus\":\"" + QByteArray(i % 2 ? "passed" : "not_applicable") + "\"";
        body += ",\"priority\":\"" + QByteArray(i % 3 ? "normal" : "high") + "\"";
        if (i % 9 == 0)
            body += ",\"archivedAt\":\"2025-04-0" + QByteArray::number(1 + i % 9) + "T10:00:00.000Z\"";
        // Days run from 10 to 27 and minutes from 10 to 59, so they have two digits without
        // padding.
        body += ",\"createdAt\":\"2025-03-" + QByteArray::number(10 + i % 18) + "T08:" + QByteArray::number(10 + i % 50)
            + ":00.000Z\"";
        // TasksViewModelBench searches for this key, spelled without spaces, and alters the first
        // character of its value.
        body += ",\"updatedAt\":\"2025-04-" + QByteArray::number(10 + i % 18) + "T09:" + QByteArray::number(10 + i % 50)
            + ":30.000Z\"";
        body += ",\"serverOnly\":{\"score\":" + QByteArray::number(i * 0.25) + ",\"tags\":[\"a\",\"b\"]}";
        body += '}';
    }
    body += "]}";
    return body;
}

} // namespace corvane::bench
