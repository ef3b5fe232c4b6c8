#pragma once

// An API client signed in to the demo service as its sample account, built
// from the bundle information the demo wrote, with in-memory keychain and
// settings that a test may hand on to the local services.
#include "DemoService.h"

#include "core/APIClient.h"
#include "core/APIConfiguration.h"
#include "core/SessionProvider.h"
#include "core/SupabaseConfiguration.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"

#include <QNetworkAccessManager>

#include <memory>

namespace corvane::testing {

struct DemoSignedInClient {
    explicit DemoSignedInClient(const BundleInfo &bundle)
        : session(SupabaseConfiguration::fromBundle(bundle), keychain, defaults, browser, &network),
          client(APIConfiguration::fromBundle(bundle), &network, &session)
    {
        await(session.signIn(QString::fromLatin1(demo::demoEmail), QString::fromLatin1(demo::demoPassword)));
    }

    std::shared_ptr<InMemoryKeychainStore> keychain = std::make_shared<InMemoryKeychainStore>();
    InMemoryUserDefaults defaults;
    RecordingUrlOpener browser;
    QNetworkAccessManager network;
    SessionProvider session;
    APIClient client;
};

} // namespace corvane::testing
