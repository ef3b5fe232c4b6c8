#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane::applyjournal {

// The record of an apply that may change the user's branch, written before
// it does and removed once it has ended either way. A record still on disk
// at the next start means the app was killed in between, and says what the
// branch was before, so that it can be put back.
struct Entry {
    QString root;   // the destination's top level
    QString branch; // the short name checked out there
    QString head;   // its commit before the apply changed anything
    QString label;  // how the user knows the task: "CORV-12", "Task 12"
    // The task's commits to be cherry-picked, oldest first.
    QStringList commits;
    // The user's tracked changes are committed first, with this message.
    std::optional<QString> savingCommitMessage;
    // The index as it was then (a tree id), to put back what was staged.
    std::optional<QString> indexTree;

    friend bool operator==(const Entry &, const Entry &) = default;
};

// Below the app's data folder: "<data>/Corvane/applies"; empty when the
// system names no data folder.
QString folder();

// Writes the record of `entry.root` (replacing an older one) with mode 0600
// in a folder of mode 0700; the reason in words when it cannot.
std::optional<QString> write(const Entry &entry);
// Removes the record of that checkout, if any.
void remove(const QString &root);
// Every record on disk, by file; a file that is no record is removed.
QList<Entry> all();

// What every git an apply starts in a checkout holds open, so that a later
// start can tell whether any of them still runs: a lock file beside the
// checkout's record, locked shared on one descriptor that each such git
// inherits and hands on to what it starts. The lock lasts until the last of
// them has ended, however the app that started them ended. Main thread.
class CheckoutHold final {
public:
    // None when the lock cannot be opened or taken.
    static std::shared_ptr<const CheckoutHold> take(const QString &root);
    // Closes the app's descriptor; the gits still running keep the lock.
    ~CheckoutHold();
    CheckoutHold(const CheckoutHold &) = delete;
    CheckoutHold &operator=(const CheckoutHold &) = delete;

    int descriptor() const { return m_descriptor; }

private:
    explicit CheckoutHold(int descriptor) : m_descriptor(descriptor) {}

    int m_descriptor;
};

// A git that an apply started in `root`, in this run of the app or an
// earlier one, still runs.
bool isHeld(const QString &root);

} // namespace corvane::applyjournal
