#pragma once

#include "records/NameNormalization.h"
#include "records/RecordCodec.h"

#include <QString>

#include <optional>

namespace corvane {

// The signed-in user's own profile. Its `userId` is the id the assignee
// labels compare with.
struct UserProfileDTO {
    QString userId;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    std::optional<QString> email;
    bool needsDisplayName = false;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("userId", &UserProfileDTO::userId),
            json::optional("displayName", &UserProfileDTO::displayName),
            json::optional("avatarUrl", &UserProfileDTO::avatarUrl),
            json::optional("email", &UserProfileDTO::email),
            json::required("needsDisplayName", &UserProfileDTO::needsDisplayName),
        };
    }

    friend bool operator==(const UserProfileDTO &, const UserProfileDTO &) = default;
};

// The reply of every profile request.
struct UserProfileResponse {
    UserProfileDTO profile;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("profile", &UserProfileResponse::profile)};
    }

    friend bool operator==(const UserProfileResponse &, const UserProfileResponse &) = default;
};

// The body that saves the user's name. An absent `avatarUrl` leaves the key
// out, so saving a name never clears the picture.
struct UserProfileUpdate {
    QString displayName;
    std::optional<QString> avatarUrl;

    // The update for the name the user typed, normalised, keeping the held
    // profile's picture unchanged; none when only white space was typed, in
    // which case nothing is sent.
    static std::optional<UserProfileUpdate> fromTypedName(const QString &typed,
                                                          const std::optional<UserProfileDTO> &heldProfile)
    {
        QString displayName = normalizedName(typed);
        if (displayName.isEmpty())
            return std::nullopt;
        return UserProfileUpdate{.displayName = std::move(displayName),
                                 .avatarUrl = heldProfile ? heldProfile->avatarUrl : std::nullopt};
    }

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("displayName", &UserProfileUpdate::displayName),
            json::optional("avatarUrl", &UserProfileUpdate::avatarUrl),
        };
    }

    friend bool operator==(const UserProfileUpdate &, const UserProfileUpdate &) = default;
};

} // namespace corvane
