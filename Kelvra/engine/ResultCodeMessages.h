#pragma once

#include <QMap>
#include <QString>

// The message of each archive reader result code: exactly the codes 0 to 26, built once
// from the localized texts. A code it lacks has no message of its own.
const QMap<qint32, QString>& extractionErrorMessages();

// The message to show for a result code: the table's, or "Unknown error" for any code
// the table lacks.
QString extractionErrorMessage(qint32 code);
