#pragma once

#include <QString>

// The one-line summary of an opened archive that the information sheet shows. Filled by
// the reader on its worker thread during a listing, read on the main thread afterwards.
class ZPArchiveDescription {
public:
    // The archive's path as opened (the outer file of a compressed tar).
    const QString& path() const { return path_; }
    void setPath(const QString& path) { path_ = path; }

    // The archive file's modification time as "yyyy-MM-dd HH:mm:ss", or "Error: ..." when
    // it could not be read.
    const QString& modifyTime() const { return modifyTime_; }
    void setModifyTime(const QString& modifyTime) { modifyTime_ = modifyTime; }

    qint64 originalSize() const { return originalSize_; }
    void setOriginalSize(qint64 size) { originalSize_ = size; }
    qint64 compressSize() const { return compressSize_; }
    void setCompressSize(qint64 size) { compressSize_ = size; }

    bool isSolid() const { return isSolid_; }
    void setIsSolid(bool solid) { isSolid_ = solid; }
    bool isEncrypt() const { return isEncrypt_; }
    void setIsEncrypt(bool encrypted) { isEncrypt_ = encrypted; }

    qint64 fileCount() const { return fileCount_; }
    void setFileCount(qint64 count) { fileCount_ = count; }
    qint64 dirCount() const { return dirCount_; }
    void setDirCount(qint64 count) { dirCount_ = count; }

private:
    QString path_;
    QString modifyTime_;
    qint64 originalSize_ = 0;
    qint64 compressSize_ = 0;
    bool isSolid_ = false;
    bool isEncrypt_ = false;
    qint64 fileCount_ = 0;
    qint64 dirCount_ = 0;
};
