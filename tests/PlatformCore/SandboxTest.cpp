/*
 * Checks that the test process runs in a sandbox, with home, XDG folders, display platform and
 * time zone set before any test touches settings or files.
 */
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(Sandbox, HomeAndXdgFoldersArePrivateTemporaryFolders) {
    const QString root = testsupport::sandboxRoot();
    ASSERT_FALSE(root.isEmpty());
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString value = qEnvironmentVariable(variable);
        // The added slash rejects a sibling folder whose name merely begins with the root's name.
        EXPECT_TRUE(value.startsWith(root + "/")) << variable << " = " << value.toStdString();
    }
    EXPECT_TRUE(QDir::homePath().startsWith(root));
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).startsWith(root));
    EXPECT_EQ(qEnvironmentVariable("QT_QPA_PLATFORM"), "offscreen");
    EXPECT_FALSE(qEnvironmentVariable("TZ").isEmpty());
}
