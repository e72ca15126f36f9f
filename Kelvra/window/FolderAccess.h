#pragma once

#include <QUrl>

// Placeholder until the platform's counted access calls arrive.
namespace folderaccess {
inline bool start(const QUrl&) {
    return false;
}
inline void stop(const QUrl&) {}
inline void reveal(const QUrl&) {}
} // namespace folderaccess
