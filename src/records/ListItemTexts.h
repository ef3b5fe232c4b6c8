#pragma once

// The raw text of each item of a reply's list, so that a caller who kept the
// records of an earlier reply can decode only the items whose text changed.
// A decoded item is the same value the whole-reply decoder gives for it, and
// a failure names the same key path ("tasks[3].status: ...").

#include "records/RecordCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <string_view>

namespace corvane::json {

// A reply body copied once into a buffer that the parser may read past its
// end. Item texts handed out for it point into it and live as long as it.
class PaddedReply final {
public:
    explicit PaddedReply(QByteArrayView body); // copies the body into a padded buffer
    // A reply whose buffer holds `replyPadding` zero bytes after its end
    // (APIClient hands its decoders such replies): shared, not copied.
    static PaddedReply sharing(const QByteArray &zeroPadded);
    ~PaddedReply();
    PaddedReply(const PaddedReply &) = default;
    PaddedReply &operator=(const PaddedReply &) = default;
    PaddedReply(PaddedReply &&) noexcept = default;
    PaddedReply &operator=(PaddedReply &&) noexcept = default;

    QByteArrayView bytes() const { return QByteArrayView(m_buffer.constData(), m_size); }

private:
    PaddedReply() = default;

    QByteArray m_buffer; // m_size bytes, then zeros (within its size, or its capacity when shared)
    qsizetype m_size = 0;
};

// The text of every item of the list under `key` (the last such key) of the
// reply's top-level object, each from its opening brace to its closing one.
// The rest of the reply is checked as the whole-reply decoder checks it. None
// when the reply is of another shape (no such list, an item that is not an
// object, the text not JSON, bytes that are not UTF-8): the whole-reply
// decoder then says what is wrong, or repairs what it can.
std::optional<QList<QByteArrayView>> listItemTexts(const PaddedReply &reply, std::string_view key);

// One item of the list under `key` at `index`, decoded from its own text.
template <typename T>
T decodeListItem(QByteArrayView itemText, std::string_view key, qsizetype index)
{
    const detail::ParsedDocument document(itemText);
    const detail::Path root;
    const detail::Path list = root.child(key);
    const detail::Path item = list.at(index);
    return detail::decodeValue<T>(document.root(), item);
}

} // namespace corvane::json
