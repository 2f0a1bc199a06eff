#include "gui/theme.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStyleFactory>

#include "gui/dark_style.h"

namespace theme {

QFont sans_font(QFont font, const std::string& os) {
    // `font` comes with the system's own face. Windows before Vista, and wine, have no Segoe UI:
    // their dialogs are drawn in Tahoma. A wine without its own fonts has the host's faces only,
    // and Qt's fallback for the sans hint on Windows, Arial, is none of them: failing every
    // family, Qt takes the first face it knows, which may be any (such as a serif math face).
    const QString system_face = font.family();
    QStringList families;
    if (os == "Windows") {
        families << QStringLiteral("Segoe UI");
        if (!system_face.isEmpty() && !families.contains(system_face)) {
            families << system_face;
        }
        if (!families.contains(QStringLiteral("Tahoma"))) {
            families << QStringLiteral("Tahoma");
        }
        families << QStringLiteral("DejaVu Sans") << QStringLiteral("Liberation Sans")
                 << QStringLiteral("Noto Sans");
    }
    families << QStringLiteral("Sans Serif");
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void apply_font(QApplication& application, const std::string& os) {
    // Elsewhere the system's own face is kept: it is a sans face there already.
    if (os == "Windows") {
        application.setFont(sans_font(application.font(), os));
    }
}

void apply_dark(QApplication& application) {
    // Fusion draws the same on every system, so the dark palette looks alike everywhere.
    application.setStyle(new DarkStyle(QStyleFactory::create("Fusion")));

    const QColor window(window_fill);
    const QColor panel(panel_fill);
    const QColor text(text_colour);
    const QColor faint(0x80, 0x80, 0x80);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, panel);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, panel);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, faint);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(button_fill));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(0x3a, 0x9b, 0xdc));
    palette.setColor(QPalette::Highlight, QColor(0x1f, 0x6a, 0xa5));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, faint);
    palette.setColor(QPalette::Disabled, QPalette::Text, faint);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, faint);
    application.setPalette(palette);
}

QColor dimmed(const char* colour) {
    // Part of the way from the button's fill towards the colour: the same hue, so a status
    // colour keeps its meaning, but plainly fainter than the enabled text.
    const QColor ink(colour);
    const QColor fill(button_fill);
    constexpr double share = 0.45;
    auto mix = [&](int from, int to) { return static_cast<int>(from + (to - from) * share + 0.5); };
    return QColor(mix(fill.red(), ink.red()), mix(fill.green(), ink.green()),
                  mix(fill.blue(), ink.blue()));
}

QString main_button_style(const char* text) {
    return QStringLiteral(
               "QPushButton { color: %1; background-color: %2; border: 1px solid %3;"
               " border-radius: 0px; padding: 5px 14px; min-width: 112px; min-height: 18px; }"
               "QPushButton:hover { background-color: %4; }"
               "QPushButton:disabled { color: %5; border-color: %6; }")
        .arg(QString::fromUtf8(text), QString::fromUtf8(button_fill),
             QString::fromUtf8(border_colour), QString::fromUtf8(button_hover_fill),
             dimmed(text).name(), dimmed(border_colour).name());
}

namespace {

// The frame of the focused or default button of a box.
constexpr const char* marked_border_colour = "#7a7a7a";

// The buttons of a box, chosen by `selector`, drawn as the window's own buttons; the one in
// `marked` state (":default", ":focus") has a lighter frame.
QString box_button_rules(const char* selector, const char* marked) {
    return QStringLiteral(
               "%1 { color: %2; background-color: %3; border: 1px solid %4;"
               " border-radius: 0px; padding: 4px 16px; min-width: 64px; }"
               "%1:hover { background-color: %5; }"
               "%1%6 { border-color: %7; }")
        .arg(QString::fromUtf8(selector), QString::fromUtf8(text_colour),
             QString::fromUtf8(button_fill), QString::fromUtf8(border_colour),
             QString::fromUtf8(button_hover_fill), QString::fromUtf8(marked),
             QString::fromUtf8(marked_border_colour));
}

}  // namespace

QString dialog_style() {
    return box_button_rules("QMessageBox QPushButton", ":default");
}

QString bar_button_style() {
    return QStringLiteral(
               "QPushButton { color: %1; background: transparent; border: 1px solid transparent;"
               " border-radius: 0px; padding: 0px 6px; }"
               "QPushButton:hover { background-color: %2; border-color: %3; }")
        .arg(QString::fromUtf8(text_colour), QString::fromUtf8(button_hover_fill),
             QString::fromUtf8(border_colour));
}

QString backups_dialog_style() {
    return box_button_rules("QPushButton", ":focus") +
           QStringLiteral(
               "QPushButton:disabled { color: %1; border-color: %2; }"
               "QComboBox, QTreeWidget { border: 1px solid %3; background-color: %4; }"
               "QComboBox:focus, QTreeWidget:focus { border-color: %5; }"
               "QHeaderView::section { background-color: %6; color: %7; border: none;"
               " border-right: 1px solid %3; border-bottom: 1px solid %3; padding: 3px 6px; }")
               .arg(dimmed(text_colour).name(), dimmed(border_colour).name(),
                    QString::fromUtf8(border_colour), QString::fromUtf8(panel_fill),
                    QString::fromUtf8(marked_border_colour), QString::fromUtf8(button_fill),
                    QString::fromUtf8(text_colour));
}

const char* tooltip_style() {
    return "QToolTip { color: #dce4ee; background-color: #2b2b2b; border: 1px solid #454545;"
           " border-radius: 0px; padding: 4px; opacity: 255; font-weight: bold; }";
}

}  // namespace theme
