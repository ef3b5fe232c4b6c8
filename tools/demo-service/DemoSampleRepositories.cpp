// The storefront's sample repository on the loopback git host: a small
// static web site (served as it stands by a web preview) with one real
// branch per ready-for-review sample task. Two of them change the same lines
// of the delivery estimate, so a release batch of both conflicts; resolved
// on this computer, the demo's Codex writes the file that keeps both.

#include "DemoService.h"

#include "private/DemoAgentWaits.h"
#include "private/DemoReplies.h"
#include "support/FakeGitHub.h"
#include "support/FakeModelAPI.h"
#include "support/GitRepository.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <stdexcept>

namespace corvane::demo {

using testing::FakeGitHub;
using testing::GitRepository;
using testing::ModelTurn;

namespace {

// Shared by the base commit, two of the sample changes and the resolution's shell command. They
// must all name the same file, or there would be no conflict and the resolution would land
// elsewhere.
const QString estimatePath = u"src/delivery/estimate.ts"_s;

// The text begins right behind the opening parenthesis, so the file has no blank first line. It
// links styles.css by a relative path, and the two are therefore written side by side.
const QByteArray indexPage = R"(<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>Northwind storefront</title>
  <link rel="stylesheet" href="styles.css">
</head>
<body>
  <header><strong>Northwind</strong> storefront</header>
  <main>
    <h1>Thank you for your order</h1>
    <p class="order">Order <span id="order-number">NW-2026-0417</span></p>
    <section class="delivery">
      <h2>Delivery window</h2>
      <p>Arrives between <strong>Tue, Jan 12</strong> and <strong>Thu, Jan 14</strong>,
        counted in the warehouse's time zone.</p>
    </section>
    <p class="note">A sample page of the Corvane demo, served from this computer.</p>
  </main>
</body>
</html>
)";

const QByteArray styles = R"(body { font-family: system-ui, sans-serif; margin: 0; color: #1d2430; background: #f6f7f9; }
header { padding: 16px 32px; background: #20324d; color: white; }
main { max-width: 40em; margin: 32px auto; padding: 24px 32px; background: white; border-radius: 12px; }
.delivery { padding: 12px 16px; border-left: 4px solid #3c7be0; background: #eef4fd; }
.note { color: #6a7382; font-size: 0.9em; }
)";

// The common ancestor of the two variants below. Both rewrite the return type or the body of
// deliveryWindow from this text, which is why git cannot merge them by itself.
const QByteArray baseEstimate = R"(// The delivery window shown at checkout and after the order.
const day = 24 * 60 * 60 * 1000;

export interface DeliveryWindow {
  from: Date;
  to: Date;
}

export function deliveryWindow(orderedAt: Date): DeliveryWindow {
  const from = new Date(orderedAt.getTime() + 2 * day);
  const to = new Date(orderedAt.getTime() + 4 * day);
  return { from, to };
}
)";

// NW-104: counted from the start of the day in the warehouse's time zone.
const QByteArray zonedEstimate = R"(// The delivery window shown at checkout and after the order.
import { startOfDayIn, warehouseTimeZone } from './zonedTime';

const day = 24 * 60 * 60 * 1000;

export interface DeliveryWindow {
  from: Date;
  to: Date;
}

export function deliveryWindow(orderedAt: Date): DeliveryWindow {
  const start = startOfDayIn(warehouseTimeZone, orderedAt);
  const from = new Date(start.getTime() + 2 * day);
  const to = new Date(start.getTime() + 4 * day);
  return { from, to };
}
)";

// NW-99: the window carries the label the confirmation page shows.
const QByteArray labelledEstimate = R"(// The delivery window shown at checkout and after the order.
const day = 24 * 60 * 60 * 1000;

export interface DeliveryWindow {
  from: Date;
  to: Date;
  label: string;
}

export function deliveryWindow(orderedAt: Date): DeliveryWindow {
  const from = new Date(orderedAt.getTime() + 2 * day);
  const to = new Date(orderedAt.getTime() + 4 * day);
  return { from, to, label: formatWindow(from, to) };
}

export function formatWindow(from: Date, to: Date): string {
  const format = (date: Date) => date.toLocaleDateString('en-US', { weekday: 'short', month: 'short', day: 'numeric' });
  return `${format(from)} to ${format(to)}`;
}
)";

// Imported by the zoned estimate as './zonedTime', so it has to travel in the same change and lie
// in the same folder.
const QByteArray zonedTime = R"(// Dates as the warehouse counts them.
export const warehouseTimeZone = 'Europe/Berlin';

export function startOfDayIn(timeZone: string, moment: Date): Date {
  const day = new Intl.DateTimeFormat('en-CA', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' });
  return new Date(`${day.format(moment)}T00:00:00`);
}
)";

// The window runs from two to four days after its start, so its two ends lie 4 - 2 = 2 days apart,
// which is the difference expected here.
const QByteArray estimateTest = R"(import { deliveryWindow } from './estimate';

test('an order late in the evening is counted from the warehouse day', () => {
  const window = deliveryWindow(new Date('2026-01-09T23:30:00Z'));
  expect(window.to.getTime() - window.from.getTime()).toBe(2 * 24 * 60 * 60 * 1000);
});
)";

const QByteArray baseConfirmation = R"(export function ConfirmationPage({ orderNumber }: { orderNumber: string }) {
  return <main><h1>Thank you for your order</h1><p>Order {orderNumber}</p></main>;
}
)";

// Reads window.label, a field the base estimate does not have; it belongs in one change with the
// labelled estimate.
const QByteArray windowConfirmation = R"(import { DeliveryWindow } from '../delivery/estimate';

export function ConfirmationPage({ orderNumber, window }: { orderNumber: string; window: DeliveryWindow }) {
  return (
    <main>
      <h1>Thank you for your order</h1>
      <p>Order {orderNumber}</p>
      <p>Arrives {window.label}</p>
    </main>
  );
}
)";

// The label is given ready made, so the test does not depend on how formatWindow writes dates.
const QByteArray confirmationTest = R"(import { render, screen } from '@testing-library/react';
import { ConfirmationPage } from './ConfirmationPage';

test('shows the delivery window', () => {
  const window = { from: new Date(), to: new Date(), label: 'Tue, Jan 12 to Thu, Jan 14' };
  render(<ConfirmationPage orderNumber="NW-1" window={window} />);
  expect(screen.getByText('Arrives Tue, Jan 12 to Thu, Jan 14')).toBeTruthy();
});
)";

const QByteArray baseOrderNumber = R"(export function OrderNumber({ value }: { value: string }) {
  return <span id="order-number">{value}</span>;
}
)";

// Keeps the component's name, its property and the order-number id of the base version, so
// whatever uses the component needs no change.
const QByteArray copyOrderNumber = R"(export function OrderNumber({ value }: { value: string }) {
  return (
    <span id="order-number">
      {value}
      <button type="button" onClick={() => navigator.clipboard.writeText(value)}>Copy</button>
    </span>
  );
}
)";

const QByteArray orderNumberTest = R"(import { render, screen } from '@testing-library/react';
import { OrderNumber } from './OrderNumber';

test('offers to copy the order number', () => {
  render(<OrderNumber value="NW-1" />);
  expect(screen.getByRole('button', { name: 'Copy' })).toBeTruthy();
});
)";

// The sample tasks whose pull requests are real branches, and what each
// changes against the base.
struct SampleChange {
    // A view, not a copy: it must point at text that outlives the list, as the literals in
    // sampleChanges do.
    QStringView taskId;
    // Pairs of a path within the repository and the file's whole new content, not a patch.
    QList<QPair<QString, QByteArray>> files;
};

QList<SampleChange> sampleChanges()
{
    // The first two entries both write the estimate file and so conflict when combined. The third
    // touches just the order number's files and merges with either of them. The ids must match
    // tasks of the sample workspaces, since publishWebSample skips an entry whose task it cannot
    // find.
    return {
        {u"task_nw_104",
         {{estimatePath, zonedEstimate},
          {u"src/delivery/zonedTime.ts"_s, zonedTime},
          {u"src/delivery/estimate.test.ts"_s, estimateTest}}},
        {u"task_nw_99",
         {{estimatePath, labelledEstimate},
          {u"src/checkout/ConfirmationPage.tsx"_s, windowConfirmation},
          {u"src/checkout/ConfirmationPage.test.tsx"_s, confirmationTest}}},
        {u"task_nw_98",
         {{u"src/orders/OrderNumber.tsx"_s, copyOrderNumber},
          {u"src/orders/OrderNumber.test.tsx"_s, orderNumberTest}}},
    };
}

// Replaces every string among the values that `replaced` names, at any depth.
QJsonValue withReplacedStrings(const QJsonValue &value, const QHash<QString, QString> &replaced)
{
    // Compares the whole string, so a commit id inside a longer sentence stays as it is. A string
    // that is not in the table comes back unchanged.
    if (value.isString())
        return replaced.value(value.toString(), value.toString());
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        // Works on a copy that is then returned; the caller has to store the result, as
        // adoptSampleHeads does.
        for (qsizetype i = 0; i < array.size(); ++i)
            array[i] = withReplacedStrings(array.at(i), replaced);
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        // Only the values are replaced. Keys stay, even one that equals an entry of the table.
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = withReplacedStrings(it.value(), replaced);
        return object;
    }
    // Numbers, booleans and null pass through untouched.
    return value;
}

} // namespace

// Joins both variants: the start of the warehouse's day from one, the label and formatWindow from
// the other. It imports './zonedTime', so it fits a tree into which the zoned change has been
// merged too.
const QByteArray DemoService::resolvedEstimate = R"(// The delivery window shown at checkout and after the order.
import { startOfDayIn, warehouseTimeZone } from './zonedTime';

const day = 24 * 60 * 60 * 1000;

export interface DeliveryWindow {
  from: Date;
  to: Date;
  label: string;
}

export function deliveryWindow(orderedAt: Date): DeliveryWindow {
  const start = startOfDayIn(warehouseTimeZone, orderedAt);
  const from = new Date(start.getTime() + 2 * day);
  const to = new Date(start.getTime() + 4 * day);
  return { from, to, label: formatWindow(from, to) };
}

export function formatWindow(from: Date, to: Date): string {
  const format = (date: Date) => date.toLocaleDateString('en-US', { weekday: 'short', month: 'short', day: 'numeric' });
  return `${format(from)} to ${format(to)}`;
}
)";

namespace {

// The session of a release conflict's resolution: one shell command that
// writes the resolved file, then the closing message.
QList<ModelTurn> conflictScript()
{
    // Written whole from base64, so that no quote or dollar of the file
    // meets the shell.
    const QString said =
        u"Kept both changes: the window is counted from the warehouse's day and carries its label."_s;
    // Base64 uses letters, digits, plus, slash and equals signs, so the single quotes around it
    // hold. The redirection replaces the file with its conflict markers entirely. The path is
    // relative, so the command must run at the root of the checkout.
    const QString command = u"printf '%s' '%1' | base64 -d > %2"_s.arg(QString::fromLatin1(DemoService::resolvedEstimate.toBase64()),
                                                                       estimatePath);
    // The order matters: the file is written in the first turn, and the closing message then
    // speaks of work already done.
    return {ModelTurn::toolCall(u"exec_command"_s, QJsonObject{{u"cmd"_s, command}}), ModelTurn::message(said)};
}

} // namespace

void DemoService::serveSampleReleases()
{
    // The app's prompt for a release conflict opens with this sentence.
    m_modelAPI->answerSessionsMentioning("Resolve only the current Git merge conflict for the combined release.",
                                         m_slowConflictResolution ? agentWaits() + conflictScript()
                                                                  : conflictScript());
    // The callback holds a bare pointer to this service and reads its maps when it is called, so
    // samples published later are found too. It must not be used once the service is gone.
    setLocalReleaseSources([this](const QString &fullName, const QStringList &taskIds) {
        return sampleReleaseSource(fullName, taskIds);
    });
}

void DemoService::publishWebSample(const QString &fullName, const QString &branch)
{
    // A scratch repository in which all commits of the sample are made; publish is given its path
    // and a commit for each ref.
    GitRepository sample;
    sample.write(u"README.md"_s, "# storefront-web\n\nThe demo's sample of " + fullName.toUtf8()
                                     + ": a static page and the sources its tasks change.\n");
    sample.write(u".gitignore"_s, "node_modules/\n");
    sample.write(u"index.html"_s, indexPage);
    sample.write(u"styles.css"_s, styles);
    sample.write(estimatePath, baseEstimate);
    sample.write(u"src/checkout/ConfirmationPage.tsx"_s, baseConfirmation);
    sample.write(u"src/orders/OrderNumber.tsx"_s, baseOrderNumber);
    // Every sample branch starts from this commit, and it is also the base handed out for a local
    // release.
    const QString base = sample.commit(u"Start storefront-web"_s);
    m_gitHost->publish(fullName, sample.path(), base, u"refs/heads/"_s + branch);
    // This entry marks the repository as having a sample: sampleReleaseSource and
    // writeLocalCheckouts both look here first.
    m_sampleBases.insert(fullName, base);

    QHash<QString, QString> heads; // the sample's made-up commit ids: the real ones
    for (const SampleChange &change : sampleChanges()) {
        const QString taskId = change.taskId.toString();
        QJsonObject task;
        // Looks through all workspaces; if several hold the task, the last one counts. If none
        // does, the task stays empty and the check below skips the change.
        for (const Workspace &workspace : std::as_const(m_workspaces)) {
            const qsizetype index = taskIndex(workspace, taskId);
            if (index >= 0)
                task = workspace.tasks.at(index).toObject();
        }
        const QJsonObject pullRequest = task.value(u"pullRequest"_s).toObject();
        if (task.value(u"repository"_s).toObject().value(u"fullName"_s).toString() != fullName || pullRequest.isEmpty())
            continue;
        // Resets the working branch to the base for each change, so the branches are siblings
        // instead of building on one another. Without it the second change would contain the
        // first, and the batch would have no conflict to show.
        sample.git({u"checkout"_s, u"--quiet"_s, u"-B"_s, u"sample"_s, base});
        for (const auto &[path, bytes] : change.files)
            sample.write(path, bytes);
        // The task's title serves as the commit message. The id returned is the real head, which
        // takes the place of the made-up one in the sample data.
        const QString head = sample.commit(task.value(u"title"_s).toString());
        const qint64 number = pullRequest.value(u"number"_s).toInteger();
        const QString headBranch = pullRequest.value(u"headBranch"_s).toString();
        m_gitHost->publish(fullName, sample.path(), head, u"refs/heads/"_s + headBranch);
        // The same commit under the ref GitHub keeps for a pull request, so it can be fetched by
        // number as well as by branch name. Number 12, for example, gives refs/pull/12/head.
        m_gitHost->publish(fullName, sample.path(), head, u"refs/pull/%1/head"_s.arg(number));
        // Keyed by task, because a release batch names its tasks and not its pull requests;
        // sampleReleaseSource reads these entries.
        m_samplePullRequests.insert(taskId, SamplePullRequest{.repositoryFullName = fullName,
                                                              .title = task.value(u"title"_s).toString(),
                                                              .number = number,
                                                              .headSha = head,
                                                              .headBranch = headBranch});
        heads.insert(pullRequest.value(u"headSha"_s).toString(), head);
        // The base id is optional in the sample data. Without this check a missing one would be
        // entered as an empty string, and adoptSampleHeads would look for that among the values.
        if (pullRequest.contains(u"baseSha"_s))
            heads.insert(pullRequest.value(u"baseSha"_s).toString(), base);
    }
    // The repository's other pull requests under review get a branch too, so
    // that each can be previewed: one line in each file they list.
    QSet<qint64> published;
    for (const SamplePullRequest &pullRequest : std::as_const(m_samplePullRequests))
        published.insert(pullRequest.number);
    for (const Workspace &workspace : std::as_const(m_workspaces)) {
        for (const QJsonValue &value : workspace.reviews) {
            const QJsonObject review = value.toObject();
            const QJsonObject pullRequest = review.value(u"pullRequest"_s).toObject();
            const qint64 number = pullRequest.value(u"number"_s).toInteger();
            // Three reasons to pass over a review: it belongs to another repository, its number
            // has a branch already, or it names no source branch to publish under.
            if (review.value(u"repository"_s).toObject().value(u"fullName"_s).toString() != fullName
                || published.contains(number) || pullRequest.value(u"sourceBranch"_s).toString().isEmpty())
                continue;
            // Noted at once, so a pull request that appears in several workspaces is published
            // from the first one alone.
            published.insert(number);
            // Back to the base again, so that this pull request's difference shows its own files
            // and none from the round before.
            sample.git({u"checkout"_s, u"--quiet"_s, u"-B"_s, u"sample"_s, base});
            const QString title = pullRequest.value(u"title"_s).toString();
            for (const QJsonValue &file : review.value(u"files"_s).toArray()) {
                const QString path = file.toObject().value(u"path"_s).toString();
                // Paths come from the sample data, and these checks keep the writes inside the
                // scratch repository. Whole path parts are compared: "src/../../x" is left out,
                // while a name such as "a..b.ts" is accepted.
                if (!path.isEmpty() && QDir::isRelativePath(path) && !path.split(u'/').contains(u".."_s))
                    sample.write(path, (u"Changed by: "_s + title + u'\n').toUtf8());
            }
            const QString head = sample.commit(title);
            m_gitHost->publish(fullName, sample.path(), head,
                               u"refs/heads/"_s + pullRequest.value(u"sourceBranch"_s).toString());
            m_gitHost->publish(fullName, sample.path(), head, u"refs/pull/%1/head"_s.arg(number));
            // The task loop's ids and these go into one table, so a single pass can replace both.
            heads.insert(pullRequest.value(u"headSha"_s).toString(), head);
        }
    }
    // Comes after both loops, which read the workspaces while they run; the data is rewritten when
    // the table is complete.
    adoptSampleHeads(heads);
}

void DemoService::adoptSampleHeads(const QHash<QString, QString> &heads)
{
    // With no branch published there is nothing to replace, and the walk through all the data is
    // spared.
    if (heads.isEmpty())
        return;
    for (Workspace &workspace : m_workspaces) {
        // The same commit id can stand in a task, a review and a pull request. All three lists go
        // through the same table, so they keep agreeing on it.
        workspace.tasks = withReplacedStrings(workspace.tasks, heads).toArray();
        workspace.reviews = withReplacedStrings(workspace.reviews, heads).toArray();
        workspace.pullRequests = withReplacedStrings(workspace.pullRequests, heads).toArray();
    }
}

std::optional<DemoService::LocalReleaseSource> DemoService::sampleReleaseSource(const QString &fullName,
                                                                                const QStringList &taskIds) const
{
    // No git host, no published sample or no tasks: the answer is that there is no local source,
    // which is not an error.
    if (!m_gitHost || !m_sampleBases.contains(fullName) || taskIds.isEmpty())
        return std::nullopt;
    LocalReleaseSource source{.cloneUrl = FakeGitHub::url(fullName),
                              .gitToken = m_gitTokens.value(fullName),
                              .baseSha = m_sampleBases.value(fullName),
                              .pullRequests = {}};
    // The pull requests are appended in the order in which the tasks were given.
    for (const QString &taskId : taskIds) {
        // All or nothing: tasks 104 and 99 together give a source with two pull requests, but one
        // further task without a branch here makes the whole batch return nothing, never a part of
        // it.
        const auto found = m_samplePullRequests.constFind(taskId);
        // A task without a real branch here: the service resolves the batch.
        if (found == m_samplePullRequests.constEnd() || found->repositoryFullName != fullName)
            return std::nullopt;
        source.pullRequests.append({.taskId = taskId,
                                    .title = found->title,
                                    .number = found->number,
                                    .headSha = found->headSha,
                                    .headBranch = found->headBranch});
    }
    return source;
}

void DemoService::writeLocalCheckouts(const QString &folder)
{
    // Being asked for checkouts without a git host is an error, whereas a host without the web
    // sample, below, just leaves nothing to do.
    if (!m_gitHost)
        throw std::runtime_error("the demo service does not serve local runs");
    const QString fullName = QString::fromLatin1(sampleWebRepository);
    if (!m_sampleBases.contains(fullName))
        return;
    // Always throws, so the code after a call to it is not reached. Each message names the folder
    // as the caller gave it.
    const auto fail = [&folder](const std::string &why) {
        throw std::runtime_error("cannot make the sample checkout in " + folder.toStdString() + ": " + why);
    };
    // A folder that exists already is fine here; what may not exist yet is the checkout inside it.
    if (!QDir().mkpath(folder))
        fail("the folder cannot be made");
    // The last part of the full name becomes the folder's name: "owner/shop" gives "shop". The
    // path is made absolute because git is run from two different folders below and the path is
    // also recorded for later use.
    const QString checkout = QDir(QFileInfo(folder).absoluteFilePath()).filePath(fullName.section(u'/', -1));
    // Stops before git runs, so an earlier checkout and any work in it are left alone.
    if (QFileInfo::exists(checkout))
        fail("it holds a checkout already");
    try {
        // Cloned straight from the host's repository on disk, which needs neither network nor
        // token; the origin is pointed at the served address afterwards.
        GitRepository::gitIn(folder, {u"clone"_s, u"--quiet"_s, m_gitHost->repositoryPath(fullName), checkout});
        // As a user's clone of it from GitHub, with an identity of its own for
        // the merges a release resolution makes in it.
        GitRepository::gitIn(checkout, {u"remote"_s, u"set-url"_s, u"origin"_s, FakeGitHub::url(fullName)});
        // Set in this checkout's own configuration, so the user's global git identity is neither
        // needed nor changed.
        GitRepository::gitIn(checkout, {u"config"_s, u"user.name"_s, u"Corvane demo"_s});
        GitRepository::gitIn(checkout, {u"config"_s, u"user.email"_s, u"demo@corvane.test"_s});
        // And with what a user's clone of a private repository has: a
        // credential helper that knows the token, here the loopback host's
        // own, kept beside the checkout in a file only the user can read, as
        // git's own store keeps it.
        const QString credentials = QDir(QFileInfo(folder).absoluteFilePath()).filePath(u"git-credentials"_s);
        // Writes to a temporary file that takes the final name on commit, so a failure does not
        // leave half a credentials file behind.
        QSaveFile file(credentials);
        if (!file.open(QIODevice::WriteOnly))
            fail("the credentials cannot be written: " + file.errorString().toStdString());
        // Comes before the write, so that the permissions are already narrow when the token goes
        // into the file.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // One URL per line with user and password in it, the format git's credential store reads.
        // x-access-token is the user name GitHub takes along with such tokens.
        file.write("https://x-access-token:" + m_gitTokens.value(fullName).toUtf8() + "@github.com\n");
        // Also reports a failed write, which is why the result of the line above is not checked.
        if (!file.commit())
            fail("the credentials cannot be written: " + file.errorString().toStdString());
        // Git passes the helper's line to a shell, so the path is put in single quotes. A quote
        // inside it closes the string, adds an escaped quote and opens it again: /tmp/it's becomes
        // '/tmp/it'\''s'.
        const QString quoted = u"'"_s + QString(credentials).replace(u"'"_s, u"'\\''"_s) + u"'"_s;
        GitRepository::gitIn(checkout, {u"config"_s, u"credential.helper"_s, u"store --file="_s + quoted});
    } catch (const std::runtime_error &error) {
        fail(error.what());
    }
    // Stays empty if no workspace lists the repository; the checkout is recorded all the same,
    // under its full name and path.
    QString repositoryId;
    for (const Workspace &workspace : std::as_const(m_workspaces)) {
        for (const QJsonValue &repository : workspace.repositories) {
            if (repository.toObject().value(u"fullName"_s).toString() == fullName)
                repositoryId = repository.toObject().value(u"id"_s).toString();
        }
    }
    // Reached only when the clone, its configuration and the credentials have all succeeded, so a
    // failed attempt leaves no record.
    m_localCheckouts.append(QJsonObject{
        {u"repositoryID"_s, repositoryId}, {u"repositoryFullName"_s, fullName}, {u"path"_s, checkout}});
}

} // namespace corvane::demo
