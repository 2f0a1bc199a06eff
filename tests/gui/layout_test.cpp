/*
 * Pins the main window's geometry in pixels: the two addon panels and the bottom bar in a 620×320
 * window, the icons in the bar and in each panel, and how long texts leave the size and the clicks
 * alone. The fixture starts from a retail installation with only Tavro installed, and flushes
 * events so layouts have run before any rectangle is read. Rectangles are compared in window
 * coordinates, because the widgets sit in nested containers.
 */
#include <QFrame>
#include <QLabel>

#include "gui/web_links.h"
#include "gui_fixture.h"

class Layout : public GuiFixture {
  protected:
    void SetUp() override {
        make_installation({"_retail_"});
        install_toc("_retail_", "Tavro", "13.80");
        serve_catalogue("13.80", "2.5");
        start_and_evaluate();
        QCoreApplication::processEvents();
    }

    // `widget`'s rectangle in window coordinates.
    QRect in_window(const QWidget* widget) const {
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    }
};

TEST_F(Layout, PlacesThePanelsAndTheBarAsTheirMarginsSay) {
    const QRect tavro = in_window(window->tavro);
    const QRect quelm = in_window(window->quelm);
    const QRect bar = in_window(window->bottom_container);
    // 16 px window margin. Quelm starts at 16 + 286 + 8 + 8 = 318, so its right pixel is 318 + 286
    // − 1 = 603, which is 620 − 16 − 1, the same margin on the right.
    EXPECT_EQ(tavro.topLeft(), QPoint(16, 16));
    EXPECT_EQ(tavro.width(), 286);
    EXPECT_EQ(quelm.topLeft(), QPoint(16 + 286 + 8 + 8, 16));
    EXPECT_EQ(quelm.width(), 286);
    EXPECT_EQ(quelm.right(), 620 - 16 - 1);
    // The bar uses a 9 px margin on each side: 9 + 602 − 1 = 610 is its right pixel.
    EXPECT_EQ(bar.left(), 9);
    EXPECT_EQ(bar.width(), 620 - 18);
    EXPECT_GE(bar.top(), tavro.bottom() + 16);
    // The bar has to lie below the panels with at least 16 px between them, and inside the
    // window's 320 px height.
    EXPECT_LE(bar.bottom(), 320);

    // The bar: Patreon, then Discord at the left of the wide cell, the settings icon at the end.
    const QRect patreon = in_window(window->patreon_button);
    const QRect discord = in_window(window->discord_button);
    const QRect settings = in_window(window->settings_button);
    EXPECT_EQ(patreon.left(), 9);
    // Discord begins on the pixel right after Patreon's last one, with no gap.
    EXPECT_EQ(discord.left(), patreon.right() + 1);
    // The settings icon ends at the bar's own right pixel, 610.
    EXPECT_EQ(settings.right(), 620 - 9 - 1);
    EXPECT_EQ(patreon.size(), QSize(16, 16));
    EXPECT_EQ(discord.size(), QSize(32, 16));
    EXPECT_EQ(settings.size(), QSize(16, 16));

    // Inside a panel: the logo with its margins, the changelog icon at the left, the trash-can
    // at the right, the main button between them.
    for (const auto& name : {"Tavro", "Quelm"}) {
        SCOPED_TRACE(name);
        AddonPanel* panel = window->panel(name);
        const auto* logo = panel->findChild<QLabel*>(QString(name).toLower() + "_logo");
        ASSERT_NE(logo, nullptr);
        // Geometry here is relative to the panel, so the logo sits 15 px inside it.
        EXPECT_EQ(logo->geometry(), QRect(15, 15, 256, 128));
        EXPECT_EQ(panel->changelog_button->geometry().left(), 10);
        EXPECT_LT(panel->changelog_button->geometry().right(), panel->button->geometry().left());
        EXPECT_LE(panel->button->geometry().bottom() + 15, panel->height());
    }
    // Mirrors the changelog icon's 10 px inset on the opposite side.
    EXPECT_EQ(window->tavro->delete_button->geometry().right(), window->tavro->width() - 10 - 1);
}

TEST_F(Layout, KeepsItsSizeWhateverTheTexts) {
    // Far wider than the 602 px bar, so any growth driven by the text would show.
    const std::string long_text(400, 'W');
    window->status_string.set(long_text);
    // The version text is also far longer than a panel is wide.
    window->tavro->version.set("v13.74 -> v13.80 -> v13.80 -> v13.80 -> v13.80");
    window->tavro->button->setText(QString::fromStdString(long_text));
    // Every layout the new texts asked for is done before a size is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();

    // The window stays at its fixed size whatever its contents ask for.
    EXPECT_EQ(window->size(), QSize(620, 320));
    EXPECT_EQ(window->status_string.get(), long_text);
    const QRect bar = in_window(window->bottom_container);
    const QRect status = in_window(window->status_label);
    EXPECT_TRUE(bar.contains(status)) << "status label outside the bar";
    EXPECT_LE(in_window(window->settings_button).right(), 620);
    EXPECT_LE(in_window(window->quelm).right(), 620);

    // The status text lies over the Discord icon, which still takes the click.
    const QRect discord = in_window(window->discord_button);
    // The click at Discord's centre lands under the label's text, so a recorded URL shows the
    // label does not take the click.
    ASSERT_TRUE(status.intersects(discord));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, discord.center());
    EXPECT_EQ(desktop.urls, std::vector<std::string>{std::string(web_links::community_chat_url)});
}

TEST_F(Layout, IconButtonsHaveNamesAndOpenTheirPages) {
    const std::string site(web_links::site_base_url);
    const struct {
        QPushButton* button;
        const char* accessible_name;
        std::string url;
    } rows[] = {
        {window->tavro->changelog_button, "Tavro changelog", site + "/tavro#changelog"},
        {window->quelm->changelog_button, "Quelm changelog", site + "/quelm#changelog"},
        {window->discord_button, "Discord community", std::string(web_links::community_chat_url)},
        {window->patreon_button, "Patreon page", std::string(web_links::patreon_page_url)},
        {window->tavro->delete_button, "Remove Tavro from every flavor", ""},
        {window->quelm->delete_button, "Remove Quelm from every flavor", ""},
        {window->settings_button, "Choose the game installation", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.button->accessibleName().toStdString(), row.accessible_name);
        // Rows without a URL are checked for their name only. Clicking them opens a confirmation
        // or the folder chooser rather than a page.
        if (row.url.empty()) {
            continue;
        }
        // Cleared before each click, so exactly one URL is expected per row.
        desktop.urls.clear();
        QTest::mouseClick(row.button, Qt::LeftButton);
        EXPECT_EQ(desktop.urls, std::vector<std::string>{row.url}) << row.accessible_name;
    }
}
