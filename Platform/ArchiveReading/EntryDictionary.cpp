/*
 * Keeps the known values of one archive entry as plain fields plus a bit mask of which were
 * recorded, so a stored zero differs from an absent value. The flag setters share one path through
 * setFlag(). fromValues() skips the setters and copies the mask itself, so a packed entry comes
 * back with the same absences.
 */
#include "Platform/ArchiveReading/EntryDictionary.h"

namespace platform {

// Only the two ends are touched: "././a/b//" gives "a/b", while "a/./b" stays as it is.
QString normaliseEntryName(const QString& name) {
    QStringView view(name);
    while (view.startsWith(u"./"))
        view = view.mid(2);
    while (view.endsWith(u'/') && view.size() > 1)
        view.chop(1);
    if (view == u"." || view == u"/")
        return view == u"/" ? QStringLiteral("/") : QString();
    // The view can only shrink, so equal sizes mean an unchanged name, and the caller's shared
    // string is returned without a new allocation.
    return view.size() == name.size() ? name : view.toString();
}

void EntryDictionary::setName(const QString& name) {
    name_ = normaliseEntryName(name);
    present_ |= NamePresent;
}

void EntryDictionary::setSize(qint64 bytes) {
    size_ = bytes;
    present_ |= SizePresent;
}

void EntryDictionary::setCompressedSize(qint64 bytes) {
    compressedSize_ = bytes;
    present_ |= CompressedSizePresent;
}

void EntryDictionary::setFlag(Flag flag, bool on) {
    flags_ = on ? (flags_ | flag) : (flags_ & ~flag);
    present_ |= FlagsPresent;
}

void EntryDictionary::setDirectory(bool on) {
    setFlag(Directory, on);
    // FlagsPresent says only that some flag was set, so the directory flag needs its own bit to
    // tell a recorded false from silence.
    present_ |= DirectoryPresent;
}

void EntryDictionary::setLink(bool on) { setFlag(Link, on); }
void EntryDictionary::setEncrypted(bool on) { setFlag(Encrypted, on); }
void EntryDictionary::setSolid(bool on) { setFlag(Solid, on); }
void EntryDictionary::setResourceData(bool on) { setFlag(ResourceData, on); }

void EntryDictionary::setIndex(qint32 index) {
    index_ = index;
    present_ |= IndexPresent;
}

qint64 EntryDictionary::modificationSecondsTowardZero() const {
    return (modSeconds_ < 0 && modNanoseconds_ > 0) ? modSeconds_ + 1 : modSeconds_;
}

void EntryDictionary::setModification(qint64 seconds, qint32 nanoseconds) {
    modSeconds_ = seconds;
    modNanoseconds_ = nanoseconds;
    present_ |= ModificationPresent;
}

QString EntryDictionary::linkTarget() const { return linkTarget_ ? linkTarget_->text : QString(); }

void EntryDictionary::setLinkTarget(const QString& target, bool hardLink) {
    // An empty target clears the old one and drops HardLink below, so this setter leaves no hard
    // link without a target.
    linkTarget_.reset(target.isEmpty() ? nullptr : new LinkTarget(target));
    setFlag(HardLink, hardLink && !target.isEmpty());
}

void EntryDictionary::setMode(quint16 mode) {
    mode_ = mode;
    present_ |= ModePresent;
}

EntryDictionary EntryDictionary::fromValues(const Values& values, QString name, const QString& linkTarget) {
    EntryDictionary dict;
    if (values.present & NamePresent)
        dict.name_ = std::move(name);
    if (!linkTarget.isEmpty())
        dict.linkTarget_.reset(new LinkTarget(linkTarget));
    dict.size_ = values.size;
    dict.compressedSize_ = values.compressedSize;
    dict.modSeconds_ = values.modSeconds;
    dict.modNanoseconds_ = values.modNanoseconds;
    dict.index_ = values.index;
    dict.present_ = values.present;
    dict.mode_ = values.mode;
    dict.flags_ = values.flags;
    return dict;
}

bool EntryDictionary::operator==(const EntryDictionary& o) const {
    // Targets compare by text, not by pointer, since equal dictionaries may each own a separate
    // LinkTarget.
    return name_ == o.name_ && linkTarget() == o.linkTarget() && size_ == o.size_ &&
           compressedSize_ == o.compressedSize_ && modSeconds_ == o.modSeconds_ &&
           modNanoseconds_ == o.modNanoseconds_ && index_ == o.index_ && present_ == o.present_ &&
           mode_ == o.mode_ && flags_ == o.flags_;
}

} // namespace platform
