#pragma once

#include <QString>
#include <QStringView>
#include <QTextEdit>

namespace corvane {

// An answer of the Ask panel: plain text, selectable, as tall as its text at
// the width it is given (it never scrolls itself; the panel's scroll area
// does). A streamed answer grows by appending: append() inserts only the
// new characters at the end of the document, so the text layout redoes the
// last paragraph and the paint covers what is in view, however long the
// answer has grown. Markup in the text is shown as typed. Line breaks may be
// "\n", "\r\n" or "\r", also split across two appends. Main thread only.
class AskAnswerText final : public QTextEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AskAnswerText)

public:
    explicit AskAnswerText(double scale = 1.0, QWidget *parent = nullptr);

    // Replaces the whole text.
    void setAnswer(QStringView text);
    // Adds text at the end.
    void append(QStringView text);

    // Characters of the source text shown so far, line breaks as given.
    qsizetype shownLength() const { return m_shownLength; }
    // How often the whole text was replaced; a streamed answer replaces it
    // once, at its start.
    int replacementCount() const { return m_replacements; }
    // The text as shown, paragraphs joined by "\n".
    QString shownText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void insert(QStringView text);
    void resetBlockFormat();
    int documentHeight(int width) const;

    double m_scale;
    qsizetype m_shownLength = 0;
    int m_replacements = 0;
    bool m_endsWithCarriageReturn = false;
    int m_lastHeight = -1;
};

} // namespace corvane
