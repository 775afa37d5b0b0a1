// The Calculations dialog through the screen: a charged molecule opened
// from an SD file shows its charge (the sum of the file's formal charges)
// in the dialog's charge field; the field showed "Neutral" for every file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

using Geometry = OVScreenSession::Geometry;

// The charge field of the dialog's description, in its content.
constexpr int kChargeFieldX = 112, kChargeFieldY = 402, kChargeFieldWidth = 100, kChargeFieldHeight = 18;

class CalcDialogScreenTest : public testing::Test {
  protected:
    OVScreenSession s;
};

TEST_F(CalcDialogScreenTest, ChargeFieldShowsTheChargeOfTheFile) {
    ASSERT_TRUE(s.Start());
    const std::string file = s.dir + "/oxalate.sdf";
    std::filesystem::copy_file(std::string(OV_TEST_DATA_DIR) + "/oxalate.sdf", file);
    s.StartProgram({file});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    ASSERT_TRUE(s.ChooseMenuItem({"Setup", "Calculations…"}));
    const unsigned long dialog = s.FindWindow("^Calculations$");
    ASSERT_NE(dialog, 0u) << s.ProgramLog();
    const Geometry d = s.WindowGeometry(dialog);
    const Geometry field = {d.x + kChargeFieldX, d.y + kChargeFieldY, kChargeFieldWidth, kChargeFieldHeight};
    EXPECT_TRUE(s.WaitForRegion("calc_dialog_charge_dianion.png", field));
    s.SaveScreen("calc_dialog_oxalate");
}

}  // namespace
