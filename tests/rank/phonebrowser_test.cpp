// The browser as a phone, in the real Chromium against loopback servers: its width, user agent
// and cookies of its own, and the recipe's reading of a destination out of an attribute's JSON.
#include "fakeengine.h"
#include "modules/browserloader.h"
#include "rank/engines.h"
#include "rank/resultrecipe.h"
#include "testserver.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

TestResponse page(const std::string& body, const std::string& headers = {}) {
    return TestResponse::raw("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n" +
                             headers +
                             "Cache-Control: no-store\r\nConnection: close\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
}

class PhoneBrowserTest : public testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIntValue("MT_SKIP_BROWSER_TESTS") == 1)
            GTEST_SKIP() << "MT_SKIP_BROWSER_TESTS=1: the browser tests are switched off";
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override {
        // The browser profile writes its last files after the page has gone.
        for (int i = 0; i < 100 && !QDir(m_dir.path()).removeRecursively(); ++i)
            QThread::msleep(100);
    }

    QString storage() const { return m_dir.filePath(QStringLiteral("browser")); }

    static LoadedPage load(PageLoader& loader, const std::string& address) {
        LoadedPage loaded;
        QEventLoop loop;
        loader.loadPage(address, std::chrono::seconds(10), [&](const LoadedPage& l) {
            loaded = l;
            loop.quit();
        });
        loop.exec();
        return loaded;
    }

    static QString script(PageLoader& loader, const QString& code) {
        QString value;
        QEventLoop loop;
        loader.runScript(code, [&](const QString& v) {
            value = v;
            loop.quit();
        });
        loop.exec();
        return value;
    }

    QTemporaryDir m_dir;
};

// The phone page lays out 412 pixels wide and is asked for with the phone's user agent, which
// the engine's phone page is served to; a desktop browser asking for it is sent to the desktop
// page.
TEST_F(PhoneBrowserTest, APhoneLooksLikeAPhone) {
    FakeEngine engine;
    engine.setMarkup(FakeEngine::Markup::Today);
    const std::unique_ptr<PageLoader> phone =
        createBrowserPage(storage(), mobileLook(defaultEngineProfiles()[0]));
    const std::string mobilePage = engine.mobileAddress() + "/s?word=seo&pn=10";
    LoadedPage loaded = load(*phone, mobilePage);
    ASSERT_EQ(loaded.status, LoadedPage::Status::Loaded) << loaded.error.toStdString();
    EXPECT_EQ(loaded.url.toStdString(), mobilePage);
    const QJsonArray seen =
        QJsonDocument::fromJson(
            script(*phone, QStringLiteral("JSON.stringify([innerWidth, navigator.userAgent, "
                                          "matchMedia('(max-width: 480px)').matches])"))
                .toUtf8())
            .array();
    EXPECT_EQ(seen.at(0).toInt(), 412);
    EXPECT_EQ(seen.at(1).toString(), QString::fromLatin1(kPhoneUserAgent));
    EXPECT_TRUE(seen.at(2).toBool());
    ASSERT_EQ(engine.served().size(), 1u);
    EXPECT_TRUE(engine.served()[0].mobile);
    EXPECT_EQ(engine.served()[0].page, 2);
    EXPECT_EQ(engine.served()[0].userAgent, kPhoneUserAgent);
    EXPECT_TRUE(QDir(storage() + QStringLiteral("/mobile")).exists());

    // Another look for the next page: another engine's phone.
    phone->setLook(
        {true, QStringLiteral("Mozilla/5.0 (iPhone; CPU iPhone OS 17_0) Mobile/15E148"), 375});
    ASSERT_EQ(load(*phone, mobilePage).status, LoadedPage::Status::Loaded);
    EXPECT_EQ(script(*phone, QStringLiteral("String(innerWidth)")), QStringLiteral("375"));
    EXPECT_EQ(engine.served().back().userAgent,
              "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0) Mobile/15E148");

    const std::unique_ptr<PageLoader> desktop = createBrowserPage(storage());
    loaded = load(*desktop, mobilePage);
    ASSERT_EQ(loaded.status, LoadedPage::Status::Loaded) << loaded.error.toStdString();
    EXPECT_EQ(loaded.url.toStdString(), engine.address() + "/s?wd=seo&pn=10");
    EXPECT_EQ(engine.sentToDesktop(), 1);
    EXPECT_FALSE(engine.served().back().mobile);
    EXPECT_EQ(engine.served().back().userAgent.find("Mobile"), std::string::npos)
        << engine.served().back().userAgent;
}

// A phone keeps its own cookies, across starts, apart from the desktop browser's: a
// verification passed on the phone is remembered there.
TEST_F(PhoneBrowserTest, APhoneKeepsItsOwnCookies) {
    TestServer server;
    server.setHandler([](const std::string& request) {
        if (request.starts_with("GET /set "))
            return page("<p>set</p>", "Set-Cookie: passed=1; Max-Age=86400; Path=/\r\n");
        const size_t at = request.find("\r\nCookie: ");
        const std::string cookie =
            at == std::string::npos
                ? ""
                : request.substr(at + 10, request.find("\r\n", at + 2) - at - 10);
        return page("<p id=c>" + cookie + "</p>");
    });
    const QString cookie = QStringLiteral("document.getElementById('c').textContent");
    {
        const std::unique_ptr<PageLoader> phone =
            createBrowserPage(storage(), mobileLook(defaultEngineProfiles()[0]));
        ASSERT_EQ(load(*phone, server.url("/set")).status, LoadedPage::Status::Loaded);
        ASSERT_EQ(load(*phone, server.url("/echo")).status, LoadedPage::Status::Loaded);
        EXPECT_EQ(script(*phone, cookie), QStringLiteral("passed=1"));
        const std::unique_ptr<PageLoader> desktop = createBrowserPage(storage());
        ASSERT_EQ(load(*desktop, server.url("/echo")).status, LoadedPage::Status::Loaded);
        EXPECT_EQ(script(*desktop, cookie), QString());
    }
    // Chromium writes its cookies a moment after the profile has gone.
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    const std::unique_ptr<PageLoader> again =
        createBrowserPage(storage(), mobileLook(defaultEngineProfiles()[0]));
    ASSERT_EQ(load(*again, server.url("/echo")).status, LoadedPage::Status::Loaded);
    EXPECT_EQ(script(*again, cookie), QStringLiteral("passed=1"));
}

// A destination under a key of an attribute's JSON, as the page's source writes it: entities,
// escaped quotes and slashes, raw in single quotes. Anything else names no destination.
TEST_F(PhoneBrowserTest, TheRecipeReadsAKeyOfAnAttributesJson) {
    const struct {
        const char* attribute; // as the source writes it
        const char* url;       // the destination read; empty: none
    } cases[] = {
        {R"(data-log="{&quot;mu&quot;:&quot;https:\/\/a.cn\/x?y=1&amp;z=2&quot;,&quot;order&quot;:4}")",
         "https://a.cn/x?y=1&z=2"},
        {R"(data-log="{&quot;t&quot;:&quot;say \&quot;hi\&quot; &amp; go&quot;,&quot;mu&quot;:&quot;https:\/\/b.cn\/&quot;}")",
         "https://b.cn/"},
        {R"(data-log="{&quot;mu&quot;:&quot;https:\/\/c.cn\/q?s=\&quot;x\&quot;&quot;}")",
         "https://c.cn/q?s=\"x\""},
        {R"(data-log='{"mu":"https:\/\/d.cn\/p?a=1&amp;b=2","order":1}')",
         "https://d.cn/p?a=1&b=2"},
        {R"(data-log='{"mu":"https:\u002f\u002fe.cn\u002f"}')", "https://e.cn/"},
        {R"(data-log="{mu:'https://f.cn/'}")", ""},
        {R"(data-log='{"order":3,"url":"https://g.cn/"}')", ""},
        {R"(data-log='{"x":{"mu":"https://h.cn/"}}')", ""},
        {R"(data-log='{"__proto__":{"mu":"https://i.cn/"}}')", ""},
        {R"(data-log='{"mu":7}')", ""},
        {R"(data-log='{"mu":null}')", ""},
        {R"(data-log='["mu","https://j.cn/"]')", ""},
        {R"(data-log='"https://k.cn/"')", ""},
        {R"(data-log="")", ""},
        {R"(data-other='{"mu":"https://l.cn/"}')", ""},
    };
    std::string blocks;
    std::vector<QString> expected;
    for (const auto& c : cases) {
        blocks += std::string("<div class=\"b\" ") + c.attribute + "><p>block</p></div>\n";
        if (*c.url)
            expected.push_back(QString::fromUtf8(c.url));
    }
    TestServer server;
    server.setHandler([&blocks](const std::string&) {
        return page("<!DOCTYPE html><html><body><div id=\"list\">\n" + blocks +
                    "</div></body></html>");
    });
    const std::unique_ptr<PageLoader> browser = createBrowserPage(storage());
    ASSERT_EQ(load(*browser, server.url("/")).status, LoadedPage::Status::Loaded);
    ResultRecipe recipe;
    recipe.blocks = QStringLiteral("#list > div.b");
    recipe.urlAttribute = QStringLiteral("data-log");
    recipe.urlJsonKey = QStringLiteral("mu");
    const PageReading reading = readPageAnswer(script(*browser, resultScript(recipe)));
    EXPECT_EQ(reading.error, QString());
    EXPECT_EQ(reading.blocks, static_cast<int>(std::size(cases)));
    std::vector<QString> urls;
    for (const PageResult& r : reading.results)
        urls.push_back(r.url);
    EXPECT_EQ(urls, expected);
}

} // namespace
