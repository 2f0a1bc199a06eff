/*
 * Drives the main window's add-on status evaluation and checks what the Tavro panel shows
 * afterwards. SetUp serves a catalogue with Tavro at 13.80 and Quelm at 2.5 and runs one
 * evaluation. Each later `evaluate` call swaps in fresh client objects and calls
 * `get_addon_status`. `expect_tavro` then reads the button text, colour property, version label,
 * tooltip, grid cells and the session's stored "Global" status. The table test runs every row on
 * the same window, so each row also shows that nothing from the previous row leaks through. Two
 * standalone tests cover `set_button_status` with out-of-range statuses and the casing rules of
 * `flavor_display_name`.
 */
#include <QFrame>
#include <QPushButton>
#include <QToolTip>

#include <optional>
#include <string>
#include <vector>

#include "core/addon_status.h"
#include "gui_fixture.h"

namespace fs = std::filesystem;

namespace {

// One client as the evaluation sees it: its folder and the installed Tavro version (none: not
// installed). Quelm is installed nowhere in these rows.
struct Client {
    std::string folder;
    std::optional<std::string> tavro;
};

struct Expected {
    // Number that `status_number` gives for the "Global" entry; in the rows 0 goes with
    // "Up-to-date", 1 with "Update available" and 2 with "Not installed".
    int overall;
    // Button text; in the rows, " [!]" is appended exactly when the tooltip is shown, i.e. when
    // the flavors disagree.
    std::string text;
    const char* colour;
    std::string label;
    bool tooltip_shown;
    // Panel tooltip text: in the rows a shown tooltip has no trailing newline, while a hidden one
    // ends every flavor line with "\n".
    std::string tooltip;
    // Whether the delete button is both placed in the grid and visible; checked both ways in
    // `expect_tavro`.
    bool trash_can;
    GridCell button_cell;
};

// The two cells the main button may occupy; the delete button's own cell appears as {2, 2, 1} in
// the column test.
const GridCell one_column{2, 1, 1};
const GridCell three_columns{2, 0, 3};

// Fixed start of the settings tooltip; the table test appends one line per client's display name
// to it.
const std::string settings_head =
    "Click to change the selected WoW installation path.\n"
    "Shift + Click or Ctrl + Shift + B to open directory containing WTF backups.\n"
    "\n"
    "Currently selected installation path contains the following client flavors:";

}  // namespace

class StatusDisplay : public GuiFixture {
  protected:
    void SetUp() override {
        // The installation starts with a retail folder; `evaluate` later replaces the client list
        // completely, so this only matters for the first evaluation.
        make_installation({"_retail_"});
        // Catalogue versions for Tavro and Quelm: "2.5" is later shown as "v2.05", padded like the
        // "13.5" row.
        serve_catalogue("13.80", "2.5");
        start_and_evaluate();
    }

    // Replaces the client list by `clients`, in this order, and evaluates.
    void evaluate(const std::vector<Client>& clients) {
        // Cleared first, so clients from an earlier row or test don't take part in this
        // evaluation.
        window->core->wow_clients.clear();
        for (const auto& client : clients) {
            // The client folder must exist on disk, because the settings tooltip and the flavor
            // names are derived from these folders.
            fs::create_directories(installation() / client.folder / "Interface" / "AddOns");
            auto wow = std::make_shared<WoWClient>(installation() / client.folder,
                                                   window->core->backup_dir, "Linux");
            // An empty optional marks Tavro as not installed in this client.
            wow->addons["Tavro"] =
                client.tavro ? std::optional(Version::from_string(*client.tavro)) : std::nullopt;
            wow->addons["Quelm"] = std::nullopt;
            window->core->wow_clients.push_back(wow);
        }
        window->get_addon_status();
    }

    void expect_tavro(const Expected& expected, const std::string& label) {
        // Adds the row label to every failure below, since one loop runs many rows through the
        // same checks.
        SCOPED_TRACE(label);
        EXPECT_EQ(status_number(window->session->statuses("Tavro").at("Global")), expected.overall);
        EXPECT_EQ(window->tavro->button->text().toStdString(), expected.text);
        EXPECT_EQ(window->tavro->button->property("status_colour").toString().toStdString(),
                  expected.colour);
        EXPECT_EQ(window->tavro->version.get(), expected.label);
        EXPECT_EQ(window->tavro->tooltip.shown(), expected.tooltip_shown);
        EXPECT_EQ(window->tavro->tooltip.text(), expected.tooltip);
        // What Qt shows on hover: the message while on, nothing while off.
        EXPECT_EQ(window->tavro->button->toolTip().toStdString(),
                  expected.tooltip_shown ? expected.tooltip : "");
        // Both checks are needed: the delete button leaves the grid and is hidden when Tavro is
        // not installed.
        EXPECT_EQ(cell_of(window->tavro->delete_button).has_value(), expected.trash_can);
        EXPECT_EQ(window->tavro->delete_button->isHidden(), !expected.trash_can);
        EXPECT_EQ(cell_of(window->tavro->button), expected.button_cell);
        // Quelm's status line is logged after Tavro's, so it must be the last log line.
        EXPECT_EQ(log().back(), "[INFO] Quelm status: 2");
    }
};

TEST_F(StatusDisplay, ShowsEachAddonAsItsFlavorsAndTheCatalogueDecide) {
    const struct {
        const char* label;
        std::vector<Client> clients;
        Expected tavro;
    } rows[] = {
        {"every flavor holds the catalogue version",
         {{"_retail_", "13.80"}, {"_classic_", "13.80"}},
         {0, "Up-to-date", "#88ff33", "v13.80", false, "Retail: Up-to-date\nClassic: Up-to-date\n",
          true, one_column}},
        // The label's left side is the oldest installed version, the one an update replaces.
        {"one flavor behind",
         {{"_retail_", "13.80"}, {"_classic_", "13.74"}},
         {1, "Update available [!]", "#F5ED0C", "v13.74 -> v13.80", true,
          "Retail: Up-to-date\nClassic: Update available", true, one_column}},
        {"every flavor equally behind",
         {{"_retail_", "13.74"}, {"_classic_", "13.74"}},
         {1, "Update available", "#F5ED0C", "v13.74 -> v13.80", false,
          "Retail: Update available\nClassic: Update available\n", true, one_column}},
        {"not installed in one flavor, behind in another",
         {{"_retail_", std::nullopt}, {"_classic_", "13.74"}},
         {2, "Not installed [!]", "#F5182E", "v13.80", true,
          "Retail: Not installed\nClassic: Update available", false, three_columns}},
        {"newer than the catalogue counts as up to date",
         {{"_retail_", "13.90"}, {"_classic_", "13.80"}},
         {0, "Up-to-date", "#88ff33", "v13.90", false, "Retail: Up-to-date\nClassic: Up-to-date\n",
          true, one_column}},
        {"every flavor at version 0 (malformed version lines)",
         {{"_retail_", "0"}, {"_classic_", "0"}},
         {1, "Update available", "#F5ED0C", "Unknown -> v13.80", false,
          "Retail: Update available\nClassic: Update available\n", true, one_column}},
        {"one flavor unreadable, another behind: the update replaces an unknown version",
         {{"_retail_", "0"}, {"_classic_", "13.74"}},
         {1, "Update available", "#F5ED0C", "Unknown -> v13.80", false,
          "Retail: Update available\nClassic: Update available\n", true, one_column}},
        {"a minor of one digit is padded",
         {{"_classic_era_", "13.5"}},
         {1, "Update available", "#F5ED0C", "v13.05 -> v13.80", false,
          "Classic Era: Update available\n", true, one_column}},
        {"no client at all",
         {},
         {2, "Not installed", "#F5182E", "v13.80", false, "", false, three_columns}},
        {"two folders with the same display name: one entry, the later status",
         {{"_classic_era_", "13.74"}, {"_CLASSIC_ERA_", "13.80"}},
         {0, "Up-to-date", "#88ff33", "v13.80", false,
          "Classic Era: Update available\nClassic Era: Up-to-date\n", true, one_column}},
    };
    // Rows run in order on one window; for example, the "not installed" row moves the button to
    // three columns and the next row must move it back.
    for (const auto& row : rows) {
        evaluate(row.clients);
        expect_tavro(row.tavro, row.label);

        // Builds the expected settings tooltip: one line per client in list order, duplicates
        // included, while `keys` keeps each display name only once.
        std::string settings = settings_head;
        std::vector<std::string> keys = {"Global"};
        for (const auto& client : row.clients) {
            // Strips the first and last underscore of the folder: "_classic_era_" becomes
            // "classic_era", shown as "Classic Era"; "_CLASSIC_ERA_" gives the same name.
            const auto shown =
                flavor_display_name(client.folder.substr(1, client.folder.size() - 2));
            settings += "\n" + shown;
            // Duplicate display names map to one stored entry, as the same-display-name row
            // expects, so the key list skips repeats.
            if (std::find(keys.begin(), keys.end(), shown) == keys.end()) {
                keys.push_back(shown);
            }
        }
        EXPECT_EQ(window->settings_tooltip.text(), settings) << row.label;
        // The settings tooltip is expected to be shown in every row, even with no clients.
        EXPECT_TRUE(window->settings_tooltip.shown()) << row.label;
        std::vector<std::string> stored;
        // Stored keys must come back in insertion order: "Global" first, then the flavors in
        // client order.
        for (const auto& [key, status] : window->session->statuses("Tavro").entries()) {
            stored.push_back(key);
        }
        EXPECT_EQ(stored, keys) << row.label;
    }
}

TEST_F(StatusDisplay, AnEvaluationWithoutClientsShowsBothAddonsNotInstalledWithoutSuffix) {
    // With no clients, both add-ons fall back to not installed; the version label is then only the
    // catalogue version.
    evaluate({});
    EXPECT_EQ(window->quelm->button->text().toStdString(), "Not installed");
    EXPECT_EQ(window->quelm->version.get(), "v2.05");
    // No flavor lines are appended, so the tooltip is exactly the fixed head.
    EXPECT_EQ(window->settings_tooltip.text(), settings_head);
    // Unlike Quelm's line, Tavro's line is not the last log line, so it is picked from the lines
    // with its own prefix.
    EXPECT_EQ(log_lines_starting("[INFO] Tavro status: ").back(), "[INFO] Tavro status: 2");
}

TEST_F(StatusDisplay, TheMainButtonMovesBackToOneColumnAndTheTrashCanReturns) {
    // Not installed: the button takes three columns and the delete button leaves the grid.
    evaluate({{"_retail_", std::nullopt}});
    ASSERT_EQ(cell_of(window->tavro->button), three_columns);
    ASSERT_FALSE(cell_of(window->tavro->delete_button));

    // Installed again: the button shrinks back and the delete button returns next to it.
    evaluate({{"_retail_", "13.80"}});
    EXPECT_EQ(cell_of(window->tavro->button), one_column);
    EXPECT_EQ(cell_of(window->tavro->delete_button), (GridCell{2, 2, 1}));
    EXPECT_TRUE(window->tavro->delete_button->isVisible());
    // Laid out: the trash-can sits right of the main button, inside the panel.
    QCoreApplication::processEvents();
    EXPECT_LT(window->tavro->button->geometry().right(),
              window->tavro->delete_button->geometry().left());
    // The delete button must end at least 10 pixels inside the panel's right edge.
    EXPECT_LE(window->tavro->delete_button->geometry().right(), window->tavro->width() - 10);
}

TEST_F(StatusDisplay, AnEvaluationKeepsNothingOfTheEarlierOne) {
    // The first evaluation shows the tooltip because retail and classic disagree.
    evaluate({{"_retail_", "13.80"}, {"_classic_", "13.74"}});
    ASSERT_TRUE(window->tavro->tooltip.shown());
    // The second evaluation has retail only, so the tooltip and the stored "Classic" entry from
    // before must be gone.
    evaluate({{"_retail_", "13.80"}});
    EXPECT_EQ(window->tavro->button->text().toStdString(), "Up-to-date");
    EXPECT_FALSE(window->tavro->tooltip.shown());
    EXPECT_EQ(window->tavro->tooltip.text(), "Retail: Up-to-date\n");
    EXPECT_FALSE(window->session->statuses("Tavro").contains("Classic"));
}

TEST_F(StatusDisplay, TheTooltipShowsOnHoverAlsoWhileAnotherWindowIsActive) {
    evaluate({{"_retail_", "13.80"}, {"_classic_", "13.74"}});
    // A separate top-level window takes focus, so the tooltip is tested while the main window is
    // inactive.
    QWidget other;
    other.setGeometry(700, 0, 100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(window->isActiveWindow());

    // Moves the pointer to the button's centre, converted to window coordinates, since the move
    // event goes to the main window's handle.
    QTest::mouseMove(
        window->windowHandle(),
        window->tavro->button->mapTo(window.get(), window->tavro->button->rect().center()));
    // Qt shows tooltips after a hover delay, so the test polls for up to five seconds.
    ASSERT_TRUE(wait_for([] { return QToolTip::isVisible(); }, std::chrono::seconds(5)));
    EXPECT_EQ(QToolTip::text().toStdString(), "Retail: Up-to-date\nClassic: Update available");
    // Hides the global tooltip so it cannot affect later tests.
    QToolTip::hideText();
}

TEST(SetButtonStatus, LeavesTheFaceOfAnUnknownStatusAsItWas) {
    QPushButton button(QStringLiteral("before"));
    // -1 and 3 fall outside the enum's values; for both, the text stays as it was and no colour
    // property is set.
    for (const int status : {-1, 3}) {
        AddonPanel::set_button_status(&button, static_cast<AddonStatus>(status), false);
        EXPECT_EQ(button.text().toStdString(), "before");
        EXPECT_FALSE(button.property("status_colour").isValid());
    }
    // A known status sets both the text and the "status_colour" property.
    AddonPanel::set_button_status(&button, AddonStatus::not_installed, true);
    EXPECT_EQ(button.text().toStdString(), "Not installed");
    EXPECT_EQ(button.property("status_colour").toString().toStdString(), "#F5182E");
}

// Underscores become blanks and each word is title-cased: "CLASSIC" becomes "Classic", "ptr2x"
// becomes "Ptr2X", "x__beta" keeps both blanks, and an empty flavor gives an empty name.
TEST(FlavorDisplayName, TitleCasesTheFlavorWithBlanksForUnderscores) {
    const struct {
        const char* flavor;
        const char* shown;
    } rows[] = {
        {"classic_era", "Classic Era"},
        {"retail", "Retail"},
        {"anniversary", "Anniversary"},
        {"CLASSIC", "Classic"},
        {"ptr2x", "Ptr2X"},
        {"x__beta", "X  Beta"},
        {"", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(flavor_display_name(row.flavor), row.shown) << row.flavor;
    }
}
