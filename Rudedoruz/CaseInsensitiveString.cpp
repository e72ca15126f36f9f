/*
 * Derives the lower-cased and normalised texts at construction, so comparing and hashing recompute
 * neither.
 */
#include "Rudedoruz/CaseInsensitiveString.h"

namespace rdz {

// Members initialise in declaration order; comparable_ must stay declared after
// caseInsensitiveValue_, which it reads.
CaseInsensitiveString::CaseInsensitiveString(const QString& value)
    : value_(value)
    , caseInsensitiveValue_(value.toLower())
    , comparable_(caseInsensitiveValue_.normalized(QString::NormalizationForm_C)) {}

} // namespace rdz
