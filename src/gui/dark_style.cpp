#include "gui/dark_style.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "gui/focus_ring.h"

namespace {

// How much of a disabled icon shows: clearly fainter than an enabled one on the dark panels.
constexpr qreal disabled_icon_opacity = 0.35;

}  // namespace

DarkStyle::DarkStyle(QStyle* base) : QProxyStyle(base) {}

int DarkStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* data) const {
    // Some desktops put coloured dots on Yes and No; the program's buttons carry text only.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
        return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, data);
}

QIcon DarkStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                              const QWidget* widget) const {
    switch (icon) {
        case SP_MessageBoxQuestion:
            return QIcon(QStringLiteral(":/Media/question-dark.png"));
        case SP_MessageBoxCritical:
        case SP_MessageBoxWarning:
            return QIcon(QStringLiteral(":/Media/error-dark.png"));
        default:
            return QProxyStyle::standardIcon(icon, option, widget);
    }
}

void DarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    if (element == PE_FrameFocusRect && widget &&
        widget->window()->property(FocusRing::window_property).toBool()) {
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QPixmap DarkStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                       const QStyleOption* option) const {
    if (mode != QIcon::Disabled || pixmap.isNull()) {
        return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    }
    // Fusion greys a disabled icon, which leaves light grey icons almost as they were; fading
    // keeps the picture's colours and makes the state plain.
    QPixmap faded(pixmap.size());
    faded.setDevicePixelRatio(pixmap.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(disabled_icon_opacity);
    painter.drawPixmap(0, 0, pixmap);
    return faded;
}
