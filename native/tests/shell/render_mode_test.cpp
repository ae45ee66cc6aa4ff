/*
 * Builds fake device folders under the temporary directory and checks that has_gpu_render_node
 * reports a GPU only when a render-node entry is present, and false for a missing folder.
 */
#include "shell/render_mode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace pellux::shell {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* what;
  std::vector<const char*> entries;
  bool gpu;
};

TEST(RenderMode, AGpuIsThereOnlyWithARenderNode) {
  // Named after the process id, so concurrent runs use separate folders.
  const fs::path base = fs::temp_directory_path() / ("pellux-dri-" + std::to_string(::getpid()));
  const std::vector<Case> cases = {
      {"no devices at all", {}, false},
      {"a display controller only", {"card0"}, false},
      {"a render node", {"card0", "renderD128"}, true},
      {"a render node alone", {"renderD129"}, true},
  };
  for (const Case& c : cases) {
    // Emptied before each case, so entries from the previous case never carry over.
    fs::remove_all(base);
    fs::create_directories(base);
    for (const char* entry : c.entries) std::ofstream(base / entry).put('x');
    EXPECT_EQ(has_gpu_render_node(base), c.gpu) << c.what;
  }
  fs::remove_all(base);
  EXPECT_FALSE(has_gpu_render_node(base)) << "a missing folder";
}

}  // namespace
}  // namespace pellux::shell
