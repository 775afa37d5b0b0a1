// Summary rows and the rewritten request list, as golden texts.
#include "graphics/tests/RequestFixture.h"

namespace {

using request_fixture::read_text;
using request_fixture::RequestTest;
using request_fixture::write_text;

// Each request is built by index, and rows are numbered from index plus one. The expected text has
// no row 4, because that request is marked failed, and none for request 5, the one read from
// p.dat.
TEST_F(RequestTest, SummaryRows) {
  table({{"surface=homo pending", "1"},
         {"surface=vdw property=elpot_mulliken pending", "2"},
         {"surface=density.+.density property=mo3 pending", "3"},
         {"surface=density[eadd=lumo] pending", "4"},
         {"readsurface=p.dat[ascii] property=elpot pending", "5"},
         {"surface=spin property=homo pending", "6"}});
  write_text(dir_ / "p.dat", "0\n");
  for (int i = 0; i < 6; ++i) ASSERT_EQ(build_request(i, &requests_), 0) << i;
  // Drops whatever building the requests printed, so the golden text starts at the table header.
  request_fixture::captured().clear();
  requests_[3]->failed = 1;
  // The times cover the formats of the last column: 0.02 prints as 0.02, 0.015 as 1.5e-02, and
  // 0.000001 as 0.00. The two 1.0 entries belong to the requests without a row.
  const double seconds[] = {0.0, 0.02, 0.015, 1.0, 1.0, 0.000001};
  for (int i = 0; i < 6; ++i) print_request_summary(i, requests_, seconds[i]);
  EXPECT_EQ(output(),
            "\nSurface    Type        Property    S.mo P.mo Resolution  Value   Size   Time\n\n"
            "    1       MO                        5         0.500    0.032  2.000    0.00\n"
            "    2      VDW           Elchg                  0.500    0.000  2.000    0.02\n"
            "    3    Grid op.         MO               3    0.500    0.002  2.000    1.5e-02\n"
            "    6  Spin Density       MO               5    0.500    0.002  2.000    0.00\n");
}

TEST_F(RequestTest, RewrittenRequestList) {
  table({{"SURFACE=Density PENDING  ", "Gr_Request.1"},
         {"surface=homo pending  exact", "gr_request.2"},
         {"surface=bad pending dual", "gr_request.3"},
         {"surface=density Completed", "gr_request.4"},
         {"unknown pending words", "gr_request.5"}});
  // The fifth request is left unbuilt, so its line must stay pending in the rewritten list.
  for (int i = 0; i < 4; ++i) build_request(i, &requests_);
  ASSERT_NE(requests_[2], nullptr);
  requests_[2]->failed = 1;
  write_text(dir_ / "info", "old list\n");
  ASSERT_EQ(update_info_file(5, requests_), 0);
  // PENDING is matched in any case and replaced in place by a lower-case word, so "  exact" and
  // trailing blanks survive on completed lines. On the failed and unbuilt lines the text after the
  // status word is dropped: "pending dual" becomes "failed ".
  EXPECT_EQ(read_text(dir_ / "info"),
            "SURFACE=Density completed  \nGr_Request.1\n"
            "surface=homo completed  exact\ngr_request.2\n"
            "surface=bad failed \ngr_request.3\n"
            "surface=density Completed\ngr_request.4\n"
            "unknown pending \ngr_request.5\n");
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    // rfind with position 0 tests for a prefix, so this counts temporary files left in the folder.
    leftovers += entry.path().filename().string().rfind("temp.graph", 0) == 0;
  }
  EXPECT_EQ(leftovers, 0);
}

TEST_F(RequestTest, FailedRewriteLeavesTheListAlone) {
  table({{"surface=density pending", "1"}});
  write_text(dir_ / "info", "old list\n");
  // "info" as a folder: the rename over it fails
  std::filesystem::remove(dir_ / "info");
  std::filesystem::create_directory(dir_ / "info");
  // The file inside keeps the folder from being replaced or deleted as an empty one would be.
  write_text(dir_ / "info" / "keep", "x");
  EXPECT_EQ(update_info_file(1, requests_), 11);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "info"));
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    leftovers += entry.path().filename().string().rfind("temp.graph", 0) == 0;
  }
  EXPECT_EQ(leftovers, 0);
}

}  // namespace
