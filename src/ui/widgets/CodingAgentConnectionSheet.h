#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/ClaudeCodeConnectionState.h"

#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

class Spinner;
class SymbolView;
class TextLabel;

// "Connect a coding agent": offers Codex (a ChatGPT sign-in) and Claude Code
// (the Claude account on this computer) and lets the user start either or
// leave. It shows only what its presenter passes in and keeps no state: each
// button calls back, and the presenter runs the connection and passes the
// new values in again. Every size is scaled by the layout metrics, to half
// points. Its width is fixed; its height follows its content.
class CodingAgentConnectionSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodingAgentConnectionSheet)

public:
    struct Inputs {
        bool isConnecting = false;          // a Codex connection is in progress
        std::optional<QString> errorMessage; // why the last Codex connection failed
        std::function<void()> onConnect;
        ClaudeCodeConnectionState claudeState = ClaudeCodeConnectionState::needsConnection;
        bool isConnectingClaude = false;
        std::optional<QString> claudeError; // why the last Claude Code connection failed
        std::function<void()> onConnectClaude;
        std::function<void()> onCancel; // leave, or stop waiting for a connection
    };

    static constexpr QStringView titleText = u"Connect a coding agent";
    static constexpr QStringView noteText = u"Use a coding agent to work on Corvane Tasks. Your draft will be preserved.";
    static constexpr QStringView codexText = u"Codex";
    static constexpr QStringView claudeText = u"Claude Code";
    static constexpr QStringView claudeNoteText = u"Uses your Claude account on this computer";
    static constexpr QStringView connectTitle = u"Connect";
    static constexpr QStringView connectingTitle = u"Connecting\u2026";
    static constexpr QStringView connectClaudeTitle = u"Connect Claude";
    static constexpr QStringView claudeNotInstalledTitle = u"Claude Code not installed";
    static constexpr QStringView cancelTitle = u"Cancel";
    static constexpr QStringView notNowTitle = u"Not now";
    static constexpr QStringView warningSymbol = u"exclamationmark.triangle.fill";
    static constexpr QStringView connectedSymbol = u"checkmark.circle.fill";
    static constexpr QStringView notConnectedSymbol = u"circle";

    // Sizes in points before scaling.
    static constexpr double sheetWidth = 440;
    static constexpr double padding = 24;
    static constexpr double stackSpacing = 16;

    CodingAgentConnectionSheet(Inputs inputs, CorvaneLayoutMetrics layout, QWidget *parent = nullptr);

    const Inputs &inputs() const { return m_inputs; }
    void setInputs(Inputs inputs);

private:
    void display(const Inputs &inputs);
    void fitHeight();

    Inputs m_inputs;
    CorvaneLayoutMetrics m_layout;
    QWidget *m_error = nullptr;
    TextLabel *m_errorText = nullptr;
    QPushButton *m_connect = nullptr;
    SymbolView *m_claudeSymbol = nullptr;
    TextLabel *m_claudeStatus = nullptr;
    TextLabel *m_claudeDetail = nullptr;
    TextLabel *m_claudeError = nullptr;
    QPushButton *m_connectClaude = nullptr;
    QPushButton *m_cancel = nullptr;
    Spinner *m_progress = nullptr;
};

} // namespace corvane
