#include "discovery/RedactionService.h"
#include "discovery/RedactionPrefilter.h"
#include "settings/ConfigService.h"

#include <QElapsedTimer>
#include <bitset>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

using namespace pellix;

namespace {

QList<RedactRule> rules(std::initializer_list<const char*> patterns) {
    QList<RedactRule> list;
    for (const char* pattern : patterns) {
        list << RedactRule("rule", QString::fromUtf8(pattern));
    }
    return list;
}

const QString R = RedactionService::marker();

} // namespace

TEST(RedactionService, EdgeCases) {
    const struct {
        const char* name;
        QString text;
        QList<RedactRule> rules;
        QString expected;
        int count;
    } cases[] = {
        {"no rules", "secret 123", {}, "secret 123", 0},
        {"only empty patterns", "secret", rules({"", ""}), "secret", 0},
        {"only broken patterns", "secret", rules({"(secret", "[a-"}), "secret", 0},
        {"empty text", "", rules({"a+", "b"}), "", 0},
        {"no match", "nothing here", rules({"secret"}), "nothing here", 0},
        {"two matches apart", "a key1 b key2 c", rules({"key\\d"}), "a " + R + " b " + R + " c", 2},
        {"overlapping rules join", "xxABCDyy", rules({"ABC", "BCD"}), "xx" + R + "yy", 1},
        {"match inside another", "xxABCDyy", rules({"ABCD", "BC"}), "xx" + R + "yy", 1},
        {"same start, longer wins", "xxABCDyy", rules({"AB", "ABCD"}), "xx" + R + "yy", 1},
        {"touching stay apart", "xxABCDyy", rules({"AB", "CD"}), "xx" + R + R + "yy", 2},
        {"broken rule between good ones", "one two three", rules({"one", "(unbalanced", "three"}), R + " two " + R, 2},
        {"outside the BMP before a match", QString::fromUtf8("😀 key1 😀"), rules({"key\\d"}),
         QString::fromUtf8("😀 ") + R + QString::fromUtf8(" 😀"), 1},
        {"empty matches before, between, after", "ab", rules({"z*"}), R + "a" + R + "b" + R, 3},
        {"empty matches never split a pair", QString::fromUtf8("😀"), rules({"z*"}), R + QString::fromUtf8("😀") + R, 2},
        {"empty match absorbed by a real one", "ab", rules({"ab", "z*"}), R + R, 2},
        {"whole line and a part", "token=abc", rules({"^.*$", "abc"}), R, 1},
        {"capture groups play no part", "Bearer abcdefghijklmnopqrstuvwxyz", rules({"(?i)Bearer\\s+([a-z]{20,})"}), R,
         1},
        {"dot does not cross a line break", "a1\nb1", rules({"a.*"}), R + "\nb1", 1},
        {"anchors are not multi-line", "x\ny", rules({"^y"}), "x\ny", 0},
        {"case-sensitive by default", "SECRET secret", rules({"secret"}), "SECRET " + R, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RedactionResult once = RedactionService::redact(c.text, c.rules);
        ASSERT_TRUE(once.ok());
        EXPECT_EQ(once.result.toStdString(), c.expected.toStdString());
        EXPECT_EQ(once.count, c.count);

        RedactionService::Compiled compiled(c.rules);
        for (int pass = 0; pass < 2; ++pass) {
            const RedactionResult reused = compiled.redact(c.text);
            EXPECT_EQ(reused.result, once.result);
            EXPECT_EQ(reused.count, once.count);
        }
    }
}

TEST(RedactionService, MergeRanges) {
    EXPECT_TRUE(RedactionService::mergeRanges({}).isEmpty());
    EXPECT_EQ(RedactionService::mergeRanges({{5, 7}, {0, 2}, {1, 3}, {3, 3}, {6, 9}, {9, 9}}),
              QList<MatchRange>({{0, 3}, {3, 3}, {5, 9}, {9, 9}}));
    EXPECT_EQ(RedactionService::mergeRanges({{2, 4}, {2, 8}, {4, 4}}), QList<MatchRange>({{2, 8}}));
}

TEST(RedactionService, CatastrophicPatternFailsFastInsteadOfLettingTheTextThrough) {
    const QString line = QString(20000, 'a') + "!";
    const QList<RedactRule> list = {RedactRule("fine", "a{3}"), RedactRule("slow", "(a+)+$")};
    QElapsedTimer timer;
    timer.start();
    const RedactionResult result = RedactionService::redact(line, list);
    EXPECT_LT(timer.elapsed(), 10000);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, RedactionError::Kind::TimeLimit);
    EXPECT_EQ(result.error->ruleName, "slow");
    EXPECT_TRUE(result.error->message().contains("\"slow\""));
    EXPECT_TRUE(result.result.isEmpty());
    EXPECT_EQ(result.count, 0);

    // The compiled form fails the same way and stays usable for the next line.
    RedactionService::Compiled compiled(list, RedactionLimits{50, 1000, 8 * 1024 * 1024});
    EXPECT_FALSE(compiled.redact(line).ok());
    const RedactionResult next = compiled.redact("aaa");
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.result, R);
}

TEST(RedactionService, StackLimitFailsTheRedaction) {
    const QString line = "x" + QString(100000, 'a') + "y";
    RedactionService::Compiled compiled({RedactRule("deep", "x(?:a|b)*z")}, RedactionLimits{500, 100, 64 * 1024});
    const RedactionResult result = compiled.redact(line);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, RedactionError::Kind::StackLimit);
    EXPECT_TRUE(result.result.isEmpty());
}

TEST(RedactionService, LongLinesStayWithinTheDefaultLimits) {
    // Values and runs far longer than any real token: the built-in rules must still finish.
    const QString lines[] = {
        "password=" + QString(300000, 'a'),           "Authorization: Bearer " + QString(300000, 'b'),
        "postgres://" + QString(300000, 'u'),         QString(500000, 'a'),
        QString("password ").repeated(50000),         QString("SK").repeated(200000),
        QString("secret: 12345678 ").repeated(20000), "-----BEGIN RSA PRIVATE KEY-----" + QString(1000000, 'k'),
    };
    RedactionService::Compiled compiled(ConfigService::defaultRules());
    RedactionService::Compiled unfiltered(ConfigService::defaultRules());
    unfiltered.setPrefilterEnabled(false);
    for (const QString& line : lines) {
        SCOPED_TRACE(line.left(40).toStdString());
        for (RedactionService::Compiled* rules : {&compiled, &unfiltered}) {
            const RedactionResult result = rules->redact(line);
            EXPECT_TRUE(result.ok()) << result.error->message().toStdString();
        }
    }
}

TEST(RedactionService, TheTimeLimitOfOneRuleDoesNotGrowWithoutBoundWithTheLine) {
    // The longest line an upload takes, of ordinary text dense with the built-in rules' prefixes.
    const QString unit = "password: short, see https://example.com/p?x=1 and Bearer abc sk-short ghp_x "
                         "task-management-system-design \\n";
    QString line;
    line.reserve(64 * 1024 * 1024 + unit.size());
    while (line.size() < 64 * 1024 * 1024) {
        line += unit;
    }
    {
        RedactionService::Compiled builtIn(ConfigService::defaultRules());
        const RedactionResult result = builtIn.redact(line);
        EXPECT_TRUE(result.ok()) << result.error->message().toStdString();
    }
    // Left to a limit that grows with the line, this rule would hold the upload for minutes.
    RedactionService::Compiled runaway({RedactRule("runaway", "(\\w+\\s?)+$")});
    QElapsedTimer timer;
    timer.start();
    const RedactionResult result = runaway.redact(line);
    EXPECT_LT(timer.elapsed(), 60000);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, RedactionError::Kind::TimeLimit);
}

TEST(RedactionService, CollectStaysInsideItsBounds) {
    const QString text = R"({"a":"postgres://u:pw@host","b":"postgres://v:pw@other"})";
    RedactionService::Compiled compiled(ConfigService::defaultRules());
    QList<MatchRange> ranges;
    const qsizetype first = text.indexOf("postgres");
    const qsizetype firstEnd = text.indexOf('"', first);
    const qsizetype second = text.lastIndexOf("postgres");
    const qsizetype secondEnd = text.indexOf('"', second);
    ASSERT_FALSE(compiled.collect(text, first, firstEnd, ranges).has_value());
    ASSERT_FALSE(compiled.collect(text, second, secondEnd, ranges).has_value());
    EXPECT_EQ(ranges, QList<MatchRange>({{first, firstEnd}, {second, secondEnd}}));
    EXPECT_EQ(RedactionService::replaceRanges(text, RedactionService::mergeRanges(ranges)),
              "{\"a\":\"" + R + "\",\"b\":\"" + R + "\"}");
}

TEST(RedactionService, BoundsInsideASurrogatePairDoNotLetMatchesOut) {
    // "ab", U+1F600 (two code units, at 2 and 3), "kk": a bound at 3 falls between the halves of the pair.
    const QString text = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("kk");
    for (const char* pattern : {"[ks]*", "\\S"}) {
        SCOPED_TRACE(pattern);
        RedactionService::Compiled compiled(rules({pattern}));
        QList<MatchRange> before;
        ASSERT_FALSE(compiled.collect(text, 0, 3, before).has_value());
        for (const MatchRange& range : before) {
            EXPECT_TRUE(range.start <= range.end && range.end <= 3) << range.start << "-" << range.end;
        }
        QList<MatchRange> after;
        ASSERT_FALSE(compiled.collect(text, 3, text.size(), after).has_value());
        for (const MatchRange& range : after) {
            EXPECT_TRUE(range.start >= 3 && range.start <= range.end) << range.start << "-" << range.end;
        }
    }
}

TEST(RedactionPrefilter, RequiredLiteralsOfTheBuiltInRules) {
    const QStringList expected[] = {
        {"sk-ant-"},
        {"sk-"},
        {"AKIA"},
        {"ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_"},
        {"glpat-"},
        {"xoxb-", "xoxa-", "xoxp-", "xoxr-", "xoxs-"},
        {"sk_live_", "sk_test_", "rk_live_", "rk_test_"},
        {"AIza"},
        {"npm_"},
        {"pypi-"},
        {"hf_"},
        {"doo_v1_", "dop_v1_", "dor_v1_"},
        {"SG."},
        {"SK"},
        {"AGE-SECRET-KEY-"},
        {"hvs."},
        {"://"},
        {"bearer"},
        {"-----BEGIN"},
        {"password", "passwd", "secret", "api_key", "api_token", "access_token", "auth_token", "secret_key"},
    };
    const QList<RedactRule>& builtIn = ConfigService::defaultRules();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(builtIn[i].name.toStdString());
        const std::optional<RequiredLiterals> literals = RedactionPrefilter::requiredLiterals(builtIn[i].pattern);
        ASSERT_TRUE(literals.has_value());
        EXPECT_EQ(literals->needles, expected[i]);
        EXPECT_EQ(literals->caseInsensitive, i == 16 || i == 17 || i == 19);
    }
}

TEST(RedactionPrefilter, PatternsItCannotReadAreAlwaysRun) {
    for (const char* pattern :
         {"a|b", "abc(?i)def", "(?i:abc)", "(?x)a b", "\\Qabc\\E", "(a)\\1", "\\x{41}bc", "\\p{L}+", "a{2", "[abc",
          "(abc", "*a", "\\N{DIGIT ONE}", "", "(?-i)abc", ".+", "[a-z]+\\d"}) {
        SCOPED_TRACE(pattern);
        EXPECT_FALSE(RedactionPrefilter::requiredLiterals(pattern).has_value());
    }
    // Quantified literals are not required.
    EXPECT_EQ(RedactionPrefilter::requiredLiterals("ab?cd")->needles, QStringList({"cd"}));
    EXPECT_EQ(RedactionPrefilter::requiredLiterals("x(?:ab|cd)+yz")->needles, QStringList({"yz"}));
    EXPECT_EQ(RedactionPrefilter::requiredLiterals("(?=ab)cde")->needles, QStringList({"cde"}));
    EXPECT_EQ(RedactionPrefilter::requiredLiterals("[)(|]abc")->needles, QStringList({"abc"}));
}

// Whatever the shortcut rules out, the full search would not have found either.
TEST(RedactionPrefilter, GivesTheSameResultsAsRunningEveryRule) {
    QList<RedactRule> list = ConfigService::defaultRules();
    for (const char* extra : {"(?i)straße",
                              "(?i)kelvin",
                              "(?i)fi",
                              "café",
                              "😀+",
                              "(?s)a.b",
                              "x(?:yy|zz)w",
                              "[^x]k_live_[a-z]+",
                              "(?:ab|cde)fgh",
                              "x{2,5}abc",
                              ".{0,3}pass",
                              "aa+b",
                              "\\bword\\b",
                              "(?<=k)ey\\d",
                              "(?i)(?:postgres|mysql)://\\S+",
                              "x[ab_]y\\d",
                              "(?i)q[rs]t",
                              "q(?=z)",
                              "(?:ab\\d+|cd_)x",
                              "z(?:(?<=z)rs|t\\w)",
                              "(?:mongo(?:db)?|pg)://\\w+"}) {
        list << RedactRule("extra", QString::fromUtf8(extra));
    }
    const QStringList fragments = {
        "sk-ant-api03-abcdefghijklmnopqrstuvwxyz012",
        "sk-abcdefghijklmnopqrstuvwx",
        "AKIAABCDEFGHIJKLMNOP",
        "ghp_" + QString(36, 'a'),
        "GHP_" + QString(36, 'a') + " ghx_" + QString(36, 'b'),
        "xay1 x_y2 xcy3 QRT qst Qzt",
        "sk_live_abcdefghijklmnopqrstuvwx rk_test_abcdefghijklmnopqrstuvwx xoxb-1234567890-abcdefghij",
        "dop_v1_" + QString(64, 'f'),
        "PASSWORD: hunter2hunter2",
        QString::fromUtf8("PAſSWORD=hunter2hunter2"),
        QString::fromUtf8("\u212Aelvin"),
        QString::fromUtf8("STRASSE strasse Straße"),
        QString::fromUtf8("ﬁ ﬀ"),
        QString::fromUtf8("café CAFÉ"),
        QString::fromUtf8("😀😀 a\nb xyyw xzzw"),
        "Bearer abcdefghijklmnopqrstuvwxyz",
        "POSTGRES://user:pw@host/db",
        "-----BEGIN EC PRIVATE KEY-----\nabc\n-----END EC PRIVATE KEY-----",
        "plain words and \"json\": {\"k\": [1, 2]}",
        "sk_live_abcdefghijk rk_test_0123456789",
        QString::fromUtf8("😀k_live_abc xk_live_abc"),
        "cdefgh abfgh abcdefgh",
        "xxabc xxxxxxxabc",
        "passpass pass",
        "aaaab aab ab",
        "word sword words",
        "key1 ey2",
        "MySQL://h/x qz q",
        "ab12x cd_x ab_x zrs ztq zt",
        "mongo://a mongodb://b pg://c pgx://d",
        "github_pat_" + QString(30, 'b'),
        "sk-proj-" + QString(24, '-') + " task-admin-" + QString(24, 'c'),
    };
    std::mt19937 random(7);
    RedactionService::Compiled fast(list);
    RedactionService::Compiled full(list);
    full.setPrefilterEnabled(false);
    for (int i = 0; i < 1000; ++i) {
        QString line;
        const int parts = 1 + int(random() % 6);
        for (int p = 0; p < parts; ++p) {
            line += fragments[int(random() % fragments.size())] + " ";
        }
        const RedactionResult a = fast.redact(line);
        const RedactionResult b = full.redact(line);
        ASSERT_TRUE(a.ok() && b.ok());
        ASSERT_EQ(a.result, b.result) << line.toStdString();
        ASSERT_EQ(a.count, b.count);
    }
    EXPECT_EQ(fast.redact(QString::fromUtf8("PAſSWORD=hunter2hunter2")).result, R);
}

TEST(RedactionPrefilter, WhereMatchesCanBegin) {
    const struct {
        const char* pattern;
        QStringList needles;
        bool bounded;
        qsizetype leadMin;
        qsizetype leadMax;
    } cases[] = {
        {"password", {"password"}, true, 0, 0},
        {"\\bpass\\b", {"pass"}, true, 0, 0},
        {"[sr]k_(live|test)_", {"sk_live_", "sk_test_", "rk_live_", "rk_test_"}, true, 0, 0},
        {"[r-s]k_(live|test)_", {"k_live_", "k_test_"}, true, 1, 2},
        {"[^s]k_", {"k_"}, true, 1, 2},
        {"[a\\]]x", {"x"}, true, 1, 2},
        {"[abcdefghi]x", {"x"}, true, 1, 2},
        {"(?i)(postgres|mysql|mongodb(?:\\+srv)?|redis|amqp)://[^\\s:]+", {"://"}, true, 4, 11},
        {"x{2,5}(?:pg|mongo(?:db)?)", {"pg", "mongo"}, true, 2, 5},
        {"(?:gh[pousr]_\\w{36,}|github_pat_\\w{22,})",
         {"ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_"},
         true,
         0,
         0},
        {"(?:ab|c)?de", {"de"}, true, 0, 2},
        {"(?:\\bab\\d|(?<=x)cd)", {"ab", "cd"}, true, 0, 0},
        {"(?:\\bab\\d|(?<=x)cd)e", {"e"}, true, 2, 4},
        {"do[opr]_v1_[a-f0-9]{64}", {"doo_v1_", "dop_v1_", "dor_v1_"}, true, 0, 0},
        {"x{2,5}abc", {"abc"}, true, 2, 5},
        {"(?:ab|cde)fgh", {"abfgh", "cdefgh"}, true, 0, 0},
        {".*password", {"password"}, false, 0, 0},
        {"[a-z]+-key", {"-key"}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::optional<RequiredLiterals> literals = RedactionPrefilter::requiredLiterals(c.pattern);
        ASSERT_TRUE(literals.has_value());
        EXPECT_EQ(literals->needles, c.needles);
        EXPECT_EQ(literals->bounded, c.bounded);
        EXPECT_EQ(literals->leadMin, c.leadMin);
        EXPECT_EQ(literals->leadMax, c.leadMax);
    }

    RedactionPrefilter prefilter({"[r-s]k_(live|test)_", "password", "(?i)secret"});
    RedactionPrefilter::Scan scan;
    // Padded: places closer than one in eight characters make a plain search cheaper.
    prefilter.scan(QString::fromUtf8("😀k_live_ password sk_test_") + QString(40, ' '), scan);
    EXPECT_EQ(scan.run, std::vector<bool>({true, true, false}));
    EXPECT_EQ(scan.anchored, std::vector<bool>({true, true, false}));
    // The begin inside the surrogate pair is left out.
    EXPECT_EQ(scan.starts[0], std::vector<qsizetype>({0, 18, 19}));
    EXPECT_EQ(scan.starts[1], std::vector<qsizetype>({10}));

    // A character that folds to ASCII hides case-insensitive needles: such rules search in full.
    prefilter.scan(QString::fromUtf8("\u017Fecret"), scan);
    EXPECT_EQ(scan.run, std::vector<bool>({false, false, true}));
    EXPECT_FALSE(scan.anchored[2]);
}

// What must come after a needle, read from the pattern: blanks or other known characters to skip, then one
// the next item may match. Where that cannot be told plainly, there is no check.
TEST(RedactionPrefilter, WhatMustFollowANeedle) {
    const auto bits = [](const char* chars) {
        std::bitset<128> set;
        for (const char* c = chars; *c; ++c) {
            set.set(size_t(*c));
        }
        return set;
    };
    const std::bitset<128> blanks = bits("\t\n\f\r ");
    const std::bitset<128> maybeBlanks = bits("\v\x1C\x1D\x1E\x1F");
    const struct {
        const char* pattern;
        std::bitset<128> skip;
        std::bitset<128> next;
    } cases[] = {
        {"(?i)(secret|api_key)\\s*[:=]\\s*\\w+", blanks, bits(":=") | maybeBlanks},
        {"-----BEGIN\\s+[\\w\\s]*KEY", {}, blanks | maybeBlanks},
        {"(?i)key[_.]?x", bits("_."), bits("xX")},
        {"key;*\\s*[ab]", bits(";") | blanks, bits("ab") | maybeBlanks},
        {"x{2,5}abc[?]", {}, bits("?")},
        {"qx[\"'()|`]7", {}, bits("\"'()|`")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::optional<RequiredLiterals> literals = RedactionPrefilter::requiredLiterals(c.pattern);
        ASSERT_TRUE(literals.has_value() && literals->follow.has_value());
        EXPECT_EQ(literals->follow->skip, c.skip);
        EXPECT_EQ(literals->follow->next, c.next);
    }
    // Nothing after the needle, a boundary or look-around, an unknown class or escape, a group, a needle that
    // is only a group's beginning, a character that could be skipped or required, an unbounded lead.
    for (const char* pattern : {"secret", "secret\\b=", "secret(?==)", "secret[^a]", "secret[a-c]", "secret\\d",
                                "secret(?::|=)", "(?:ab\\d|cd_)x", "secret\\s*\\s", "key:*[:=]", ".*secret:"}) {
        SCOPED_TRACE(pattern);
        const std::optional<RequiredLiterals> literals = RedactionPrefilter::requiredLiterals(pattern);
        ASSERT_TRUE(literals.has_value());
        EXPECT_FALSE(literals->follow.has_value());
    }
}

// The check after a needle against the engine itself: every ASCII character and some beyond, right after the
// needle and after blanks, give the same results with the shortcut as without it.
TEST(RedactionPrefilter, NeedlesNotFollowedAsRequiredAreSkippedWithoutLosingAMatch) {
    QList<RedactRule> rules = {ConfigService::defaultRules().last()};
    for (const char* pattern : {"(?i)tok\\s*[:=]\\s*\\w{4,}", "key[;,]+v\\d", "pw\\s*[#|]x", "(?i)id[_]?k\\w",
                                "-----BEGIN\\s+[A-Z ]*KEY", "qx[\"'()*+?|<>~@!%,;.`/]7"}) {
        rules << RedactRule("extra", pattern);
    }
    RedactionService::Compiled fast(rules);
    RedactionService::Compiled full(rules);
    full.setPrefilterEnabled(false);
    QString after;
    for (char16_t c = 1; c < 0x80; ++c) {
        after += QChar(c);
    }
    after += QString::fromUtf8("\u00A0\u2028\u3000\u017F\u212A\u00E9");
    const QStringList needles = {"secret", "PassWord", "api_key", "tok", "key", "pw", "id", "-----BEGIN", "qx"};
    const QStringList tails = {"=abcdefgh12345", ":k9v1x", ";v2", "#xyz", "kq9", " RSA KEY", "|x", "7"};
    int redacted = 0;
    for (const QString& needle : needles) {
        for (const QChar c : std::as_const(after)) {
            for (const QString& tail : tails) {
                for (const QString& line : {"a " + needle + c + tail, needle + QStringLiteral("  ") + c + tail,
                                            needle + c + c + tail + " " + needle}) {
                    const RedactionResult a = fast.redact(line);
                    const RedactionResult b = full.redact(line);
                    ASSERT_TRUE(a.ok() && b.ok());
                    ASSERT_EQ(a.result, b.result) << line.toStdString();
                    redacted += b.count;
                }
            }
        }
    }
    EXPECT_GT(redacted, 100); // the lines do hold matches, not just misses
}

// The table of characters whose case folding reaches ASCII looks only at the characters folding can change;
// against a look at every code point.
TEST(RedactionPrefilter, KnowsEveryCharacterWhoseFoldingHoldsAscii) {
    int found = 0;
    for (UChar32 c = 0x80; c < 0x110000; ++c) {
        if (U_IS_SURROGATE(c)) {
            continue;
        }
        icu::UnicodeString folded(c);
        folded.foldCase();
        bool expected = false;
        for (int32_t i = 0; i < folded.length(); ++i) {
            expected = expected || folded.charAt(i) < 0x80;
        }
        ASSERT_EQ(RedactionPrefilter::foldsToAscii(char32_t(c)), expected) << std::hex << c;
        found += expected ? 1 : 0;
    }
    EXPECT_TRUE(RedactionPrefilter::foldsToAscii(0x212A) && RedactionPrefilter::foldsToAscii(0x17F) &&
                RedactionPrefilter::foldsToAscii(0x1F0) && RedactionPrefilter::foldsToAscii(0xDF));
    EXPECT_GT(found, 10);
}

TEST(RedactionService, AttemptsAtEachPlaceKeepTheTimeBudget) {
    // A catastrophic pattern behind a literal: the attempt at the literal runs out of time.
    const QString line = "x password" + QString(40, 'a') + "!";
    const RedactionResult slow = RedactionService::redact(line, {RedactRule("slow", "password(a+)+$")});
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error->kind, RedactionError::Kind::TimeLimit);

    // Many cheap attempts add up too.
    const QString sparse = QString("ab          ").repeated(64);
    RedactionService::Compiled tight({RedactRule("ab", "ab")}, RedactionLimits{2, 1000000, 8 * 1024 * 1024});
    const RedactionResult result = tight.redact(sparse);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, RedactionError::Kind::TimeLimit);
    RedactionService::Compiled roomy({RedactRule("ab", "ab")}, RedactionLimits{5, 1000000, 8 * 1024 * 1024});
    EXPECT_EQ(roomy.redact(sparse).count, 64);
}

namespace {

// Whether the characters after a needle that ends at `at` are as `follow` requires: blanks to skip, then one
// that may be the required one; characters outside ASCII and the end of the text let it through.
bool followedAsRequired(const FollowCheck& follow, const QString& text, qsizetype at) {
    while (at < text.size() && text.at(at).unicode() < 0x80 && follow.skip.test(text.at(at).unicode())) {
        ++at;
    }
    return at == text.size() || text.at(at).unicode() >= 0x80 || follow.next.test(text.at(at).unicode());
}

} // namespace

// The search for the needles, which looks at many characters at once, against a plain walk over every place
// of generated lines: needles at every offset around the edges of the blocks it reads and at the line end,
// in both cases, among characters that share half their bits with the needles' and characters outside ASCII.
TEST(RedactionPrefilter, FindsWhatAPlainSearchFinds) {
    QStringList patterns;
    for (const RedactRule& rule : ConfigService::defaultRules()) {
        patterns << rule.pattern;
    }
    // A needle of one character, one with a second character outside ASCII, one beginning outside ASCII, a
    // case-insensitive one with a second character that is no letter, and an unreadable pattern.
    patterns << "q\\d+" << QString::fromUtf8("xé\\d") << QString::fromUtf8("é\\w+") << "(?i)a-b\\d"
             << ".+z";
    const QString fillers = QString::fromUtf8("aeiostAEPSgx_-:/.kK0 =\x7F\u00E9\u2014\U0001F642");
    const QStringList needles = {"sk-",
                                 "SK",
                                 "secret",
                                 "SeCrEt",
                                 "PASSWD",
                                 "bearer",
                                 "://",
                                 "_v1_",
                                 "k_live_",
                                 "gh",
                                 "-----BEGIN",
                                 "q",
                                 QString::fromUtf8("xé"),
                                 QString::fromUtf8("é"),
                                 "A-b"};
    // Characters that fold to ASCII ("ſ", the Kelvin sign); none of the fillers does.
    const QString folding = QString::fromUtf8("\u017F\u212A");

    std::vector<std::optional<RequiredLiterals>> required;
    for (const QString& pattern : std::as_const(patterns)) {
        required.push_back(RedactionPrefilter::requiredLiterals(pattern));
    }
    const RedactionPrefilter prefilter(patterns);
    RedactionPrefilter::Scan scan;
    std::mt19937 random(11);
    for (int round = 0; round < 4000; ++round) {
        const qsizetype length = qsizetype(random() % 72);
        QString line;
        while (line.size() < length) {
            line += fillers.at(qsizetype(random() % fillers.size()));
            if (line.back().isHighSurrogate()) {
                line += fillers.at(fillers.indexOf(line.back()) + 1);
            }
        }
        for (int n = int(random() % 4); n > 0; --n) {
            const QString& needle = needles.at(qsizetype(random() % needles.size()));
            line.insert(std::min<qsizetype>(qsizetype(random() % 72), line.size()), needle);
        }
        if (random() % 8 == 0) {
            line.insert(qsizetype(random() % (line.size() + 1)), folding.at(qsizetype(random() % 2)));
        }
        // A needle right at the end, for the last characters, which are read one by one.
        if (random() % 4 == 0) {
            line += needles.at(qsizetype(random() % needles.size()));
        }
        SCOPED_TRACE(line.toStdString());
        prefilter.scan(line, scan);

        const bool folds = line.contains(folding.at(0)) || line.contains(folding.at(1));
        for (qsizetype rule = 0; rule < patterns.size(); ++rule) {
            SCOPED_TRACE(patterns.at(rule).toStdString());
            const std::optional<RequiredLiterals>& literals = required[size_t(rule)];
            bool run = !literals || (literals->caseInsensitive && folds);
            std::vector<qsizetype> found;
            for (qsizetype p = 0; literals && !run && p < line.size(); ++p) {
                for (const QString& needle : literals->needles) {
                    QString here = line.mid(p, needle.size());
                    if (literals->caseInsensitive) {
                        for (QChar& c : here) {
                            c = c.unicode() >= 'A' && c.unicode() <= 'Z' ? QChar(c.unicode() + 32) : c;
                        }
                    }
                    if (here == needle &&
                        (!literals->follow || followedAsRequired(*literals->follow, line, p + needle.size()))) {
                        found.push_back(p);
                    }
                }
            }
            run = run || !found.empty();
            std::vector<qsizetype> starts;
            const bool anchored =
                run && literals && literals->bounded && !(literals->caseInsensitive && folds) &&
                qsizetype(found.size()) * (literals->leadMax - literals->leadMin + 1) <= line.size() / 8;
            for (const qsizetype at : anchored ? found : std::vector<qsizetype>()) {
                for (qsizetype lead = literals->leadMin; lead <= literals->leadMax; ++lead) {
                    const qsizetype begin = at - lead;
                    if (begin >= 0 &&
                        !(begin > 0 && line.at(begin).isLowSurrogate() && line.at(begin - 1).isHighSurrogate())) {
                        starts.push_back(begin);
                    }
                }
            }
            std::sort(starts.begin(), starts.end());
            starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
            ASSERT_EQ(scan.run[size_t(rule)], run);
            ASSERT_EQ(scan.anchored[size_t(rule)], anchored);
            if (anchored) {
                ASSERT_EQ(scan.starts[size_t(rule)], starts);
            }
        }
    }
}

// The built-in rules are one list that every push reads at once, on threads of its own. Compiling and applying
// rules must only read their strings: a write, even one that only moves a literal's characters into a buffer of
// the string's own, would race with the other readers.
TEST(RedactionService, ReadsRulesAndTextWithoutWritingThem) {
    const QList<RedactRule>& shared = ConfigService::defaultRules();
    ASSERT_FALSE(shared.isEmpty());
    std::vector<const QChar*> before;
    for (const RedactRule& rule : shared) {
        before.push_back(rule.pattern.constData());
    }
    const QString text = QStringLiteral("token ghp_0123456789abcdefghijABCDEFGHIJ0123456789 here");
    const QChar* textBefore = text.constData();

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared, &text] { RedactionService::Compiled(shared).redact(text); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (qsizetype at = 0; at < shared.size(); ++at) {
        EXPECT_EQ(shared.at(at).pattern.constData(), before[size_t(at)]) << "rule " << at << " was written to";
    }
    EXPECT_EQ(text.constData(), textBefore);
}
