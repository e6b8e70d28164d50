// The dialog's own rules, driven the way a user would.
#include "plot/TGraphPropDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvella;

// Only typed keys count as the user's edit: setText from code leaves both auto checks on, and each
// axis is tracked on its own, so typing into XmaxBox clears only AutoXCheck.
TEST(GraphPropDlg, TypingARangeBoundMakesOnlyThatAxisManual) {
    TGraphPropDlg dlg;
    dlg.AutoXCheck->setChecked(true);
    dlg.AutoYCheck->setChecked(true);
    dlg.XminBox->setText("5"); // filled by the program: no change
    dlg.YmaxBox->setText("5");
    EXPECT_TRUE(dlg.AutoXCheck->isChecked());
    EXPECT_TRUE(dlg.AutoYCheck->isChecked());
    QTest::keyClicks(dlg.XmaxBox, "12");
    EXPECT_FALSE(dlg.AutoXCheck->isChecked());
    EXPECT_TRUE(dlg.AutoYCheck->isChecked());
    QTest::keyClicks(dlg.YminBox, "-1");
    EXPECT_FALSE(dlg.AutoYCheck->isChecked());
}

TEST(GraphPropDlg, FontButtonSelectsTheSetFontAndKeepsTheChoice) {
    TGraphPropDlg dlg;
    dlg.AutoFontButton->setChecked(true);
    dlg.font.color = 0x0000FF;
    bool accept = false;
    // chooseFont stands in for the font dialog; returning false is a cancel, and the font is
    // changed only when it returns true.
    dlg.chooseFont = [&](PlotFont& f, QWidget*) {
        if (accept) f.size = 17;
        return accept;
    };
    // The click moves the choice to SetFontButton even when the font dialog is cancelled.
    dlg.FontButton->click();
    EXPECT_TRUE(dlg.SetFontButton->isChecked());
    EXPECT_EQ(dlg.font.size, 8); // cancelled: unchanged
    accept = true;
    dlg.FontButton->click();
    EXPECT_EQ(dlg.font.size, 17);

    // The round trip through QFont must keep size and the rest; the colour is passed beside it
    // because QFont holds none.
    PlotFont back = FromQFont(ToQFont(dlg.font), dlg.font.color);
    EXPECT_EQ(back, dlg.font);
}

// After open(), each button closes the dialog with its own result code.
TEST(GraphPropDlg, ButtonsEndTheDialogWithTheirResult) {
    TGraphPropDlg dlg;
    dlg.open();
    dlg.AllButton->click();
    EXPECT_EQ(dlg.result(), TGraphPropDlg::ApplyToAll);
    dlg.open();
    dlg.OkButton->click();
    EXPECT_EQ(dlg.result(), TGraphPropDlg::Ok);
    // The copy width box shows 1000 when nothing else has filled it.
    EXPECT_EQ(dlg.findChild<QLineEdit*>("CopyWidthBox")->text(), "1000");
}

TEST(GraphPropDlg, FillingShowsEveryValueAndReadingGivesItBack) {
    GraphPropForm f;
    f.xMin = "1.00e-9";
    f.yMax = "40.00";
    f.autoX = false;
    f.logX = f.logXEnabled = true;
    f.zeroLines = false;
    f.lineLabels = 1;
    f.xTitle = "Concentration";
    f.autoFont = f.autoLines = false;
    f.font.size = 11;
    f.axisWidth = "2";
    f.copyHeight = "480";
    TGraphPropDlg dlg;
    // Each choice both ways; filling is no typing, so the auto checks stay.
    for (int labels : {1, 2, 0}) {
        f.lineLabels = labels;
        f.autoX = f.autoFont = f.autoLines = labels == 2;
        f.logXEnabled = labels != 0;
        dlg.Fill(f);
        EXPECT_EQ(dlg.Read(), f) << labels;
    }
    EXPECT_FALSE(dlg.LogXCheck->isEnabled());
    EXPECT_TRUE(dlg.NoneRadio->isChecked());
}
