// Windows only. vorel declares the two Windows functions that a checkpoint's
// rename needs instead of including <windows.h>, whose macros would reach
// every user; a program that includes <windows.h> itself, before vorel.hpp
// (here) or after it (windows_header_after.cpp), must still build. And a
// checkpoint that another program holds open cannot be replaced on Windows:
// the save fails by name and the old file stays. Built on Windows only; the
// guard leaves the file empty for the linters elsewhere.
#if defined(_WIN32)
#include <windows.h>

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(WindowsCheckpointFile, AFileThatAnotherProgramHoldsOpenStaysAndTheSaveSaysSo) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("vorel-held-" + std::to_string(vorel::detail::process_id()) + ".ckpt");
  { std::ofstream(path, std::ios::binary) << "old"; }
  vorel::srand(1);
  vorel::Population<float> tribe(
      4, 2, [](float *c) { return c[0]; }, [](float g) { return g + 1.0f; },
      [] { return static_cast<float>(vorel::rand()); }, nullptr, nullptr, nullptr);
  std::FILE *held = std::fopen(path.string().c_str(), "rb");
  ASSERT_NE(held, nullptr);
  try {
    vorel::save_checkpoint(tribe, path.string());
    ADD_FAILURE() << "the save replaced a file held open";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.system_error(), EACCES) << e.what();
    EXPECT_NE(std::string(e.what()).find("renaming"), std::string::npos) << e.what();
  }
  std::fclose(held);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "old");
  in.close();
  vorel::save_checkpoint(tribe, path.string());
  std::filesystem::remove(path);
}

} // namespace
#endif
