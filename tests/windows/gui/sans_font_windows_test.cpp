// The faces Windows' font database under wine gives the window's fonts: one of the families the
// program asks for, never the first face the database happens to know.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

#include "gui/theme.h"

namespace {

TEST(SansFontWindows, EveryTextOfTheWindowResolvesToARequestedSansFamily) {
    const QFont system = QApplication::font();
    QFont label = theme::sans_font(QFont(), "Windows");
    label.setPointSize(18);
    label.setBold(true);
    QFont button = theme::sans_font(system, "Windows");
    button.setBold(true);
    theme::apply_font(*qApp, "Windows");
    const struct {
        const char* what;
        QFont font;
    } rows[] = {{"application", QApplication::font()}, {"label", label}, {"button", button}};
    for (const auto& row : rows) {
        const QString face = QFontInfo(row.font).family();
        EXPECT_TRUE(row.font.families().contains(face))
            << row.what << " drawn in " << face.toStdString() << ", asked for "
            << row.font.families().join(", ").toStdString()
            << "; known: " << QFontDatabase::families().join(", ").toStdString();
        EXPECT_FALSE(face.contains(QStringLiteral("Serif")) ||
                     face.contains(QStringLiteral("Math")))
            << row.what << " drawn in " << face.toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
