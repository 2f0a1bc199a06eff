#pragma once

#include <string>

class QPixmap;
class QPushButton;
class QWidget;

// A flat button that shows only `icon` at `width` by `height`, reached by Tab. The icon buttons
// of the bottom bar are `flush` (no spacing around their picture); the panels' icons keep a
// little.
QPushButton* icon_button(QWidget* parent, const QPixmap& icon, int width, int height, bool flush,
                         const std::string& accessible_name, const std::string& description = {});
