// A board build with the board image's libraries (-DBOARD_MODEL=OFF -DBOARD_LIBRARIES=DIR):
// a program links them in place of the driver stand-ins, and in place of accel's runtime
// too when they bring a fabric runtime. The image's libraries are played by shared
// libraries built here from the stand-ins' own sources; hellocam, which has no hardware
// functions of its own, is built against them in a build tree of its own.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "temp_dir_test.h"

namespace {

using testsupport::ProgramResult;
using testsupport::run_program;

ProgramResult cmake(const std::vector<std::string> &args) {
  return run_program(CMAKE_COMMAND, {}, 600, args);
}

// CMake wraps its messages: their words, one space apart.
std::string words(const std::string &text) {
  std::string out;
  for (char c : text)
    if (!isspace(static_cast<unsigned char>(c)) || (!out.empty() && out.back() != ' '))
      out += isspace(static_cast<unsigned char>(c)) ? ' ' : c;
  return out;
}

class BoardLibraries : public testsupport::TempDirTest {
 protected:
  // Directories of the image's libraries: the drivers alone, and the drivers with the
  // fabric runtime.
  void build_image_libraries() {
    const std::string src = SOURCE_DIR;
    std::filesystem::create_directories(dir_ + "/image");
    std::ofstream(dir_ + "/image/CMakeLists.txt")
        << "cmake_minimum_required(VERSION 3.18)\nproject(board_image CXX)\nset(CMAKE_CXX_STANDARD 17)\n"
        << "find_package(Threads REQUIRED)\nadd_library(image_drivers SHARED\n"
        <<
        [&] {
          std::string files;
          for (const char *f : {"xil_io", "xaxivdma", "xvtc", "fmc_iic", "fmc_imageon", "cat9554",
                                "onsemi_vita", "without_model"})
            files += "  " + src + "/board/src/drivers/" + f + ".cpp\n";
          return files;
        }()
        << ")\ntarget_include_directories(image_drivers PRIVATE " << src << "/board/include " << src
        << "/board/src " << src << "/drivers/include)\n"
        << "target_compile_definitions(image_drivers PRIVATE BOARD_TARGET)\n"
        << "add_library(fabric_runtime SHARED " << src << "/accel/src/sds_runtime.cpp)\n"
        << "target_include_directories(fabric_runtime PRIVATE " << src << "/accel/include)\n"
        << "target_link_libraries(fabric_runtime PRIVATE Threads::Threads)\n";
    ProgramResult r = cmake({"-S", dir_ + "/image", "-B", dir_ + "/image/build"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = cmake({"--build", dir_ + "/image/build", "-j", "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    namespace fs = std::filesystem;
    for (const char *d : {"drivers", "drivers_and_runtime"}) fs::create_directories(dir_ + "/" + d);
    fs::copy_file(dir_ + "/image/build/libimage_drivers.so", dir_ + "/drivers/libimage_drivers.so");
    fs::copy_file(dir_ + "/image/build/libimage_drivers.so",
                  dir_ + "/drivers_and_runtime/libimage_drivers.so");
    fs::copy_file(dir_ + "/image/build/libfabric_runtime.so",
                  dir_ + "/drivers_and_runtime/libfabric_runtime.so");
  }

  ProgramResult configure(const std::string &libraries, const std::string &model = "OFF") {
    return cmake({"-G", "Unix Makefiles", "-S", SOURCE_DIR, "-B", dir_ + "/build",
                  "-DCMAKE_BUILD_TYPE=Release", "-DBOARD_MODEL=" + model, "-DBOARD_LIBRARIES=" + libraries});
  }

  // The program's needed libraries and the symbols it leaves undefined.
  std::string needed(const std::string &program) { return run_program(READELF, {}, 60, {"-d", program}).out; }
  std::string undefined(const std::string &program) {
    return run_program(NM, {}, 60, {"--undefined-only", program}).out;
  }
};

TEST_F(BoardLibraries, AProgramLinksTheImagesDriversAndItsFabricRuntimeWhereItHasOne) {
  build_image_libraries();
  const struct {
    const char *dir;
    bool runtime;  // the image brings the fabric runtime
  } rows[] = {{"drivers", false}, {"drivers_and_runtime", true}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.dir);
    std::filesystem::remove_all(dir_ + "/build");
    ProgramResult r = configure(dir_ + "/" + row.dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = cmake({"--build", dir_ + "/build", "-j", "2", "--target", "hellocam"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string program = dir_ + "/build/bin/hellocam";
    EXPECT_NE(needed(program).find("[libimage_drivers.so]"), std::string::npos) << needed(program);
    EXPECT_NE(undefined(program).find(" U XAxiVdma_CfgInitialize\n"), std::string::npos)
        << "the stand-in is linked";
    EXPECT_EQ(needed(program).find("[libfabric_runtime.so]") != std::string::npos, row.runtime)
        << needed(program);
    EXPECT_EQ(undefined(program).find(" U sds_mmap\n") != std::string::npos, row.runtime)
        << "accel's runtime linked or left out wrongly";
  }
}

TEST_F(BoardLibraries, WhatNamesNoLibraryOrComesWithTheModelStopsTheConfiguration) {
  std::filesystem::create_directories(dir_ + "/empty");
  const struct {
    const char *name;
    std::string libraries, model, message;
  } rows[] = {
      {"an empty directory", dir_ + "/empty", "OFF",
       "BOARD_LIBRARIES: no library (lib*.so, lib*.a) in " + dir_ + "/empty"},
      {"a path that is not there", dir_ + "/none", "OFF",
       "BOARD_LIBRARIES: " + dir_ + "/none is no directory, library file or imported target"},
      {"with the board model", dir_ + "/empty", "ON",
       "BOARD_LIBRARIES=" + dir_ +
           "/empty: the board's own libraries are for a board build (-DBOARD_MODEL=OFF)"},
  };
  for (const auto &row : rows) {
    std::filesystem::remove_all(dir_ + "/build");
    const ProgramResult r = configure(row.libraries, row.model);
    EXPECT_NE(r.status, 0) << row.name;
    EXPECT_NE(words(r.err).find(row.message), std::string::npos) << row.name << ": " << r.err;
  }
}

}  // namespace
