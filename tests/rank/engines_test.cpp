/*
 * Checks the engine table, which turns a keyword, an engine index, a page and a device into a
 * result-page address, along with the markers, recipes and phone pages each engine is scanned by.
 * Most tests write a Setting.ini into a temporary directory with writeAll, load it through
 * loadEngineProfiles and compare the result with defaultEngineProfiles, so the defaults are the
 * baseline every override is measured against. BuildResultPageUrl is called both with the defaults
 * and with a loaded table passed in. TableFromSettings swaps the process-wide table with
 * setCurrentEngineProfiles and puts the defaults back before it returns, and the later tests rely
 * on that.
 */
#include "rank/engines.h"
#include "text/apperror.h"
#include "text/inifile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// 百度快照</a> in GBK, as the lower-cased Baidu page holds it.
constexpr char kBaiduDelimiter[] = "\xB0\xD9\xB6\xC8\xBF\xEC\xD5\xD5</a>";

// Writes the bytes in one call and is true only when the file opened and every byte went out, so
// callers wrap it in ASSERT_TRUE and stop a case whose settings file is incomplete.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Keywords arrive in GBK and leave as percent-encoded UTF-8. Going by the cases, a space becomes
// %20 rather than +, and &, +, =, ?, %, *, #, <, >, [, ] and control characters are escaped, while
// / : ; , . ! ' ( ) - _ ~ and the rest of the long case's punctuation pass through. Worked:
// "a&b=c" gives a%26b%3Dc, so a keyword cannot split the query string it is placed in.
TEST(Engines, EncodeKeyword) {
    const struct {
        Text keyword; // GBK
        Text encoded;
    } cases[] = {
        {"", ""},
        {"seo \xD3\xC5\xBB\xAF", "seo%20%E4%BC%98%E5%8C%96"}, // seo 优化
        {"%", "%25"},
        {"*#%<> []", "%2A%23%25%3C%3E%20%5B%5D"},
        {"a&b=c", "a%26b%3Dc"},
        {"C++", "C%2B%2B"},
        {"C++ \xBD\xCC\xB3\xCC", "C%2B%2B%20%E6%95%99%E7%A8%8B"}, // C++ 教程
        {"?", "%3F"},
        {"&+=/?:;,.!'()-_~\"{}|^`@$", "%26%2B%3D/%3F:;,.!'()-_~\"{}|^`@$"},
        {"SEO Tool", "SEO%20Tool"},
        {"\t\r\n", "%09%0D%0A"},
        {"\xA3\xAC", "%EF%BC%8C"}, // full-width comma
        {"\xD6\xD0\xCE\xC4", "%E4%B8%AD%E6%96%87"},
        // Four bytes each: one character, in UTF-8 two or four bytes.
        {"na\x81\x30\x8A\x37ve \x94\x39\xFC\x36", "na%C3%AFve%20%F0%9F%98%80"}, // naïve 😀
        {"\x80", "%E2%82%AC"},                                                  // €
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(EncodeKeyword(c.keyword), c.encoded);
    }
}

// Engine 0 takes the offset of the page's first result at ten a page, so page 50 gives
// pn=(50-1)*10=490; engines 1 and 2 take the page number itself. An empty keyword still yields its
// empty parameter. An index outside the table, 3 or -1, yields an empty address rather than an
// error.
TEST(Engines, ResultPageAddresses) {
    const EngineProfiles& profiles = defaultEngineProfiles();
    // All three serve their result pages over https today.
    for (const EngineProfile& engine : profiles)
        EXPECT_EQ(engine.address.rfind("https://", 0), 0u) << engine.address;

    const struct {
        Text keyword;
        int engine;
        int page;
        Text rest; // after the engine's address; empty: no address at all
    } cases[] = {
        {"seo", 0, 1, "/s?wd=seo&pn=0"},
        {"seo", 0, 2, "/s?wd=seo&pn=10"},
        {"seo", 0, 50, "/s?wd=seo&pn=490"},
        {"seo", 1, 1, "/web?query=seo&ie=utf8&page=1"},
        {"seo", 1, 2, "/web?query=seo&ie=utf8&page=2"},
        {"seo", 1, 50, "/web?query=seo&ie=utf8&page=50"},
        {"seo", 2, 1, "/s?q=seo&pn=1"},
        {"seo", 2, 2, "/s?q=seo&pn=2"},
        {"seo", 2, 50, "/s?q=seo&pn=50"},
        {"", 0, 1, "/s?wd=&pn=0"},
        {"", 1, 1, "/web?query=&ie=utf8&page=1"},
        {"", 2, 3, "/s?q=&pn=3"},
        {"a&b=c", 0, 1, "/s?wd=a%26b%3Dc&pn=0"},
        {"C++?", 2, 1, "/s?q=C%2B%2B%3F&pn=1"},
        {"seo \xD3\xC5\xBB\xAF", 1, 1, "/web?query=seo%20%E4%BC%98%E5%8C%96&ie=utf8&page=1"},
        {"seo", 3, 1, ""},
        {"seo", -1, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword + " engine " + std::to_string(c.engine) + " page " +
                     std::to_string(c.page));
        // The profiles are indexed only for cases with a rest, because 3 or -1 would run past the
        // table.
        const Text expected =
            c.rest.empty() ? Text() : profiles[static_cast<size_t>(c.engine)].address + c.rest;
        EXPECT_EQ(BuildResultPageUrl(c.keyword, c.engine, c.page), expected);
    }
}

// Engine 0 is found by its delimiter alone, with an empty list start and end; the other two also
// have a list start. These delimiters must match what the fake engine writes, such as the comment
// pair it puts before each of engine 1's results after the first.
TEST(Engines, Markers) {
    const struct {
        int engine;
        Text delimiter;
        Text listStart;
        Text listEnd;
    } cases[] = {
        {0, kBaiduDelimiter, "", ""},
        // The browser hands over its own serialization, which quotes every attribute value.
        {1, "<!-- z -->  <!-- a -->", "<div class=\"results\">", ""},
        {2, "<h3 class=\"res-title\">", "<div id=\"main\">", ""},
    };
    const EngineProfiles& profiles = defaultEngineProfiles();
    ASSERT_EQ(profiles.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        const EngineProfile& profile = profiles[static_cast<size_t>(c.engine)];
        EXPECT_EQ(profile.delimiter, c.delimiter);
        EXPECT_EQ(profile.listStart, c.listStart);
        EXPECT_EQ(profile.listEnd, c.listEnd);
    }
}

// The history grid numbers engines from 0. The batch grid reserves 0 for its every-engine entry
// and moves each engine up by one, so value 3 is empty in the first and names the last engine in
// the second. Negative and out-of-range values give an empty QString, not an exception.
TEST(Engines, GridTexts) {
    const struct {
        int value;
        QString history;
        QString batch;
    } cases[] = {
        {-1, "", ""},    {0, "百度", "全部"}, {1, "搜狗", "百度"}, {2, "好搜", "搜狗"},
        {3, "", "好搜"}, {4, "", ""},         {65535, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SortQuerySearcherTypeGetText(c.value), c.history);
        EXPECT_EQ(BatchQuerySearcherTypeGetText(c.value), c.batch);
    }
}

// The browser loads whatever it is given: an engine whose address is no web page, or whose
// result page does not carry the keyword, is refused when the table is read, naming the key.
TEST(Engines, AddressesThatAreNoWebPagesAreRefused) {
    // Each line is written alone under [Engines], and loading must throw AppError whose text
    // contains the fragment. The fragments show the message shape: section, key and value as
    // written, the file name, then the reason (no web address, or a page without {keyword}).
    // Non-http schemes and an https address without a host are refused. Added engines and phone
    // keys go through the same check.
    const struct {
        const char* line;
        const char* message; // a part of the error's text
    } cases[] = {
        {"BaiduAddress=file:///etc/passwd", "[Engines] BaiduAddress=file:///etc/passwd in "},
        {"BaiduAddress=data:text/html,<a href=http://a.cn>a</a>", "BaiduAddress=data:"},
        {"SogouAddress=javascript:alert(1)", "SogouAddress=javascript:alert(1)"},
        {"HaosouAddress=view-source:https://www.so.com", "HaosouAddress=view-source:"},
        {"BaiduAddress=chrome://version", "BaiduAddress=chrome://version"},
        {"BaiduAddress=qrc:/index.html", "BaiduAddress=qrc:/index.html"},
        {"BaiduAddress=ftp://ftp.example.com", "BaiduAddress=ftp://ftp.example.com"},
        {"BaiduAddress=https://", "BaiduAddress=https://"},
        {"Added=bing\r\nBingAddress=file:///tmp\r\nBingPage=/s?q={keyword}",
         "BingAddress=file:///tmp"},
        {"SogouPage=/web?query=seo", "[Engines] SogouPage=/web?query=seo in Setting.ini has no "
                                     "{keyword}"},
        // The phone pages are checked as the desktop's, by their own keys.
        {"BaiduMobileAddress=file:///etc/passwd",
         "[Engines] BaiduMobileAddress=file:///etc/passwd in Setting.ini is no web address"},
        {"HaosouMobileAddress=https://", "HaosouMobileAddress=https://"},
        {"HaosouMobilePage=/s?q=seo", "[Engines] HaosouMobilePage=/s?q=seo in Setting.ini has no "
                                      "{keyword}"},
        {"SogouMobileAddress=javascript:alert(1)\r\nSogouMobilePage=/web?query={keyword}",
         "SogouMobileAddress=javascript:alert(1)"},
        {"Added=bing\r\nBingAddress=https://cn.bing.com\r\nBingPage=/s?q={keyword}\r\n"
         "BingMobileAddress=chrome://version\r\nBingMobilePage=/s?q={keyword}",
         "BingMobileAddress=chrome://version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        QTemporaryDir dir;
        ASSERT_TRUE(
            writeAll(dir.filePath("Setting.ini"), QByteArray("[Engines]\r\n") + c.line + "\r\n"));
        // Reaching ADD_FAILURE means the table was accepted. An AppError whose text lacks the
        // fragment fails with the whole message printed.
        try {
            loadEngineProfiles(IniFile(dir.filePath("Setting.ini")));
            ADD_FAILURE() << "taken";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
                << e.message().toStdString();
        }
    }
    // A name is shown on terminals and in the windows: no escape sequences, no 100 kB.
    for (const auto& [line, shown] :
         {std::pair<QByteArray, QString>{"BaiduName=\x1B[2J\x1B]0;owned\x07"
                                         "Baidu\x7F",
                                         "[2J]0;ownedBaidu"},
          {"BaiduName=" + QByteArray(100000, 'x'), QString(40, 'x')},
          // Forty characters, an emoji one of them, never half of one.
          {"BaiduName=" + QByteArray(39, 'x') + "\x94\x39\xFC\x36\x94\x39\xFC\x36",
           QString(39, 'x') + QString::fromUtf8("\U0001F600")}}) {
        // Names are cleaned on load. Escape, bell and delete characters are dropped while their
        // printable remainders stay, and the result is cut at forty characters, so 100000 x's come
        // back as forty. The cut counts characters rather than bytes, so the emoji that would be
        // the forty-first is dropped whole.
        QTemporaryDir named;
        ASSERT_TRUE(writeAll(named.filePath("Setting.ini"), "[Engines]\r\n" + line + "\r\n"));
        EXPECT_EQ(loadEngineProfiles(IniFile(named.filePath("Setting.ini")))[0].name, shown);
    }
    // Web addresses of any host and port are engines' business.
    QTemporaryDir dir;
    // An upper-case scheme, a loopback host and a port are all accepted, and the address is kept
    // exactly as written, unlike markers, which are lower-cased.
    ASSERT_TRUE(writeAll(dir.filePath("Setting.ini"),
                         "[Engines]\r\nBaiduAddress=HTTP://127.0.0.1:8080\r\n"));
    EXPECT_EQ(loadEngineProfiles(IniFile(dir.filePath("Setting.ini")))[0].address,
              "HTTP://127.0.0.1:8080");
}

// A file with no effective [Engines] entry gives the defaults, judged by same. same compares every
// scanning field but not the name. A missing file, a key under another section and a commented-out
// key each count as no entry.
TEST(Engines, ProfilesFromSettings) {
    QTemporaryDir dir;
    const IniFile settings(dir.filePath("Setting.ini"));

    auto same = [](const EngineProfile& a, const EngineProfile& b) {
        return a.address == b.address && a.delimiter == b.delimiter && a.listStart == b.listStart &&
               a.listEnd == b.listEnd && a.delimiterOpens == b.delimiterOpens;
    };
    const EngineProfiles& defaults = defaultEngineProfiles();
    const QByteArray withoutSection[] = {
        "", // no file
        "[Setting]\r\nBaiduAddress=http://elsewhere.test\r\n",
        "[Engines]\r\n; BaiduAddress=http://commented.test\r\n",
    };
    for (const QByteArray& file : withoutSection) {
        SCOPED_TRACE(file.toStdString());
        // Removed first so the previous case's file cannot carry into this one; the empty case
        // then runs with no file at all.
        QFile::remove(settings.path());
        if (!file.isEmpty()) {
            ASSERT_TRUE(writeAll(settings.path(), file));
        }
        const EngineProfiles loaded = loadEngineProfiles(settings);
        for (size_t i = 0; i < loaded.size(); ++i)
            EXPECT_TRUE(same(loaded[i], defaults[i])) << i;
    }

    // One file covers the reader's rules. Keys match case-insensitively and allow spaces around =,
    // surrounding quotes are stripped while the spaces inside them stay, trailing spaces go,
    // marker values are lower-cased, and keys under any other section are ignored.
    ASSERT_TRUE(writeAll(settings.path(), "[Engines]\r\n"
                                          "BaiduAddress=http://127.0.0.1:8080\r\n"
                                          "SogouDelimiter=\"  <LI Class=R>  \"\r\n"
                                          "HaosouListStart=<DIV ID=\"Main\">\r\n"
                                          "haosoulistend = \"</UL>\" \r\n"
                                          "[Other]\r\nSogouAddress=http://ignored.test\r\n"));
    EngineProfiles loaded = loadEngineProfiles(settings);
    EXPECT_EQ(loaded[0].address, "http://127.0.0.1:8080");
    // The loaded table is passed in explicitly, so the override reaches the address without
    // touching the process-wide table; page 2 still gives pn=10.
    EXPECT_EQ(BuildResultPageUrl("seo", 0, 2, loaded), "http://127.0.0.1:8080/s?wd=seo&pn=10");
    EXPECT_EQ(loaded[0].delimiter, kBaiduDelimiter);
    EXPECT_EQ(loaded[1].address, defaults[1].address);
    // Pages are lower-cased before they are searched, so the markers must be too.
    EXPECT_EQ(loaded[1].delimiter, "  <li class=r>  ");
    EXPECT_EQ(loaded[2].listStart, "<div id=\"main\">");
    EXPECT_EQ(loaded[2].listEnd, "</ul>");
    EXPECT_EQ(loaded[2].delimiter, defaults[2].delimiter);

    // Read afresh at each call: a changed file counts at once.
    ASSERT_TRUE(writeAll(settings.path(), "[Engines]\r\nSogouAddress=http://sogou.test\r\n"));
    // The new file names only engine 1, so engine 0 falls back to its built-in address while
    // engine 1 takes the new one.
    loaded = loadEngineProfiles(settings);
    EXPECT_EQ(loaded[0].address, defaults[0].address);
    EXPECT_EQ(BuildResultPageUrl("seo", 1, 1, loaded),
              "http://sogou.test/web?query=seo&ie=utf8&page=1");
}

// Only engine 0 honours a page size. It adds &rn=size when the size is not ten, clamps the size to
// 1..50 and scales pn by the clamped size. Worked: page 2 with 80 asked gives rn=50 and
// pn=(2-1)*50=50. Size 0 gives rn=1 and pn=1, and size 10 adds no rn at all.
TEST(Engines, PageSize) {
    const struct {
        int engine;
        int page;
        int size;
        Text rest;
    } cases[] = {
        {0, 1, 10, "/s?wd=seo&pn=0"},
        {0, 1, 50, "/s?wd=seo&pn=0&rn=50"},
        {0, 3, 50, "/s?wd=seo&pn=100&rn=50"},
        {0, 2, 80, "/s?wd=seo&pn=50&rn=50"}, // Baidu serves at most 50
        {0, 2, 0, "/s?wd=seo&pn=1&rn=1"},
        {1, 2, 50, "/web?query=seo&ie=utf8&page=2"}, // the others serve ten, whatever is asked
        {2, 2, 50, "/s?q=seo&pn=2"},
    };
    const EngineProfiles& profiles = defaultEngineProfiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.engine) + " size " + std::to_string(c.size));
        EXPECT_EQ(BuildResultPageUrl("seo", c.engine, c.page, profiles, c.size),
                  profiles[static_cast<size_t>(c.engine)].address + c.rest);
    }
}

// A user changes any field of a built-in engine and adds engines, in the settings file alone.
TEST(Engines, TableFromSettings) {
    QTemporaryDir dir;
    const IniFile settings(dir.filePath("Setting.ini"));
    // Of the six entries in Added, only find and next2 become engines. Bad-Key, 9lives, the
    // built-in baidu and the repeated find add none, and the size check of five below depends on
    // that.
    ASSERT_TRUE(writeAll(settings.path(),
                         "[Engines]\r\n"
                         "Added = find, Bad-Key, 9lives, baidu, find, next2\r\n"
                         "BaiduName=\xB0\xD9\xB6\xC8\xCD\xF8\xD2\xB3\r\n" // 百度网页
                         "BaiduMode=Markers\r\n"
                         "BaiduBlocks=#content_left > .result\r\n"
                         "SogouMode=recipe\r\n"
                         "SogouUrlAttribute=data-href\r\n"
                         "HaosouMode=sometimes\r\n"
                         "FindName=\xD5\xD2\xD5\xD2\r\n" // 找找
                         "FindAddress=https://find.example\r\n"
                         "FindPage=/search?q={keyword}&first={first}&n={size}\r\n"
                         "FindPageSizeParam=&count={size}\r\n"
                         "FindMaxPageSize=30\r\n"
                         "FindBlocks=#b_results > li\r\n"
                         "FindSkip=div[data-ad=\"1\"], .b_ad\r\n"
                         "Next2Address=https://next.example\r\n"
                         "Next2Page=/q/{keyword}/{page}\r\n"));
    const EngineProfiles engines = loadEngineProfiles(settings);
    ASSERT_EQ(engines.size(), 5u);
    EXPECT_EQ(engines[0].name, QStringLiteral("百度网页"));
    // Mode values match regardless of case, and the unknown value given to engine 2 leaves it in
    // Recipe mode. Fields that are not set keep their built-in values, so engine 0 keeps the url
    // attribute mu while its blocks change.
    EXPECT_EQ(engines[0].mode, ScanMode::Markers);
    EXPECT_EQ(engines[0].recipe.blocks, QStringLiteral("#content_left > .result"));
    EXPECT_EQ(engines[0].recipe.urlAttribute, QStringLiteral("mu"));
    EXPECT_EQ(engines[1].mode, ScanMode::Recipe);
    EXPECT_EQ(engines[1].recipe.urlAttribute, QStringLiteral("data-href"));
    EXPECT_EQ(engines[2].mode, ScanMode::Recipe);
    EXPECT_EQ(engines[3].key, "find");
    EXPECT_EQ(engines[3].name, QStringLiteral("找找"));
    EXPECT_EQ(engines[3].recipe.skip, QStringLiteral("div[data-ad=\"1\"], .b_ad"));
    EXPECT_EQ(engines[4].key, "next2");
    EXPECT_EQ(engines[4].name, QStringLiteral("next2"));

    // {first} is (page-1)*size+1, so page 3 at ten gives 21. When 50 is asked, the engine's
    // MaxPageSize of 30 caps it: first=(3-1)*30+1=61 and n=30. PageSizeParam is appended, with
    // {size} filled in, only in this second call, where the size is not ten.
    EXPECT_EQ(BuildResultPageUrl("a b", 3, 3, engines),
              "https://find.example/search?q=a%20b&first=21&n=10");
    EXPECT_EQ(BuildResultPageUrl("a b", 3, 3, engines, 50),
              "https://find.example/search?q=a%20b&first=61&n=30&count=30");
    // A keyword that looks like a placeholder stays what it is.
    EXPECT_EQ(BuildResultPageUrl("{page}", 4, 2, engines), "https://next.example/q/{page}/2");

    // The names every window and the command line use.
    setCurrentEngineProfiles(engines);
    // Once the loaded table is current, the grid texts follow it. The history column names engine
    // 3 by value 3 and the batch column by 4. Batch value 6 lies past the five engines plus the
    // every-engine entry.
    EXPECT_EQ(SortQuerySearcherTypeGetText(3), QStringLiteral("找找"));
    EXPECT_EQ(BatchQuerySearcherTypeGetText(4), QStringLiteral("找找"));
    EXPECT_EQ(BatchQuerySearcherTypeGetText(6), QString());
    const struct {
        QString name;
        int engine;
    } names[] = {{"baidu", 0}, {"SOGOU", 1}, {"好搜", 2},     {"find", 3},
                 {"找找", 3},  {"4", 4},     {"5", -1},       {"-1", -1},
                 {"bing", -1}, {"", -1},     {"百度网页", 0}, {"百度", -1}};
    // findEngine accepts a key in any case, a shown name or an index inside the table, and gives
    // -1 otherwise. The renamed engine 0 no longer answers to its built-in name, and 5 is past the
    // last index, 4.
    for (const auto& n : names)
        EXPECT_EQ(findEngine(n.name), n.engine) << n.name.toStdString();
    setCurrentEngineProfiles(defaultEngineProfiles());
}

// 百度 and 好搜 have phone pages of their own, built in; 搜狗 has none.
TEST(Engines, PhonePages) {
    const EngineProfiles& profiles = defaultEngineProfiles();
    // Of the built-in engines, only engine 1 lacks a phone page.
    EXPECT_TRUE(hasMobile(profiles[0]));
    EXPECT_FALSE(hasMobile(profiles[1]));
    EXPECT_TRUE(hasMobile(profiles[2]));
    const struct {
        int engine;
        int page;
        int size;
        Text address; // empty: none
    } cases[] = {
        {0, 1, 10, "https://m.baidu.com/s?word=seo&pn=0"},
        {0, 2, 10, "https://m.baidu.com/s?word=seo&pn=10"},
        // The phone page serves ten, whatever the desktop's page size.
        {0, 3, 50, "https://m.baidu.com/s?word=seo&pn=20"},
        {2, 1, 10, "https://m.so.com/s?q=seo&pn=1"},
        {2, 4, 50, "https://m.so.com/s?q=seo&pn=4"},
        {1, 1, 10, ""},
        {3, 1, 10, ""},
    };
    // Engine 0's phone offset always steps by ten, so page 3 at size 50 gives pn=(3-1)*10=20,
    // while engine 2 takes the page number. Engine 1, which has no phone page, and index 3, which
    // is past the table, both give an empty address.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.engine) + " page " + std::to_string(c.page));
        EXPECT_EQ(BuildResultPageUrl("seo", c.engine, c.page, profiles, c.size, Device::Mobile),
                  c.address);
    }
    // The desktop's address by default.
    EXPECT_EQ(BuildResultPageUrl("seo", 0, 1, profiles, 10, Device::Pc),
              "https://www.baidu.com/s?wd=seo&pn=0");

    // deviceProfile gives the engine as scanned on a phone: the phone recipe laid over it, with
    // the engine's name kept. Asking for the desktop leaves the desktop recipe in place.
    const EngineProfile baidu = deviceProfile(profiles[0], Device::Mobile);
    EXPECT_EQ(baidu.mode, ScanMode::Recipe);
    EXPECT_EQ(baidu.recipe.urlAttribute, QStringLiteral("data-log"));
    EXPECT_EQ(baidu.recipe.urlJsonKey, QStringLiteral("mu"));
    EXPECT_EQ(baidu.recipe.blockedTitle, QStringLiteral("百度安全验证"));
    EXPECT_EQ(baidu.name, QStringLiteral("百度"));
    EXPECT_EQ(deviceProfile(profiles[0], Device::Pc).recipe.urlAttribute, QStringLiteral("mu"));
    // mobileLook says how the browser must present itself for a phone page: a phone flag, a phone
    // user agent and a viewport width of 412.
    const DeviceLook look = mobileLook(profiles[2]);
    EXPECT_TRUE(look.phone);
    EXPECT_TRUE(look.userAgent.contains(QStringLiteral("Android"))) << look.userAgent.toStdString();
    EXPECT_TRUE(look.userAgent.contains(QStringLiteral("Mobile Safari")));
    EXPECT_EQ(look.viewportWidth, 412);

    // Asking for the phone profile of an engine that has none throws, and the message names both
    // keys the user must add under [Engines].
    try {
        deviceProfile(profiles[1], Device::Mobile);
        ADD_FAILURE() << "搜狗's phone page";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("搜狗没有手机页面：请在 Setting.ini 的 [Engines] 中给出 "
                                 "SogouMobileAddress 和 SogouMobilePage"));
    }
}

// Every field of a phone page can be overridden, and an engine without one gets one from its
// address and page alone.
TEST(Engines, PhonePagesFromSettings) {
    QTemporaryDir dir;
    const IniFile settings(dir.filePath("Setting.ini"));
    // This file overrides single phone fields of engines 0 and 2 and gives engine 1 a phone page.
    // It also adds find, with a full phone page, and half, with only a phone address.
    ASSERT_TRUE(writeAll(settings.path(),
                         "[Engines]\r\n"
                         "Added=find, half\r\n"
                         "BaiduMobileAddress=http://127.0.0.1:8080\r\n"
                         "BaiduMobileBlocks=#results > .c-result-new\r\n"
                         "BaiduMobileUrlJsonKey=url\r\n"
                         "BaiduMobileUserAgent=\x01Phone\tUA/1.0 \r\n"
                         "BaiduMobileViewportWidth=5\r\n"
                         "BaiduUrlJsonKey=mu\r\n"
                         "HaosouMobilePage=/m?q={keyword}&p={page}\r\n"
                         "HaosouMobileViewportWidth=99999\r\n"
                         "HaosouMobileNext=a.load-more\r\n"
                         "SogouMobileAddress=https://m.sogou.com\r\n"
                         "SogouMobilePage=/web/searchList.jsp?keyword={keyword}&p={page}\r\n"
                         "SogouMobileBlocks=div.vrResult\r\n"
                         "SogouMobileUrlAttribute=data-url\r\n"
                         "FindAddress=https://find.example\r\n"
                         "FindPage=/search?q={keyword}&first={first}\r\n"
                         "FindBlocks=#b_results > li\r\n"
                         "FindMobileAddress=https://m.find.example\r\n"
                         "FindMobilePage=/s?q={keyword}&n={page}&size={size}\r\n"
                         "FindMobilePageSizeParam=&more=1\r\n"
                         "FindMobileMaxPageSize=20\r\n"
                         "FindMobileUserAgent=Mozilla/5.0 (iPhone) Mobile\r\n"
                         "HalfAddress=https://half.example\r\n"
                         "HalfPage=/s?q={keyword}\r\n"
                         "HalfMobileAddress=https://m.half.example\r\n"));
    const EngineProfiles engines = loadEngineProfiles(settings);
    ASSERT_EQ(engines.size(), 5u);

    // 百度: overridden fields, the rest built in.
    const MobileVariant& baidu = *engines[0].mobile;
    EXPECT_EQ(BuildResultPageUrl("seo", 0, 2, engines, 10, Device::Mobile),
              "http://127.0.0.1:8080/s?word=seo&pn=10");
    EXPECT_EQ(baidu.recipe.blocks, QStringLiteral("#results > .c-result-new"));
    // Phone and desktop recipes keep separate json keys: the phone override to url leaves the
    // desktop's mu, and the phone's url attribute keeps its built-in value.
    EXPECT_EQ(baidu.recipe.urlJsonKey, QStringLiteral("url"));
    EXPECT_EQ(baidu.recipe.urlAttribute, QStringLiteral("data-log"));
    EXPECT_EQ(baidu.userAgent, QStringLiteral("PhoneUA/1.0")); // no control characters
    // Viewport widths are clamped: 5 rises to 240 here, and engine 2's 99999 falls to 1280.
    EXPECT_EQ(baidu.viewportWidth, 240);
    EXPECT_EQ(engines[0].recipe.urlJsonKey, QStringLiteral("mu"));
    EXPECT_EQ(engines[0].recipe.blocks, QStringLiteral("#content_left > div.c-container"));

    EXPECT_EQ(BuildResultPageUrl("seo", 2, 3, engines, 10, Device::Mobile),
              "https://m.so.com/m?q=seo&p=3");
    EXPECT_EQ(engines[2].mobile->viewportWidth, 1280);
    EXPECT_EQ(engines[2].mobile->recipe.next, QStringLiteral("a.load-more"));
    EXPECT_EQ(engines[2].mobile->recipe.urlAttribute, QStringLiteral("data-pcurl"));

    // 搜狗, given as data: its desktop recipe where the phone's says nothing, a phone's agent.
    ASSERT_TRUE(hasMobile(engines[1]));
    EXPECT_EQ(BuildResultPageUrl("seo", 1, 2, engines, 10, Device::Mobile),
              "https://m.sogou.com/web/searchList.jsp?keyword=seo&p=2");
    // Where engine 1's phone recipe sets nothing, the desktop recipe's fields are used, as
    // blockedUrl shows. With no phone user agent or width given, mobileLook falls back to
    // kPhoneUserAgent and 412.
    const EngineProfile sogou = deviceProfile(engines[1], Device::Mobile);
    EXPECT_EQ(sogou.recipe.blocks, QStringLiteral("div.vrResult"));
    EXPECT_EQ(sogou.recipe.urlAttribute, QStringLiteral("data-url"));
    EXPECT_EQ(sogou.recipe.blockedUrl, defaultEngineProfiles()[1].recipe.blockedUrl);
    EXPECT_EQ(mobileLook(engines[1]).userAgent, QString::fromLatin1(kPhoneUserAgent));
    EXPECT_EQ(mobileLook(engines[1]).viewportWidth, 412);

    // An added engine with a phone page of its own size.
    ASSERT_TRUE(hasMobile(engines[3]));
    // The phone page has its own cap of 20 and takes {page} directly, so asking for 50 gives
    // size=20 plus the appended PageSizeParam. The desktop page has neither a size placeholder nor
    // a size parameter, so page 2 stays at ten a page: first=11.
    EXPECT_EQ(BuildResultPageUrl("a b", 3, 2, engines, 50, Device::Mobile),
              "https://m.find.example/s?q=a%20b&n=2&size=20&more=1");
    EXPECT_EQ(BuildResultPageUrl("a b", 3, 2, engines, 50),
              "https://find.example/search?q=a%20b&first=11");
    EXPECT_EQ(mobileLook(engines[3]).userAgent, QStringLiteral("Mozilla/5.0 (iPhone) Mobile"));

    // Half a phone page is none, and said.
    EXPECT_FALSE(hasMobile(engines[4]));
    // With a phone address but no phone page, the address comes out empty and the message names
    // both keys. engineTableWarnings reports the missing key once.
    EXPECT_EQ(BuildResultPageUrl("seo", 4, 1, engines, 10, Device::Mobile), "");
    EXPECT_EQ(noMobileMessage(engines[4]),
              QStringLiteral("half没有手机页面：请在 Setting.ini 的 [Engines] 中给出 "
                             "HalfMobileAddress 和 HalfMobilePage"));
    EXPECT_EQ(engineTableWarnings(settings),
              QStringList{QStringLiteral("Setting.ini [Engines] HalfMobileAddress is given without "
                                         "HalfMobilePage: half has no phone page")});
}

} // namespace
