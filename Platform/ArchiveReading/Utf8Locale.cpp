/*
 * Swaps one process-wide UTF-8 locale into the calling thread, and puts the thread's previous one
 * back on destruction.
 */
#include "Platform/ArchiveReading/Utf8Locale.h"

namespace platform::reading {

namespace {
locale_t utf8Locale() {
    // Built once and never freed; null when neither name exists, which leaves the thread's locale
    // as it was.
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
        return made ? made : newlocale(LC_ALL_MASK, "en_US.UTF-8", nullptr);
    }();
    return locale;
}
} // namespace

Utf8Locale::Utf8Locale() {
    if (locale_t locale = utf8Locale())
        previous_ = uselocale(locale);
}

Utf8Locale::~Utf8Locale() {
    if (previous_)
        uselocale(previous_);
}

} // namespace platform::reading
