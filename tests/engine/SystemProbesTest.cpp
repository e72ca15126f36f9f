/*
 * Feeds the probes small files written for each case, since they take the path to read as an
 * argument. The wrappers in ZPOrdaneUtils and OCBridging take no path and answer for the real
 * machine, so they are compared with a probe, with each other or with a general form. Some tests
 * change the process environment or the stored settings, which makes the order of steps inside
 * them matter: a baseline is read before the change that should alter it.
 */
#include "Kelvra/engine/SystemProbes.h"
#include "Kelvra/engine/OCBridging.h"
#include "Kelvra/engine/ZPOrdaneUtils.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Uses EXPECT_TRUE because the fatal ASSERT macros cannot be used in a function that returns a
// value. The name becomes a file name in one shared folder, so cases in a table need different
// names.
QString fixture(const QString& name, const QByteArray& contents) {
    const QString path = testsupport::sandboxRoot() + u'/' + name;
    EXPECT_TRUE(testsupport::writeFile(path, contents));
    return path;
}

// Thirty-two hex digits. The bad contents further down break this form in one way at a time:
// "short" has sixteen digits, "not-hex" has the right length but ends in g.
const QByteArray machineId = "0123456789abcdef0123456789abcdef";

} // namespace

TEST(SystemProbes, SandboxIsTheContainerVariableEvenEmptyOrFlatpak) {
    // Inside Flatpak the wrappers would report a sandbox even with the variable unset, and the
    // first expectations below would fail.
    if (qEnvironmentVariableIsSet("FLATPAK_ID") || QFileInfo::exists(probes::flatpakInfoPath))
        GTEST_SKIP() << "this test process itself runs inside Flatpak";
    const QString flatpakInfo = fixture("flatpak-info", "[Application]\nname=app.kelvra.Kelvra\n");
    const QString noFlatpakInfo = testsupport::sandboxRoot() + "/absent";

    // With the variable gone, the info file is the one sign left, so the two probe calls differ by
    // that file alone.
    qunsetenv("APP_SANDBOX_CONTAINER_ID");
    EXPECT_FALSE(ZPOrdaneUtils::isSandboxed());
    EXPECT_FALSE(OCBridging::isSandboxed());
    EXPECT_FALSE(probes::isSandboxed(noFlatpakInfo));
    EXPECT_TRUE(probes::isSandboxed(flatpakInfo));

    // Now the variable alone must be enough: the last probe call gets a path where no info file
    // exists.
    qputenv("APP_SANDBOX_CONTAINER_ID", "");
    EXPECT_TRUE(ZPOrdaneUtils::isSandboxed());
    EXPECT_TRUE(OCBridging::isSandboxed());
    EXPECT_TRUE(probes::isSandboxed(noFlatpakInfo));
}

TEST(SystemProbes, HardwareIdIsAKeyedHashOfTheMachineIdNeverTheIdItself) {
    const QString idFile = fixture("machine-id", machineId + '\n');
    // Known answer, computed apart from this code.
    EXPECT_EQ(probes::hardwareId(idFile, "test-key"),
              QStringLiteral("bf39c4effbc719f7e73defe7c74b25617d85be6116e4ce0926c2f2f925b373e1"));
    // The same id under two keys must give two results, which shows that the key really enters the
    // hash.
    EXPECT_NE(probes::hardwareId(idFile, "other-key"), probes::hardwareId(idFile, "test-key"));

    const struct {
        const char* name;
        QByteArray contents;
    } unreadable[] = {
        {"empty", ""},
        {"uninitialized", "uninitialized\n"},
        {"short", "0123456789abcdef\n"},
        {"not-hex", "0123456789abcdef0123456789abcdeg\n"},
    };
    // A file without a well-formed id gives no hardware id at all. Hashing it anyway would give
    // machines with the same bad contents the same id.
    for (const auto& c : unreadable)
        EXPECT_EQ(probes::hardwareId(fixture(c.name, c.contents), "test-key"), QString()) << c.name;
    EXPECT_EQ(probes::hardwareId(testsupport::sandboxRoot() + "/absent", "test-key"), QString());
}

TEST(SystemProbes, HardwareIdKeyIsASettingWithABuiltInDefault) {
    // Read while no key has been set by this test; the comparison with the default key below
    // depends on that.
    const QString real = ZPOrdaneUtils::HardwareID();
    if (real.isEmpty())
        GTEST_SKIP() << "this machine has no readable machine id";
    const QString rawId = QString::fromLatin1(testsupport::readFile(probes::machineIdPath).trimmed());
    EXPECT_EQ(real, probes::hardwareId(probes::machineIdPath, probes::defaultHardwareIdKey));
    EXPECT_FALSE(real.contains(rawId));
    EXPECT_EQ(OCBridging::HardwareID(), real);

    // The wrapper must pick up the new key on its next call in the same process, so a result kept
    // from the first call would fail here.
    platform::UserDefaults::standard().set(platform::keys::hardwareIdKey, QStringLiteral("another-key"));
    EXPECT_EQ(ZPOrdaneUtils::HardwareID(), probes::hardwareId(probes::machineIdPath, "another-key"));
    EXPECT_NE(ZPOrdaneUtils::HardwareID(), real);
}

// Twelve characters get twenty X's behind them, thirty-two pass unchanged, and of thirty-six the
// first thirty-two remain.
TEST(SystemProbes, PaddedHardwareIdIsCutOrFilledToThirtyTwo) {
    const struct {
        QString id;
        QString padded;
    } cases[] = {
        {"ABCDEFGHIJKL", "ABCDEFGHIJKLXXXXXXXXXXXXXXXXXXXX"},
        {"", QString(32, u'X')},
        {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
        {"0123456789abcdef0123456789abcdef0123", "0123456789abcdef0123456789abcdef"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probes::paddedHardwareId(c.id), c.padded) << c.id.toStdString();

    EXPECT_EQ(ZPOrdaneUtils::getHardWareId(false), ZPOrdaneUtils::HardwareID());
    EXPECT_EQ(ZPOrdaneUtils::getHardWareId(true).size(), 32);
    EXPECT_EQ(OCBridging::getHardWareId(true), ZPOrdaneUtils::getHardWareId(true));
}

// The result has three numbers whatever the file holds: "12" is filled up to 12.0.0, a fourth part
// is dropped, and 22.04 becomes 22.4.0 because each part is read as a number. A missing or
// non-numeric version gives 0.0.0.
TEST(SystemProbes, SystemVersionComesFromOsRelease) {
    const struct {
        const char* name;
        QByteArray contents;
        const char* version;
    } cases[] = {
        {"debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n", "12.0.0"},
        {"ubuntu", "NAME=Ubuntu\nVERSION_ID=22.04\n", "22.4.0"},
        {"alpine", "VERSION_ID='3.18.4'\n", "3.18.4"},
        {"long", "VERSION_ID=\"1.2.3.4\"\n", "1.2.3"},
        {"rolling", "NAME=Arch\nBUILD_ID=rolling\n", "0.0.0"},
        {"not-numbers", "VERSION_ID=\"trixie\"\n", "0.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probes::systemVersion(fixture(c.name, c.contents)), QString::fromLatin1(c.version))
            << c.name;
    EXPECT_EQ(probes::systemVersion(testsupport::sandboxRoot() + "/absent"), QStringLiteral("0.0.0"));

    // The version of the machine running the test is unknown, so only its form can be checked.
    static const QRegularExpression form(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    EXPECT_TRUE(form.match(OCBridging::systemVersion()).hasMatch())
        << OCBridging::systemVersion().toStdString();
}

// The first processor's model name decides: in "amd" the second processor would match, yet the
// answer is no. A match in another field, such as vendor, does not count either.
TEST(SystemProbes, AppleSiliconIsTheProcessorModelName) {
    const struct {
        const char* name;
        QByteArray contents;
        bool apple;
    } cases[] = {
        {"apple", "processor\t: 0\nmodel name\t: Apple M2 Pro\n", true},
        {"amd", "processor\t: 0\nmodel name\t: AMD EPYC\n\nprocessor\t: 1\nmodel name\t: Apple\n", false},
        {"no-model", "processor\t: 0\nCPU implementer\t: 0x61\nvendor\t: Apple\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probes::runningOnAppleSilicon(fixture(c.name, c.contents)), c.apple) << c.name;
}

// Characters other than ASCII letters, digits and underscores become one underscore each. The last
// case ends in an emoji of two UTF-16 units that still gives a single underscore, hence three
// after the v.
TEST(SystemProbes, FormatStringAndCategory) {
    const struct {
        QString text;
        QString formatted;
    } cases[] = {
        {"1.2 (3)", "1_2__3_"},
        {"abc_XYZ_09", "abc_XYZ_09"},
        {"", ""},
        {QStringLiteral(u"v\u00e9-\U0001F600"), "v___"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OCBridging::formatString(c.text), c.formatted) << c.text.toStdString();

    // The dots of the version turn into underscores and the build number follows: 1.2.0 and 45 end
    // in v1_2_0_45.
    EXPECT_EQ(probes::category("1.2.0", "45"), QStringLiteral("pextor_cn_v1_2_0_45"));
    EXPECT_EQ(OCBridging::category(),
              probes::category(platform::bundle::version(), platform::bundle::buildNumber()));
}
