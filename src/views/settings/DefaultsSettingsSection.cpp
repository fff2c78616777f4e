/*
 * Builds the pickers for the default privacy and expiry from one table and keeps them in step with
 * the configuration. Each table row names its options and the getter, setter and change signal of
 * one setting, so the code that builds, writes and refreshes is the same for all of them. A choice
 * goes from the picker to the setter, and the change signal leads back to a refresh of all
 * pickers. The table's order must match the order of the Row enumeration.
 */
#include "views/settings/DefaultsSettingsSection.h"

#include <QVBoxLayout>
#include <optional>

#include "settings/ConfigService.h"
#include "views/settings/OptionPicker.h"
#include "views/settings/SectionHeader.h"
#include "views/settings/SettingsText.h"

namespace pellix {

namespace {

using Option = OptionPicker::Option;
using Row = DefaultsSettingsSection::Row;

// The empty text means "no expiry" globally and "use the global value" for sessions and plans.
const QList<Option>& globalPrivacyOptions() {
    // Each option pairs the shown label with the value to store. There is no empty value here
    // because the global privacy has nothing to defer to.
    static const QList<Option> options = {
        {QStringLiteral("private"), QStringLiteral("private")},
        {QStringLiteral("secret"), QStringLiteral("secret")},
        {QStringLiteral("public"), QStringLiteral("public")},
    };
    return options;
}

const QList<Option>& globalExpiryOptions() {
    static const QList<Option> options = {
        {QStringLiteral("never"), QString()},
        {QStringLiteral("24h"), QStringLiteral("24h")},
        {QStringLiteral("7d"), QStringLiteral("7d")},
        {QStringLiteral("30d"), QStringLiteral("30d")},
    };
    return options;
}

// The global privacies preceded by the empty value, which is shown as "global" and means that the
// item has no privacy of its own.
const QList<Option>& itemPrivacyOptions() {
    static const QList<Option> options = {
        {QStringLiteral("global"), QString()},
        {QStringLiteral("private"), QStringLiteral("private")},
        {QStringLiteral("secret"), QStringLiteral("secret")},
        {QStringLiteral("public"), QStringLiteral("public")},
    };
    return options;
}

// Sessions and plans can defer to the global expiry or name a duration; "never" is the global row's choice.
const QList<Option>& itemExpiryOptions() {
    static const QList<Option> options = {
        {QStringLiteral("global"), QString()},
        {QStringLiteral("24h"), QStringLiteral("24h")},
        {QStringLiteral("7d"), QStringLiteral("7d")},
        {QStringLiteral("30d"), QStringLiteral("30d")},
    };
    return options;
}

// Describes one picker. The member pointers let choose() and refresh() work on a setting without
// knowing which one it is.
struct RowSpec {
    Row row;
    QString group;
    QString label;
    OptionPicker::Kind kind;
    // A reference, not a copy: the lists are function-local statics and so outlive the table.
    const QList<Option>& options;
    QString (ConfigService::*read)() const;
    void (ConfigService::*write)(const QString&);
    void (ConfigService::*changed)();
    bool deferable; // an empty value means the global one applies
};

// The position in this array is also the Row value: choose() indexes it with size_t(row), and a
// row out of order would write another setting. Rows of one group must stand next to each other,
// because the constructor opens a new group whenever the name changes.
const std::array<RowSpec, 6>& rowSpecs() {
    using Kind = OptionPicker::Kind;
    static const QString global = QStringLiteral("Global");
    static const QString sessions = QStringLiteral("Sessions");
    static const QString plans = QStringLiteral("Plans");
    static const QString privacy = QStringLiteral("Privacy");
    static const QString expires = QStringLiteral("Expires");
    static const std::array<RowSpec, 6> specs = {{
        {Row::globalPrivacy, global, privacy, Kind::privacy, globalPrivacyOptions(), &ConfigService::globalPrivacy,
         &ConfigService::setGlobalPrivacy, &ConfigService::globalPrivacyChanged, false},
        {Row::globalExpires, global, expires, Kind::expiry, globalExpiryOptions(), &ConfigService::globalExpires,
         &ConfigService::setGlobalExpires, &ConfigService::globalExpiresChanged, false},
        {Row::sessionPrivacy, sessions, privacy, Kind::privacy, itemPrivacyOptions(), &ConfigService::sessionPrivacy,
         &ConfigService::setSessionPrivacy, &ConfigService::sessionPrivacyChanged, true},
        {Row::sessionExpires, sessions, expires, Kind::expiry, itemExpiryOptions(), &ConfigService::sessionExpires,
         &ConfigService::setSessionExpires, &ConfigService::sessionExpiresChanged, true},
        {Row::planPrivacy, plans, privacy, Kind::privacy, itemPrivacyOptions(), &ConfigService::planPrivacy,
         &ConfigService::setPlanPrivacy, &ConfigService::planPrivacyChanged, true},
        {Row::planExpires, plans, expires, Kind::expiry, itemExpiryOptions(), &ConfigService::planExpires,
         &ConfigService::setPlanExpires, &ConfigService::planExpiresChanged, true},
    }};
    return specs;
}

} // namespace

DefaultsSettingsSection::DefaultsSettingsSection(ConfigService& config, const Catppuccin::Palette& theme,
                                                 QWidget* parent)
    : QWidget(parent), m_config(config), m_error(new SectionErrorText(theme)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeader(QStringLiteral("Defaults"), theme));

    QVBoxLayout* group = nullptr;
    QString groupName;
    // The six rows give three groups: the name changes at the first, third and fifth row, and each
    // change opens a box that takes two pickers.
    for (const RowSpec& spec : rowSpecs()) {
        if (!group || spec.group != groupName) {
            // A group: its label in 11 px `text`, then its rows.
            auto* box = new QWidget;
            group = new QVBoxLayout(box);
            group->setContentsMargins(0, 0, 0, 0);
            group->setSpacing(4);
            group->addWidget(settingsLabel(spec.group, 11, theme.text));
            groupName = spec.group;
            column->addWidget(box);
        }
        // The callback captures the Row value and looks the table row up again when a chip is
        // chosen.
        auto* picker = new OptionPicker(
            spec.kind, spec.label, spec.options, [this, row = spec.row](const QString& value) { choose(row, value); },
            theme);
        // Stored under the enumeration value, the index that picker() and refresh() use.
        m_pickers[size_t(spec.row)] = picker;
        group->addWidget(picker);
        // Every setting's signal leads to the full refresh, because a change of a global value
        // also alters the hints of the rows that defer to it.
        connect(&config, spec.changed, this, &DefaultsSettingsSection::refresh);
    }
    column->addWidget(m_error);
    // Comes after the loop: refresh() uses all six pickers, and an entry not yet filled would be
    // null.
    refresh();
}

// Writes one setting through its table row. Choosing the value that is already set returns before
// anything is written, and an earlier error message then stays.
void DefaultsSettingsSection::choose(Row row, const QString& value) {
    const RowSpec& spec = rowSpecs()[size_t(row)];
    if ((m_config.*spec.read)() == value) {
        return;
    }
    m_error->setError(std::nullopt);
    try {
        (m_config.*spec.write)(value);
    } catch (const std::exception& failure) {
        // A setter that throws ends here, as a message under the pickers, instead of the exception
        // leaving the picker's callback.
        m_error->setError(failureMessage(failure));
    }
}

// Sets each picker to its stored value. A deferring row also gets the global value as a hint: with
// an empty session expiry and a global "7d" the hint is "7d".
void DefaultsSettingsSection::refresh() {
    const QString globalPrivacy = m_config.globalPrivacy();
    const QString globalExpires = m_config.globalExpires();
    for (const RowSpec& spec : rowSpecs()) {
        const QString value = (m_config.*spec.read)();
        std::optional<QString> hint;
        // The global expiry can be empty as well, but there it means no expiry, so a row that is
        // not deferable gets no hint.
        if (spec.deferable && value.isEmpty()) {
            if (spec.kind == OptionPicker::Kind::privacy) {
                hint = globalPrivacy;
            } else {
                // An empty global expiry would make an empty hint, so it is spelled out as the
                // global picker labels it.
                hint = globalExpires.isEmpty() ? QStringLiteral("never") : globalExpires;
            }
        }
        m_pickers[size_t(spec.row)]->setSelected(value, hint);
    }
}

} // namespace pellix
