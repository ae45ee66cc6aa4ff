// What JSON values really take from the allocator, counted by replacing the
// global allocation functions of this test program: every allocation and
// release of the calling thread is counted, and allocations can be refused.

#include <gtest/gtest.h>

#include <string>

#include "support/held_memory.h"
#include "util/json_depth.h"
#include "util/json_release.h"

namespace pellux {
namespace {

using nlohmann::json;

// The most the calling thread held at once, beyond what it held before, while
// `text` was parsed into a value and that value destroyed.
std::size_t peak_of_parse(const std::string& text) {
  return testing::peak_memory_of([&] { const json value = json::parse(text); });
}

// The least budget `fit_json` accepts `text` within.
std::uint64_t estimate(const std::string& text) {
  std::uint64_t low = 0, high = 64 * text.size() + (1 << 20);
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    if (fit_json(text, middle) == JsonFit::Fits) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

std::string repeated(const std::string& open, const std::string& element, const std::string& close,
                     int count) {
  std::string text = open;
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    text += element;
  }
  return text + close;
}

std::string numbered_members(const std::string& value, int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + value;
  return text + "}";
}

json transfers_document(int items) {
  json list = json::array();
  for (int i = 0; i < items; ++i) {
    list.push_back({{"videoId", "v" + std::to_string(i)},
                    {"filename", "Clip " + std::to_string(i) + ".mov"},
                    {"relativePath", "Project/Folder/Clip " + std::to_string(i) + ".mov"},
                    {"rootName", "Project"},
                    {"folderId", nullptr},
                    {"sizeBytes", "123456789"},
                    {"progress", 42},
                    {"status", "paused"},
                    {"error", ""},
                    {"autoResume", true}});
  }
  json chunks = json::array();
  for (int i = 0; i < 20000; ++i) chunks.push_back(i);
  return {{"version", 2},
          {"savedAt", 1765000000000},
          {"items", list},
          {"uploads", json::array({{{"id", "u1"}, {"completedChunks", chunks}}})}};
}

// Each shape is far larger than the allocator's smallest growth steps, so
// what is counted is what the shape costs per value.
TEST(JsonMemory, TheEstimateIsAtLeastWhatParsingAndDestroyingTakes) {
  const int n = 100000;
  const struct {
    const char* label;
    std::string text;
  } shapes[] = {
      {"small numbers", repeated("[", "0", "]", n)},
      {"one more than a power of two", repeated("[", "0", "]", 131073)},
      {"empty arrays", repeated("[", "[]", "]", n)},
      {"empty objects", repeated("[", "{}", "]", n)},
      {"arrays of one", repeated("[", "[0]", "]", n)},
      {"empty strings", repeated("[", "\"\"", "]", n)},
      {"long strings", repeated("[", "\"" + std::string(40, 's') + "\"", "]", n)},
      {"members", numbered_members("0", n)},
      {"members holding objects", numbered_members("{}", n)},
      {"objects of one member", repeated("[", "{\"\":0}", "]", n)},
      {"long keys", repeated("[", "{\"" + std::string(40, 'k') + "\":0}", "]", n)},
      {"deep", std::string(256, '[') + std::string(256, ']')},
      {"one long string", "\"" + std::string(1 << 20, 's') + "\""},
      {"one long number", "[0." + std::string(1 << 20, '1') + "]"},
      {"a document of transfers", transfers_document(5000).dump(2)},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.label);
    EXPECT_GE(estimate(shape.text), peak_of_parse(shape.text));
  }
}

// The bounds the state file relies on: indented text of transfers costs a few
// times its size, text of small values over twenty.
TEST(JsonMemory, WhatTransfersAndSmallValuesAreEstimatedToCost) {
  const std::string document = transfers_document(5000).dump(2);
  EXPECT_LT(estimate(document), 7 * document.size());
  const std::string zeros = repeated("[", "0", "]", 100000);
  EXPECT_GE(estimate(zeros), 20 * zeros.size());
}

TEST(JsonMemory, ReleasingAValueNeedsNoMemory) {
  const json shapes[] = {
      json::parse(repeated("[", "[0,[1,{\"a\":[2]}],\"" + std::string(40, 's') + "\"]", "]", 10000)),
      json::parse(numbered_members("{\"x\":[[],{}]}", 10000)),
      json::parse(std::string(256, '[') + std::string(256, ']')),
      transfers_document(100),
  };
  for (const json& shape : shapes) {
    json value = shape;
    {
      const testing::RefusedAllocations refused;
      release(value);
    }
    EXPECT_TRUE(value.is_null());
  }
  // Without it, destroying the value asks for memory.
  json value = shapes[0];
  const std::size_t before = testing::allocations_made();
  value = nullptr;
  EXPECT_GT(testing::allocations_made(), before);
}

}  // namespace
}  // namespace pellux
