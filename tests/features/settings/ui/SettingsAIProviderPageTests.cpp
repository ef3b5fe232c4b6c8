#include "SettingsScreenTestSupport.h"

#include "features/settings/ui/ProviderKeyCard.h"
#include "features/settings/ui/SettingsAIProviderPage.h"
#include "ui/kit/TextLabel.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

class SettingsAIProviderPageTest : public SettingsScreenTest {
protected:
    SettingsAIProviderPage &page() const
    {
        auto *page = qobject_cast<SettingsAIProviderPage *>(screen->page());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    ProviderKeyCard &card(SettingsAIProvider provider) const { return *page().card(provider); }
    static bool shown(const QWidget *widget) { return widget && widget->isVisibleTo(widget->window()); }
    static ColorRole roleOf(const QLabel *label) { return static_cast<const TextLabel *>(label)->colorRole(); }

    void openAIProvider()
    {
        startWithIntegrations();
        makeScreen().show();
        choose(SettingsSection::aiProvider);
    }
    bool allLoaded() const { return eventually([&] { return !screen->screenModel().isSectionLoadRunning(); }); }
};

TEST_F(SettingsAIProviderPageTest, ShowsTheSixCardsInOrderWithTheirStatusAndSavedKey)
{
    serveProvidersNotConnected();
    serve("GET", providerPath("openai"), connectionReply(true, u"sk-…a1b2"_s));
    // Connected without a hint worth a line.
    serve("GET", providerPath("anthropic"), connectionReply(true, u""_s));
    openAIProvider();
    ASSERT_TRUE(allLoaded());

    EXPECT_EQ(find<QLabel>(page(), "aiProviderDescription")->text(),
              u"Choose the provider used for managed Cloud Tasks. API keys are encrypted and never shown after saving."_s);
    QStringList titles;
    for (const SettingsAIProvider provider : settingsAIProviders)
        titles.append(card(provider).titleLabel()->text());
    EXPECT_EQ(titles, (QStringList{u"OpenAI (Your API Key)"_s, u"OpenRouter (Your API Key)"_s,
                                   u"Gemini (Your API Key)"_s, u"Ollama Cloud (Your API Key)"_s,
                                   u"OpenCode Go (Your API Key)"_s, u"Anthropic (Your API Key)"_s}));

    struct Case {
        SettingsAIProvider provider;
        QString status;
        ColorRole role;
        std::optional<QString> savedKey;
        QString primary;
        bool offersRemove;
        QString placeholder;
    };
    const QList<Case> cases{
        {SettingsAIProvider::openAI, u"Connected"_s, ColorRole::green, u"Saved key sk-…a1b2"_s, u"Replace key"_s,
         true, u"New OpenAI API key"_s},
        {SettingsAIProvider::openRouter, u"Not connected"_s, ColorRole::secondaryText, std::nullopt,
         u"Connect key"_s, false, u"OpenRouter API key"_s},
        {SettingsAIProvider::gemini, u"Not connected"_s, ColorRole::secondaryText, std::nullopt, u"Connect key"_s,
         false, u"API key"_s},
        {SettingsAIProvider::anthropic, u"Connected"_s, ColorRole::green, std::nullopt, u"Replace key"_s, true,
         u"Replace API key"_s},
    };
    for (const Case &c : cases) {
        ProviderKeyCard &shownCard = card(c.provider);
        SCOPED_TRACE(shownCard.titleLabel()->text().toStdString());
        EXPECT_EQ(shownCard.statusLabel()->text(), c.status);
        EXPECT_EQ(roleOf(shownCard.statusLabel()), c.role);
        EXPECT_EQ(shown(shownCard.savedKeyLabel()), c.savedKey.has_value());
        if (c.savedKey) {
            EXPECT_EQ(shownCard.savedKeyLabel()->text(), *c.savedKey);
        }
        EXPECT_EQ(shownCard.primaryButton()->text(), c.primary);
        // Nothing typed yet.
        EXPECT_FALSE(shownCard.primaryButton()->isEnabled());
        EXPECT_EQ(shown(shownCard.removeButton()), c.offersRemove);
        EXPECT_EQ(shownCard.keyField()->placeholderText(), c.placeholder);
        EXPECT_EQ(shownCard.keyField()->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(shown(shownCard.messageLabel()));
        EXPECT_FALSE(shown(shownCard.progress()));
    }
}

TEST_F(SettingsAIProviderPageTest, ChecksTheOpenAIConnectionOnlyUntilOneIsKnown)
{
    serveProvidersNotConnected();
    serve("GET", providerPath("openai"), connectionReply(true, u"sk-…a1b2"_s));
    openAIProvider();
    // The loads have started and none has answered.
    EXPECT_TRUE(shown(card(SettingsAIProvider::openAI).progress()));
    EXPECT_EQ(card(SettingsAIProvider::openRouter).progress(), nullptr);
    ASSERT_TRUE(allLoaded());
    EXPECT_FALSE(shown(card(SettingsAIProvider::openAI).progress()));

    // A revisit reads all six again, without the progress line now.
    choose(SettingsSection::integrations);
    choose(SettingsSection::aiProvider);
    EXPECT_FALSE(shown(card(SettingsAIProvider::openAI).progress()));
    ASSERT_TRUE(allLoaded());
    EXPECT_EQ(countOf("GET", providerPath("openai")), 2);
    EXPECT_EQ(countOf("GET", providerPath("anthropic")), 2);
}

TEST_F(SettingsAIProviderPageTest, TypingAKeyAndConnectingSendsItTrimmedAndShowsSavingUntilTheAnswer)
{
    serveProvidersNotConnected();
    serve("PUT", providerPath("gemini"), connectionReply(true, u"AIza…9f"_s));
    openAIProvider();
    ASSERT_TRUE(allLoaded());
    ProviderKeyCard &gemini = card(SettingsAIProvider::gemini);

    QTest::keyClicks(gemini.keyField(), u"   "_s);
    EXPECT_FALSE(gemini.primaryButton()->isEnabled());
    QTest::keyClicks(gemini.keyField(), u"AIza-secret-9f  "_s);
    EXPECT_TRUE(gemini.primaryButton()->isEnabled());
    // Return in the field sends nothing.
    QTest::keyClick(gemini.keyField(), Qt::Key_Return);
    QTest::qWait(0);
    EXPECT_EQ(countOf("PUT", providerPath("gemini")), 0);

    gemini.primaryButton()->click();
    EXPECT_EQ(gemini.primaryButton()->text(), u"Saving…"_s);
    EXPECT_FALSE(gemini.primaryButton()->isEnabled());
    EXPECT_FALSE(gemini.keyField()->isEnabled());

    ASSERT_TRUE(eventually([&] { return gemini.statusLabel()->text() == u"Connected"_s; }));
    EXPECT_EQ(gemini.primaryButton()->text(), u"Replace key"_s);
    EXPECT_TRUE(gemini.keyField()->text().isEmpty());
    EXPECT_TRUE(gemini.keyField()->isEnabled());
    EXPECT_EQ(gemini.savedKeyLabel()->text(), u"Saved key AIza…9f"_s);
    EXPECT_TRUE(shown(gemini.removeButton()));
    const QList<RecordedRequest> puts = requestsTo("PUT", providerPath("gemini"));
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(jsonObject(puts.first().body), (QJsonObject{{u"apiKey"_s, u"AIza-secret-9f"_s}}));
    // The other cards were not touched.
    EXPECT_EQ(card(SettingsAIProvider::openAI).statusLabel()->text(), u"Not connected"_s);
}

TEST_F(SettingsAIProviderPageTest, SavingAKeyKeepsTheFocusInItsCardAndThePageWhereItWas)
{
    serveProvidersNotConnected();
    serve("PUT", providerPath("gemini"), connectionReply(true, u"AIza…9f"_s));
    startWithIntegrations();
    // Short enough for the page to scroll.
    makeScreen(QSize(900, 420)).show();
    QApplication::setActiveWindow(screen.get());
    choose(SettingsSection::aiProvider);
    ASSERT_TRUE(allLoaded());
    ProviderKeyCard &gemini = card(SettingsAIProvider::gemini);
    auto *scroll = screen->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(gemini.primaryButton());
    gemini.keyField()->setFocus();
    QTest::keyClicks(gemini.keyField(), u"AIza-secret-9f"_s);
    const int scrolled = scroll->verticalScrollBar()->value();

    gemini.primaryButton()->setFocus();
    QTest::keyClick(gemini.primaryButton(), Qt::Key_Space);
    EXPECT_FALSE(gemini.keyField()->isEnabled());
    ASSERT_TRUE(eventually([&] { return gemini.statusLabel()->text() == u"Connected"_s; }));

    EXPECT_EQ(QApplication::focusWidget(), gemini.keyField());
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
}

TEST_F(SettingsAIProviderPageTest, AFailedSaveEmptiesTheFieldAndAFailedRemoveKeepsIt)
{
    serveProvidersNotConnected();
    serve("GET", providerPath("ollama"), connectionReply(true, u"…77"_s));
    serve("PUT", providerPath("ollama"), opaqueErrorReply(500));
    serve("DELETE", providerPath("ollama"), opaqueErrorReply(500));
    openAIProvider();
    ASSERT_TRUE(allLoaded());
    ProviderKeyCard &ollama = card(SettingsAIProvider::ollama);

    struct Case {
        const char *name;
        QPushButton *button;
        QString message;
        QString fieldAfter;
    };
    const QList<Case> cases{
        {"save", ollama.primaryButton(), u"The Ollama Cloud key could not be saved. Try again."_s, QString()},
        {"remove", ollama.removeButton(), u"The Ollama Cloud key could not be removed. Try again."_s,
         u"ol-typed"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ollama.keyField()->clear();
        QTest::keyClicks(ollama.keyField(), u"ol-typed"_s);
        c.button->click();
        // A remove runs under the same busy title.
        EXPECT_EQ(ollama.primaryButton()->text(), u"Saving…"_s);
        EXPECT_FALSE(ollama.removeButton()->isEnabled());
        ASSERT_TRUE(eventually([&] { return shown(ollama.messageLabel()); }));
        EXPECT_EQ(ollama.messageLabel()->text(), c.message);
        EXPECT_EQ(roleOf(ollama.messageLabel()), ColorRole::red);
        EXPECT_EQ(ollama.keyField()->text(), c.fieldAfter);
        // The stored key stays as it was.
        EXPECT_EQ(ollama.statusLabel()->text(), u"Connected"_s);
        EXPECT_EQ(ollama.primaryButton()->text(), u"Replace key"_s);
    }
}

TEST_F(SettingsAIProviderPageTest, WithoutAnIntegrationServiceOnlyOpenAIAndOpenRouterSaySoAndNothingIsSent)
{
    bundle = InMemoryBundleInfo(QJsonObject{});
    makeModel();
    makeScreen().show();
    choose(SettingsSection::aiProvider);
    ASSERT_TRUE(allLoaded());
    const QString unavailable = u"AI provider settings are unavailable until your account is ready."_s;
    for (const SettingsAIProvider provider : settingsAIProviders) {
        ProviderKeyCard &shownCard = card(provider);
        SCOPED_TRACE(shownCard.titleLabel()->text().toStdString());
        const bool says = provider == SettingsAIProvider::openAI || provider == SettingsAIProvider::openRouter;
        EXPECT_EQ(shown(shownCard.messageLabel()), says);
        if (says) {
            EXPECT_EQ(shownCard.messageLabel()->text(), unavailable);
        }
        EXPECT_EQ(shownCard.statusLabel()->text(), u"Not connected"_s);
        EXPECT_FALSE(shown(shownCard.removeButton()));
        EXPECT_FALSE(shown(shownCard.progress()));
    }
    ProviderKeyCard &anthropic = card(SettingsAIProvider::anthropic);
    QTest::keyClicks(anthropic.keyField(), u"sk-ant-1"_s);
    anthropic.primaryButton()->click();
    QTest::qWait(0);
    EXPECT_EQ(anthropic.primaryButton()->text(), u"Connect key"_s);
    EXPECT_FALSE(shown(anthropic.messageLabel()));
    EXPECT_TRUE(service.requests().isEmpty());
}

} // namespace
} // namespace corvane::testing
