#include "settings/TOMLWriter.h"

#include "settings/SettingsDefaults.h"

namespace pellix::TOMLWriter {

namespace {

const QString kRuleComment = QStringLiteral("# Redaction rules applied client-side before pushing sessions.");
const QLatin1StringView kRuleCommentPrefixes[] = {QLatin1StringView("# Redaction rules"),
                                                  QLatin1StringView("# These are the defaults"),
                                                  QLatin1StringView("# The server also")};

// Characters that TOML forbids raw inside a string: every control character except tab, and DEL.
bool mustEscape(QChar c) {
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\t') || u == 0x7F;
}

bool isUnpairedSurrogate(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate()) {
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    }
    if (c.isLowSurrogate()) {
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    }
    return false;
}

// Horizontal white space around a line. Carriage returns count as well: a file saved with CRLF line ends
// must still have its headers and rule tables recognised, or an edit would add a duplicate table.
bool isTrimmed(QChar c) {
    return c == u'\t' || c == u'\r' || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isTrimmed(line.at(begin))) {
        ++begin;
    }
    while (end > begin && isTrimmed(line.at(end - 1))) {
        --end;
    }
    return line.sliced(begin, end - begin);
}

// A bare or quoted TOML key; quoting a bare key does not make it another key.
QStringView unquoted(QStringView name) {
    if (name.size() >= 2 &&
        ((name.front() == u'"' && name.back() == u'"') || (name.front() == u'\'' && name.back() == u'\''))) {
        const QStringView inner = name.sliced(1, name.size() - 2);
        if (!inner.contains(u'"') && !inner.contains(u'\'') && !inner.contains(u'\\')) {
            return inner;
        }
    }
    return name;
}

// What follows a header's closing bracket: nothing or a comment.
bool onlyCommentAfter(QStringView rest) {
    rest = trimmed(rest);
    return rest.isEmpty() || rest.startsWith(u'#');
}

// A line that ends a table's range: its trimmed form begins with "[" but not with "[[".
bool isTableHeaderLine(QStringView line) {
    const QStringView t = trimmed(line);
    return t.startsWith(u'[') && !t.startsWith(u"[[");
}

// The name of a standard table header, tolerating spaces inside the brackets and a trailing comment.
std::optional<QStringView> tableHeaderName(QStringView line) {
    const QStringView t = trimmed(line);
    if (!t.startsWith(u'[') || t.startsWith(u"[[")) {
        return std::nullopt;
    }
    const qsizetype close = t.indexOf(u']');
    if (close < 0 || !onlyCommentAfter(t.sliced(close + 1))) {
        return std::nullopt;
    }
    return unquoted(trimmed(t.sliced(1, close - 1)));
}

bool isRedactHeader(QStringView line) {
    const QStringView t = trimmed(line);
    if (!t.startsWith(u"[[")) {
        return false;
    }
    const qsizetype close = t.indexOf(u"]]");
    return close >= 0 && onlyCommentAfter(t.sliced(close + 2)) &&
           unquoted(trimmed(t.sliced(2, close - 2))) == u"redact";
}

// Whether the trimmed line assigns `key`: the key, bare or quoted, then optional white space and "=".
bool assignsKey(QStringView t, const QString& key) {
    for (const QString& form : {key, u'"' + key + u'"', u'\'' + key + u'\''}) {
        if (!t.startsWith(form)) {
            continue;
        }
        qsizetype i = form.size();
        while (i < t.size() && t.at(i).isSpace()) {
            ++i;
        }
        if (i < t.size() && t.at(i) == u'=') {
            return true;
        }
    }
    return false;
}

// The last line taken by the value of the key assigned on line `index`. A multi-line array or string
// continues on the following lines, and replacing only its first line would leave the rest behind as
// garbage that makes the whole file unreadable. An unterminated value counts as one line.
qsizetype valueEndLine(const QStringList& lines, qsizetype index) {
    enum class State { Plain, Basic, Literal, MultiBasic, MultiLiteral };
    State state = State::Plain;
    int depth = 0;
    for (qsizetype n = index; n < lines.size(); ++n) {
        const QString& s = lines.at(n);
        qsizetype p = 0;
        if (n == index) {
            p = s.indexOf(u'=');
            if (p < 0) {
                return index;
            }
            ++p;
        }
        for (; p < s.size(); ++p) {
            const QChar c = s.at(p);
            switch (state) {
            case State::Plain:
                if (c == u'#') {
                    p = s.size();
                } else if (c == u'"') {
                    if (QStringView(s).sliced(p).startsWith(u"\"\"\"")) {
                        state = State::MultiBasic;
                        p += 2;
                    } else {
                        state = State::Basic;
                    }
                } else if (c == u'\'') {
                    if (QStringView(s).sliced(p).startsWith(u"'''")) {
                        state = State::MultiLiteral;
                        p += 2;
                    } else {
                        state = State::Literal;
                    }
                } else if (c == u'[' || c == u'{') {
                    ++depth;
                } else if (c == u']' || c == u'}') {
                    --depth;
                }
                break;
            case State::Basic:
                if (c == u'\\') {
                    ++p;
                } else if (c == u'"') {
                    state = State::Plain;
                }
                break;
            case State::Literal:
                if (c == u'\'') {
                    state = State::Plain;
                }
                break;
            case State::MultiBasic:
            case State::MultiLiteral: {
                const QChar quote = state == State::MultiBasic ? u'"' : u'\'';
                if (state == State::MultiBasic && c == u'\\') {
                    ++p;
                } else if (c == quote) {
                    qsizetype run = 0;
                    while (p + run < s.size() && s.at(p + run) == quote) {
                        ++run;
                    }
                    if (run >= 3) {
                        state = State::Plain;
                    }
                    p += run - 1;
                }
                break;
            }
            }
        }
        if (state == State::Basic || state == State::Literal) {
            state = State::Plain; // single-line strings end with their line
        }
        if (state == State::Plain && depth <= 0) {
            return n;
        }
    }
    return index;
}

QString join(const QStringList& lines) {
    return lines.join(u'\n');
}

// Keeps a carriage-return line end on a replaced line, so a CRLF file does not become a mixture.
QString withLineEndOf(const QString& replaced, const QString& line) {
    return replaced.endsWith(u'\r') ? line + u'\r' : line;
}

void appendRuleBlock(QStringList& lines, const RedactRule& rule) {
    lines << QString() << QStringLiteral("[[redact]]") << QStringLiteral("name = ") + basicString(rule.name)
          << QStringLiteral("pattern = ") + patternString(rule.pattern);
}

QString privacyLine(const QString& value) {
    return value.isEmpty() ? QStringLiteral("# privacy = ") + basicString(QStringLiteral("public"))
                           : QStringLiteral("privacy = ") + basicString(value);
}

QString expiresLine(const QString& value) {
    return value.isEmpty() ? QStringLiteral("# expires = ") + basicString(QStringLiteral("24h"))
                           : QStringLiteral("expires = ") + basicString(value);
}

} // namespace

QString basicString(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'"') {
            out += QStringLiteral("\\\"");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\b') {
            out += QStringLiteral("\\b");
        } else if (c == u'\f') {
            out += QStringLiteral("\\f");
        } else if (mustEscape(c)) {
            out += QStringLiteral("\\u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
        } else if (isUnpairedSurrogate(value, i)) {
            // Not a character at all, so it cannot be stored; the replacement character stands in for it.
            out += QStringLiteral("\\uFFFD");
        } else {
            out += c;
        }
    }
    out += u'"';
    return out;
}

QString patternString(const QString& pattern) {
    bool literal = !pattern.contains(u'\'');
    for (qsizetype i = 0; literal && i < pattern.size(); ++i) {
        literal = !mustEscape(pattern.at(i)) && !isUnpairedSurrogate(pattern, i);
    }
    return literal ? u'\'' + pattern + u'\'' : basicString(pattern);
}

QString serialize(const QString& globalPrivacy, const QString& globalExpires, const QString& sessionPrivacy,
                  const QString& sessionExpires, const QString& planPrivacy, const QString& planExpires,
                  const QList<RedactRule>& rules) {
    QStringList lines;
    lines << QStringLiteral("[global]") << QStringLiteral("# server = ") + basicString(defaultServerURL())
          << QStringLiteral("privacy = ") + basicString(globalPrivacy) << expiresLine(globalExpires) << QString()
          << QStringLiteral("[auth]")
          << QStringLiteral("# private_key = ") + basicString(QStringLiteral("~/.qx/private.key"))
          << QStringLiteral("# public_key = ") + basicString(QStringLiteral("~/.qx/public.key")) << QString()
          << QStringLiteral("[session]") << privacyLine(sessionPrivacy) << expiresLine(sessionExpires) << QString()
          << QStringLiteral("[plan]") << privacyLine(planPrivacy) << expiresLine(planExpires) << QString()
          << QStringLiteral("[sync]") << QStringLiteral("sync_all = true")
          << QStringLiteral("# sync_projects = [") + basicString(QStringLiteral("my-project")) + u']';
    if (!rules.isEmpty()) {
        lines << QString() << kRuleComment;
        for (const RedactRule& rule : rules) {
            appendRuleBlock(lines, rule);
        }
    }
    lines << QString();
    return join(lines);
}

qsizetype findSectionEnd(const QStringList& lines, qsizetype after) {
    for (qsizetype i = after + 1; i < lines.size(); ++i) {
        if (isTableHeaderLine(lines.at(i))) {
            return i;
        }
    }
    return lines.size();
}

QString setRawKey(const QString& text, const QString& section, const QString& key, const QString& rawValue) {
    QStringList lines = text.split(u'\n');
    const QString newLine = key + QStringLiteral(" = ") + rawValue;

    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QStringView> name = tableHeaderName(lines.at(i));
        if (name && *name == section) {
            header = i;
            break;
        }
    }
    if (header < 0) {
        if (!lines.last().isEmpty()) {
            lines << QString();
        }
        lines << u'[' + section + u']' << newLine;
        return join(lines);
    }

    const qsizetype end = findSectionEnd(lines, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const QStringView t = trimmed(lines.at(i));
        if (t.isEmpty() || t.startsWith(u'#') || !assignsKey(t, key)) {
            continue;
        }
        const qsizetype last = valueEndLine(lines, i);
        const QString replacement = withLineEndOf(lines.at(last), newLine);
        lines.remove(i, last - i + 1);
        lines.insert(i, replacement);
        return join(lines);
    }
    const QString commented[] = {QStringLiteral("# ") + key + QStringLiteral(" ="), u'#' + key + QStringLiteral(" ="),
                                 QStringLiteral("# ") + key + u'='};
    for (qsizetype i = header + 1; i < end; ++i) {
        const QStringView t = trimmed(lines.at(i));
        for (const QString& form : commented) {
            if (t.startsWith(form)) {
                lines[i] = withLineEndOf(lines.at(i), newLine);
                return join(lines);
            }
        }
    }
    lines.insert(header + 1, withLineEndOf(lines.at(header), newLine));
    return join(lines);
}

QString setArrayKey(const QString& text, const QString& section, const QString& key, const QStringList& values) {
    QStringList quoted;
    quoted.reserve(values.size());
    for (const QString& value : values) {
        quoted << basicString(value);
    }
    return setRawKey(text, section, key, u'[' + quoted.join(QStringLiteral(", ")) + u']');
}

QString setRedactRules(const QString& text, const QList<RedactRule>& rules) {
    const QStringList lines = text.split(u'\n');
    QStringList out;
    bool inRule = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const QStringView t = trimmed(line);
        if (isRedactHeader(line)) {
            if (!out.isEmpty() && trimmed(out.last()).isEmpty()) {
                out.removeLast();
            }
            inRule = true;
        } else if (inRule && (t.isEmpty() || t.startsWith(u'#') || t.contains(u'='))) {
            if (!t.isEmpty() && !t.startsWith(u'#')) {
                i = valueEndLine(lines, i); // a multi-line value goes with its key
            }
        } else {
            out << line;
            inRule = false;
        }
    }

    const auto isRuleComment = [](QStringView t) {
        for (QLatin1StringView prefix : kRuleCommentPrefixes) {
            if (t.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    };
    while (!out.isEmpty() && isRuleComment(trimmed(out.last()))) {
        out.removeLast();
    }
    while (!out.isEmpty() && trimmed(out.last()).isEmpty()) {
        out.removeLast();
    }

    if (!rules.isEmpty()) {
        out << QString() << kRuleComment;
        for (const RedactRule& rule : rules) {
            appendRuleBlock(out, rule);
        }
    }
    out << QString();
    return join(out);
}

} // namespace pellix::TOMLWriter
