/*
 * Forwards each call to the shared session and keeps no state of its own: setPassword() only
 * stores the password there, parse() does the reading, and the getters return what the session
 * holds at that moment, entries() by reference.
 */
#include "Platform/ArchiveReading/ArchiveParser.h"
#include "Platform/ArchiveReading/Session.h"

namespace platform {

ArchiveParser::ArchiveParser(std::shared_ptr<reading::Session> session) : session_(std::move(session)) {}
ArchiveParser::~ArchiveParser() = default;

void ArchiveParser::setPassword(const QString& password) { session_->password = password; }
QString ArchiveParser::password() const { return session_->password; }
int ArchiveParser::parse() { return session_->parse(); }
bool ArchiveParser::isParsed() const { return session_->parsed; }
const QList<EntryDictionary>& ArchiveParser::entries() const { return session_->entries; }
bool ArchiveParser::isEncrypted() const { return session_->encrypted; }
QString ArchiveParser::path() const { return session_->path; }

} // namespace platform
