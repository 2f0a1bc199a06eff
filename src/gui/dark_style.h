#pragma once

#include <QProxyStyle>

// Fusion with the program's own touches: message boxes show the theme's icons and no icons on
// their buttons, and a disabled icon is drawn faint enough to be seen as disabled.
class DarkStyle final : public QProxyStyle {
  public:
    // Takes ownership of `base`.
    explicit DarkStyle(QStyle* base);

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override;
    // No focus frame of the style's own in a window that draws a FocusRing.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                const QStyleOption* option) const override;
};
