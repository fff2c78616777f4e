/*
 * Checks the TOML config text that TOMLWriter produces and edits, mostly by comparing whole
 * strings, so that comments, blank lines and line ends count as much as values. New text comes
 * from serialize; the edit calls take the current text and return the changed text, so one result
 * can feed the next call. Two shared pieces carry many of the expectations: the generated template
 * and a hand-written list of its lines, which stops before the redaction rules. The quoting
 * helpers are also checked on their own.
 */
#include "settings/TOMLWriter.h"
#include "settings/ConfigService.h"
#include "settings/SettingsDefaults.h"

#include <gtest/gtest.h>

using namespace pellix;

namespace {

// Only the global privacy is filled in; the five empty arguments leave their keys as commented-out
// examples. Passing {} gives an empty rule list rather than the default argument, so
// templateText({}) is the template without rule tables.
QString templateText(const QList<RedactRule>& rules = ConfigService::defaultRules()) {
    return TOMLWriter::serialize("secret", "", "", "", "", "", rules);
}

// Positions in this list serve as line numbers in the tests: 3 is expires under [global], 10 and
// 11 belong to [session], 14 and 15 to [plan]. Adding or removing a line shifts these, and also
// the offsets 20 and 22 used for the rules part.
const QStringList kTemplateLines = {
    "[global]",
    "# server = \"" + defaultServerURL() + "\"",
    "privacy = \"secret\"",
    "# expires = \"24h\"",
    "",
    "[auth]",
    "# private_key = \"~/.qx/private.key\"",
    "# public_key = \"~/.qx/public.key\"",
    "",
    "[session]",
    "# privacy = \"public\"",
    "# expires = \"24h\"",
    "",
    "[plan]",
    "# privacy = \"public\"",
    "# expires = \"24h\"",
    "",
    "[sync]",
    "sync_all = true",
    "# sync_projects = [\"my-project\"]",
};

} // namespace

TEST(TOMLWriter, TemplateWithTheBuiltInRules) {
    const QStringList lines = templateText().split('\n');
    // The 103 pieces are 20 template lines, a blank line and the rules heading, four lines for
    // each of 20 rules, and the empty piece that split leaves after the final newline. ASSERT ends
    // the test on a mismatch, because the indexing below relies on this size.
    ASSERT_EQ(lines.size(), 20 + 2 + 20 * 4 + 1);
    EXPECT_EQ(lines.mid(0, 20), kTemplateLines);
    EXPECT_EQ(lines[20], "");
    EXPECT_EQ(lines[21], "# Redaction rules applied client-side before pushing sessions.");
    for (int i = 0; i < 20; ++i) {
        const RedactRule& rule = ConfigService::defaultRules()[i];
        const int at = 22 + i * 4;
        EXPECT_EQ(lines[at], "");
        EXPECT_EQ(lines[at + 1], "[[redact]]");
        EXPECT_EQ(lines[at + 2], "name = \"" + rule.name + "\"");
        if (i < 19) {
            EXPECT_EQ(lines[at + 3], "pattern = '" + rule.pattern + "'");
        } else {
            // The last built-in pattern is expected in double quotes, where backslashes need
            // escaping too. They are doubled before the quotes are handled; the other way round,
            // the backslashes just added for the quotes would be doubled as well.
            QString escaped = rule.pattern;
            escaped.replace("\\", "\\\\").replace("\"", "\\\"");
            EXPECT_EQ(lines[at + 3], "pattern = \"" + escaped + "\"");
        }
    }
    EXPECT_EQ(lines.last(), "");
}

TEST(TOMLWriter, TemplateWithoutRulesAndWithValues) {
    EXPECT_EQ(templateText({}), kTemplateLines.join('\n') + "\n");
    // The six strings are privacy and expires pairs for [global], [session] and [plan]. An empty
    // global privacy still gives an active line, while an empty string in the other five places
    // gives a commented example.
    const QStringList lines = TOMLWriter::serialize("", "7d", "private", "1d", "public", "30d", {}).split('\n');
    EXPECT_EQ(lines[2], "privacy = \"\"");
    EXPECT_EQ(lines[3], "expires = \"7d\"");
    EXPECT_EQ(lines[10], "privacy = \"private\"");
    EXPECT_EQ(lines[11], "expires = \"1d\"");
    EXPECT_EQ(lines[14], "privacy = \"public\"");
    EXPECT_EQ(lines[15], "expires = \"30d\"");
}

// A missing table goes to the end after a blank line, and the result has no final newline. Text
// with and without a newline at its end gives the same result.
TEST(TOMLWriter, SetRawKeyAppendsAMissingTable) {
    EXPECT_EQ(TOMLWriter::setRawKey("", "sync", "sync_all", "true"), "\n[sync]\nsync_all = true");
    EXPECT_EQ(TOMLWriter::setRawKey("[a]\nx = 1\n", "sync", "sync_all", "true"),
              "[a]\nx = 1\n\n[sync]\nsync_all = true");
    EXPECT_EQ(TOMLWriter::setRawKey("[a]\nx = 1", "sync", "sync_all", "true"), "[a]\nx = 1\n\n[sync]\nsync_all = true");
    // A line of spaces counts as not empty.
    EXPECT_EQ(TOMLWriter::setRawKey("[a]\n  ", "b", "k", "1"), "[a]\n  \n\n[b]\nk = 1");
}

TEST(TOMLWriter, SetRawKeyUncommentsThenReplaces) {
    const QString once = TOMLWriter::setRawKey(templateText({}), "global", "expires", "\"7d\"");
    QStringList expected = kTemplateLines;
    expected[3] = "expires = \"7d\"";
    EXPECT_EQ(once, expected.join('\n') + "\n");
    const QString twice = TOMLWriter::setRawKey(once, "global", "expires", "\"\"");
    expected[3] = "expires = \"\"";
    EXPECT_EQ(twice, expected.join('\n') + "\n");
}

// Within the table, an active line is replaced first; failing that, a commented one is turned into
// the key; failing that, the key is inserted right under the header. A replaced line loses its
// indentation and trailing comment: "  sync_all=false # mine" becomes "sync_all = V".
TEST(TOMLWriter, SetRawKeyCases) {
    // The table may also be written as dotted keys or as an inline table. A new dotted key follows
    // the existing ones, and an inline table is edited between its braces, keeping the comment
    // after it. An inline table spanning several lines comes back unchanged, so the call can leave
    // the key unset.
    const struct {
        const char* name;
        QString text;
        QString key;
        QString expected;
    } cases[] = {
        {"active line wins over an earlier comment", "[sync]\n# sync_all = true\n  sync_all=false # mine\nx = 1",
         "sync_all", "[sync]\n# sync_all = true\nsync_all = V\nx = 1"},
        {"first active line, later comment kept", "[sync]\nsync_all=false\n# sync_all = true\n", "sync_all",
         "[sync]\nsync_all = V\n# sync_all = true\n"},
        {"only the first duplicate", "[sync]\nsync_all = 1\nsync_all = 2", "sync_all",
         "[sync]\nsync_all = V\nsync_all = 2"},
        {"commented without space before key", "[sync]\n#sync_all = true", "sync_all", "[sync]\nsync_all = V"},
        {"commented without space before =", "[sync]\n# sync_all= true", "sync_all", "[sync]\nsync_all = V"},
        {"comment without any space is not the key", "[sync]\n#sync_all=true", "sync_all",
         "[sync]\nsync_all = V\n#sync_all=true"},
        {"longer key is another key", "[sync]\nsync_all_x = 1", "sync_all", "[sync]\nsync_all = V\nsync_all_x = 1"},
        {"metacharacters match literally", "[t]\naxb = 1\na.b = 2", "a.b", "[t]\naxb = 1\na.b = V"},
        {"plus sign matches literally", "[t]\naab = 1", "a+b", "[t]\na+b = V\naab = 1"},
        {"only inside the table", "[global]\nsync_all = 1\n[sync]\ny = 2\n[plan]\nsync_all = 3", "sync_all",
         "[global]\nsync_all = 1\n[sync]\nsync_all = V\ny = 2\n[plan]\nsync_all = 3"},
        // A key under an array of tables belongs to that array's last table, not to the table above it.
        {"range ends at an array of tables", "[sync]\n[[redact]]\nname = \"n\"\nsync_all = 1", "sync_all",
         "[sync]\nsync_all = V\n[[redact]]\nname = \"n\"\nsync_all = 1"},
        {"a header inside a multi-line string is text", "x = \"\"\"\n[sync]\n# sync_all = 1\n\"\"\"\n", "sync_all",
         "x = \"\"\"\n[sync]\n# sync_all = 1\n\"\"\"\n\n[sync]\nsync_all = V"},
        {"a commented key inside a multi-line string is text", "[sync]\nx = '''\n# sync_all = 1\n'''", "sync_all",
         "[sync]\nsync_all = V\nx = '''\n# sync_all = 1\n'''"},
        {"a header-like line inside a multi-line array is a value", "[u]\nm = [\n[ \"sync\" ]\n]\n", "sync_all",
         "[u]\nm = [\n[ \"sync\" ]\n]\n\n[sync]\nsync_all = V"},
        {"dotted key replaced where it is", "sync.sync_all = 1 # mine\n[t]", "sync_all", "sync.sync_all = V\n[t]"},
        {"a table of dotted keys gets one more", "sync . \"x\" = [\n1]\n[t]", "sync_all",
         "sync . \"x\" = [\n1]\nsync.sync_all = V\n[t]"},
        {"dotted keys under another header are not the table", "[u]\nsync.sync_all = 1", "sync_all",
         "[u]\nsync.sync_all = 1\n\n[sync]\nsync_all = V"},
        {"inline table value replaced", "sync = { a = [1, {b = \"}\"}], sync_all = true } # c", "sync_all",
         "sync = { a = [1, {b = \"}\"}], sync_all = V } # c"},
        {"inline table gets the key", "sync = {a = 1}", "sync_all", "sync = {a = 1, sync_all = V}"},
        {"empty inline table gets the key", "sync = { }", "sync_all", "sync = { sync_all = V }"},
        {"inline table over several lines is left alone", "sync = { a = [\n1] }", "sync_all", "sync = { a = [\n1] }"},
        // Recognising these is what keeps an edit from adding a second table or key, which no reader accepts.
        {"header with a comment", "[sync] # mine\nsync_all = 1", "sync_all", "[sync] # mine\nsync_all = V"},
        {"header with inner spaces", "[ sync ]\nsync_all = 1", "sync_all", "[ sync ]\nsync_all = V"},
        {"CRLF line ends are kept", "[sync]\r\nsync_all = 1\r\nx = 2\r\n", "sync_all",
         "[sync]\r\nsync_all = V\r\nx = 2\r\n"},
        {"quoted key", "[sync]\n\"sync_all\" = 1", "sync_all", "[sync]\nsync_all = V"},
        {"multi-line array replaced whole", "[sync]\nsync_projects = [\n  \"a\",\n  \"b]\",\n]\nx = 1", "sync_projects",
         "[sync]\nsync_projects = V\nx = 1"},
        {"multi-line string replaced whole", "[sync]\nsync_projects = \"\"\"\na\n\"\"\"\nx = 1", "sync_projects",
         "[sync]\nsync_projects = V\nx = 1"},
        {"unterminated array keeps the rest", "[sync]\nsync_projects = [\nx = 1", "sync_projects",
         "[sync]\nsync_projects = V\nx = 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table name is taken from the start of the text, so a case meant for table t must
        // begin with "[t]"; the others edit sync, even when another header comes first.
        const QString section = c.text.startsWith("[t]") ? "t" : "sync";
        EXPECT_EQ(TOMLWriter::setRawKey(c.text, section, c.key, "V").toStdString(), c.expected.toStdString());
    }
}

TEST(TOMLWriter, SetArrayKeyInTheTemplate) {
    const QString text = templateText();
    const QString edited = TOMLWriter::setArrayKey(text, "sync", "sync_projects", {"a", "say \"hi\"", "back\\slash"});
    // Exactly one line of the template may differ: the commented example becomes the active key at
    // the same place.
    QString expected = text;
    expected.replace("# sync_projects = [\"my-project\"]",
                     "sync_projects = [\"a\", \"say \\\"hi\\\"\", \"back\\\\slash\"]");
    EXPECT_EQ(edited, expected);
    // An empty list is written as an active empty array. The newline in front of the searched text
    // matters, since a line still commented out would otherwise match too.
    EXPECT_TRUE(TOMLWriter::setArrayKey(text, "sync", "sync_projects", {}).contains("\nsync_projects = []\n"));
    // A key the table does not know goes right under its header, before the rule tables.
    EXPECT_TRUE(TOMLWriter::setRawKey(text, "sync", "other", "1").contains("[sync]\nother = 1\nsync_all = true\n"));
}

TEST(TOMLWriter, StringsEscapeEverythingAReaderWouldReject) {
    EXPECT_EQ(TOMLWriter::basicString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(TOMLWriter::basicString("l1\nl2\r\x01\x7f\tx"), "\"l1\\nl2\\r\\u0001\\u007F\tx\"");
    EXPECT_EQ(TOMLWriter::basicString(QString::fromUtf8("ü😀")), QString::fromUtf8("\"ü😀\""));
    // Single quotes keep backslashes as written, which suits regular expressions. TOML has no
    // escapes in such strings, so a pattern holding a single quote or a newline falls back to the
    // double-quoted form.
    EXPECT_EQ(TOMLWriter::patternString("a\\d+"), "'a\\d+'");
    EXPECT_EQ(TOMLWriter::patternString("it's"), "\"it's\"");
    EXPECT_EQ(TOMLWriter::patternString("a\nb"), "\"a\\nb\"");
}

TEST(TOMLWriter, SetRedactRulesOnTheTemplate) {
    const QString text = templateText();
    // Writing back the same rules must not change a byte, so repeated saves do not pile up
    // headings or blank lines.
    EXPECT_EQ(TOMLWriter::setRedactRules(text, ConfigService::defaultRules()), text);
    // With no rules left, the heading goes as well, and the empty key lands above [global]; below
    // a header it would belong to that table.
    EXPECT_EQ(TOMLWriter::setRedactRules(text, {}), "redact = []\n\n" + kTemplateLines.join('\n') + "\n");
    const QString one = TOMLWriter::setRedactRules(text, {RedactRule("n", "p")});
    EXPECT_EQ(one, kTemplateLines.join('\n') +
                       "\n\n# Redaction rules applied client-side before pushing sessions.\n\n[[redact]]\nname = "
                       "\"n\"\npattern = 'p'\n");
}

TEST(TOMLWriter, SetRedactRulesKeepsOtherTablesInPlace) {
    const QString text = "[sync]\nsync_all = true\n\n# Redaction rules applied client-side before pushing sessions.\n\n"
                         "[[redact]]\nname = \"a\"\npattern = 'a'\n# stray comment\n\n"
                         "[[redact]]\nname = \"b\"\npattern = 'b'\n\n[providers]\nclaude = false\n";
    // The rule tables go together with the stray comment inside them, and the new rule is written
    // after [providers]. The earlier heading stays because another table follows it, so it is not
    // at the end of the text.
    EXPECT_EQ(TOMLWriter::setRedactRules(text, {RedactRule("c", "c")}),
              "[sync]\nsync_all = true\n\n# Redaction rules applied client-side before pushing sessions.\n"
              "[providers]\nclaude = false\n\n# Redaction rules applied client-side before pushing sessions.\n\n"
              "[[redact]]\nname = \"c\"\npattern = 'c'\n");
}

TEST(TOMLWriter, SetRedactRulesCleansTheEnd) {
    // The trailing rule comments go, a blank line after one stops the first pass.
    const RedactRule rule("n", "p");
    // The leading newline supplies the blank line between the remaining text and the heading.
    const QString ruleBlock = "\n# Redaction rules applied client-side before pushing sessions.\n\n[[redact]]\n"
                              "name = \"n\"\npattern = 'p'\n";
    EXPECT_EQ(TOMLWriter::setRedactRules("[a]\n\n# These are the defaults\n# The server also", {rule}),
              "[a]\n" + ruleBlock);
    EXPECT_EQ(TOMLWriter::setRedactRules("[a]\n# The server also\n", {rule}), "[a]\n# The server also\n" + ruleBlock);
    EXPECT_EQ(TOMLWriter::setRedactRules("[a]\n# Redaction rules\n  \n# keep\n", {rule}),
              "[a]\n# Redaction rules\n  \n# keep\n" + ruleBlock);
    EXPECT_EQ(TOMLWriter::setRedactRules("[a]\n\n# These are the defaults\n# The server also", {}),
              "redact = []\n\n[a]\n");
}

TEST(TOMLWriter, SetRedactRulesRecognisesUnusualRuleTables) {
    // These spellings of the rules must all reduce to the same text. Sub-tables such as
    // [redact.meta] have to go with their rule, as TOML does not allow them to extend the array in
    // redact = [].
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"CRLF", "[sync]\r\nx = 1\r\n\r\n[[redact]]\r\nname = \"a\"\r\npattern = 'a'\r\n"},
        {"spaces and comment", "[sync]\r\nx = 1\r\n[[ redact ]] # mine\nname = \"a\"\npattern = 'a'\n"},
        {"multi-line pattern", "[sync]\r\nx = 1\r\n[[redact]]\nname = \"a\"\npattern = '''\nline\n'''\n"},
        {"multi-line basic", "[sync]\r\nx = 1\r\n[[redact]]\npattern = \"\"\"\na = \"\"\" \n"},
        {"sub-tables of a rule",
         "[sync]\r\nx = 1\r\n[[redact]]\nname = \"a\"\n[redact.meta]\nk = 1\n[[redact.more]]\nk = 2\n"},
        {"rules as an inline array", "redact = [\n{ name = \"a\" },\n]\n[sync]\r\nx = 1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The inserted lines end in CRLF even where LF comes first or is more frequent in the
        // input.
        EXPECT_EQ(TOMLWriter::setRedactRules(c.text, {}).toStdString(), "redact = []\r\n\r\n[sync]\r\nx = 1\r\n");
    }
}

// A file without any rules means the built-in ones, so a list emptied by the user must stay said.
TEST(TOMLWriter, AnEmptiedListIsAnEmptyRulesKeyInTheTopLevelTable) {
    // The key must stand before the first header to be top-level. An existing rules key is
    // replaced where it stands, and emptying an already emptied list changes nothing.
    const struct {
        const char* name;
        QString text;
        QString emptied;
    } cases[] = {
        {"nothing", "", "redact = []\n"},
        {"before the first table, after the comments above it", "# mine\n[sync]\nx = 1\n",
         "# mine\nredact = []\n\n[sync]\nx = 1\n"},
        {"where the rules key stood", "x = 1\nredact = [{ name = \"a\" }]\ny = 2\n[sync]\n",
         "x = 1\nredact = []\ny = 2\n[sync]\n"},
        {"a file of top-level keys only", "x = 1\n", "x = 1\nredact = []\n"},
        {"emptied again", "redact = []\n\n[sync]\nx = 1\n", "redact = []\n\n[sync]\nx = 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TOMLWriter::setRedactRules(c.text, {}).toStdString(), c.emptied.toStdString());
    }
    // Rules written again take the key's place: a second definition of "redact" would not read.
    EXPECT_EQ(TOMLWriter::setRedactRules("redact = []\n\n[sync]\nx = 1\n", {RedactRule("n", "p")}),
              "[sync]\nx = 1\n\n# Redaction rules applied client-side before pushing sessions.\n\n[[redact]]\n"
              "name = \"n\"\npattern = 'p'\n");
}
