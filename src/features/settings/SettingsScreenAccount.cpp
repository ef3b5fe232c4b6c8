// The Account page of the Settings screen: the user's profile with the name
// editor, the profile photo, and sign-out. The profile itself is the app
// model's; this page keeps only what is being edited and what runs.

#include "features/settings/ProfilePhoto.h"
#include "features/settings/SettingsScreenModel.h"

#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "platform/FileChooser.h"
#include "records/NameNormalization.h"
#include "platform/Settle.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// What the app model itself says without a REST client; here it stands for
// a screen built without the operation.
const QString profileNotConfigured = u"Profile settings are not configured."_s;

// A missing profile and a profile without a name both come back as an empty string, so callers
// need not tell them apart.
QString storedDisplayName(const std::optional<UserProfileDTO> &profile)
{
    return profile ? profile->displayName.value_or(QString()) : QString();
}

} // namespace

// ---- state

void SettingsScreenModel::accountPageDidChange()
{
    // Two signals go out for each change: one for this page and one for the model as a whole. The
    // setters below compare first and come here only when a value differs.
    Q_EMIT accountPageChanged();
    Q_EMIT changed();
}

void SettingsScreenModel::userProfileDidChange()
{
    // Nothing is copied: the getters ask userProfile() again when the views react. The name field
    // is left as it is, so a profile that changes during an edit does not replace the typed text.
    accountPageDidChange();
}

void SettingsScreenModel::setProfileName(QString name)
{
    if (m_profileName == name)
        return;
    m_profileName = std::move(name);
    accountPageDidChange();
}

void SettingsScreenModel::setProfileAvatarMenuPresented(bool presented)
{
    // The menu belongs to the avatar button: it does not open while the
    // button is disabled.
    if (presented && !isAvatarButtonEnabled())
        return;
    // Closing passes the check above even while the button is disabled; only opening is held back.
    if (m_isProfileAvatarMenuPresented == presented)
        return;
    m_isProfileAvatarMenuPresented = presented;
    accountPageDidChange();
}

void SettingsScreenModel::setProfileLoadState(CollectionLoadState state)
{
    if (m_profileLoadState == state)
        return;
    m_profileLoadState = state;
    accountPageDidChange();
}

void SettingsScreenModel::setProfileWarning(std::optional<QString> warning)
{
    // Two empty optionals compare equal, so the many calls that clear the warning emit nothing
    // when none was shown.
    if (m_profileWarning == warning)
        return;
    m_profileWarning = std::move(warning);
    accountPageDidChange();
}

void SettingsScreenModel::setIsEditingProfile(bool editing)
{
    if (m_isEditingProfile == editing)
        return;
    m_isEditingProfile = editing;
    accountPageDidChange();
}

void SettingsScreenModel::setIsSavingProfile(bool saving)
{
    if (m_isSavingProfile == saving)
        return;
    m_isSavingProfile = saving;
    accountPageDidChange();
}

void SettingsScreenModel::setIsSavingProfilePhoto(bool saving)
{
    if (m_isSavingProfilePhoto == saving)
        return;
    m_isSavingProfilePhoto = saving;
    // An open menu would still offer photo actions while one runs. The member is written directly,
    // so the single notification below covers both changes.
    if (saving)
        m_isProfileAvatarMenuPresented = false;
    accountPageDidChange();
}

void SettingsScreenModel::setIsPreparingProfilePhoto(bool preparing)
{
    if (m_isPreparingProfilePhoto == preparing)
        return;
    m_isPreparingProfilePhoto = preparing;
    // Closes the menu for the same reason as in setIsSavingProfilePhoto, since preparing disables
    // the avatar button as well.
    if (preparing)
        m_isProfileAvatarMenuPresented = false;
    accountPageDidChange();
}

void SettingsScreenModel::setIsSigningOut(bool signingOut)
{
    if (m_isSigningOut == signingOut)
        return;
    m_isSigningOut = signingOut;
    accountPageDidChange();
}

void SettingsScreenModel::setSignOutWarning(std::optional<QString> warning)
{
    if (m_signOutWarning == warning)
        return;
    m_signOutWarning = std::move(warning);
    accountPageDidChange();
}

// ---- what the page shows

std::optional<UserProfileDTO> SettingsScreenModel::userProfile() const
{
    // The function may be unset, which reads as having no profile. The result is a fresh value at
    // each call, so code that looks at several fields keeps one copy.
    return m_environment.userProfile ? m_environment.userProfile() : std::nullopt;
}

QString SettingsScreenModel::profileTitle() const
{
    // A name made of blanks counts as no name and gives the standard title.
    const QString trimmed = storedDisplayName(userProfile()).trimmed();
    return trimmed.isEmpty() ? yourProfileTitle : trimmed;
}

QString SettingsScreenModel::normalizedProfileName() const
{
    return normalizedName(m_profileName);
}

bool SettingsScreenModel::isProfileNameChanged() const
{
    // Both sides are normalized, so a difference that normalizing takes away does not count as a
    // change and does not enable saving.
    return normalizedProfileName() != normalizedName(storedDisplayName(userProfile()));
}

QString SettingsScreenModel::profileAvatarName() const
{
    const QString title = profileTitle();
    // The title equals yourProfileTitle when there is no usable name. The avatar then falls back
    // to the email address, and to "?" when that is missing or empty too.
    if (title != yourProfileTitle)
        return title;
    const std::optional<UserProfileDTO> profile = userProfile();
    if (profile && profile->email && !profile->email->isEmpty())
        return *profile->email;
    return u"?"_s;
}

QString SettingsScreenModel::profileEmailLine() const
{
    const std::optional<UserProfileDTO> profile = userProfile();
    if (profile && profile->email && !profile->email->isEmpty())
        return *profile->email;
    return emailUnavailable;
}

bool SettingsScreenModel::showsProfileProgress() const
{
    // Idle counts as well, so progress shows even before the first load has begun. A profile
    // already held hides it, whatever the load state.
    return (m_profileLoadState == CollectionLoadState::idle || m_profileLoadState == CollectionLoadState::loading)
           && !userProfile();
}

bool SettingsScreenModel::isProfileSaveEnabled() const
{
    // saveProfileName repeats the first two conditions itself; that the name differs is asked only
    // here.
    return !m_isSavingProfile && !normalizedProfileName().isEmpty() && isProfileNameChanged();
}

bool SettingsScreenModel::isAvatarButtonEnabled() const
{
    // Also the guard that choosing, preparing and removing check before they begin, so one photo
    // operation excludes the others.
    return !m_isPreparingProfilePhoto && !m_isSavingProfilePhoto;
}

bool SettingsScreenModel::showsRemovePhoto() const
{
    const std::optional<UserProfileDTO> profile = userProfile();
    return profile && profile->avatarUrl.has_value();
}

bool SettingsScreenModel::isProfileWarningBusy() const
{
    // Covers the load and the name save; photo work does not count as busy here.
    return m_profileLoadState == CollectionLoadState::loading || m_isSavingProfile;
}

// ---- the profile load

QCoro::Task<void> SettingsScreenModel::loadProfile(CancellationToken cancellation)
{
    // Becomes null if the screen is destroyed during the refresh; the check after the wait must
    // come before any use of a member.
    QPointer<SettingsScreenModel> self(this);
    const QString key = loadKey();
    // The name field keeps what the user is typing: a load restarted by the
    // section task must not throw away an unsaved edit.
    if (const std::optional<UserProfileDTO> held = userProfile()) {
        // With a profile already held no request is made: the load settles at once as loaded and
        // clears the warning.
        if (!m_isEditingProfile)
            setProfileName(held->displayName.value_or(QString()));
        setProfileLoadState(CollectionLoadState::loaded);
        setProfileWarning(std::nullopt);
        co_return;
    }

    setProfileLoadState(CollectionLoadState::loading);
    setProfileWarning(std::nullopt);
    std::exception_ptr failure;
    // A successful refresh yields no value used here; the new profile is read through
    // userProfile() afterwards. A missing function is turned into an ordinary failure, so both
    // cases take the same path below.
    if (m_environment.refreshUserProfile)
        failure = (co_await settle(m_environment.refreshUserProfile())).failure();
    else
        failure = std::make_exception_ptr(APIError::configuration(profileNotConfigured));
    if (!self)
        co_return;

    if (!failure) {
        // A success counts only under the same key and without cancellation. A failure below needs
        // just the same key, so it is shown even after a cancellation.
        if (!cancellation.isCancelled() && loadKey() == key) {
            if (!m_isEditingProfile)
                setProfileName(storedDisplayName(userProfile()));
            setProfileLoadState(CollectionLoadState::loaded);
        }
    } else if (loadKey() == key) {
        setProfileLoadState(CollectionLoadState::failed);
        // After a cancellation the plain text is used rather than a message made from the failure.
        setProfileWarning(cancellation.isCancelled() ? profileLoadFailed
                                                     : NativeActionMessageMapper::message(failure, profileLoadFailed));
    }
    finishProfileLoad(key);
}

// Ends a load that would otherwise stay in loading: a refresh that succeeded after a cancellation,
// under the same key, writes no state in loadProfile. In the other cases the state has already
// moved on or belongs to another key, and this returns without a change.
void SettingsScreenModel::finishProfileLoad(const QString &key)
{
    if (loadKey() != key || m_profileLoadState != CollectionLoadState::loading)
        return;
    setProfileLoadState(CollectionLoadState::failed);
    setProfileWarning(profileLoadFailed);
}

void SettingsScreenModel::retryProfile()
{
    // The retry is the normal load with the screen's own token, so it too settles at once if a
    // profile has arrived in the meantime.
    startScreenTask(loadProfile(m_screenToken), u"SettingsScreenModel.loadProfile"_s);
}

// ---- the name

void SettingsScreenModel::beginProfileEdit()
{
    // Starts from the stored name, dropping text left in the field. Once the editing flag is set,
    // loadProfile leaves the field alone.
    setProfileName(storedDisplayName(userProfile()));
    setProfileWarning(std::nullopt);
    setIsEditingProfile(true);
}

void SettingsScreenModel::cancelProfileEdit()
{
    // A running save ends the edit itself when it succeeds, so cancelling has to wait for it.
    if (m_isSavingProfile)
        return;
    setProfileName(storedDisplayName(userProfile()));
    setProfileWarning(std::nullopt);
    setIsEditingProfile(false);
}

void SettingsScreenModel::saveProfileName()
{
    if (m_isSavingProfile)
        return;
    QString name = normalizedProfileName();
    if (name.isEmpty()) {
        setProfileWarning(enterProfileName);
        return;
    }
    // Set before the task starts, so a second call returns at the first check and one name is not
    // sent twice.
    setIsSavingProfile(true);
    setProfileWarning(std::nullopt);
    startScreenTask(saveProfileNameTask(std::move(name)), u"SettingsScreenModel.saveProfileName"_s);
}

QCoro::Task<void> SettingsScreenModel::saveProfileNameTask(QString name)
{
    QPointer<SettingsScreenModel> self(this);
    std::optional<QString> failure;
    try {
        // Thrown inside the try block, so a missing operation gets its message and clears the
        // saving flag like a failed request.
        if (!m_environment.saveProfile)
            throw APIError::configuration(profileNotConfigured);
        // Settings never moves the onboarding on.
        co_await m_environment.saveProfile(name, false);
    } catch (...) {
        failure = NativeActionMessageMapper::message(std::current_exception(), profileSaveFailed);
    }
    if (!self)
        co_return;
    // The editor stays open with the typed name, so the user can try again without entering it
    // anew.
    if (failure) {
        setProfileWarning(std::move(failure));
        setIsSavingProfile(false);
        co_return;
    }
    const std::optional<UserProfileDTO> saved = userProfile();
    // The profile held after the save wins, so the field shows the name as it was stored. The name
    // that was sent serves when the profile or its name is missing.
    setProfileName(saved && saved->displayName ? *saved->displayName : name);
    setProfileLoadState(CollectionLoadState::loaded);
    setIsEditingProfile(false);
    setIsSavingProfile(false);
}

// ---- the photo

void SettingsScreenModel::chooseProfilePhoto()
{
    // Comes before the checks, so the menu closes even when no file chooser is available.
    setProfileAvatarMenuPresented(false);
    if (!m_environment.fileChooser || !isAvatarButtonEnabled())
        return;
    // In the home folder, where photos live, not wherever the app was started.
    const FileChooserRequest request{
        .title = uploadPhotoTitle, .nameFilters = {ProfilePhoto::nameFilter()}, .startFolder = QDir::homePath()};
    const std::optional<QUrl> chosen = m_environment.fileChooser->chooseFile(request);
    // Covers a dismissed dialog too. Only a local file goes on, because ProfilePhoto::prepare
    // opens it by path.
    if (!chosen || !chosen->isLocalFile())
        return;
    startScreenTask(prepareProfilePhoto(chosen->toLocalFile()), u"SettingsScreenModel.prepareProfilePhoto"_s);
}

QCoro::Task<void> SettingsScreenModel::prepareProfilePhoto(QString path)
{
    // One photo operation at a time; the avatar button says so too.
    if (!isAvatarButtonEnabled())
        co_return;
    QPointer<SettingsScreenModel> self(this);
    // Set before the first suspension, so the avatar button is already disabled while the worker
    // thread decodes.
    setIsPreparingProfilePhoto(true);
    // Decoding a camera photo takes long enough to freeze the window.
    QFuture<std::optional<QByteArray>> preparation = QtConcurrent::run(&ProfilePhoto::prepare, path);
    std::optional<QByteArray> jpeg = co_await preparation;
    if (!self)
        co_return;
    // prepare gives none for each of its reasons, such as an unreadable file or a picture past the
    // size limit, so one message has to serve them all.
    if (!jpeg) {
        setIsPreparingProfilePhoto(false);
        setProfileWarning(photoNotPrepared);
        co_return;
    }
    // Saving starts before preparing ends, so the button never looks free.
    setIsSavingProfilePhoto(true);
    setIsPreparingProfilePhoto(false);
    co_await uploadProfilePhoto(std::move(*jpeg));
}

QCoro::Task<void> SettingsScreenModel::uploadProfilePhoto(QByteArray jpeg)
{
    QPointer<SettingsScreenModel> self(this);
    // Changes nothing when prepareProfilePhoto has set the flag already; it keeps the button
    // disabled if the upload is started by itself.
    setIsSavingProfilePhoto(true);
    setProfileWarning(std::nullopt);
    std::optional<QString> failure;
    try {
        if (!m_environment.saveProfileAvatar)
            throw APIError::configuration(profileNotConfigured);
        // The type has to match the bytes: prepare encodes as JPEG whatever format the chosen file
        // had.
        co_await m_environment.saveProfileAvatar(jpeg, ProfilePhoto::mimeType);
    } catch (...) {
        failure = NativeActionMessageMapper::message(std::current_exception(), photoSaveFailed);
    }
    if (!self)
        co_return;
    if (failure)
        setProfileWarning(std::move(failure));
    // Runs after success and failure alike; without it the avatar button would stay disabled.
    setIsSavingProfilePhoto(false);
}

void SettingsScreenModel::removeProfilePhoto()
{
    setProfileAvatarMenuPresented(false);
    if (!isAvatarButtonEnabled())
        return;
    // Removal shares the saving flag with the upload, so no new photo can be chosen until it ends.
    setIsSavingProfilePhoto(true);
    setProfileWarning(std::nullopt);
    startScreenTask(removeProfilePhotoTask(), u"SettingsScreenModel.removeProfilePhoto"_s);
}

QCoro::Task<void> SettingsScreenModel::removeProfilePhotoTask()
{
    QPointer<SettingsScreenModel> self(this);
    std::optional<QString> failure;
    try {
        // Handled as in uploadProfilePhoto: a missing operation becomes a warning and the flag
        // below is still cleared.
        if (!m_environment.removeProfileAvatar)
            throw APIError::configuration(profileNotConfigured);
        co_await m_environment.removeProfileAvatar();
    } catch (...) {
        failure = NativeActionMessageMapper::message(std::current_exception(), photoRemoveFailed);
    }
    if (!self)
        co_return;
    if (failure)
        setProfileWarning(std::move(failure));
    setIsSavingProfilePhoto(false);
}

// ---- sign-out

void SettingsScreenModel::performSignOut()
{
    // Flag and warning are set before the task starts, so a message from an earlier attempt is
    // gone while the new one runs.
    setIsSigningOut(true);
    setSignOutWarning(std::nullopt);
    startScreenTask(signOutTask(), u"SettingsScreenModel.signOut"_s);
}

QCoro::Task<void> SettingsScreenModel::signOutTask()
{
    // A sign-out that succeeds usually takes the screen away with it.
    QPointer<SettingsScreenModel> self(this);
    std::optional<QString> failure;
    try {
        // signOutFailed serves twice: as the error's own text here and as the text passed to the
        // mapper below.
        if (!m_environment.signOut)
            throw APIError::configuration(signOutFailed);
        co_await m_environment.signOut();
    } catch (...) {
        failure = NativeActionMessageMapper::message(std::current_exception(), signOutFailed);
    }
    if (!self)
        co_return;
    if (failure)
        setSignOutWarning(std::move(failure));
    // Reached only if the screen still exists. After a failure this ends the signing-out state,
    // with the warning already in place.
    setIsSigningOut(false);
}

} // namespace corvane
