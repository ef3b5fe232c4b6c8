#pragma once

#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QMimeData;
class QToolButton;

namespace corvane {

class TextLabel;

// A rounded rectangle filled with the secondary colour at a low opacity: the
// box behind the composer's text field, assignee button and prompt card.
class ComposerFilledBox final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ComposerFilledBox)

public:
    static constexpr double fillOpacity = 0.07;

    ComposerFilledBox(double cornerRadius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
};

// The description editor: plain text only; a paste or a drop that carries
// files or image data is handed to the callbacks instead of inserted as text.
class ComposerDescriptionEditor final : public QPlainTextEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ComposerDescriptionEditor)

public:
    explicit ComposerDescriptionEditor(QWidget *parent = nullptr);

    // Whether the data carries something the composer takes as an image.
    static bool carriesImages(const QMimeData *data);

    std::function<void(const QMimeData &)> onPasteImages;
    std::function<void(const QMimeData &)> onDropImages;
    std::function<void(bool)> onDropTargetedChanged;

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// The description's box: the editor on the text background, a placeholder
// while the text is empty, and a border that turns into a 2-point accent
// line while a drag hovers over it.
class ComposerDescriptionBox final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ComposerDescriptionBox)

public:
    static constexpr double cornerRadius = 6;
    static constexpr double height = 124;

    ComposerDescriptionBox(const QString &placeholder, double scale, QWidget *parent = nullptr);

    ComposerDescriptionEditor *editor() const { return m_editor; }
    TextLabel *placeholder() const { return m_placeholder; }
    bool isDropTargeted() const { return m_dropTargeted; }
    void setDropTargeted(bool targeted);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Border;
    void refreshPlaceholder();

    ComposerDescriptionEditor *m_editor;
    TextLabel *m_placeholder;
    Border *m_border;
    double m_scale;
    bool m_dropTargeted = false;
};

// The model picker: a long option keeps its " · Supported" or
// " · Experimental" ending and gives up the end of the model's name instead;
// the open list is as wide as its longest option.
class ComposerModelPicker final : public QComboBox {
public:
    explicit ComposerModelPicker(QWidget *parent = nullptr);

    // The option's text fitted into `width` pixels of `metrics`: the name
    // elided, the ending whole.
    static QString fittedText(const QString &text, const QFontMetrics &metrics, int width);
    // What the closed picker shows now.
    QString shownText() const;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
};

// One attached image: the picture scaled to fill 78 by 58 points, rounded and
// outlined, its file name as the tooltip, and a small remove button at its
// top-trailing corner.
class ComposerAttachmentThumbnail final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ComposerAttachmentThumbnail)

public:
    static constexpr double imageWidth = 78;
    static constexpr double imageHeight = 58;
    static constexpr double cornerRadius = 7;
    static constexpr double removeOffset = 5;

    ComposerAttachmentThumbnail(const QImage &image, const QString &filename, double scale,
                                QWidget *parent = nullptr);

    QToolButton *removeButton() const { return m_remove; }
    QString filename() const { return m_filename; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect imageRect() const;

    QImage m_image;
    QString m_filename;
    QToolButton *m_remove;
    double m_scale;
};

} // namespace corvane
