/*
 * Checks how a skill folder is turned into the content of a push, using real files in a temporary
 * home. A helper writes the folder and the list of files that discovery would give; the tests then
 * alter the disk or the list, so that the two disagree, before calling read(). A listed file that
 * may not be read is left out and the rest still goes through, whereas a bad SKILL.md refuses the
 * whole skill with a reason.
 */
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "api/SkillPushContent.h"
#include "support/TempHome.h"

namespace pellix {
namespace {

using test::TempHome;

// A skill folder "review" in the home folder with SKILL.md and the given further files, listed as discovery
// lists them.
LocalSkill makeSkill(const TempHome& home, const std::vector<std::pair<QString, QByteArray>>& files) {
    LocalSkill skill;
    skill.name = QStringLiteral("review");
    skill.path = home.mkdir(QStringLiteral("skills/review"));
    skill.skillMDPath = home.write(QStringLiteral("skills/review/SKILL.md"), "---\ndescription: Reviews\n---\n# R\n");
    // SKILL.md is put first by hand, so the expected path lists below begin with it.
    skill.files.push_back({QStringLiteral("SKILL.md"), skill.skillMDPath, 0});
    for (const auto& [path, content] : files) {
        skill.files.push_back({path, home.write(QStringLiteral("skills/review/") + path, content), 0});
    }
    return skill;
}

std::vector<QString> pathsOf(const SkillPushContent& content) {
    std::vector<QString> paths;
    for (const auto& file : content.files) {
        paths.push_back(file.at(QStringLiteral("path")));
    }
    return paths;
}

TEST(SkillPushContent, ReadsTheMainTextAndEveryListedFileAsBase64InListOrder) {
    TempHome home;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    const LocalSkill skill =
        makeSkill(home, {{"scripts/run.sh", "echo hi\n"}, {"data.bin", QByteArray("\x00\xff\x10", 3)}});

    const std::optional<SkillPushContent> content = SkillPushContent::read(skill);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->content, "---\ndescription: Reviews\n---\n# R\n");
    ASSERT_EQ(content->files.size(), 3u);
    EXPECT_EQ(pathsOf(*content), (std::vector<QString>{"SKILL.md", "scripts/run.sh", "data.bin"}));
    EXPECT_EQ(content->files[0].at("content"), "LS0tCmRlc2NyaXB0aW9uOiBSZXZpZXdzCi0tLQojIFIK");
    EXPECT_EQ(content->files[1].at("content"), "ZWNobyBoaQo=");
    // The bytes 00 ff 10 split into the 6-bit values 0, 15, 60 and 16, which base64 writes as A,
    // P, 8 and Q.
    EXPECT_EQ(content->files[2].at("content"), "AP8Q");
    // Just "path" and "content": no further key goes out with a file.
    EXPECT_EQ(content->files[2].size(), 2u);
}

TEST(SkillPushContent, NeverReadsThroughALinkOrOutsideTheFolder) {
    TempHome home;
    const QString secret = home.write(QStringLiteral("secret/id_ed25519"), "PRIVATE KEY");
    home.write(QStringLiteral("skills/secret.txt"), "beside the folder");
    // linked.md begins as a regular file so that it gets listed; it is swapped for a link
    // afterwards, as could happen between discovery and push.
    LocalSkill skill = makeSkill(home, {{"notes.md", "kept"}, {"linked.md", "replaced below"}});
    const QString folder = skill.path;

    // Files that turned into links after discovery, a linked sub-folder, and paths that leave the folder.
    ASSERT_TRUE(QFile::remove(folder + "/linked.md"));
    ASSERT_TRUE(QFile::link(secret, folder + "/linked.md"));
    ASSERT_TRUE(QFile::link(home.file("secret"), folder + "/sub"));
    // Opening a pipe for reading normally blocks until someone writes to it, so a reader that
    // opened this one carelessly would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600), 0);
    // Even "./notes.md", which names a file inside the folder, is refused: a listed path has to be
    // in plain relative form. The empty path stands for the folder itself.
    for (const QString& path : {QStringLiteral("sub/id_ed25519"), QStringLiteral("../secret.txt"),
                                QStringLiteral("./notes.md"), secret, QStringLiteral("pipe"), QStringLiteral("")}) {
        skill.files.push_back({path, folder + "/" + path, 0});
    }

    const std::optional<SkillPushContent> content = SkillPushContent::read(skill);
    ASSERT_TRUE(content.has_value());
    // notes.md appears once, from its plain entry, and the refused entries did not make the read
    // fail.
    EXPECT_EQ(pathsOf(*content), (std::vector<QString>{"SKILL.md", "notes.md"}));
}

TEST(SkillPushContent, NothingIsPushedWithoutAReadableUtf8MainFileAndTheReasonIsGiven) {
    TempHome home;
    const QString outside = home.write(QStringLiteral("elsewhere.md"), "# Elsewhere");
    struct Case {
        const char* name;
        // Spoils the SKILL.md that makeSkill() has just written. It returns nothing because ASSERT
        // macros need a void function; a failing one leaves only this function, not the test.
        std::function<void(const QString& skillMD)> make;
        QString refusal;
    };
    // In the first case 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so
    // the text is invalid.
    const Case cases[] = {
        {"not UTF-8", [&](const QString&) { home.write(QStringLiteral("skills/review/SKILL.md"), "bad \xc3\x28"); },
         QStringLiteral("SKILL.md is not UTF-8 text")},
        {"a link",
         [&](const QString& skillMD) {
             ASSERT_TRUE(QFile::remove(skillMD));
             ASSERT_TRUE(QFile::link(outside, skillMD));
         },
         QStringLiteral("SKILL.md is a symbolic link; a skill is pushed only from the files inside its folder")},
        {"a pipe",
         [](const QString& skillMD) {
             ASSERT_TRUE(QFile::remove(skillMD));
             ASSERT_EQ(::mkfifo(QFile::encodeName(skillMD).constData(), 0600), 0);
         },
         QStringLiteral("SKILL.md is not a regular file")},
        {"missing", [](const QString& skillMD) { ASSERT_TRUE(QFile::remove(skillMD)); },
         QStringLiteral("SKILL.md cannot be read")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so every case starts from a good SKILL.md and only its own
        // change can cause the refusal.
        LocalSkill skill = makeSkill(home, {});
        c.make(skill.skillMDPath);
        QString refusal;
        EXPECT_FALSE(SkillPushContent::read(skill, &refusal).has_value());
        EXPECT_EQ(refusal, c.refusal);
        // Clears away the link or pipe before the next round writes SKILL.md again; otherwise that
        // write would go through the link or into the pipe. In the "missing" case there is nothing
        // to remove and the call just returns false.
        QFile::remove(skill.skillMDPath);
    }
}

TEST(SkillPushContent, TheSkillFolderItselfMayBeALink) {
    TempHome home;
    const LocalSkill real = makeSkill(home, {{"a.txt", "A"}});
    // The copied list keeps its file paths under the real folder; just the folder and the SKILL.md
    // path are led through the link. The rule against links therefore applies to what lies inside
    // the folder, not to the folder.
    LocalSkill linked = real;
    linked.path = home.file(QStringLiteral("linked-review"));
    ASSERT_TRUE(QFile::link(real.path, linked.path));
    linked.skillMDPath = linked.path + "/SKILL.md";

    const std::optional<SkillPushContent> content = SkillPushContent::read(linked);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(pathsOf(*content), (std::vector<QString>{"SKILL.md", "a.txt"}));
}

} // namespace
} // namespace pellix
