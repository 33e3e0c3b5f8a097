// zanbrel_demo <output-folder>: shows the GPU layer working end to end on this machine.
#include <cstdio>
#include <filesystem>
#include <string>

#include "demo/src/png_writer.hpp"
#include "demo/src/steps.hpp"

namespace {

// Prints the reason to stderr with the program's prefix and returns 1, so each failure path in
// main is a single return.
int fail(const std::string& what) {
  std::fprintf(stderr, "zanbrel_demo: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zanbrel;
  // The program takes exactly one argument, the output folder.
  if (argc != 2) return fail("usage: zanbrel_demo <output-folder>");
  const std::filesystem::path folder(argv[1]);
  std::error_code io_error;
  // The error_code overload reports failure instead of throwing, and an existing folder is not an
  // error.
  std::filesystem::create_directories(folder, io_error);
  if (io_error) return fail("cannot create " + folder.string() + ": " + io_error.message());

  auto connection = gpu::connect_blocking();
  if (!connection) return fail(connection.error().describe());
  const gpu::AdapterInfo& info = connection->adapter_info;
  std::printf("adapter: %s (backend %s, type %s)\n", info.name().c_str(),
              std::string(gpu::backend_name(info.backend)).c_str(),
              std::string(gpu::adapter_type_name(info.adapter_type)).c_str());

  // The compute check runs before any rendering, so a device that computes wrong values ends the
  // run with an error.
  auto checked = demo::run_compute_check(connection->device);
  if (!checked) return fail("compute check failed: " + checked.error().describe());
  std::printf("compute check passed (%u values)\n", *checked);

  constexpr uint32_t size = 256;
  auto pixels = demo::render_gradient(connection->device, size);
  if (!pixels) return fail("gradient rendering failed: " + pixels.error().describe());
  const std::string path = (folder / "gradient.png").string();
  // write_png_rgba8 returns an empty string on success and the reason otherwise.
  if (auto problem = demo::write_png_rgba8(path, size, size, *pixels); !problem.empty())
    return fail(problem);
  std::printf("wrote %s\n", path.c_str());
  return 0;
}
