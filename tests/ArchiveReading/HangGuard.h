#pragma once

#include <csignal>
#include <unistd.h>

// A hang is a failure of its own: while a guard lives, a run that takes far longer than it
// should ends the test process, saying what hung, instead of holding the suite.
class HangGuard {
public:
    explicit HangGuard(unsigned seconds) {
        std::signal(SIGALRM, [](int) {
            static const char message[] = "hang guard: the run did not end\n";
            [[maybe_unused]] const ssize_t written = ::write(2, message, sizeof message - 1);
            ::_exit(3);
        });
        ::alarm(seconds);
    }
    ~HangGuard() { ::alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};
