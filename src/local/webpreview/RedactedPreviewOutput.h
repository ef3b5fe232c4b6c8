#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <memory>

namespace corvane {

class RunningProcess;

// Writes a preview child's merged output (the dependency install, the
// preview server) to the preview log, line by line as it arrives, each line
// through LocalSecretRedactor. A private-key block is written as one
// "[REDACTED]" line per line, from its BEGIN line to its END line; a line
// longer than 64 KiB is dropped (written as one "[REDACTED]" line) so that
// an endless line cannot exhaust memory, and it opens a key block only when
// its own bytes held a key block's BEGIN boundary. Bytes that are not UTF-8
// are written as U+FFFD.
//
// The lines each read finishes go to the log in one write, appended at its
// end (other writers of the log append too), before consume() returns, so
// the readiness probe sees an address as soon as its line ends. Losing log
// lines never stops a preview: write errors are ignored. Lives on the
// thread that delivers the output (the main thread, where the process
// runner announces it). On end of output: finish(), which attach() wires to
// the process's exit (the runner delivers all output before it).
class RedactedPreviewOutput final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RedactedPreviewOutput)

public:
    // A longer line is dropped.
    static constexpr qsizetype maximumLineLength = 65'536;

    // Opens the log, which must exist (the start flow creates it), for
    // appending. Throws FileSystemError when it cannot be opened.
    explicit RedactedPreviewOutput(const QString &logPath, QObject *parent = nullptr);
    ~RedactedPreviewOutput() override;

    // Feeds the process's standard output (the merged output) to consume()
    // and its exit to finish(), for as long as both objects live.
    void attach(RunningProcess &process);

    // The next bytes of the output. Ignored once finished.
    void consume(QByteArrayView bytes);
    // The end of the output: the unfinished line is written (an empty one
    // when there is none, as after a final newline) and the log is closed.
    // Only the first call counts.
    void finish();

    bool isFinished() const { return m_fd < 0; }

Q_SIGNALS:
    // After finish() has closed the log.
    void finished();

private:
    void appendToLine(QByteArrayView bytes);
    // The bytes of a dropped line, searched for key block boundaries.
    void scanDropped(QByteArrayView bytes);
    // Adds the finished line, as it is to be written, to m_written.
    void flushLine();
    // Writes m_written to the log and empties it.
    void writeOut();

    int m_fd = -1;
    // The unfinished line.
    QByteArray m_pending;
    // The rest of an overlong line is being discarded.
    bool m_dropping = false;
    // Inside a private-key block.
    bool m_privateKey = false;
    // What the dropped line held so far, and its last bytes, for a boundary
    // split between two reads.
    bool m_droppedBegin = false;
    bool m_droppedEnd = false;
    bool m_droppedLabel = false;
    QByteArray m_droppedTail;
    // What the current read finished, not yet written.
    QByteArray m_written;
};

// The diagnostic details that web preview failure messages quote (the
// output of a failed git call, for one). Stateless; any thread.
class LocalWebPreviewDiagnostics final {
public:
    LocalWebPreviewDiagnostics() = delete;

    static constexpr qsizetype maximumDiagnosticLength = 600;

    // The text redacted, trimmed, with http and https addresses shown as
    // "[remote redacted]" and paths under the home folders, the user's home
    // and the temporary folders (/tmp, /var/tmp, TMPDIR and the Mac's) as
    // "[local path redacted]"; "no diagnostic output" when nothing is left;
    // at most 600 user-perceived characters.
    static QString safeDiagnostic(const QString &text);
};

} // namespace corvane
