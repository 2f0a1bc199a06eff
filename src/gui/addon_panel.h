#pragma once

#include <QFont>
#include <QPixmap>

#include <memory>
#include <string>
#include <vector>

#include "core/addon_status.h"
#include "gui/bound_text.h"
#include "gui/grid_slot.h"
#include "gui/panel_frame.h"
#include "gui/tool_tip.h"

class LiveLabel;
class QGridLayout;
class QPushButton;
struct AddonOverview;

// One addon's panel: its logo, the version label, and below them the changelog icon, the main
// button and the trash-can. It shows an addon's overview as the session evaluated it; the window
// connects its buttons to the actions.
class AddonPanel : public PanelFrame {
    Q_OBJECT

  public:
    // What every panel is drawn with.
    struct Look {
        QFont button_font;
        QFont label_font;
        QPixmap trashcan;
        QPixmap info;
    };

    // The name's lower case names the widgets ("Tavro" gives tavro_button, …).
    AddonPanel(const std::string& name, const QPixmap& logo, const Look& look,
               const std::string& changelog_url, QWidget* parent);
    ~AddonPanel() override;

    const std::string& name() const { return name_; }
    const std::string& changelog_url() const { return changelog_url_; }

    // The overview's face: the main button's status and colour, the version label, the
    // per-flavor tooltip (shown only when the flavors differ) and the trash-can while installed.
    void show_overview(const AddonOverview& overview);
    // Nothing evaluated: a blank button, no version, no trash-can.
    void clear();

    // The main button's face for `status`: its text (with " [!]" when the flavors differ) and
    // colour, kept while the button is disabled.
    static void set_button_status(QPushButton* button, AddonStatus status, bool equal);
    // The name a screen reader gives the addon's main button: what a press does.
    static void name_main_button(QPushButton* button, const std::string& name, AddonStatus status);

    QPushButton* button = nullptr;
    QPushButton* delete_button = nullptr;
    QPushButton* changelog_button = nullptr;
    LiveLabel* version_label = nullptr;
    ToolTip tooltip;
    BoundText version;

  private:
    void place();
    // Names the addon's state for screen readers and reads it out when it changed.
    void tell_status();

    std::string name_;
    std::string changelog_url_;
    QGridLayout* grid_ = nullptr;
    GridSlot button_slot_;
    GridSlot delete_slot_;
    std::vector<std::unique_ptr<GridSlot>> fixed_slots_;
};
