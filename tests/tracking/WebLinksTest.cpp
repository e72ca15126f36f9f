/*
 * Checks the links AppTracking builds for the feedback, support and home pages, mostly by
 * comparing their fully encoded text. The fixture points three site settings at example hosts,
 * supplies the machine's facts through setLinkFacts and keeps the install code in a record inside
 * a temporary folder. A test changes one of these inputs, builds links and checks the result
 * against the constants below. A log hook collects the lines logged on the way, so tests can also
 * check that they leave the query out.
 */
#include "Kelvra/tracking/AppTracking.h"
#include "Kelvra/tracking/TrackingRecord.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString page = QStringLiteral("https://feedback.example/mac-ordaner/install.html");
const QString cat = QStringLiteral("cGV4dG9yX2NuX3YxXzBfMF8x");
// uid is Base64 of "i>>?~": its "+" and "=" stay as they are in the link.
const QString common =
    QStringLiteral("lang=de&bid=YXBwLmtlbHZyYS5LZWx2cmE=&version=1.0.0&build=1&date=20261217"
                   "&uid=aT4+P34=&indate=1767323045");

// The values in common come from here and have to change together with it. The region is dropped
// (de-DE gives lang=de), and the install time is sent in whole seconds: its 900 ms are cut off,
// since rounding would give 1767323046 instead of 1767323045.
AppTracking::LinkFacts fixedFacts() {
    AppTracking::LinkFacts facts;
    facts.category = QStringLiteral("pextor_cn_v1_0_0_1");
    facts.firstUiLanguage = QStringLiteral("de-DE");
    facts.bundleIdentifier = QStringLiteral("app.kelvra.Kelvra");
    facts.version = QStringLiteral("1.0.0");
    facts.buildNumber = QStringLiteral("1");
    facts.today = QDate(2026, 12, 17);
    facts.hardwareId = QStringLiteral("i>>?~");
    facts.installedDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 900), Qt::UTC);
    return facts;
}

void setSetting(const char* key, const QString& value) {
    platform::UserDefaults::standard().set(QString::fromLatin1(key), value);
}

class TrackingWebLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Written anew before each test, because NoLinkWithoutAnAllowedSite overwrites these
        // settings with sites that are refused.
        setSetting(platform::keys::trackingFeedbackSite, QStringLiteral("https://feedback.example"));
        setSetting(platform::keys::trackingSupportSite, QStringLiteral("https://support.example"));
        setSetting(platform::keys::trackingHomeSite, QStringLiteral("https://home.example"));
        // The lambda writes into this fixture's logged_, so it must not stay installed once the
        // fixture is gone; TearDown puts the earlier hook back.
        previousHook_ = platform::log::setHook([this](const QString& line) { logged_ << line; });
    }
    void TearDown() override { platform::log::setHook(previousHook_); }

    // Builds a fresh AppTracking on the test's record, so it works with the code stored last. The
    // lambda holds its own copy of the facts, because the default argument is a temporary that is
    // gone when a link asks for them.
    AppTracking tracking(const AppTracking::LinkFacts& facts = fixedFacts()) {
        AppTracking result(record_);
        result.setLinkFacts([facts] { return facts; });
        return result;
    }
    void storeCode(const QString& code) { ASSERT_TRUE(tracking::storeCode(record_, code)); }

    // Must stay declared above record_, whose initializer reads its path.
    QTemporaryDir dir_{testsupport::sandboxRoot() + QStringLiteral("/links-XXXXXX")};
    QString record_ = dir_.path() + QStringLiteral("/tracking.plist");
    QStringList logged_;
    platform::log::Hook previousHook_;
};

TEST_F(TrackingWebLinksTest, FeedbackLinkWithoutCode) {
    const QString text =
        page + QStringLiteral("?cat=") + cat + QLatin1Char('&') + common + QStringLiteral("&ref=app");
    EXPECT_EQ(tracking().generateInstallFeedbackURL().toString(QUrl::FullyEncoded), text);
    EXPECT_EQ(logged_, QStringList{page}) << "the page, not the identifiers in its query";
}

TEST_F(TrackingWebLinksTest, AffiliateNumberFromTheCode) {
    // A null affiliate means the parameter must be absent. A text affid counts by its leading
    // digits: 12ab gives 12, and ab, which has none, gives 0. An empty affid, one stored as a
    // number and a code that does not decode give no affiliate.
    const struct {
        const char* name;
        QString code; // as stored, with the URL-safe characters
        const char* affiliate;
    } cases[] = {
        {"123", QStringLiteral("eyJhZmZpZCI6IjEyMyJ9"), "123"},
        {"12ab", QStringLiteral("eyJhZmZpZCI6IjEyYWIifQ.."), "12"},
        {"ab", QStringLiteral("eyJhZmZpZCI6ImFiIn0."), "0"},
        {"swapped characters", QStringLiteral("eyJhZmZpZCI6IjciLCJuIjoiPz8-Pz4*In0."), "7"},
        {"standard characters", QStringLiteral("eyJhZmZpZCI6IjciLCJuIjoiPz8/Pz4+In0="), "7"},
        {"empty affid", QStringLiteral("eyJhZmZpZCI6IiJ9"), nullptr},
        {"affid a number", QStringLiteral("eyJhZmZpZCI6MTIzfQ.."), nullptr},
        {"not Base64", QStringLiteral("abc_def"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the previous round's code in the same record. The link carries the code exactly
        // as stored, dots and stars included, even where no affiliate can be read from it.
        storeCode(c.code);
        const QString query = QStringLiteral("cat=") + cat + QLatin1Char('&') + common +
                              QStringLiteral("&code=") + c.code + QStringLiteral("&ref=app");
        const QString expected =
            page + QLatin1Char('?') +
            (c.affiliate ? QStringLiteral("affiliate=") + QLatin1String(c.affiliate) + QLatin1Char('&')
                         : QString()) +
            query;
        EXPECT_EQ(tracking().generateInstallFeedbackURL().toString(QUrl::FullyEncoded), expected);
    }
}

TEST_F(TrackingWebLinksTest, UrlDecodeSwapsTheUrlSafeCharacters) {
    EXPECT_EQ(AppTracking::__urlDecode(QStringLiteral("a*b-c.d+e/f=")), QStringLiteral("a+b/c=d+e/f="));
}

// The language is the part before the first hyphen or underscore, so zh-Hans-CN gives zh. C, POSIX
// and an empty name fall back to en, and so does C with an encoding behind it.
TEST_F(TrackingWebLinksTest, LanguageOfTheFirstUiLanguage) {
    const struct {
        QString uiLanguage;
        const char* lang;
    } cases[] = {
        {QStringLiteral("C"), "en"},
        {QStringLiteral("POSIX"), "en"},
        {QString(), "en"},
        {QStringLiteral("en-US"), "en"},
        {QStringLiteral("pt_BR"), "pt"},
        {QStringLiteral("zh-Hans-CN"), "zh"},
        {QStringLiteral("C.UTF-8"), "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uiLanguage.toStdString());
        auto facts = fixedFacts();
        facts.firstUiLanguage = c.uiLanguage;
        EXPECT_TRUE(tracking(facts).__generateCommonParams().startsWith(
            QStringLiteral("lang=") + QLatin1String(c.lang) + QLatin1Char('&')));
    }
}

TEST_F(TrackingWebLinksTest, NoBuildAndNoInstallDateReadAsZero) {
    auto facts = fixedFacts();
    facts.buildNumber.clear();
    facts.installedDate.reset();
    // A missing fact keeps its parameter, with 0 as the value. This query has no cat, affiliate or
    // code.
    EXPECT_EQ(tracking(facts).__generateIAPParams(),
              QStringLiteral("lang=de&bid=YXBwLmtlbHZyYS5LZWx2cmE=&version=1.0.0&build=0&date=20261217"
                             "&uid=aT4+P34=&indate=0&ref=app"));
}

// A record is outside input: a code that could change the link's query is never read back.
TEST_F(TrackingWebLinksTest, UnfitCodeInTheRecordIsNeverInserted) {
    // Storing these codes succeeds, so the refusal happens on reading. The third consists of plain
    // letters, so its length of 1025 is what rules it out.
    for (const QString& code :
         {QStringLiteral("eyJh&affiliate=9"), QStringLiteral("a b"), QString(1025, u'a')}) {
        SCOPED_TRACE(code.left(20).toStdString());
        storeCode(code);
        EXPECT_FALSE(tracking().code());
        EXPECT_EQ(tracking().generateInstallFeedbackURL().toString(QUrl::FullyEncoded),
                  page + QStringLiteral("?cat=") + cat + QLatin1Char('&') + common +
                      QStringLiteral("&ref=app"));
    }
}

// Escaping runs over the assembled link, so separators inside a value stay as they are:
// a+b/c=d&e?f comes out unchanged. Other characters are percent-encoded by UTF-8 byte, which turns
// one accented letter into %C3%A9.
TEST_F(TrackingWebLinksTest, EscapingOfTheFinishedText) {
    const struct {
        QString value;
        const char* escaped;
    } cases[] = {
        {QStringLiteral("a+b/c=d&e?f"), "a+b/c=d&e?f"},
        {QStringLiteral("1.0 beta"), "1.0%20beta"},
        {QStringLiteral("\u00e9"), "%C3%A9"},
        {QStringLiteral("100%"), "100%25"},
        {QStringLiteral("<\">`{|}\\^"), "%3C%22%3E%60%7B%7C%7D%5C%5E"},
        {QStringLiteral("~!$'()*,;:@"), "~!$'()*,;:@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        logged_.clear();
        auto facts = fixedFacts();
        facts.version = c.value;
        const QString link = tracking(facts).generateHelpURL().toString(QUrl::FullyEncoded);
        EXPECT_TRUE(
            link.contains(QStringLiteral("&version=") + QLatin1String(c.escaped) + QStringLiteral("&build=")))
            << link.toStdString();
    }
}

// The machine's identifier, the install code and date travel in the links' queries; the
// log gets the page alone, also where a link is only passed through.
TEST_F(TrackingWebLinksTest, NoLogLineHoldsAnIdentifier) {
    storeCode(QStringLiteral("eyJhZmZpZCI6IjEyMyJ9"));
    tracking().generateInstallFeedbackURL();
    tracking().generateHelpURL();
    // One line for each link built above. With an empty list the loop below would pass without
    // checking anything.
    ASSERT_EQ(logged_.size(), 2);
    for (const QString& line : std::as_const(logged_)) {
        EXPECT_FALSE(line.contains(QLatin1String("uid=")) || line.contains(QLatin1String("code=")) ||
                     line.contains(QLatin1String("indate=")) || line.contains(QLatin1Char('?')))
            << line.toStdString();
    }
    // Besides the query, the fragment and a user name with its password are dropped.
    const struct {
        const char* link;
        const char* logged;
    } cases[] = {
        {"https://a.example/p/install.html?cat=x&uid=SECRET#uid=SECRET", "https://a.example/p/install.html"},
        {"https://me:pw@a.example/p?uid=SECRET", "https://a.example/p"},
        {"mailto:me@a.example?subject=uid", "mailto:me@a.example"},
        {"/plain/path.zip", "/plain/path.zip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::log::withoutQuery(QString::fromUtf8(c.link)), QString::fromUtf8(c.logged));
}

TEST_F(TrackingWebLinksTest, SupportAndHomeLinks) {
    storeCode(QStringLiteral("eyJhZmZpZCI6IjEyMyJ9"));
    EXPECT_EQ(tracking().generateHelpURL().toString(QUrl::FullyEncoded),
              QStringLiteral("https://support.example/support/?affiliate=123&cat=") + cat + QLatin1Char('&') +
                  common + QStringLiteral("&code=eyJhZmZpZCI6IjEyMyJ9&ref=app"));
    // Removes the help link's line, so the last check speaks for the home link alone, which gets
    // no parameters and is not logged.
    logged_.clear();
    EXPECT_EQ(tracking().generateHomeURL().toString(QUrl::FullyEncoded),
              QStringLiteral("https://home.example"));
    EXPECT_TRUE(logged_.isEmpty());
}

TEST_F(TrackingWebLinksTest, NoLinkWithoutAnAllowedSite) {
    for (const QString& site :
         {QString(), QStringLiteral("http://feedback.example"), QStringLiteral("javascript:x")}) {
        SCOPED_TRACE(site.toStdString());
        setSetting(platform::keys::trackingFeedbackSite, site);
        setSetting(platform::keys::trackingSupportSite, site);
        setSetting(platform::keys::trackingHomeSite, site);
        EXPECT_TRUE(tracking().generateInstallFeedbackURL().isEmpty());
        EXPECT_TRUE(tracking().generateHelpURL().isEmpty());
        EXPECT_TRUE(tracking().generateHomeURL().isEmpty());
    }
    EXPECT_TRUE(logged_.isEmpty());
}

} // namespace
