/*
 * Feeds single JSON lines to the push event decoder and checks which ones yield an event and what
 * it holds. A line decodes as a whole or gives none, and keys that are absent stay none. The error
 * helpers then read the text after a known prefix, on decoded events as well as on failures built
 * by the client.
 */
#include "records/PushEvent.h"

#include <gtest/gtest.h>

using namespace pellix;

TEST(PushEvent, DoneAloneDecodesWithEverythingElseNone) {
    const auto event = PushEvent::fromLine(R"({"step":"done"})");
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->isDone());
    // Each operand tests for presence, not for value, so a `changed` that is present but false
    // would fail here too.
    EXPECT_FALSE(event->detail || event->error || event->nanoid || event->url || event->version || event->changed ||
                 event->projectNanoid || event->projectLabel || event->plans);
}

// The line carries an extra "at" key, which must not stop it from decoding.
TEST(PushEvent, FullEventWithPlans) {
    const auto event = PushEvent::fromLine(
        R"({"step":"done","detail":"stored","nanoid":"n","url":"https://x","version":2,"changed":true,)"
        R"("project_nanoid":"p","project_label":"app","plans":[{"nanoid":"a","name":"x.md","url":"u","version":1,)"
        R"("created":false}],"at":"2026-01-01"})");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->version, 2);
    EXPECT_EQ(event->changed, true);
    ASSERT_TRUE(event->plans);
    ASSERT_EQ(event->plans->size(), 1u);
    EXPECT_EQ(event->plans->front().name, QString("x.md"));
    EXPECT_FALSE(event->plans->front().created);
}

// Types are not converted: version "2" and changed 1 both refuse the line. One plan without
// "created" also refuses the whole event, although its step is valid.
TEST(PushEvent, UndecodableLinesAreNone) {
    for (const char* line : {
             "not json",
             "",
             R"({"detail":"no step"})",
             R"({"step":null})",
             R"({"step":"x","version":"2"})",
             R"({"step":"x","changed":1})",
             R"({"step":"done","plans":[{"nanoid":"a","name":"x.md","url":"u","version":1}]})",
             R"(["step","done"])",
         }) {
        EXPECT_FALSE(PushEvent::fromLine(line)) << line;
    }
}

// The prefix is cut off and the rest returned, so "rate_limited:30" gives "30" and no quota
// message.
TEST(PushEvent, ErrorPrefixes) {
    const auto rate = PushEvent::fromLine(R"({"step":"error","error":"rate_limited:30"})");
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->rateLimitDetail(), QString("30"));
    EXPECT_FALSE(rate->quotaMessage());

    const auto quota = PushEvent::fromLine(R"({"step":"error","error":"quota_exceeded:Storage full"})");
    EXPECT_EQ(quota->quotaMessage(), QString("Storage full"));

    const auto bare = PushEvent::fromLine(R"({"step":"error"})");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->isError());
    EXPECT_FALSE(bare->error);

    // A prefix only counts on an error event.
    const auto progress = PushEvent::fromLine(R"({"step":"upload","error":"rate_limited:5"})");
    EXPECT_FALSE(progress->rateLimitDetail());
}

TEST(PushEvent, ClientMadeFailureHasOnlyStepAndError) {
    const PushEvent event = PushEvent::failure("quota_exceeded:full");
    EXPECT_TRUE(event.isError());
    EXPECT_EQ(event.quotaMessage(), QString("full"));
    EXPECT_FALSE(event.detail || event.nanoid || event.plans);
}
