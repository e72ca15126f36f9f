#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class StopSignal;
#include <optional>

// Writes the contents of one folder into a new ZIP file through libarchive's zip writer.
// The folder is listed once up front (files, folders and symbolic links; FIFOs and other
// special files have no place in a ZIP and are left out). Each regular file becomes one
// entry, each link one link entry (its target as data, never followed), and each folder
// that holds nothing one folder entry; entries are named by their path relative to the
// folder. Progress is reported after every listed item, folders included, on the calling
// thread; a tree written in parts reports the items done so far as they come.
class ZipWriter {
public:
    struct Settings {
        int deflateLevel = 6;            // 1 to 9
        std::optional<QString> password; // encrypts every entry when present and not empty
        bool useAES = false;             // AES-256 instead of traditional PKWARE encryption
        // Large trees are written in parts side by side, one per processor (or `threads`
        // when set), each at least this heavy (data bytes, plus 4 KiB an item), then joined.
        int threads = 0;
        qint64 minimumPartWeight = qint64(8) << 20;
    };
    using Progress = std::function<void(int done, int total)>;

    struct Result {
        enum class Status { written, failed, stopped } status = Status::written;
        QString message; // why it failed: libarchive's message, or the system's
    };

    // Written only when every entry and the closing of the file succeeded. A requested
    // `stop` is noticed between entries and between blocks of a file's data.
    static Result write(const QString& folder, const QString& outputPath, const Settings& settings,
                        const Progress& progress, const StopSignal* stop = nullptr);

    // A file name as the UTF-8 a ZIP entry needs. Bytes that are not UTF-8 are taken as
    // Latin-1, the usual older encoding of such names, so every name still gets stored.
    static std::string entryName(const std::string& bytes);
};
