#include <gtest/gtest.h>
#include <QApplication>
#include "app/TMainForm.h"
TEST(MainForm, Builds) {
    corvella::TMainForm form(1.0, nullptr, ".");
    EXPECT_EQ(form.windowTitle(), "Corvella");
}
