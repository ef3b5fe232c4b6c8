// AuthSession::fromJSON, the parser of the backend's token replies and of the
// stored session: any object either fails with AuthError or gives a session
// whose stored form reads back as the same session, whatever the clock says
// when it is read back.

#include "FuzzSupport.h"

#include "core/AuthError.h"
#include "core/AuthSession.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    using Clock = AuthSession::Clock;
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size).toByteArray());
    if (!document.isObject())
        return 0;
    const Clock::time_point now{std::chrono::seconds(1'746'000'000)};
    const Clock::time_point later = now + std::chrono::hours(24 * 400);

    std::optional<AuthSession> session;
    try {
        session = AuthSession::fromJSON(document.object(), now);
    } catch (const AuthError &) {
        return 0;
    } catch (...) {
        fuzz::failUnexpected("AuthSession::fromJSON");
    }
    fuzz::check(!session->accessToken.isEmpty() && !session->refreshToken.isEmpty(),
                "a session was read without its tokens");
    fuzz::check(!session->user.id.isNull(), "a session was read without its user's id");

    const QJsonObject stored = session->toJSON();
    std::optional<AuthSession> again;
    try {
        again = AuthSession::fromJSON(stored, later);
    } catch (...) {
        fuzz::failUnexpected("a stored session does not read back");
    }
    fuzz::check(*again == *session, "a stored session reads back as another session",
                QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));

    try {
        fuzz::check(AuthUser::fromJSON(session->user.toJSON()) == session->user,
                    "a user reads back as another user");
    } catch (...) {
        fuzz::failUnexpected("a user does not read back");
    }
    return 0;
}
