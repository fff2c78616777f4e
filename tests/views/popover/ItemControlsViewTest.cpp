/*
 * Tests the controls of one synced item: privacy and expiry chips, the two-step delete and the
 * title editor. Most tests build a Controls helper, click its widgets, spin the event loop until
 * the busy flag clears, and then compare the requests the service received with the error and
 * expanded row in the view model. Busy flags are set within the click, so they can be read at
 * once, while results need the wait. The last test replaces the view halfway to show which parts
 * of its state outlive the widgets.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "settings/ConfigService.h"
#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/Spinner.h"
#include "views/kit/TwoStepConfirm.h"
#include "views/popover/EditableTitleRow.h"
#include "views/popover/ItemControlsView.h"
#include "views/popover/OptionChip.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::FakeReply;
using test::spinUntil;

TEST(ItemControlsView, RelativeExpiry) {
    // This is 2023-11-14T22:13:20Z, the base for the two literal dates below: 22:43:20.500Z is
    // 1800.5 s later, hence "in 30m", and 00:13:20+01:00 is 23:13:20Z, exactly one hour later.
    const TimePoint now(1700000000.0);
    const auto at = [&](double seconds) {
        return TimePoint(now.secondsSinceEpoch() + seconds).toDateTime().toString(Qt::ISODate);
    };
    struct Case {
        QString expiry;
        QString text;
    };
    // Only the largest whole unit is shown, rounded down: 3599 s gives 59m, 86399 s gives 23h, and
    // ten days and five hours give 10d. Less than a minute left is still "in 0m"; zero or less is
    // "expired".
    const std::vector<Case> cases = {
        {at(0), "expired"},
        {at(-5), "expired"},
        {at(30), "in 0m"},
        {at(3599), "in 59m"},
        {at(3600), "in 1h"},
        {at(86399), "in 23h"},
        {at(86400), "in 1d"},
        {at(10 * 86400 + 5 * 3600), "in 10d"},
        {"2023-11-14T22:43:20.500Z", "in 30m"},
        {"2023-11-15T00:13:20+01:00", "in 1h"},
        // The service's other form is not an internet date-time and is shown as it came.
        {"2030-01-01 00:00:00", "2030-01-01 00:00:00"},
        {"soon", "soon"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemControlsView::relativeExpiry(c.expiry, now), c.text) << c.expiry.toStdString();
    }
}

// Bundles a fixture with the view under test. The view is declared after the fixture and so is
// destroyed before it, which matters because it is built on the fixture's state.
struct Controls {
    AppStateFixture fixture;
    std::unique_ptr<ItemControlsView> view;

    explicit Controls(std::optional<QString> expiresAt = std::nullopt, const QString& privacy = "secret") {
        // The record has two identifiers: requests address it as "n1", while the tests name its
        // expanded row after the session, "claude:s1".
        fixture.service().setSessions(
            nlohmann::json::array({test::FakeService::sessionRecord("n1", {{"session_id", "s1"}, {"title", "Old"}})}));
        view = std::make_unique<ItemControlsView>("n1", "Old", privacy, expiresAt, SyncItemType::session,
                                                  fixture.state(), Catppuccin::frappe());
    }

    // Finds a chip by its exact label. Callers use the result without a null check, so the label
    // must be one the view offers.
    OptionChip* chip(const QList<OptionChip*>& chips, const QString& label) const {
        for (OptionChip* c : chips) {
            if (c->text() == label) {
                return c;
            }
        }
        return nullptr;
    }
};

TEST(ItemControlsView, ExpiryChipAndLine) {
    Controls none;
    EXPECT_TRUE(none.chip(none.view->expiryChips(), "never")->isSelected());
    EXPECT_EQ(none.view->expiryLine(), nullptr);
    // A concrete date matches none of the offered choices, so no expiry chip may be selected, not
    // even "never".
    Controls set(QStringLiteral("2030-01-01T00:00:00Z"));
    for (const OptionChip* chip : set.view->expiryChips()) {
        EXPECT_FALSE(chip->isSelected()) << chip->text().toStdString();
    }
    ASSERT_NE(set.view->expiryLine(), nullptr);
    // Only the beginning is compared, as the remaining time depends on the day the test runs.
    EXPECT_TRUE(set.view->expiryLine()->text().startsWith(QStringLiteral("expires in ")));
    EXPECT_TRUE(set.chip(set.view->privacyChips(), "secret")->isSelected());
}

TEST(ItemControlsView, PrivacyAndExpiryTapsSendChanges) {
    Controls c;
    QTest::mouseClick(c.chip(c.view->privacyChips(), "secret"), Qt::LeftButton); // already chosen
    QTest::mouseClick(c.chip(c.view->privacyChips(), "public"), Qt::LeftButton);
    EXPECT_TRUE(c.view->isUpdatingPrivacy());
    EXPECT_FALSE(c.view->privacyPicker()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !c.view->isUpdatingPrivacy(); }));
    QTest::mouseClick(c.chip(c.view->expiryChips(), "never"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !c.view->isUpdatingExpiry(); }));
    // Three taps lead to two requests. Tapping the privacy already chosen sends nothing, whereas
    // "never" is sent although these controls started without an expiry.
    const auto patches = c.fixture.service().requests("PATCH", "/api/v1/sessions/n1");
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].json(), nlohmann::json({{"privacy", "public"}}));
    // Removing the expiry is expressed as an empty string, not as null or a left-out field.
    EXPECT_EQ(patches[1].json(), nlohmann::json({{"expires_at", ""}}));
    EXPECT_EQ(c.fixture.state().error(), std::nullopt);
}

TEST(ItemControlsView, DeleteNeedsTwoTaps) {
    Controls c;
    AppState& state = c.fixture.state();
    // Marks the row as expanded so that its closing after the deletion can be observed.
    state.setExpandedItemID(QStringLiteral("claude:s1"));
    // Qt reports a child as visible only when its window is shown, so the isVisible() checks need
    // this.
    c.view->show();
    QTest::mouseClick(c.view->trashButton(), Qt::LeftButton);
    EXPECT_TRUE(c.view->isConfirmingDelete());
    EXPECT_TRUE(c.view->confirmDeleteButton()->isVisible());
    EXPECT_EQ(c.fixture.service().count("DELETE", "/api/v1/sessions/n1"), 0u);
    // Set before the confirming tap, because the usage is fetched again after the deletion and 512
    // is expected from that answer.
    c.fixture.service().setUsage({{"used_bytes", 512}, {"used", "512 B"}, {"limit_bytes", 2048}, {"limit", "2 KB"}});

    QTest::mouseClick(c.view->confirmDeleteButton(), Qt::LeftButton);
    EXPECT_TRUE(c.view->deleteSpinner()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return !c.view->isDeleting(); }));
    EXPECT_EQ(c.fixture.service().count("DELETE", "/api/v1/sessions/n1"), 1u);
    ASSERT_TRUE(spinUntil([&] { return !state.expandedItemID().has_value(); }));
    EXPECT_EQ(state.error(), std::nullopt);
    // The storage bar shows what the service holds after the deletion.
    ASSERT_TRUE(spinUntil([&] { return state.storageUsage().has_value(); }));
    EXPECT_EQ(state.storageUsage()->usedBytes, 512);
}

TEST(ItemControlsView, ArmedDeleteDisarmsByItself) {
    Controls c;
    c.view->show();
    // Shortened before the first tap, so that the arming runs out after 1 ms instead of holding up
    // the test.
    c.view->deleteConfirm()->setWindow(std::chrono::milliseconds(1));
    QTest::mouseClick(c.view->trashButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !c.view->isConfirmingDelete(); }));
    EXPECT_TRUE(c.view->trashButton()->isVisible());
    EXPECT_EQ(c.fixture.service().count("DELETE", "/api/v1/sessions/n1"), 0u);
}

TEST(ItemControlsView, RefusedDeleteKeepsTheRowOpen) {
    Controls c;
    AppState& state = c.fixture.state();
    state.setExpandedItemID(QStringLiteral("claude:s1"));
    c.view->show();
    // Scripted before the taps so that the deletion meets the refusal. The row must then stay
    // expanded and the trash button come back.
    c.fixture.service().script("DELETE", "/api/v1/sessions/n1", FakeReply::error(403, "not yours"));
    QTest::mouseClick(c.view->trashButton(), Qt::LeftButton);
    QTest::mouseClick(c.view->confirmDeleteButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !c.view->isDeleting(); }));
    ASSERT_TRUE(state.error().has_value());
    EXPECT_TRUE(state.error()->contains(QStringLiteral("not yours")));
    EXPECT_EQ(state.expandedItemID(), QStringLiteral("claude:s1"));
    EXPECT_TRUE(c.view->trashButton()->isVisible());
    // Nothing was deleted, so the usage is not asked for again.
    EXPECT_EQ(c.fixture.service().count("GET", "/api/v1/account/usage"), 0u);
}

TEST(EditableTitleRow, SavesTrimmedTextAndKeepsItWhenTheSaveFails) {
    Controls c;
    AppState& state = c.fixture.state();
    EditableTitleRow* row = c.view->titleRow();
    c.view->show();
    QTest::mouseClick(row->pencilButton(), Qt::LeftButton);
    ASSERT_TRUE(row->isEditing());
    EXPECT_EQ(row->editText(), QStringLiteral("Old"));

    row->field()->setText(QStringLiteral(" \t "));
    QTest::keyClick(row->field(), Qt::Key_Return);
    EXPECT_FALSE(row->isSaving()); // blank: nothing sent
    EXPECT_TRUE(row->isEditing());

    // Covers only the first save: the retry further down gets the service's normal answer and
    // succeeds.
    c.fixture.service().script("PATCH", "/api/v1/sessions/n1", FakeReply::error(500, "db down"));
    row->field()->setText(QStringLiteral("  New title  "));
    QTest::keyClick(row->field(), Qt::Key_Return);
    EXPECT_TRUE(row->isSaving());
    QTest::keyClick(row->field(), Qt::Key_Return); // a second Return while saving sends nothing more
    ASSERT_TRUE(spinUntil([&] { return !row->isSaving(); }));
    EXPECT_TRUE(row->isEditing());
    // The editor keeps the text as typed, spaces included; trimming applies only to what is sent.
    EXPECT_EQ(row->editText(), QStringLiteral("  New title  "));
    ASSERT_TRUE(state.error().has_value());
    EXPECT_TRUE(state.error()->contains(QStringLiteral("db down")));
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral("Old"));

    QTest::mouseClick(row->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !row->isSaving(); }));
    EXPECT_FALSE(row->isEditing());
    const auto patches = c.fixture.service().requests("PATCH", "/api/v1/sessions/n1");
    // The failed save and its retry. Neither the blank text nor the second Return adds a request.
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].json(), nlohmann::json({{"title", "New title"}}));
    EXPECT_EQ(patches[1].json(), nlohmann::json({{"title", "New title"}}));

    // Cancel sends nothing; opening again starts from the title handed in.
    QTest::mouseClick(row->pencilButton(), Qt::LeftButton);
    row->field()->setText(QStringLiteral("draft"));
    QTest::mouseClick(row->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(row->isEditing());
    QTest::mouseClick(row->pencilButton(), Qt::LeftButton);
    // "Old" is expected although "New title" was saved, because this view was built with "Old" and
    // has not been built anew since.
    EXPECT_EQ(row->editText(), QStringLiteral("Old"));
    EXPECT_EQ(c.fixture.service().count("PATCH", "/api/v1/sessions/n1"), 2u);
}

TEST(ItemControlsView, EditorBusyFlagAndArmedDeleteOutliveControlsBuiltAnew) {
    Controls c;
    AppState& state = c.fixture.state();
    c.view->show();
    QTest::mouseClick(c.view->titleRow()->pencilButton(), Qt::LeftButton);
    // The keys are added to the title already in the field, giving "Old draft".
    QTest::keyClicks(c.view->titleRow()->field(), QStringLiteral(" draft"));
    // Keeps the privacy change under way while the view is replaced below.
    c.fixture.service().script("PATCH", "/api/v1/sessions/n1", FakeReply::slow(std::chrono::milliseconds(300)));
    QTest::mouseClick(c.chip(c.view->privacyChips(), "public"), Qt::LeftButton);
    ASSERT_TRUE(c.view->isUpdatingPrivacy());
    QTest::mouseClick(c.view->trashButton(), Qt::LeftButton);
    ASSERT_TRUE(c.view->isConfirmingDelete());

    // A refresh of the service's lists builds the controls anew from the new record.
    c.view = std::make_unique<ItemControlsView>("n1", "Old", "secret", std::nullopt, SyncItemType::session, state,
                                                Catppuccin::frappe());
    // The assignment above built the new controls first and then destroyed the old ones, so what
    // is checked next cannot have been held by the old widgets alone. A new widget starts hidden
    // and has to be shown again.
    c.view->show();
    EditableTitleRow* title = c.view->titleRow();
    EXPECT_TRUE(title->isEditing());
    EXPECT_TRUE(title->field()->isVisible());
    EXPECT_EQ(title->editText(), QStringLiteral("Old draft"));
    // The new view was only told "secret", yet it must know of the request its predecessor started
    // and keep the picker locked.
    EXPECT_TRUE(c.view->isUpdatingPrivacy());
    EXPECT_FALSE(c.view->privacyPicker()->isEnabled());
    EXPECT_TRUE(c.view->isConfirmingDelete());
    EXPECT_TRUE(c.view->confirmDeleteButton()->isVisible());

    // The change that was under way ends in the controls that show it now.
    ASSERT_TRUE(spinUntil([&] { return !c.view->isUpdatingPrivacy(); }));
    EXPECT_TRUE(c.view->privacyPicker()->isEnabled());
    // The arming carries on: a tap on "Delete?" deletes.
    QTest::mouseClick(c.view->confirmDeleteButton(), Qt::LeftButton);
    // One tap is enough here, since the first of the two was made on the controls that are gone.
    EXPECT_TRUE(c.view->isDeleting());
    ASSERT_TRUE(spinUntil([&] { return !c.view->isDeleting(); }));
    EXPECT_EQ(c.fixture.service().count("DELETE", "/api/v1/sessions/n1"), 1u);
    EXPECT_EQ(state.error(), std::nullopt);
}

} // namespace
} // namespace pellix
