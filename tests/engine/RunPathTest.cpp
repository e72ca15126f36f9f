// The run paths of the project's own libraries and of this program, as loaded: an empty
// entry would make the loader search whatever folder the program was started in.
#include <QString>
#include <QStringList>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

namespace {

struct RunPath {
    QString object;
    QString path;
};

int collect(dl_phdr_info* info, size_t, void* data) {
    auto* found = static_cast<std::vector<RunPath>*>(data);
    const QString object = QString::fromLocal8Bit(info->dlpi_name);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
            continue;
        const auto* dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        const char* strings = nullptr;
        ElfW(Xword) runPath = 0;
        bool hasRunPath = false;
        for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
            // The loader relocates the string table's address in place, except in a
            // read-only dynamic section (the kernel's vDSO), where it is still an offset.
            if (entry->d_tag == DT_STRTAB)
                strings = reinterpret_cast<const char*>(entry->d_un.d_ptr < info->dlpi_addr
                                                            ? entry->d_un.d_ptr + info->dlpi_addr
                                                            : entry->d_un.d_ptr);
            if (entry->d_tag == DT_RUNPATH || entry->d_tag == DT_RPATH) {
                runPath = entry->d_un.d_val;
                hasRunPath = true;
            }
        }
        if (strings && hasRunPath)
            found->push_back({object.isEmpty() ? QStringLiteral("this program") : object,
                              QString::fromLocal8Bit(strings + runPath)});
    }
    return 0;
}

} // namespace

TEST(RunPathTest, NoRunPathHoldsAnEmptyEntry) {
    std::vector<RunPath> found;
    dl_iterate_phdr(collect, &found);
    ASSERT_FALSE(found.empty()) << "this program finds the project's libraries by its run path";
    for (const RunPath& runPath : found) {
        SCOPED_TRACE(runPath.object.toStdString());
        for (const QString& entry : runPath.path.split(u':'))
            EXPECT_FALSE(entry.isEmpty()) << "run path \"" << runPath.path.toStdString() << '"';
    }
}
