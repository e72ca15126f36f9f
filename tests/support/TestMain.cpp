// Test entry point shared by every suite: before anything else runs, the process gets a
// private home and XDG folders, the offscreen platform and a fixed time-zone source, so no
// test can see a display or the real user's files and settings.

#include "Platform/Core/Dispatch.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sched.h>
#endif

namespace {

std::string makeSandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvra-test-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

void isolate(const std::string& root) {
    const struct {
        const char* variable;
        const char* folder;
    } places[] = {{"HOME", "home"},
                  {"XDG_CONFIG_HOME", "home/.config"},
                  {"XDG_DATA_HOME", "home/.local/share"},
                  {"XDG_CACHE_HOME", "home/.cache"},
                  {"XDG_STATE_HOME", "home/.local/state"},
                  {"XDG_RUNTIME_DIR", "runtime"},
                  // The temporary folder too: a test that looks for what a run left there
                  // must not see what another test, running beside it, is using.
                  {"TMPDIR", "tmp"}};
    for (const auto& place : places) {
        const std::string path = root + "/" + place.folder;
        std::filesystem::create_directories(path);
        chmod(path.c_str(), 0700);
        setenv(place.variable, path.c_str(), 1);
    }
    // System-wide configuration and data folders point into the sandbox too, so no test sees
    // the machine's default applications or desktop files. The MIME database is the one
    // thing read from the system: content types need it and it holds no choices.
    for (const char* folder : {"etc/xdg", "usr/share/applications"})
        std::filesystem::create_directories(root + "/" + folder);
    std::error_code noMimeDatabase;
    std::filesystem::create_directory_symlink("/usr/share/mime", root + "/usr/share/mime", noMimeDatabase);
    setenv("XDG_CONFIG_DIRS", (root + "/etc/xdg").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root + "/usr/share").c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "KelvraTest", 1);
    setenv("KELVRA_TEST_SANDBOX", root.c_str(), 1);
    // A test that needs a real X server (a drag between windows) runs its part in a child
    // process under a private Xvfb, started by the parent test, which sets this.
    const bool privateX = std::getenv("KELVRA_TEST_PRIVATE_X") && std::getenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", privateX ? "xcb" : "offscreen", 1);
    if (!privateX)
        unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // libarchive converts every entry time through the C library; with TZ unset that
    // re-reads the zone file each time.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 1);
    tzset();
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// A checking build reports leaks at exit. The session bus library keeps a buffer for the
// life of the process when Qt talks to a real display's accessibility bus (the drag test's
// child under Xvfb); that is the system library's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
// A thread-checking build. Qt is not built for it, so what Qt does inside itself (its queues,
// its own locks and allocations) would be reported as races against itself; only calls made
// from our code are checked. Child processes get the same setting through the environment.
constexpr const char* threadCheckOptions = "ignore_noninstrumented_modules=1";
extern "C" const char* __tsan_default_options() {
    return threadCheckOptions;
}

// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): the child runs in the parent's
// memory until it executes the program, and the checker (which does not follow clone in this
// compiler's version) then finds its own record of the parent's thread changed, and reports
// races that are not there in whatever that thread does later. In this build the child gets a
// copy of the memory instead, as after fork; the parent still waits until the program runs.
extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) {
    va_list more;
    va_start(more, argument);
    pid_t* parentThread = va_arg(more, pid_t*);
    void* threadStorage = va_arg(more, void*);
    pid_t* childThread = va_arg(more, pid_t*);
    va_end(more);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto systemClone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK))
        flags &= ~CLONE_VM;
    return systemClone(function, stack, flags, argument, parentThread, threadStorage, childThread);
}
#endif

int main(int argc, char** argv) {
#if defined(__SANITIZE_THREAD__)
    setenv("TSAN_OPTIONS", threadCheckOptions, 0);
#endif
    const std::string root = makeSandbox();
    isolate(root);
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
        // A worker a test left running must not outlive the application object it posts to.
        platform::dispatch::drainGlobalQueue(30000);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}
