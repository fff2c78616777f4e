#include "settings/TOMLWriter.h"

#include <algorithm>
#include <optional>

#include "settings/SettingsDefaults.h"

namespace pellix::TOMLWriter {

namespace {

const QString kRuleComment = QStringLiteral("# Redaction rules applied client-side before pushing sessions.");
const QString kNoRulesLine = QStringLiteral("redact = []");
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

bool isBareKeyChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
}

qsizetype skipBlanks(QStringView s, qsizetype at) {
    while (at < s.size() && (s.at(at) == u' ' || s.at(at) == u'\t')) {
        ++at;
    }
    return at;
}

// A dotted key (`a."b".c`) starting at `at`: its parts, and `at` moved past it and the blanks after it. Quoted
// parts are compared by their text, so `"sync"` and `sync` are the same key.
std::optional<QStringList> parseKey(QStringView s, qsizetype& at) {
    QStringList parts;
    qsizetype i = at;
    for (;;) {
        i = skipBlanks(s, i);
        if (i >= s.size()) {
            return std::nullopt;
        }
        QString part;
        const QChar quote = s.at(i);
        if (quote == u'"' || quote == u'\'') {
            qsizetype j = i + 1;
            for (; j < s.size() && s.at(j) != quote; ++j) {
                if (quote == u'"' && s.at(j) == u'\\' && j + 1 < s.size()) {
                    ++j;
                }
                part += s.at(j);
            }
            if (j >= s.size()) {
                return std::nullopt;
            }
            i = j + 1;
        } else {
            const qsizetype begin = i;
            while (i < s.size() && isBareKeyChar(s.at(i))) {
                ++i;
            }
            if (i == begin) {
                return std::nullopt;
            }
            part = s.sliced(begin, i - begin).toString();
        }
        parts << part;
        i = skipBlanks(s, i);
        if (i < s.size() && s.at(i) == u'.') {
            ++i;
            continue;
        }
        at = i;
        return parts;
    }
}

// What follows a header's closing bracket: nothing or a comment.
bool onlyCommentAfter(QStringView rest) {
    rest = trimmed(rest);
    return rest.isEmpty() || rest.startsWith(u'#');
}

// Follows a value through strings and brackets, from column `from` of line `index`. It ends where `stop`
// says so at the outermost level (given the line, the column and the bracket depth), or else at the end of
// the line where every string and bracket is closed. Returns the line and column where it ended (the column
// is the line's length when no stop was found); an unterminated value ends on its first line.
template <typename Stop>
std::pair<qsizetype, qsizetype> scanValue(const QStringList& lines, qsizetype index, qsizetype from, Stop&& stop) {
    enum class State { Plain, Basic, Literal, MultiBasic, MultiLiteral };
    State state = State::Plain;
    int depth = 0;
    for (qsizetype n = index; n < lines.size(); ++n) {
        const QString& s = lines.at(n);
        for (qsizetype p = n == index ? from : 0; p < s.size(); ++p) {
            const QChar c = s.at(p);
            switch (state) {
            case State::Plain:
                if (stop(s, p, depth)) {
                    return {n, p};
                }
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
            return {n, s.size()};
        }
    }
    return {index, lines.at(index).size()};
}

// The last line taken by a value that starts at column `from` of line `index`. A multi-line array or string
// continues on the following lines, and replacing only its first line would leave the rest behind as
// garbage that makes the whole file unreadable.
qsizetype valueEndLine(const QStringList& lines, qsizetype index, qsizetype from) {
    return scanValue(lines, index, from, [](const QString&, qsizetype, int) { return false; }).first;
}

// What one line is to the document. Lines inside a multi-line string or array are continuations: a "[" or
// a "# key =" there is text of a value, never a header or a commented key.
struct LineRole {
    enum class Kind { blank, comment, table, arrayTable, keyValue, continuation, other };
    Kind kind = Kind::other;
    // The header's name or the assigned key, as dotted parts.
    QStringList path;
    // For a key: where its value starts on the line, and its last line.
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;

    bool isHeader() const { return kind == Kind::table || kind == Kind::arrayTable; }
};

LineRole roleOf(const QStringList& lines, qsizetype index) {
    const QString& line = lines.at(index);
    const QStringView t = trimmed(line);
    LineRole role;
    if (t.isEmpty()) {
        role.kind = LineRole::Kind::blank;
    } else if (t.startsWith(u'#')) {
        role.kind = LineRole::Kind::comment;
    } else if (t.startsWith(u'[')) {
        // Any line that begins with "[" outside a value ends the table above it; one that does not parse
        // names no table, so no edit ever lands in it.
        const bool array = t.startsWith(u"[[");
        role.kind = array ? LineRole::Kind::arrayTable : LineRole::Kind::table;
        qsizetype at = array ? 2 : 1;
        const std::optional<QStringList> path = parseKey(t, at);
        const QStringView close = array ? QStringView(u"]]") : QStringView(u"]");
        if (path && t.sliced(at).startsWith(close) && onlyCommentAfter(t.sliced(at + close.size()))) {
            role.path = *path;
        }
    } else {
        qsizetype at = 0;
        const std::optional<QStringList> path = parseKey(line, at);
        if (path && at < line.size() && line.at(at) == u'=') {
            role.kind = LineRole::Kind::keyValue;
            role.path = *path;
            role.valueStart = at + 1;
            role.valueEnd = valueEndLine(lines, index, at + 1);
        }
    }
    return role;
}

QList<LineRole> rolesOf(const QStringList& lines) {
    QList<LineRole> roles;
    roles.reserve(lines.size());
    while (roles.size() < lines.size()) {
        const LineRole role = roleOf(lines, roles.size());
        roles << role;
        if (role.kind == LineRole::Kind::keyValue) {
            while (roles.size() <= role.valueEnd) {
                roles << LineRole{LineRole::Kind::continuation, {}, 0, 0};
            }
        }
    }
    return roles;
}

// The end of the table whose header is at `header`: the next header of either kind. An array-of-tables
// header ends it too, or a key set for [session] would land in the [[session.overrides]] that follows it.
qsizetype sectionEnd(const QList<LineRole>& roles, qsizetype header) {
    for (qsizetype i = header + 1; i < roles.size(); ++i) {
        if (roles.at(i).isHeader()) {
            return i;
        }
    }
    return roles.size();
}

// One member of a one-line inline table: its key and the columns of its value.
struct InlineMember {
    QStringList path;
    qsizetype valueBegin = 0;
    qsizetype valueEnd = 0;
};

// The members of the inline table that fills the value starting at column `from` of line `index`, and the
// column of its closing brace; none unless the table opens there and closes on the same line.
std::optional<std::pair<QList<InlineMember>, qsizetype>> inlineTable(const QStringList& lines, qsizetype index,
                                                                     qsizetype from) {
    const QString& s = lines.at(index);
    qsizetype at = skipBlanks(s, from);
    if (at >= s.size() || s.at(at) != u'{') {
        return std::nullopt;
    }
    QList<InlineMember> members;
    ++at;
    for (;;) {
        at = skipBlanks(s, at);
        if (at < s.size() && s.at(at) == u'}' && members.isEmpty()) {
            return std::pair(members, at);
        }
        InlineMember member;
        const std::optional<QStringList> path = parseKey(s, at);
        if (!path || at >= s.size() || s.at(at) != u'=') {
            return std::nullopt;
        }
        member.path = *path;
        member.valueBegin = skipBlanks(s, at + 1);
        const auto [line, end] =
            scanValue(lines, index, member.valueBegin, [](const QString& text, qsizetype p, int depth) {
                return depth == 0 && (text.at(p) == u',' || text.at(p) == u'}');
            });
        if (line != index || end >= s.size()) {
            return std::nullopt;
        }
        member.valueEnd = end;
        while (member.valueEnd > member.valueBegin &&
               (s.at(member.valueEnd - 1) == u' ' || s.at(member.valueEnd - 1) == u'\t')) {
            --member.valueEnd;
        }
        members << member;
        if (s.at(end) == u'}') {
            return std::pair(members, end);
        }
        at = end + 1;
    }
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
    return sectionEnd(rolesOf(lines), after);
}

QString setRawKey(const QString& text, const QString& section, const QString& key, const QString& rawValue) {
    QStringList lines = text.split(u'\n');
    const QList<LineRole> roles = rolesOf(lines);
    const QString newLine = key + QStringLiteral(" = ") + rawValue;
    qsizetype keyEnd = 0;
    const QStringList keyPath = parseKey(key, keyEnd).value_or(QStringList{key});
    const QStringList sectionPath{section};

    // Replaces lines `first` to `last` by one line, keeping a carriage-return line end.
    const auto replaceLines = [&lines](qsizetype first, qsizetype last, const QString& line) {
        const QString replacement = withLineEndOf(lines.at(last), line);
        lines.remove(first, last - first + 1);
        lines.insert(first, replacement);
        return join(lines);
    };

    qsizetype header = -1;
    for (qsizetype i = 0; i < roles.size() && header < 0; ++i) {
        if (roles.at(i).kind == LineRole::Kind::table && roles.at(i).path == sectionPath) {
            header = i;
        }
    }
    if (header >= 0) {
        const qsizetype end = sectionEnd(roles, header);
        for (qsizetype i = header + 1; i < end; ++i) {
            if (roles.at(i).kind == LineRole::Kind::keyValue && roles.at(i).path == keyPath) {
                return replaceLines(i, roles.at(i).valueEnd, newLine);
            }
        }
        const QString commented[] = {QStringLiteral("# ") + key + QStringLiteral(" ="),
                                     u'#' + key + QStringLiteral(" ="), QStringLiteral("# ") + key + u'='};
        for (qsizetype i = header + 1; i < end; ++i) {
            if (roles.at(i).kind != LineRole::Kind::comment) {
                continue;
            }
            const QStringView t = trimmed(lines.at(i));
            for (const QString& form : commented) {
                if (t.startsWith(form)) {
                    return replaceLines(i, i, newLine);
                }
            }
        }
        lines.insert(header + 1, withLineEndOf(lines.at(header), newLine));
        return join(lines);
    }

    // Without a header the table may still be written in the top-level table, before the first header: as
    // dotted keys (`sync.sync_all = true`) or as an inline table (`sync = { sync_all = true }`). A second
    // definition of it under a new header would make the file unreadable, so the edit goes where it is.
    const QString dottedLine = section + u'.' + newLine;
    qsizetype lastDotted = -1;
    for (qsizetype i = 0; i < roles.size() && !roles.at(i).isHeader(); ++i) {
        const LineRole& role = roles.at(i);
        if (role.kind != LineRole::Kind::keyValue || role.path.isEmpty() || role.path.first() != section) {
            continue;
        }
        if (role.path == sectionPath + keyPath) {
            return replaceLines(i, role.valueEnd, dottedLine);
        }
        if (role.path == sectionPath) {
            const auto table = inlineTable(lines, i, role.valueStart);
            if (!table) {
                return text; // an inline table over several lines: the read-back check reports it
            }
            QString& line = lines[i];
            for (const InlineMember& member : table->first) {
                if (member.path == keyPath) {
                    line.replace(member.valueBegin, member.valueEnd - member.valueBegin, rawValue);
                    return join(lines);
                }
            }
            if (table->first.isEmpty()) {
                const qsizetype open = skipBlanks(line, role.valueStart);
                line.replace(open, table->second - open + 1, QStringLiteral("{ ") + newLine + QStringLiteral(" }"));
            } else {
                line.insert(table->first.last().valueEnd, QStringLiteral(", ") + newLine);
            }
            return join(lines);
        }
        lastDotted = role.valueEnd;
    }
    if (lastDotted >= 0) {
        lines.insert(lastDotted + 1, withLineEndOf(lines.at(lastDotted), dottedLine));
        return join(lines);
    }

    if (!lines.last().isEmpty()) {
        lines << QString();
    }
    lines << u'[' + section + u']' << newLine;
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
    const QList<LineRole> roles = rolesOf(lines);
    QStringList out;
    bool inRule = false;
    bool topLevel = true;
    // Where a key of the top-level table can go: where the old rules key stood, else before the first table.
    std::optional<qsizetype> topLevelSlot;
    const auto isRules = [](const LineRole& role) { return !role.path.isEmpty() && role.path.first() == u"redact"; };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const LineRole& role = roles.at(i);
        if (role.isHeader()) {
            topLevel = false;
            // A rule's sub-tables ([redact.x], [[redact.x]]) go with it; left behind they would turn
            // "redact" into something other than the list of rules.
            inRule = isRules(role);
            if (inRule && !out.isEmpty() && trimmed(out.last()).isEmpty()) {
                out.removeLast();
            }
            if (!inRule) {
                topLevelSlot = topLevelSlot.value_or(out.size());
                out << lines.at(i);
            }
            continue;
        }
        if (topLevel && role.kind == LineRole::Kind::keyValue && isRules(role)) {
            topLevelSlot = out.size();
            i = role.valueEnd; // the rules written as an inline array, "redact = [{...}]"
            // With it goes the blank line that set it apart, so that emptying and refilling leave no gap.
            while (i + 1 < lines.size() && roles.at(i + 1).kind == LineRole::Kind::blank &&
                   (out.isEmpty() || trimmed(out.last()).isEmpty())) {
                ++i;
            }
            continue;
        }
        const bool ruleLine = role.kind == LineRole::Kind::blank || role.kind == LineRole::Kind::comment ||
                              role.kind == LineRole::Kind::keyValue || role.kind == LineRole::Kind::continuation;
        if (inRule && ruleLine) {
            continue;
        }
        out << lines.at(i);
        inRule = false;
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

    if (rules.isEmpty()) {
        // A file without any rules means the built-in ones, so a list the user emptied is written as an empty
        // rules key.
        const qsizetype at = std::min(topLevelSlot.value_or(out.size()), out.size());
        const QString next = at < out.size() ? out.at(at) : QString();
        out.insert(at, withLineEndOf(next, kNoRulesLine));
        if (at + 1 < out.size() && roleOf(out, at + 1).isHeader()) {
            out.insert(at + 1, withLineEndOf(next, QString()));
        }
    } else {
        out << QString() << kRuleComment;
        for (const RedactRule& rule : rules) {
            appendRuleBlock(out, rule);
        }
    }
    out << QString();
    return join(out);
}

} // namespace pellix::TOMLWriter
