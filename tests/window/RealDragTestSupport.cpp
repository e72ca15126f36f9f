#include "tests/window/RealDragTestSupport.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/Ui/X11.h"
#include "tests/window/BrowseFlowsTestSupport.h"

#include <QApplication>
#include <QDrag>
#include <QProcess>
#include <xcb/xcb.h>

namespace realdrag {

namespace {

constexpr const char* oldDrag = "kelvraTestOldDrag";

} // namespace

QByteArray xdotool(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return process.readAllStandardOutput();
}

QStringList moveTo(QPoint point) {
    return {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
}

Hand::Hand(QWidget* list, Route route, std::function<void()> beforeRelease, std::optional<Prompt> prompt)
    : list_(list)
    , route_(route)
    , beforeRelease_(std::move(beforeRelease))
    , prompt_(std::move(prompt)) {
    if (xcb_connection_t* connection = platform::x11Connection()) {
        xdndStatus_ = platform::internAtom(connection, "XdndStatus");
        ownBase_ = uint32_t(list_->window()->winId()) & ~xcb_get_setup(connection)->resource_id_mask;
    }
    markOldDrags();
    QCoreApplication::instance()->installNativeEventFilter(this);
    timer_.setInterval(30);
    connect(&timer_, &QTimer::timeout, this, [this] { step(); });
    timer_.start();
}

Hand::~Hand() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

// A target's status names the target's window first, and whether it takes the drop in
// the next field's lowest bit. The windows of one program share the base of their ids.
bool Hand::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (type != "xcb_generic_event_t" || (event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* status = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (!xdndStatus_ || status->type != xdndStatus_ || status->format != 32)
        return false;
    const uint32_t base = status->data.data32[0] & ~xcb_get_setup(platform::x11Connection())->resource_id_mask;
    accepted_ = drag_ && base != ownBase_ && (status->data.data32[1] & 1);
    return false;
}

// A drag that has ended is freed only once the loop that ran it returns, which the test's
// waits never do: the drags the list held before this hand pressed are older ones.
void Hand::markOldDrags() {
    for (QDrag* drag : list_->findChildren<QDrag*>())
        drag->setProperty(oldDrag, true);
}

void Hand::adoptNewDrag() {
    for (QDrag* drag : list_->findChildren<QDrag*>()) {
        if (drag->property(oldDrag).toBool())
            continue;
        drag->setProperty(oldDrag, true);
        drag_ = drag;
        dragged = true;
        // What a target said before this drag ran was said to another.
        accepted_ = false;
        return;
    }
}

void Hand::step() {
    if (++ticks_ > 1000) {
        gaveUp = true;
        finish();
        return;
    }
    if (ticks_ == 1) {
        xdotool(moveTo(route_.row) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")});
        holding_ = true;
        return;
    }
    if (!drag_)
        adoptNewDrag();
    if (!drag_ && prompt_) {
        beforeTheDrag();
        return;
    }
    if (!drag_ && ticks_ <= 4) {
        xdotool(moveTo(route_.row + QPoint(8 * ticks_, 0)));
        return;
    }
    if (!accepted_) {
        xdotool(moveTo(route_.target + QPoint(ticks_ % 3, 0)));
        return;
    }
    if (beforeRelease_)
        beforeRelease_();
    released = true;
    finish();
}

// While a prompt is expected and no drag runs: a few steps off the row, far enough to
// begin a drag, then the answer, then a wait.
void Hand::beforeTheDrag() {
    if (!answered && prompt_->active()) {
        if (prompt_->letGoFirst)
            letGo();
        if (prompt_->answer.isEmpty()) {
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        } else {
            xdotool(
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), prompt_->answer});
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        }
        answered = true;
        return;
    }
    if (answered && prompt_->saidWhy()) {
        xdotool(moveTo(route_.target));
        letGoAnyway = true;
        finish();
        return;
    }
    if (ticks_ <= 4)
        xdotool(moveTo(route_.row + QPoint(8 * ticks_, 0)));
}

// A drag running while the button is up follows the pointer until a click: the click
// ends it, where a wait for it would never end.
void Hand::finish() {
    timer_.stop();
    if (!holding_ && drag_)
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    letGo();
}

void Hand::letGo() {
    if (holding_)
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    holding_ = false;
}

namespace {

QByteArray bytesOf(char first) {
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += char(first + (i * 7) % 26);
    return bytes;
}

} // namespace

void expectEncryptedDragLandsOnlyWithItsPassword(QPoint target, const QString& folder) {
    flowstest::Stage stage;
    const QByteArray secret = bytesOf('a');
    const QByteArray other = bytesOf('A');
    const QString archive = browsertest::freshFolder("encrypted") + "/locked.zip";
    ASSERT_TRUE(
        flowstest::writeZip(archive, {{"secret.txt", secret}, {"other.txt", other}}, {"right", false}));
    browsertest::PageWindow window(QSize(360, 500));
    window.window().move(0, 0);
    ASSERT_TRUE(window.show(archive));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.window()));
    OrdaneDetailViewController& page = window.page();
    ZPListOutlineView* outline = page.outlineView();
    const auto rowOf = [&](const QString& name) {
        return outline->viewport()->mapToGlobal(outline->visualRect(window.rowOf(name)).center());
    };
    const auto promptActive = [&] {
        const auto* prompt = page.findChild<AskForPasswordWindowController*>();
        return prompt && prompt->window() && prompt->window()->isVisible() &&
               QApplication::activeWindow() == prompt->window();
    };
    const auto shows = [&](const texts::LocalizedText& notice) {
        return page.statusView()->title() == notice.text();
    };

    // Each drag is the first since the archive was opened: no password is known yet.
    const struct {
        const char* name;
        const char* entry;
        QString answer;  // empty: cancelled
        bool letGoFirst; // the hand lets go of the button to type
    } cases[] = {
        {"cancelled", "secret.txt", "", false},
        {"wrong password", "secret.txt", "wrong", false},
        {"let go before typing", "other.txt", "right", true},
        {"right password", "secret.txt", "right", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page.ordaner()->setPassword({});
        window.select({c.entry});
        const qsizetype alerts = stage.presenter.alerts().size();
        const auto saidWhy = [&] {
            if (c.answer.isEmpty())
                return shows(texts::dragNeedsPassword);
            return c.letGoFirst ? shows(texts::dragStagedEntriesAgain)
                                : stage.presenter.alerts().size() > alerts;
        };
        const bool lands = c.answer == "right" && !c.letGoFirst;
        Hand hand(outline, {rowOf(c.entry), target}, {},
                  Prompt{c.answer, promptActive, saidWhy, c.letGoFirst});
        ASSERT_TRUE(testsupport::waitUntil([&] { return hand.done(); }, 60000));
        ASSERT_FALSE(hand.gaveUp) << "the hand never let go";
        EXPECT_TRUE(hand.answered);
        // No drag runs without its files, so none holds the pointer unseen.
        EXPECT_EQ(hand.dragged, lands);
        ASSERT_TRUE(flowstest::waitUntilIdle(page));
        if (c.letGoFirst) {
            // The files wait for the next drag of the same entry, which lands at once.
            Hand again(outline, {rowOf(c.entry), target});
            ASSERT_TRUE(testsupport::waitUntil([&] { return again.done(); }, 60000));
            EXPECT_TRUE(again.released);
        }
        if (c.answer == "wrong") {
            EXPECT_EQ(stage.lastAlert(), texts::extractionFailed.text());
            EXPECT_EQ(stage.presenter.alerts().last().alert.informativeText,
                      extractionErrorMessage(platform::readerror::InvalidPassword));
        }
    }
    // What landed came in whole, and nothing else did.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return testsupport::readFile(folder + "/secret.txt") == secret &&
               testsupport::readFile(folder + "/other.txt") == other;
    }));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"other.txt", "secret.txt"}));
    EXPECT_EQ(stage.presenter.alerts().size(), 1);
}

} // namespace realdrag
