/*
 * Checks how local sessions and the service's records are joined into one list. Small builders
 * fill in only the fields that matter here, and shape() flattens a joined list to strings, so a
 * single comparison covers the order, the key and the sides present. The cases go from the key
 * itself, through the first join, to matching an already published list against a newer service
 * map without a new list of locals.
 */
#include "discovery/SessionMerge.h"

#include <gtest/gtest.h>

using namespace pellix;

namespace {

LocalSession local(const QString& id, const QString& provider = kClaudeProvider) {
    LocalSession s;
    s.id = id;
    s.provider = provider;
    s.title = QStringLiteral("local ") + id;
    return s;
}

// The nanoid is derived from the id, so two records made with the same id differ only in provider
// and title.
RemoteSession remote(const QString& id, const QString& provider = kClaudeProvider,
                     const QString& title = QStringLiteral("remote")) {
    RemoteSession r;
    r.nanoid = QStringLiteral("n-") + id;
    r.sessionID = id;
    r.provider = provider;
    r.title = title;
    return r;
}

// "id:L" for local-only, "id:R" for service-only, "id:LR" for both.
QStringList shape(const QList<SessionItem>& items) {
    QStringList result;
    for (const SessionItem& item : items) {
        // An item with key claude:a and both sides reads claude:a|LR. The bar sets the sides apart
        // from the colon that is already part of the key.
        result.append(item.id + QLatin1Char('|') + (item.local ? "L" : "") + (item.remote ? "R" : ""));
    }
    return result;
}

TEST(SessionMerge, KeysCountAnEmptyProviderAsClaudeAndCompareExactly) {
    EXPECT_EQ(sessionItemKey(QString(), QStringLiteral("a")), QStringLiteral("claude:a"));
    EXPECT_EQ(sessionItemKey(local(QStringLiteral("a"), QString())), QStringLiteral("claude:a"));
    EXPECT_EQ(sessionItemKey(remote(QStringLiteral("cp-1"), QStringLiteral("copilot"))),
              QStringLiteral("copilot:cp-1"));

    // Sessions a and b leave the provider out on one side only and still pair up. Session c has
    // different providers, and d differs only in a capital letter, so both split into a local-only
    // and a service-only item: four locals, then two leftovers.
    const auto items =
        joinLocalAndRemote({local(QStringLiteral("a"), QString()), local(QStringLiteral("b")),
                            local(QStringLiteral("c"), "copilot"), local(QStringLiteral("d"))},
                           RemoteSessionMap({remote(QStringLiteral("a")), remote(QStringLiteral("b"), QString()),
                                             remote(QStringLiteral("c"), QStringLiteral("claude")),
                                             remote(QStringLiteral("d"), "Claude")}));
    EXPECT_EQ(shape(items),
              (QStringList{"claude:a|LR", "claude:b|LR", "copilot:c|L", "claude:d|L", "claude:c|R", "Claude:d|R"}));
}

TEST(SessionMerge, LocalItemsComeFirstInTheirOrderThenServiceOnlyItemsInListOrder) {
    const auto items = joinLocalAndRemote(
        {local(QStringLiteral("z")), local(QStringLiteral("a")), local(QStringLiteral("z"))},
        RemoteSessionMap({remote(QStringLiteral("s2")), remote(QStringLiteral("z")), remote(QStringLiteral("s1"))}));
    // The one service record z serves both local copies and is not listed again as service-only.
    // s2 stays ahead of s1, so the leftovers are not sorted by name.
    EXPECT_EQ(shape(items), (QStringList{"claude:z|LR", "claude:a|L", "claude:z|LR", "claude:s2|R", "claude:s1|R"}));
    EXPECT_EQ(items[0].remote->nanoid, items[2].remote->nanoid); // duplicates share the service record
    EXPECT_TRUE(joinLocalAndRemote({}, RemoteSessionMap()).isEmpty());
}

TEST(SessionMerge, ADuplicatedServiceKeyKeepsTheLaterRecord) {
    // One record has no provider and the other names claude, so both make the key claude:a.
    const RemoteSessionMap map(
        {remote(QStringLiteral("a"), QString(), "first"), remote(QStringLiteral("a"), "claude", "second")});
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.find(QStringLiteral("claude:a"))->title, QStringLiteral("second"));
}

TEST(SessionMerge, RematchingKeepsLocalsDropsVanishedServiceItemsAndAppendsNewKeys) {
    const auto published = joinLocalAndRemote(
        {local(QStringLiteral("a")), local(QStringLiteral("b"))},
        RemoteSessionMap({remote(QStringLiteral("a")), remote(QStringLiteral("b")), remote(QStringLiteral("gone")),
                          remote(QStringLiteral("kept"), "claude", "old")}));
    ASSERT_EQ(shape(published), (QStringList{"claude:a|LR", "claude:b|LR", "claude:gone|R", "claude:kept|R"}));

    const auto rematched = rematchWithRemote(
        published, RemoteSessionMap({remote(QStringLiteral("new")), remote(QStringLiteral("kept"), "claude", "renamed"),
                                     remote(QStringLiteral("a"), "claude", "renamed a")}));
    // The newer list lacks b and gone: b still has a local side and stays, while gone had nothing
    // else and disappears. kept comes before new although the service lists new first, because
    // items already published hold their places.
    EXPECT_EQ(shape(rematched), (QStringList{"claude:a|LR", "claude:b|L", "claude:kept|R", "claude:new|R"}));
    EXPECT_EQ(rematched[0].remote->title, QStringLiteral("renamed a"));
    EXPECT_EQ(rematched[2].remote->title, QStringLiteral("renamed"));

    EXPECT_EQ(shape(rematchWithRemote(published, RemoteSessionMap())), (QStringList{"claude:a|L", "claude:b|L"}));
    // Before any scan: one service-only item per key.
    EXPECT_EQ(
        shape(rematchWithRemote({}, RemoteSessionMap({remote(QStringLiteral("x")), remote(QStringLiteral("y"))}))),
        (QStringList{"claude:x|R", "claude:y|R"}));
}

} // namespace
