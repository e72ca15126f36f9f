/*
 * Checks small value helpers against tables of inputs and answers, and the focus ring setting by
 * comparing painted buttons. The string, array and bundle tests call the helpers directly, with
 * threads added where bundle facts are read at once. The alert test renders a button with and
 * without focus, and equal pictures mean that no ring was drawn.
 */
#include "Platform/Core/Bundle.h"
#include "Rudedoruz/ApplicationInfo.h"
#include "Rudedoruz/ArrayExt.h"
#include "Rudedoruz/CaseInsensitiveString.h"
#include "Rudedoruz/NSAlertExt.h"

#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStyleOptionButton>
#include <gtest/gtest.h>
#include <thread>
#include <unordered_set>

using namespace rdz;

TEST(CaseInsensitiveString, ComparesAndHashesWithoutLetterCase) {
    const struct {
        QString a, b;
        bool equal;
    } cases[] = {
        {QStringLiteral("Word"), QStringLiteral("wORD"), true},
        {QStringLiteral("ÉTÉ"), QStringLiteral("été"), true},
        // A precomposed and a combining accent spell the same text.
        {QStringLiteral("Caf\u00e9"), QStringLiteral("CAFE\u0301"), true},
        // Lower-casing is not case folding: ß has no single upper-case partner here.
        {QStringLiteral("Straße"), QStringLiteral("STRASSE"), false},
        {QStringLiteral("word"), QStringLiteral("words"), false},
        {QString(), QString(), true},
    };
    for (const auto& c : cases) {
        const CaseInsensitiveString a(c.a), b(c.b);
        EXPECT_EQ(a == b, c.equal) << c.a.toStdString() << " / " << c.b.toStdString();
        // Equal values must hash alike, or a set would file them apart and keep both. Unequal ones
        // may share a hash, so nothing is asked of them.
        if (c.equal) {
            EXPECT_EQ(qHash(a), qHash(b));
            EXPECT_EQ(std::hash<CaseInsensitiveString>()(a), std::hash<CaseInsensitiveString>()(b));
        }
        // Comparison ignores case, but the original spelling is what comes back.
        EXPECT_EQ(a.description(), c.a);
        EXPECT_EQ(QString(a), c.a);
    }
}

TEST(CaseInsensitiveString, SetsHoldOneOfEachWord) {
    const CaseInsensitiveString upper = "README", lower = "readme";
    EXPECT_EQ(upper.value(), QStringLiteral("README"));
    EXPECT_EQ(upper.caseInsensitiveValue(), QStringLiteral("readme"));
    EXPECT_EQ(QSet<CaseInsensitiveString>({upper, lower}).size(), 1);
    // Three go in and two stay, as "README" and "readme" count as one. The line above checks QSet,
    // which relies on qHash; this one relies on std::hash.
    EXPECT_EQ((std::unordered_set<CaseInsensitiveString>{upper, lower, "Other"}).size(), 2u);
}

TEST(ArrayExt, NeighboursOfTheFirstEqualElement) {
    using List = QList<int>;
    const struct {
        List array;
        int element;
        bool loop;
        // Neighbours past either end wrap around when loop is set and are absent otherwise. In {1,
        // 2, 1, 3} the element 1 is found at index 0, so after is 2 and before wraps to the last
        // element, 3. A lone 7 is its own neighbour when looping, and an element that is not found
        // has none, loop or not.
        std::optional<int> after, before;
    } cases[] = {
        {{1, 2, 3}, 2, false, 3, 1},
        {{1, 2, 3}, 3, true, 1, 2},
        {{1, 2, 3}, 3, false, std::nullopt, 2},
        {{1, 2, 3}, 1, true, 2, 3},
        {{1, 2, 3}, 1, false, 2, std::nullopt},
        {{7}, 7, true, 7, 7},
        {{7}, 7, false, std::nullopt, std::nullopt},
        {{1, 2, 3}, 9, true, std::nullopt, std::nullopt},
        {{}, 1, true, std::nullopt, std::nullopt},
        // A repeated element: its first occurrence counts.
        {{1, 2, 1, 3}, 1, true, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.element << (c.loop ? " loop" : ""));
        EXPECT_EQ(ArrayExt::after(c.array, c.element, c.loop), c.after);
        EXPECT_EQ(ArrayExt::before(c.array, c.element, c.loop), c.before);
    }
}

TEST(ArrayExt, RemoveTakesOnlyTheFirstEqualElement) {
    QList<int> numbers{1, 2, 1, 3};
    ArrayExt::remove(numbers, 1);
    EXPECT_EQ(numbers, (QList<int>{2, 1, 3}));
    // Removing a value that is absent leaves the list as it was.
    ArrayExt::remove(numbers, 9);
    EXPECT_EQ(numbers, (QList<int>{2, 1, 3}));

    // Objects compare by identity, as the window list needs.
    QObject a, b;
    // The same pointer is listed twice, so removing &a once must leave the later entry in place.
    std::vector<QObject*> windows{&a, &b, &a};
    ArrayExt::remove(windows, &a);
    EXPECT_EQ(windows, (std::vector<QObject*>{&b, &a}));
}

TEST(ArrayExt, SubscriptChecksTheIndex) {
    const QList<QString> names{QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(ArrayExt::subscript(names, 0), QStringLiteral("a"));
    EXPECT_EQ(ArrayExt::subscript(names, 1), QStringLiteral("b"));
    EXPECT_EQ(ArrayExt::subscript(names, -1), std::nullopt);
    // The size, here 2, is the first index past the end.
    EXPECT_EQ(ArrayExt::subscript(names, names.size()), std::nullopt);
    EXPECT_EQ(ArrayExt::subscript(std::vector<int>{}, 0), std::nullopt);
}

TEST(ApplicationInfo, FactsComeFromTheBundleAndDashStandsForNone) {
    std::vector<std::thread> readers;
    // Sized up front, so the threads write to separate slots without a lock and nothing
    // reallocates under them.
    std::vector<QString> names(4);
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&, i] { names[size_t(i)] = ApplicationInfo::appName(); });
    for (auto& t : readers)
        t.join();
    for (const QString& name : names)
        EXPECT_EQ(name, platform::bundle::name());
    EXPECT_EQ(ApplicationInfo::version(), platform::bundle::version());
    EXPECT_EQ(ApplicationInfo::bulid(), platform::bundle::buildNumber());
    EXPECT_EQ(ApplicationInfo::copyright(), platform::bundle::copyright());
    EXPECT_EQ(ApplicationInfo::appIdentifier(), platform::bundle::identifier());

    // An empty text, a number where text is expected and a missing key each give the dash; a
    // non-empty text is returned as it is.
    const QVariantMap info{{QStringLiteral("NSHumanReadableCopyright"), QString()},
                           {QStringLiteral("CFBundleVersion"), 12},
                           {QStringLiteral("CFBundleName"), QStringLiteral("Name")}};
    EXPECT_EQ(ApplicationInfo::text(info, QStringLiteral("NSHumanReadableCopyright")), QStringLiteral("-"));
    EXPECT_EQ(ApplicationInfo::text(info, QStringLiteral("CFBundleVersion")), QStringLiteral("-"));
    EXPECT_EQ(ApplicationInfo::text(info, QStringLiteral("CFBundleIdentifier")), QStringLiteral("-"));
    EXPECT_EQ(ApplicationInfo::text(info, QStringLiteral("CFBundleName")), QStringLiteral("Name"));
}

namespace {

// Draws the button into an image with a state set by hand, so the result does not depend on which
// widget really has the focus.
QImage paint(const QPushButton& button, bool focused) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.rect = QRect(0, 0, 120, 40);
    option.state = QStyle::State_Enabled | QStyle::State_Raised;
    // Some styles draw the ring only when the focus came from the keyboard, so both flags are set.
    if (focused)
        option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    QImage image(120, 40, QImage::Format_ARGB32);
    // A new image holds undefined pixels; without the fill, two equal drawings could compare as
    // different.
    image.fill(Qt::white);
    QPainter painter(&image);
    button.style()->drawControl(QStyle::CE_PushButton, &option, &painter, &button);
    return image;
}

} // namespace

TEST(NSAlertExt, FocusRingTypeReachesTheButtonsTheAlertHoldsNow) {
    QMessageBox alert;
    QPushButton* ok = alert.addButton(QMessageBox::Ok);
    QPushButton* cancel = alert.addButton(QMessageBox::Cancel);
    // If the style drew no ring to begin with, the equality checked further down would prove
    // nothing.
    ASSERT_NE(paint(*ok, true), paint(*ok, false)) << "the style marks a focused button";

    NSAlertExt::setFocusRingType(&alert, NSFocusRingType::none);
    // Added after the call, so it keeps the default type until the setting is applied again.
    QPushButton* later = alert.addButton(QStringLiteral("Later"), QMessageBox::ActionRole);
    EXPECT_EQ(NSAlertExt::focusRingType(ok), NSFocusRingType::none);
    EXPECT_EQ(NSAlertExt::focusRingType(cancel), NSFocusRingType::none);
    EXPECT_EQ(NSAlertExt::focusRingType(later), NSFocusRingType::defaultType);
    EXPECT_EQ(ok->focusPolicy(), later->focusPolicy()) << "the tab order is kept";
    EXPECT_EQ(paint(*ok, true), paint(*ok, false)) << "a focused button draws no ring";

    // This second call reaches all three buttons, the late one included, and the ring is drawn
    // again.
    NSAlertExt::setFocusRingType(&alert, NSFocusRingType::exterior);
    EXPECT_EQ(NSAlertExt::focusRingType(later), NSFocusRingType::exterior);
    EXPECT_NE(paint(*ok, true), paint(*ok, false));
}
