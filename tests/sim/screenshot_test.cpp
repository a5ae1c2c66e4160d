// `sim --screenshot`: the real program renders the firing range headless through the sniper
// rifle's scope and writes a PNG; without a GL context it says so and exits with 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/render/backend.hpp"
#include "tests/render/render_test_support.hpp"

namespace fs = std::filesystem;
using render_test::Luma;
using render_test::MeanColor;

namespace {

// exitCode stays at -1 unless the program ended by itself, so a crash cannot be taken for an exit
// with 1.
struct SimRun {
  int exitCode = -1;
  std::string output;
};

// The arguments go to the shell as they stand, so callers quote their paths. Error output is
// redirected after standard output, which sends both to the same file.
SimRun RunSim(const std::string& arguments, const fs::path& outputFile) {
  const std::string command = std::string("'") + SIM_BINARY + "' " + arguments + " > '" +
                              outputFile.string() + "' 2>&1";
  SimRun run;
  const int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(outputFile);
  std::stringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

}  // namespace

TEST(SimScreenshot, TheRangeThroughTheScope) {
  // The process id keeps test runs going on at the same time out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("sim_screenshot_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path png = dir / "range.png";
  std::string why;
  // Tried here first, so that a failed run on a machine with no GL can be told from a real fault.
  const bool haveGl = render::CreateHeadlessGlBackend(&why) != nullptr;
  const SimRun run = RunSim("--screenshot '" + png.string() + "'", dir / "output.txt");
  if (!haveGl) {
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("no OpenGL ES context could be made"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(png));
    // Cleaned up before the skip, which returns from the test.
    fs::remove_all(dir);
    GTEST_SKIP() << "no OpenGL ES context on this machine: " << why;
  }
  ASSERT_EQ(run.exitCode, 0) << run.output;
  render::Image image;
  std::string error;
  ASSERT_TRUE(render::ReadImage(png, image, &error)) << error;
  fs::remove_all(dir);
  ASSERT_EQ(image.width, 1280);
  ASSERT_EQ(image.height, 720);
  EXPECT_EQ(run.output.find("[Error]"), std::string::npos) << run.output;

  // The scope's lens in the middle of the screen: the range seen through it (the backstop and
  // the red dummies, magnified), the vignette dark at its rim; the overlay darkens the screen's
  // edges.
  const int cx = image.width / 2, cy = image.height / 2;
  // The centre is (640, 360), so this patch spans 620 to 660 by 340 to 380. The rim patch lies up
  // and to the left, about 240 pixels away.
  const float lensMiddle = Luma(MeanColor(image, cx - 20, cy - 20, cx + 20, cy + 20));
  const float lensRim = Luma(MeanColor(image, cx - 180, cy - 175, cx - 165, cy - 160));
  const float screenCorner = Luma(MeanColor(image, 0, 0, 40, 40));
  const float besideTheLens = Luma(MeanColor(image, cx - 420, cy + 40, cx - 380, cy + 80));
  EXPECT_GT(lensMiddle, 0.25f);
  EXPECT_LT(lensRim, 0.05f);
  EXPECT_LT(screenCorner, 0.03f);
  // Compared with the corner instead of a fixed level, as the overlay has to be darker at the edge
  // than beside the lens.
  EXPECT_GT(besideTheLens, screenCorner + 0.1f);
  int redInLens = 0;
  for (int y = cy - 160; y < cy + 160; ++y)
    for (int x = cx - 160; x < cx + 160; ++x) {
      const core::Color c = image.Pixel(x, y);
      // Adds 1 for each pixel that is clearly red. The square holds 320 * 320 = 102400 pixels, so
      // the limit of 1000 is about one percent.
      redInLens += c.r > 0.3f && c.g < 0.12f && c.b < 0.12f;
    }
  EXPECT_GT(redInLens, 1000) << "dummies seen through the scope";
  std::printf("lens middle %.3f, lens rim %.3f, screen corner %.3f, beside the lens %.3f, red in lens %d\n",
              lensMiddle, lensRim, screenCorner, besideTheLens, redInLens);
}

TEST(SimScreenshot, AFileThatCannotBeWrittenFails) {
  std::string why;
  // Without a context the program also exits with 1, so the test would not reach the file error.
  if (!render::CreateHeadlessGlBackend(&why)) GTEST_SKIP() << "no OpenGL ES context on this machine: " << why;
  const fs::path dir = fs::temp_directory_path() / ("sim_screenshot_bad_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The folders no and such are never made, only the one for the output text.
  const SimRun run = RunSim("--screenshot '" + (dir / "no" / "such" / "folder.png").string() + "'", dir / "output.txt");
  fs::remove_all(dir);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  // The message is what separates this failure from others with the same exit code.
  EXPECT_NE(run.output.find("cannot write"), std::string::npos) << run.output;
}
