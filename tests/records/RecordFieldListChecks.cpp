// Records the codec must refuse to build, one per CORVANE_CHECK_* case; the
// tests in CMakeLists.txt compile each and expect the codec's message.
#include "records/RecordCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <tuple>

using namespace corvane;

namespace {

#if defined(CORVANE_CHECK_MISSING_MEMBER)
struct Record {
    QString id;
    QString name; // not on the list
    std::optional<QString> note;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("id", &Record::id), json::optional("note", &Record::note)};
    }
};
#elif defined(CORVANE_CHECK_TRAILING_MEMBER_OF_ANOTHER_TYPE)
struct Record {
    QString id;
    QList<qint64> items;
    int retries = 0; // not on the list, and of a type no listed member has

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("id", &Record::id), json::required("items", &Record::items)};
    }
};
#elif defined(CORVANE_CHECK_MEMBER_LISTED_TWICE)
struct Record {
    QString id;
    QString name;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("id", &Record::id), json::required("name", &Record::id)};
    }
};
#elif defined(CORVANE_CHECK_REPEATED_KEY)
struct Record {
    QString id;
    QString name;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("id", &Record::id), json::required("id", &Record::name)};
    }
};
#else
#error "no CORVANE_CHECK_* case chosen"
#endif

} // namespace

QByteArray encodeTheRecord()
{
    return json::encode(Record{});
}
