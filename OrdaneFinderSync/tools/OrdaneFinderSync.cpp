// The extension's host: the file manager's glue starts it with one request; it loads the
// extension library that lies beside it and hands the request over.

#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::perror("OrdaneFinderSync: /proc/self/exe");
        return 1;
    }
    std::string folder(self, size_t(length));
    folder.erase(folder.rfind('/'));
    void* library = ::dlopen((folder + "/libOrdaneFinderSync.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "OrdaneFinderSync: %s\n", ::dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(::dlsym(library, "ordaneFinderSyncMain"));
    if (!entry) {
        std::fprintf(stderr, "OrdaneFinderSync: %s\n", ::dlerror());
        return 1;
    }
    return entry(argc, argv);
}
