#pragma once

#include <QExplicitlySharedDataPointer>
#include <QString>
#include <QtGlobal>

namespace platform {

// What the library knows of one archive entry. A small value type: the reader's tree
// keeps one per entry, so it holds only what the reader asks and keeps rare values
// (a link's target) out of line. Every value may be absent; a default-constructed
// dictionary has no value at all (isEmpty()).
//
// The name is normalised before anyone sees it: no leading "./", no trailing "/", and
// "." becomes "" (the entry is still listed and counted; readers skip empty names).
// Components are separated by "/". Names are read as UTF-8 whatever the locale.
class EntryDictionary {
public:
    EntryDictionary() = default;

    // True when no value at all has been set.
    bool isEmpty() const { return present_ == 0; }

    bool hasName() const { return present_ & NamePresent; }
    const QString& name() const { return name_; }
    void setName(const QString& name);

    // Uncompressed bytes.
    bool hasSize() const { return present_ & SizePresent; }
    qint64 size() const { return size_; }
    void setSize(qint64 bytes);

    // Compressed bytes, where the format records them per entry (zip, 7z, rar).
    bool hasCompressedSize() const { return present_ & CompressedSizePresent; }
    qint64 compressedSize() const { return compressedSize_; }
    void setCompressedSize(qint64 bytes);

    // Flags; absent counts as false. has...Flag() tells whether the flag was set at all.
    bool hasDirectoryFlag() const { return present_ & DirectoryPresent; }
    bool isDirectory() const { return flags_ & Directory; }
    void setDirectory(bool on);
    bool isLink() const { return flags_ & Link; }   // a symbolic link
    void setLink(bool on);
    bool isEncrypted() const { return flags_ & Encrypted; }
    void setEncrypted(bool on);
    bool isSolid() const { return flags_ & Solid; } // lies in a solid block
    void setSolid(bool on);
    // Mac resource data: entries under "__MACOSX/" (and that folder itself).
    bool isResourceData() const { return flags_ & ResourceData; }
    void setResourceData(bool on);

    // Position of the entry in the archive, from 0, in the order a forward read meets
    // it. This is what identifies the entry to another extractor of the same file.
    bool hasIndex() const { return present_ & IndexPresent; }
    qint32 index() const { return index_; }
    void setIndex(qint32 index);

    // Last modification: whole seconds since 1970 rounded toward minus infinity plus
    // nanoseconds 0..999999999 (as archives record it: -1.5 s is -2 s + 500000000 ns).
    bool hasModification() const { return present_ & ModificationPresent; }
    qint64 modificationSeconds() const { return modSeconds_; }
    qint32 modificationNanoseconds() const { return modNanoseconds_; }
    // The same time with the fraction cut off toward zero (-1.5 s gives -1).
    qint64 modificationSecondsTowardZero() const;
    void setModification(qint64 seconds, qint32 nanoseconds = 0);

    // A symbolic or hard link's stored target text, unchanged ("" when none). Formats
    // that keep a symbolic link's target as its data (zip, 7z)
    // leave it unset in listings; the extractors read it when they write the link.
    QString linkTarget() const;
    bool hasLinkTarget() const { return bool(linkTarget_); }
    bool isHardLink() const { return flags_ & HardLink; }
    void setLinkTarget(const QString& target, bool hardLink = false);

    // Unix permission bits as recorded (0 when the archive records none).
    quint16 mode() const { return mode_; }
    void setMode(quint16 mode);

    bool operator==(const EntryDictionary& other) const;

    // The bits of Values::present and Values::flags.
    enum Present : quint16 {
        NamePresent = 1,
        SizePresent = 2,
        CompressedSizePresent = 4,
        DirectoryPresent = 8,
        IndexPresent = 16,
        ModificationPresent = 32,
        FlagsPresent = 64,
        ModePresent = 128,
    };
    enum Flag : quint8 {
        Directory = 1,
        Link = 2,
        Encrypted = 4,
        Solid = 8,
        ResourceData = 16,
        HardLink = 32,
    };
    // Every value but the name and the link target, packed. A holder that keeps many
    // dictionaries (the reader's tree) stores these beside a compact copy of the name
    // and rebuilds the same dictionary with fromValues().
    struct Values {
        qint64 size = 0;
        qint64 compressedSize = 0;
        qint64 modSeconds = 0;
        qint32 modNanoseconds = 0;
        qint32 index = -1;
        quint16 present = 0;
        quint16 mode = 0;
        quint8 flags = 0;
    };
    Values values() const {
        return {size_, compressedSize_, modSeconds_, modNanoseconds_, index_, present_, mode_, flags_};
    }
    // The dictionary with `values`; `name` counts only where the values record one, and
    // `linkTarget` is stored unchanged.
    static EntryDictionary fromValues(const Values& values, QString name, const QString& linkTarget);

private:
    void setFlag(Flag flag, bool on);

    struct LinkTarget : QSharedData {
        explicit LinkTarget(const QString& target)
            : text(target) {}
        QString text;
    };

    QString name_;
    QExplicitlySharedDataPointer<const LinkTarget> linkTarget_;
    qint64 size_ = 0;
    qint64 compressedSize_ = 0;
    qint64 modSeconds_ = 0;
    qint32 modNanoseconds_ = 0;
    qint32 index_ = -1;
    quint16 present_ = 0;
    quint16 mode_ = 0;
    quint8 flags_ = 0;
};

} // namespace platform

// A listing's list grows and gives entries back by moving bytes, not objects.
Q_DECLARE_TYPEINFO(platform::EntryDictionary, Q_RELOCATABLE_TYPE);

namespace platform {

// Normalises an entry name as the dictionary stores it (see EntryDictionary).
QString normaliseEntryName(const QString& name);

} // namespace platform
