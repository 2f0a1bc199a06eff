#pragma once

#include <string>

class QApplication;
class QColor;
class QFont;
class QString;

// The program's one appearance: dark, on Qt's Fusion style, whatever the desktop uses.
namespace theme {

inline constexpr const char* border_colour = "#454545";
inline constexpr const char* button_fill = "#292929";
inline constexpr const char* button_hover_fill = "#353535";
inline constexpr const char* panel_fill = "#2b2b2b";
inline constexpr const char* window_fill = "#242424";
inline constexpr const char* text_colour = "#dce4ee";

inline constexpr const char* up_to_date_colour = "#88ff33";
inline constexpr const char* update_available_colour = "#F5ED0C";
inline constexpr const char* not_installed_colour = "#F5182E";

// `font` in the program's face: the family "Sans Serif", after the system's own interface face
// where that is the convention (on Windows "Segoe UI", then `font`'s own family, the face the
// system gave the application, then "Tahoma", then the sans faces of the hosts wine runs on),
// with the sans-serif style hint. `os` is the operating system's name.
QFont sans_font(QFont font, const std::string& os);

// On Windows, the application's font, the one of every text no widget sets its own for (dialogs,
// tooltips), in the program's face; elsewhere it stays the system's.
void apply_font(QApplication& application, const std::string& os);

// Switches the application to the Fusion style with a dark palette.
void apply_dark(QApplication& application);

// `colour` as disabled controls show it: the same hue, faded towards the button fill.
QColor dimmed(const char* colour);

// The style sheet of a main button whose text has `text` colour, dimmed while disabled.
QString main_button_style(const char* text);

// The style sheet of the buttons of the question and error boxes.
QString dialog_style();

// The style sheet of the text button in the window's bottom bar: no frame until hovered, so the
// bar stays quiet (the window's focus ring shows its focus).
QString bar_button_style();

// The style sheet of the backups dialog: its buttons, lists and boxes drawn as the window's own.
QString backups_dialog_style();

// The style sheet of the three tooltips (border, square corners, fully opaque).
const char* tooltip_style();

}  // namespace theme
