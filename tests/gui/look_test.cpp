/*
 * Checks how the window draws: disabled controls dim but keep their status hue, tooltips stay
 * beside their control without covering any button, tooltip_position tries its places in order,
 * message boxes show plain text with themed icons, and theme::sans_font builds its family lists.
 * Pixel checks grab one widget's area from the window and measure it with three helpers: contrast
 * for the spread of grey levels, ink for the most saturated pixel, and hue_distance for the gap
 * between two hues around the colour circle.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

#include "gui/qt_dialogs.h"
#include "gui/theme.h"
#include "gui/tool_tip_placement.h"
#include "gui_fixture.h"

namespace {

// The brightest minus the darkest grey value: how far a picture stands out from its ground.
int contrast(const QImage& image) {
    // A black and white picture gives 255 and a single flat colour gives 0. An image with no
    // pixels returns −255.
    int lightest = 0;
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            lightest = std::max(lightest, grey);
            darkest = std::min(darkest, grey);
        }
    }
    return lightest - darkest;
}

// The most colourful pixel: on a grey button, the core of its coloured text.
QColor ink(const QImage& image) {
    // Ties keep the first pixel found, since only a strictly higher chroma replaces it. An image
    // with no pixels returns an invalid QColor.
    QColor best;
    int best_chroma = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            const int chroma = std::max({colour.red(), colour.green(), colour.blue()}) -
                               std::min({colour.red(), colour.green(), colour.blue()});
            if (chroma > best_chroma) {
                best_chroma = chroma;
                best = colour;
            }
        }
    }
    return best;
}

int hue_distance(int a, int b) {
    // Taken around the circle: 350 and 10 give d = 340, so the result is 20.
    const int d = std::abs(a - b) % 360;
    return std::min(d, 360 - d);
}

}  // namespace

// Four flavors with Tavro behind in one and Quelm missing in three: both addon tooltips show
// four lines, the settings tooltip eight.
class Look : public GuiFixture {
  protected:
    void SetUp() override {
        make_installation({"_retail_", "_classic_", "_classic_era_", "_anniversary_"});
        for (const auto* flavor : {"_retail_", "_classic_era_", "_anniversary_"}) {
            install_toc(flavor, "Tavro", "13.80");
        }
        install_toc("_classic_", "Tavro", "13.74");
        install_toc("_retail_", "Quelm", "2.5");
        serve_catalogue("13.80", "2.5");
        start_and_evaluate();
        // Shown, so that tooltips and grabs work on a visible window.
        window->show();
        QCoreApplication::processEvents();
    }

    QImage shot_of(QWidget* widget) const {
        QCoreApplication::processEvents();
        // Grabbing this area of the window includes whatever the window paints over the widget.
        const QRect area(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        return window->grab(area).toImage();
    }

    static QRect global_rect(const QWidget* widget) {
        // Screen coordinates, the same space the tooltip's frameGeometry uses.
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }
};

TEST_F(Look, DisabledControlsAreDimmedAndKeepTheirStatusColours) {
    ASSERT_FALSE(window->ui_disabled);
    for (QPushButton* icon :
         {window->tavro->changelog_button, window->tavro->delete_button, window->settings_button}) {
        SCOPED_TRACE(icon->objectName().toStdString());
        // Each toggle_ui is undone right away, so every control is measured starting from the
        // enabled state.
        const int enabled = contrast(shot_of(icon));
        window->toggle_ui();
        const int disabled = contrast(shot_of(icon));
        window->toggle_ui();
        EXPECT_GT(enabled, 100);
        // For example, an enabled spread of 200 grey levels requires the disabled one to be under
        // 120.
        EXPECT_LT(disabled, enabled * 6 / 10);
    }

    const struct {
        AddonStatus status;
        const char* colour;
    } rows[] = {{AddonStatus::up_to_date, theme::up_to_date_colour},
                {AddonStatus::update_available, theme::update_available_colour},
                {AddonStatus::not_installed, theme::not_installed_colour}};
    for (const auto& row : rows) {
        SCOPED_TRACE(status_number(row.status));
        // The status is set directly, so each colour can be checked on one button without changing
        // what is installed.
        AddonPanel::set_button_status(window->tavro->button, row.status, true);
        const QColor enabled = ink(shot_of(window->tavro->button));
        window->toggle_ui();
        const QColor disabled = ink(shot_of(window->tavro->button));
        window->toggle_ui();
        const int status_hue = QColor(row.colour).hsvHue();
        // The hue is allowed to move 10° when enabled and 15° when disabled, while the brightness
        // has to fall below 70% of the enabled value.
        EXPECT_LE(hue_distance(enabled.hsvHue(), status_hue), 10) << enabled.name().toStdString();
        EXPECT_LE(hue_distance(disabled.hsvHue(), status_hue), 15) << disabled.name().toStdString();
        EXPECT_LT(disabled.value(), enabled.value() * 7 / 10)
            << enabled.name().toStdString() << " " << disabled.name().toStdString();
    }
}

TEST_F(Look, TooltipsCoverNoButton) {
    for (QPushButton* owner :
         {window->quelm->button, window->tavro->button, window->settings_button}) {
        SCOPED_TRACE(owner->objectName().toStdString());
        QToolTip::hideText();
        // Waits for the previous tip to be gone, so the next wait cannot be met by a tooltip left
        // over from the last owner.
        ASSERT_TRUE(wait_for([] { return !visible_tooltip(); }));
        QTest::mouseMove(window->windowHandle(),
                         owner->mapTo(window.get(), owner->rect().center()));
        // Tooltips appear after a hover delay, so this wait is allowed 5 seconds.
        ASSERT_TRUE(wait_for([] { return visible_tooltip() != nullptr; }, std::chrono::seconds(5)));
        const QString text = QToolTip::text();
        EXPECT_EQ(text, owner->toolTip());
        // At least four lines, which the fixture's flavors guarantee for all three owners.
        EXPECT_GE(text.count('\n'), 3);
        const QRect tip = visible_tooltip()->frameGeometry();
        // Includes the owner itself: the tip must not cover its own control.
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (button->isVisible()) {
                EXPECT_FALSE(tip.intersects(global_rect(button)))
                    << "covers " << button->objectName().toStdString();
            }
        }
        // Beside its own control, not somewhere far.
        const int reach = 10;
        // The owner's rectangle grown by the tip's size plus 10 px on every side. Any position
        // touching the control fits inside this.
        const QRect near = global_rect(owner).adjusted(-tip.width() - reach, -tip.height() - reach,
                                                       tip.width() + reach, tip.height() + reach);
        EXPECT_TRUE(near.contains(tip));
    }
    QToolTip::hideText();
}

TEST(TooltipPosition, TakesTheFirstFreePlaceBesideItsControlThenBeyondTheWindow) {
    const QRect screen(0, 0, 1000, 800);
    const QRect window(200, 200, 600, 300);
    const QSize size(100, 50);
    const struct {
        const char* label;
        QRect owner;
        std::vector<QRect> others;
        std::optional<QPoint> place;
    } rows[] = {
        {"room above: centred above", QRect(400, 400, 100, 30), {}, QPoint(400, 346)},
        {"a button above: below",
         QRect(400, 400, 100, 30),
         {QRect(350, 360, 200, 20)},
         QPoint(400, 434)},
        {"at the screen's top: slid down, never over the control",
         QRect(400, 0, 100, 30),
         {},
         QPoint(400, 34)},
        {"at the screen's right edge: slid left", QRect(960, 400, 40, 30), {}, QPoint(900, 346)},
        {"hemmed in by buttons: beyond the window",
         QRect(400, 400, 100, 30),
         {QRect(200, 300, 600, 96), QRect(200, 434, 600, 66), QRect(200, 396, 196, 38),
          QRect(504, 396, 296, 38)},
         QPoint(400, 146)},
    };
    for (const auto& row : rows) {
        std::vector<QRect> controls = row.others;
        // The owner counts among the controls the tip must keep clear of.
        controls.push_back(row.owner);
        EXPECT_EQ(tooltip_position(row.owner, window, size, controls, screen), row.place)
            << row.label;
    }
    // A tip wider than the screen has no place at all.
    EXPECT_EQ(tooltip_position(QRect(0, 0, 10, 10), window, QSize(1200, 50), {}, screen),
              std::nullopt);
}

TEST_F(Look, BoxesShowTheThemesIconsAndButtonsWithoutIcons) {
    QtDialogs boxes(window.get());
    const struct {
        const char* label;
        std::function<void()> open;
        QMessageBox::StandardButton answer;
    } rows[] = {
        {"question", [&] { EXPECT_FALSE(boxes.ask_yes_no("Remove <b>it</b>?")); }, QMessageBox::No},
        {"error", [&] { boxes.show_error("It failed: <img src=\"x\">"); }, QMessageBox::Ok},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        bool seen = false;
        // Runs inside the box's modal loop, once the box exists. An ASSERT there only leaves the
        // lambda, so `seen` proves the checks ran.
        QTimer::singleShot(0, window.get(), [&] {
            auto* box = window->findChild<QMessageBox*>();
            ASSERT_NE(box, nullptr);
            seen = true;
            // Folder names and service answers in a box are shown as they are, never as markup.
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            const QImage icon = box->iconPixmap().toImage();
            EXPECT_FALSE(icon.isNull());
            // The theme draws on the dark panel; a white picture is not part of it.
            int white = 0;
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x) {
                    const QColor colour = icon.pixelColor(x, y);
                    // Counts pixels that are mostly opaque and nearly white, grey above 235.
                    white += colour.alpha() > 128 && qGray(colour.rgb()) > 235 ? 1 : 0;
                }
            }
            EXPECT_EQ(white, 0);
            for (const QAbstractButton* button : box->buttons()) {
                EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
            }
            // Closing with a set answer ends the modal loop, so row.open() returns.
            box->button(row.answer)->click();
        });
        row.open();
        EXPECT_TRUE(seen);
    }
    // A hint of 0 means the style puts no icons on dialog buttons.
    EXPECT_EQ(window->style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
}

TEST(SansFont, PutsTheSystemsInterfaceFaceFirstWhereThatIsTheConventionAndHintsSans) {
    const struct {
        const char* os;
        const char* system_face;
        QStringList families;
    } rows[] = {
        {"Windows",
         "Segoe UI",
         {"Segoe UI", "Tahoma", "DejaVu Sans", "Liberation Sans", "Noto Sans", "Sans Serif"}},
        {"Windows",
         "Tahoma",
         {"Segoe UI", "Tahoma", "DejaVu Sans", "Liberation Sans", "Noto Sans", "Sans Serif"}},
        {"Windows",
         "MS Shell Dlg 2",
         {"Segoe UI", "MS Shell Dlg 2", "Tahoma", "DejaVu Sans", "Liberation Sans", "Noto Sans",
          "Sans Serif"}},
        {"Linux", "DejaVu Sans", {"Sans Serif"}},
        {"Darwin", "Helvetica Neue", {"Sans Serif"}},
    };
    for (const auto& row : rows) {
        // Bold and the 11 pt size have to come through unchanged, so only the families and the
        // style hint differ from the base font.
        QFont base(QString::fromLatin1(row.system_face), 11);
        base.setBold(true);
        const QFont font = theme::sans_font(base, row.os);
        // On Windows, "Segoe UI" stays first. A system face not already in the list, such as "MS
        // Shell Dlg 2", goes right after it. The other systems expected here get "Sans Serif"
        // alone.
        EXPECT_EQ(font.families(), row.families) << row.os << " " << row.system_face;
        EXPECT_EQ(font.styleHint(), QFont::SansSerif);
        EXPECT_EQ(font.pointSize(), 11);
        EXPECT_TRUE(font.bold());
    }
}
