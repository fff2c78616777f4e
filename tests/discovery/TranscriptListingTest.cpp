/*
 * Builds a small projects tree in a temporary home and checks which entries the listing takes,
 * what it reports for a symbolic link when links are followed and when they are not, and that a
 * missing folder gives no list at all rather than an empty one.
 */
#include "discovery/TranscriptListing.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

#include "support/TempHome.h"

using namespace pellix;
using pellix::test::TempHome;

namespace {

TEST(TranscriptListing, TakesOnlyJsonlFilesDirectlyInsideProjectFolders) {
    TempHome home;
    const QString projects = home.mkdir(QStringLiteral(".claude/projects"));
    const QString a = home.write(QStringLiteral(".claude/projects/-a/one.jsonl"), "12345");
    test::setModificationTime(a, 1000.25);
    home.write(QStringLiteral(".claude/projects/-a/two.JSONL"), "x");
    home.write(QStringLiteral(".claude/projects/-a/notes.txt"), "x");
    home.write(QStringLiteral(".claude/projects/-a/sub/deep.jsonl"), "x");
    home.write(QStringLiteral(".claude/projects/.hidden/h.jsonl"), "x");
    home.write(QStringLiteral(".claude/projects/plain.jsonl"), "x"); // a file among the folders
    // The link is made after the target's time is set, so its own time differs and 1000.25 can
    // only come from the target.
    ASSERT_TRUE(QFile::link(a, projects + QStringLiteral("/-a/link.jsonl")));

    const auto transcripts = listProjectTranscripts(projects);
    ASSERT_TRUE(transcripts.has_value());
    QStringList paths;
    for (const auto& t : *transcripts) {
        paths.append(t.path.mid(projects.size() + 1));
        if (t.dir == QStringLiteral("-a")) {
            EXPECT_EQ(t.size, 5); // the link reports its target
            EXPECT_DOUBLE_EQ(t.modified.secondsSinceEpoch(), 1000.25);
        }
    }
    // Sorting frees the check from the order of the listing; '-' sorts before '.', so -a comes
    // first.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("-a/link.jsonl"), QStringLiteral("-a/one.jsonl"),
                                  QStringLiteral(".hidden/h.jsonl")}));

    const auto own = listProjectTranscripts(projects, fs::Links::noFollow);
    ASSERT_TRUE(own.has_value());
    const auto link = std::find_if(own->begin(), own->end(), [](const TranscriptFile& t) {
        return t.path.endsWith(QStringLiteral("link.jsonl"));
    });
    // Stops here if the link is absent, as the next check reads through the iterator.
    ASSERT_NE(link, own->end());
    EXPECT_EQ(link->size, a.toUtf8().size()); // a symbolic link's own size is the length of its target path

    EXPECT_EQ(listProjectTranscripts(home.file(QStringLiteral("missing"))), std::nullopt);
    EXPECT_EQ(listTranscriptNames(home.file(QStringLiteral("missing"))), std::nullopt);
}

} // namespace
