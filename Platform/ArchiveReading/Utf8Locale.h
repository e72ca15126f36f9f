#pragma once

#include <locale.h>

namespace platform::reading {

// Makes the calling thread read and write multibyte text as UTF-8 while it lives. The
// library converts entry names through the C library's locale, and under the "C"
// locale (a process that never set one) it returns no name for non-ASCII entries.
// Per thread, so the rest of the process keeps its own locale.
class Utf8Locale {
public:
    Utf8Locale();
    ~Utf8Locale();
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t previous_ = nullptr;
};

} // namespace platform::reading
