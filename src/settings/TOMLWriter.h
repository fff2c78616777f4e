#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "settings/RedactRule.h"

namespace pellix {

// Produces and edits the text of the settings file line by line. It never re-renders the document, so the
// user's comments, blank lines, key order and foreign keys and tables survive every edit. Pure functions:
// no file access, no state.
namespace TOMLWriter {

// A TOML basic string ("..."). Besides quotes and backslashes, control characters are written as escapes
// so that any text, line breaks included, reads back exactly.
QString basicString(const QString& value);
// The pattern line's value: a literal string ('...') when the text can be one, otherwise a basic string.
QString patternString(const QString& pattern);

// The full text of a new settings file.
QString serialize(const QString& globalPrivacy, const QString& globalExpires, const QString& sessionPrivacy,
                  const QString& sessionExpires, const QString& planPrivacy, const QString& planExpires,
                  const QList<RedactRule>& rules);

// Sets `key = rawValue` in table `section`: replaces the key's active line (or its commented-out line),
// or inserts the line under the header, or appends the table when it is missing.
QString setRawKey(const QString& text, const QString& section, const QString& key, const QString& rawValue);
// As setRawKey, with the values written as an array of basic strings.
QString setArrayKey(const QString& text, const QString& section, const QString& key, const QStringList& values);
// Replaces every "redact" table by one table per rule, appended at the end of the text. An empty list is
// written as "redact = []" in the top-level table: a file without any rules means the built-in ones.
QString setRedactRules(const QString& text, const QList<RedactRule>& rules);

// Index of the line that ends the range of the table whose header is at `after`.
qsizetype findSectionEnd(const QStringList& lines, qsizetype after);

} // namespace TOMLWriter
} // namespace pellix
