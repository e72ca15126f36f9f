#pragma once

// The order the archive browser shows one folder in: a key and a direction, or `none`
// for archive order. `ascending` true puts the greatest key first (Z to A, largest and
// newest first); false puts the smallest first.
struct FileSortKind {
    enum class Key { name, size, compressSize, time, type, none };

    Key key = Key::none;
    bool ascending = false;

    static constexpr FileSortKind name(bool ascending) { return {Key::name, ascending}; }
    static constexpr FileSortKind size(bool ascending) { return {Key::size, ascending}; }
    static constexpr FileSortKind compressSize(bool ascending) { return {Key::compressSize, ascending}; }
    static constexpr FileSortKind time(bool ascending) { return {Key::time, ascending}; }
    static constexpr FileSortKind type(bool ascending) { return {Key::type, ascending}; }
    static constexpr FileSortKind none() { return {Key::none, false}; }

    friend constexpr bool operator==(const FileSortKind&, const FileSortKind&) = default;
};
