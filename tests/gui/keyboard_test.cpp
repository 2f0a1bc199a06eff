/*
 * Checks keyboard and assistive-technology behaviour: the Tab order, Space and Enter acting like a
 * click, Escape closing every kind of dialog, when the focus ring shows and how it contrasts, and
 * the accessible names, roles and live announcements. The Keyboard fixture starts with both addons
 * at the served versions and the window active, so every control is present and enabled. tab_to
 * and press drive focus with real key events and flush the event queue after each key, so checks
 * read the settled state. Tests that run rows reset the dialog and desktop hooks before each key
 * press, so each row sees only its own effects.
 */
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "gui/backups_dialog.h"
#include "gui/focus_ring.h"
#include "gui/live_label.h"
#include "gui/qt_dialogs.h"
#include "gui/theme.h"
#include "gui/web_links.h"
#include "gui_fixture.h"

namespace {

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor& colour) {
    // Converts an sRGB channel of 0–255 to linear light. For example, 255 gives 1.0 and 0 gives
    // 0.0, and values up to 0.04045 of full scale take the linear branch.
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so the result runs from 0 for black to 1 for white.
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
           0.0722 * channel(colour.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Always 1 or more, since the lighter value goes on top. White against black gives 1.05 / 0.05
    // = 21, and equal colours give 1. The tests below require at least 3.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every accessible object under `root`, by object name (objects without one are skipped).
void collect(QAccessibleInterface* root, std::map<QString, QAccessibleInterface*>& found) {
    // Depth-first. When two objects share a name, the later one overwrites the earlier. A null
    // child is skipped together with its subtree.
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child) {
            continue;
        }
        // An unnamed object is left out of the map, but its children are still searched.
        if (child->object() && !child->object()->objectName().isEmpty()) {
            found[child->object()->objectName()] = child;
        }
        collect(child, found);
    }
}

}  // namespace

// Retail with both addons current, so every control of the window is on it.
class Keyboard : public GuiFixture {
  protected:
    void SetUp() override {
        // Both addons are installed at the versions the catalogue serves, so the accessible
        // descriptions below expect "Up-to-date".
        make_installation({"_retail_"});
        install_toc("_retail_", "Tavro", "13.80");
        install_toc("_retail_", "Quelm", "2.5");
        serve_catalogue("13.80", "2.5");
        start_and_evaluate();
        // Keys sent to the window handle only reach widgets, and focusWidget only reports them,
        // once the window is active.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->windowHandle(), key, modifiers);
        // Flushes what the key press queued, such as focus changes and slots, before the caller
        // checks anything.
        QCoreApplication::processEvents();
    }

    QWidget* focused() const { return QApplication::focusWidget(); }

    // Tabs until `widget` has the focus.
    void tab_to(QWidget* widget) {
        // After a dialog closes, no window may be active, and Tab would then reach nothing.
        if (!QApplication::activeWindow()) {
            // Back from a dialog.
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        // The cap of 20 is well above the 11 stops in reading_order, so a widget outside the Tab
        // chain fails the assertion below instead of looping forever.
        for (int i = 0; i < 20 && focused() != widget; ++i) {
            press(Qt::Key_Tab);
        }
        // A failed ASSERT here only returns from tab_to; the calling test carries on after it.
        ASSERT_EQ(focused(), widget) << widget->objectName().toStdString();
    }

    // The 11 focusable controls in the order Tab is expected to visit them.
    std::vector<QWidget*> reading_order() const {
        return {window->tavro->changelog_button, window->tavro->button,
                window->tavro->delete_button,    window->quelm->changelog_button,
                window->quelm->button,           window->quelm->delete_button,
                window->backups_button,          window->preferences_button,
                window->settings_button,         window->patreon_button,
                window->discord_button};
    }

    QImage shot() const {
        // Lets pending repaints, such as the focus ring's, reach the grab.
        QCoreApplication::processEvents();
        return window->grab().toImage();
    }

    QRect in_window(const QWidget* widget) const {
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    }
};

TEST_F(Keyboard, TabAndShiftTabVisitEveryControlInReadingOrder) {
    const std::vector<QWidget*> order = reading_order();
    tab_to(order.front());
    // The loop runs one press past the end: i % size makes the 11th Tab expect order[0], which
    // shows the chain wraps around with no extra stops.
    for (std::size_t i = 1; i <= order.size(); ++i) {
        press(Qt::Key_Tab);
        EXPECT_EQ(focused(), order[i % order.size()]) << "Tab " << i;
    }
    // Runs i from size − 1 down to 0. The first Shift+Tab goes from order[0] back to the last
    // control, and the last one ends on order[0].
    for (std::size_t i = order.size(); i-- > 0;) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), order[i]) << "Shift+Tab to " << i;
    }
}

TEST_F(Keyboard, SpaceAndEnterDoWhatAClickDoes) {
    const std::string site(web_links::site_base_url);
    const std::string backups = (config_dir() / "Backups").string();
    const std::string reinstall =
        "Do you want to reinstall Tavro?\nThe addon settings will not be affected.";
    const std::string uninstall =
        "Do you want to uninstall Quelm?\nThe addon settings will not be affected.";
    const std::string choose = "Please select the directory containing World of Warcraft Launcher";
    const struct {
        QWidget* control;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> urls;
        std::vector<std::string> folders;
        std::vector<std::string> boxes;
    } rows[] = {
        {window->tavro->changelog_button, Qt::Key_Space, {}, {site + "/tavro#changelog"}, {}, {}},
        {window->quelm->changelog_button, Qt::Key_Return, {}, {site + "/quelm#changelog"}, {}, {}},
        {window->patreon_button,
         Qt::Key_Enter,
         Qt::KeypadModifier,
         {std::string(web_links::patreon_page_url)},
         {},
         {}},
        {window->discord_button,
         Qt::Key_Return,
         {},
         {std::string(web_links::community_chat_url)},
         {},
         {}},
        {window->tavro->button, Qt::Key_Return, {}, {}, {}, {reinstall}},
        {window->tavro->button, Qt::Key_Space, {}, {}, {}, {reinstall}},
        {window->quelm->delete_button, Qt::Key_Return, {}, {}, {}, {uninstall}},
        {window->settings_button, Qt::Key_Return, {}, {}, {}, {choose}},
        {window->settings_button, Qt::Key_Space, {}, {}, {}, {choose}},
        // The settings icon's Shift+click.
        {window->settings_button, Qt::Key_Return, Qt::ShiftModifier, {}, {backups}, {}},
        {window->settings_button, Qt::Key_Space, Qt::ShiftModifier, {}, {backups}, {}},
        // The shortcut the settings tooltip names works wherever the focus is.
        {window->tavro->button,
         Qt::Key_B,
         Qt::ControlModifier | Qt::ShiftModifier,
         {},
         {backups},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control->objectName().toStdString() + " " +
                     QKeySequence(row.key | row.modifiers).toString().toStdString());
        tab_to(row.control);
        dialogs = HookedDialogs();
        // Declining each confirmation and cancelling each chooser leaves the addons and the
        // installation as they were for the next row.
        dialogs.answer_yes_no(false);
        dialogs.answer_folder("");
        // A fresh recorder, so urls and folders hold only this row's key press.
        desktop = RecordingDesktop();
        press(row.key, row.modifiers);
        EXPECT_EQ(desktop.urls, row.urls);
        std::vector<std::string> folders;
        // Each recorded folder comes with an OS value, and only the folder is compared.
        for (const auto& [os, folder] : desktop.folders) {
            folders.push_back(folder);
        }
        EXPECT_EQ(folders, row.folders);
        std::vector<std::string> boxes;
        for (const auto& box : dialogs.shown()) {
            boxes.push_back(box.text);
        }
        EXPECT_EQ(boxes, row.boxes);
    }
    // The shortcut tested in the last row has to be the one the tooltip names.
    EXPECT_NE(window->settings_tooltip.text().find("Ctrl + Shift + B"), std::string::npos);
    EXPECT_EQ(QuelmClientGUI::backups_folder_keys(), QKeySequence(QStringLiteral("Ctrl+Shift+B")));
}

TEST_F(Keyboard, EscapeClosesEveryDialog) {
    // The real dialogs, not the fixture's hooks, because this test has to see Escape close actual
    // windows.
    QtDialogs real(window.get());
    // Presses Escape in whatever modal dialog opens next.
    auto escape_next = [] {
        // The function holds its own shared_ptr, so each timer it re-arms can call it again after
        // escape_next has returned.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [poll] {
            // Polls every 20 ms until a QDialog is active. The dialog call blocks in its own event
            // loop, and the timers fire inside that loop.
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) {
                modal = QApplication::activeWindow();
            }
            if (modal && qobject_cast<QDialog*>(modal)) {
                QTest::keyClick(modal, Qt::Key_Escape);
            } else {
                QTimer::singleShot(20, *poll);
            }
        };
        QTimer::singleShot(20, *poll);
    };
    // Armed before each call, because the call blocks until its box is closed.
    escape_next();
    // Escape has to count as No.
    EXPECT_FALSE(real.ask_yes_no("Do you want to uninstall Tavro?"));
    escape_next();
    real.show_error("Something failed.");  // returns: the box closed
    escape_next();
    // A chooser closed with Escape returns an empty path.
    EXPECT_EQ(real.choose_folder("Please select a folder", dir.path().string()), "");

    tab_to(window->backups_button);
    press(Qt::Key_Return);
    // The dialog exists right after the key press, but the test waits for it to become visible
    // before sending Escape.
    ASSERT_TRUE(window->backups_dialog);
    ASSERT_TRUE(
        wait_for([&] { return window->backups_dialog && window->backups_dialog->isVisible(); }));
    QTest::keyClick(window->backups_dialog.data(), Qt::Key_Escape);
    // The pointer reading null shows the dialog was destroyed, not just hidden.
    EXPECT_TRUE(wait_for([&] { return !window->backups_dialog; }));
}

TEST_F(Keyboard, TheFocusRingShowsAfterKeyboardUseOnlyAndStandsOutFromEveryColour) {
    FocusRing* ring = window->focus_ring();
    ASSERT_NE(ring, nullptr);
    // The ring is drawn outside the control, in two bands reaching this many pixels beyond each
    // edge.
    const int reach = FocusRing::outer_width + FocusRing::inner_width;

    // A click gives the focus but shows no ring.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      in_window(window->tavro->changelog_button).center());
    // The click opened the changelog page, so the recorder is cleared.
    desktop = RecordingDesktop();
    EXPECT_EQ(focused(), window->tavro->changelog_button);
    EXPECT_FALSE(ring->shown());
    const QRect clicked = in_window(window->tavro->changelog_button);
    const QImage before = shot();
    // With no ring showing, the pixel one ring's width left of the control is the bare panel. The
    // `before` image also gives the ground the ring is checked against later.
    const QColor panel = before.pixelColor(clicked.left() - reach, clicked.center().y());
    EXPECT_EQ(panel, QColor(theme::panel_fill));
    // Keys show it from now on.
    press(Qt::Key_Tab);
    press(Qt::Key_Backtab, Qt::ShiftModifier);

    // The status colours as the buttons draw them.
    std::vector<QColor> status_colours;
    for (const char* colour :
         {theme::up_to_date_colour, theme::update_available_colour, theme::not_installed_colour}) {
        status_colours.emplace_back(colour);
    }

    for (QWidget* control : reading_order()) {
        SCOPED_TRACE(control->objectName().toStdString());
        tab_to(control);
        ASSERT_TRUE(ring->shown());
        const QImage image = shot();
        const QRect box = in_window(control);
        const QRect outline = box.adjusted(-reach, -reach, reach, reach);
        // The whole ring lies inside the window: nothing of it is cut off.
        ASSERT_TRUE(window->rect().contains(outline));

        // Its pixels: the outer band in the outer colour, the inner band in the inner one, on all
        // four sides.
        const int y = box.center().y();
        const int x = box.center().x();
        // The outermost ring pixel on each side, at the centre line of the control.
        for (const QPoint& outer : {QPoint(outline.left(), y), QPoint(outline.right(), y),
                                    QPoint(x, outline.top()), QPoint(x, outline.bottom())}) {
            EXPECT_EQ(image.pixelColor(outer), FocusRing::outer_colour());
        }
        // The inner band is checked only on the left and right, one pixel outside the control's
        // edges.
        for (const QPoint& inner : {QPoint(box.left() - 1, y), QPoint(box.right() + 1, y)}) {
            EXPECT_EQ(image.pixelColor(inner), FocusRing::inner_colour());
        }
        // Against the ground it is drawn on and the control's own edge, as rendered.
        const QColor ring_colour = image.pixelColor(x, outline.top());
        // Against three pixels: the same spot in the ringless `before` image, the pixel just
        // beyond the ring, and the control's own top edge.
        EXPECT_GE(contrast(ring_colour, before.pixelColor(x, outline.top())), 3.0);
        EXPECT_GE(contrast(ring_colour, image.pixelColor(x, outline.top() - 1)), 3.0);
        EXPECT_GE(contrast(ring_colour, image.pixelColor(x, box.top())), 3.0);
        // Against every status colour at least one of the ring's two colours reaches 3:1.
        for (const QColor& status : status_colours) {
            // The ring has two colours, so it is enough for one of them to stand out from each
            // status colour.
            EXPECT_GE(std::max(contrast(FocusRing::outer_colour(), status),
                               contrast(FocusRing::inner_colour(), status)),
                      3.0)
                << status.name().toStdString();
        }
    }

    // A mouse press hides it again; the status colours are what they were.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      in_window(window->tavro->changelog_button).center());
    // The status colour on the main button has to be the same after the ring has come and gone.
    EXPECT_FALSE(ring->shown());
    EXPECT_EQ(window->tavro->button->property("status_colour").toString(),
              QString(theme::up_to_date_colour));
}

TEST_F(Keyboard, TheAccessibleTreeNamesEveryControlAndAnnouncesChanges) {
    std::map<QString, QAccessibleInterface*> found;
    // Collected once, before the removal. The last check relies on these interfaces still holding
    // when their text changes.
    collect(QAccessible::queryAccessibleInterface(window.get()), found);
    const std::string site(web_links::site_base_url);
    const struct {
        const char* object;
        QAccessible::Role role;
        std::string name;
        std::string description;
    } rows[] = {
        {"tavro_button", QAccessible::Button, "Reinstall Tavro", "Retail: Up-to-date"},
        {"quelm_button", QAccessible::Button, "Reinstall Quelm", "Retail: Up-to-date"},
        {"tavro_delete_button", QAccessible::Button, "Remove Tavro from every flavor", ""},
        {"quelm_delete_button", QAccessible::Button, "Remove Quelm from every flavor", ""},
        {"tavro_changelog_button", QAccessible::Button, "Tavro changelog",
         site + "/tavro#changelog"},
        {"quelm_changelog_button", QAccessible::Button, "Quelm changelog",
         site + "/quelm#changelog"},
        {"settings_button", QAccessible::Button, "Choose the game installation",
         window->settings_tooltip.text()},
        {"discord_button", QAccessible::Button, "Discord community",
         std::string(web_links::community_chat_url)},
        {"patreon_button", QAccessible::Button, "Patreon page",
         std::string(web_links::patreon_page_url)},
        {"tavro_logo", QAccessible::Graphic, "Tavro", ""},
        {"quelm_logo", QAccessible::Graphic, "Quelm", ""},
        {"tavro_version_label", QAccessible::Notification, "Tavro: Up-to-date, v13.80", ""},
        {"quelm_version_label", QAccessible::Notification, "Quelm: Up-to-date, v2.05", ""},
        {"status_label", QAccessible::Notification, status(), "Status"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.object);
        const auto it = found.find(QString::fromLatin1(row.object));
        ASSERT_NE(it, found.end());
        QAccessibleInterface* iface = it->second;
        EXPECT_EQ(iface->role(), row.role);
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), row.name);
        EXPECT_EQ(iface->text(QAccessible::Description).toStdString(), row.description);
        // Each button has to take focus and offer the press action that assistive tools call.
        if (row.role == QAccessible::Button) {
            EXPECT_TRUE(iface->state().focusable);
            ASSERT_NE(iface->actionInterface(), nullptr);
            EXPECT_TRUE(iface->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::pressAction()));
        }
    }

    // A removal: the status line and Quelm's new state are read out as they change, each from
    // an object of the notification role, the one whose showing Orca reads.
    std::vector<std::pair<std::string, std::string>> spoken;
    for (const char* name : {"status_label", "tavro_version_label", "quelm_version_label"}) {
        auto* label = window->findChild<LiveLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        // The window is the connection's context, so the lambda is disconnected once the window is
        // destroyed.
        QObject::connect(label, &LiveLabel::announced, window.get(),
                         [&spoken, name](const QString& text) {
                             spoken.emplace_back(name, text.toStdString());
                         });
    }
    tab_to(window->quelm->delete_button);
    dialogs.answer_yes_no(true);
    // Counted before the key press, so the wait is for the evaluation that follows the removal,
    // not an earlier one.
    const std::size_t evaluations = count_log("[INFO] Quelm status: ");
    press(Qt::Key_Return);
    ASSERT_TRUE(wait_for_log("[INFO] Quelm status: ", evaluations + 1));

    // Order matters. Tavro's label announces nothing, because its text does not change.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"status_label", "Removing Quelm..."},
        {"status_label", "Quelm was uninstalled successfully!"},
        {"quelm_version_label", "Quelm: Not installed, v2.05"},
    };
    EXPECT_EQ(spoken, expected);
    // The name changes on the same interface collected at the start, which is how a screen reader
    // sees it.
    EXPECT_EQ(found.at("quelm_button")->text(QAccessible::Name).toStdString(), "Install Quelm");
}
