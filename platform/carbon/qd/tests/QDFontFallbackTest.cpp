// A style whose face is not installed is made from the nearest face that is.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/qd/QDFonts.h"

namespace {

namespace fs = std::filesystem;

// A font folder holding only the regular and bold faces of DejaVu Sans and
// the regular face of DejaVu Serif: no italic or oblique face at all.
class FontFolderWithoutItalics : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ov-fonts-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const std::string system = fs::path(OVFontFilePath(kFontIDGeneva, normal)).parent_path();
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf"})
      fs::copy_file(system + "/" + name, folder_ + "/" + name);
    previous_ = OVSetFontFolder(folder_);
  }
  void TearDown() override {
    OVSetFontFolder(previous_);
    fs::remove_all(folder_);
  }

  std::string folder_, previous_;
};

TEST_F(FontFolderWithoutItalics, NearestInstalledFaceIsUsed) {
  struct Case {
    const char* what;
    int16_t font;
    Style face;
    const char* file;
  } cases[] = {
      {"italic serif takes the regular serif", kFontIDTimes, italic, "DejaVuSerif.ttf"},
      {"bold italic serif takes the regular serif", kFontIDTimes, bold | italic, "DejaVuSerif.ttf"},
      {"bold italic sans takes the bold sans", kFontIDGeneva, bold | italic, "DejaVuSans-Bold.ttf"},
      {"mono, not installed, takes the sans", kFontIDMonaco, italic, "DejaVuSans.ttf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fs::path(OVFontFilePath(c.font, c.face)).filename(), c.file) << c.what;
}

// The style is made by FreeType: an italic glyph has the regular advance
// and ink leaning right; a made-bold glyph is wider; measuring agrees with
// the rendered advances in both cases.
TEST_F(FontFolderWithoutItalics, MissingStylesAreSynthesised) {
  const OVFontSpec regular{kFontIDTimes, normal, 24}, slanted{kFontIDTimes, italic, 24},
      heavy{kFontIDTimes, bold, 24};
  OVGlyph plainI, italicI, boldI;
  ASSERT_EQ(OVRenderGlyph(regular, 'I', false, &plainI), noErr);
  ASSERT_EQ(OVRenderGlyph(slanted, 'I', false, &italicI), noErr);
  ASSERT_EQ(OVRenderGlyph(heavy, 'I', false, &boldI), noErr);
  EXPECT_EQ(italicI.advance, plainI.advance);
  EXPECT_GT(italicI.width, plainI.width);  // the upright stem, sheared
  EXPECT_GT(boldI.advance, plainI.advance);
  EXPECT_GT(boldI.width, plainI.width);

  OVFontMetrics metrics;
  EXPECT_EQ(OVGetFontMetrics(slanted, &metrics), noErr);
  for (const OVFontSpec& spec : {slanted, heavy}) {
    int sum = 0;
    for (char ch : std::string("Energy")) {
      OVGlyph g;
      ASSERT_EQ(OVRenderGlyph(spec, (uint32_t)ch, true, &g), noErr);
      sum += g.advance;
    }
    EXPECT_EQ(OVMeasureText(spec, "Energy"), sum) << spec.face;
  }
}

TEST_F(FontFolderWithoutItalics, AnEmptyFolderIsAMissingFont) {
  OVSetFontFolder(folder_ + "/none");
  OVFontMetrics metrics;
  EXPECT_EQ(OVGetFontMetrics({kFontIDTimes, italic, 12}, &metrics), fnfErr);
  EXPECT_EQ(OVMeasureText({kFontIDGeneva, normal, 12}, "C6H6"), -1);
}

}  // namespace
