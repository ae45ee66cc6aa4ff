#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "support/command_runner.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "uploads/commands.h"

namespace pellux::testing {

// The upload commands alone, called through the dispatcher as the page does.
inline const CommandTable& upload_table() {
  static const CommandTable table = [] {
    CommandTable t;
    uploads::register_commands(t);
    return t;
  }();
  return table;
}

// Polls `done` until it holds or five seconds pass.
inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// A door that server handlers wait at until the test opens it (or ten
// seconds pass, so that a failing test still ends).
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    arrived_.fetch_add(1);
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
  }
  int arrived() const { return arrived_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  std::atomic<int> arrived_{0};
};

// One PUT as the storage saw it.
struct SeenPut {
  std::string path;
  std::optional<std::string> content_type;
  std::optional<std::string> content_length;
  std::string body;
  std::map<std::string, std::string> query;
};

// A storage service on 127.0.0.1. "/ok" answers 200 with an ETag; "/gate/<n>"
// answers the same once gate n is open; tests add their own routes first.
class Storage {
 public:
  Storage() {
    server.http().Put(R"(/gate/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      gate(std::stoi(req.matches[1])).wait();
      res.set_header("ETag", "\"gated\"");
    });
    server.http().Put("/ok", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_header("ETag", "\"etag-ok\"");
    });
  }
  ~Storage() {
    for (auto& [n, g] : gates_) g.open();
    server.stop();
  }

  void start() { server.start(); }
  std::string url(const std::string& path) const { return server.url(path); }

  Gate& gate(int n) {
    std::lock_guard lock(mutex_);
    return gates_[n];
  }
  std::vector<SeenPut> puts() const {
    std::lock_guard lock(mutex_);
    return puts_;
  }
  void record(const httplib::Request& req) {
    SeenPut put{req.path, std::nullopt, std::nullopt, req.body, {}};
    for (const auto& [key, value] : req.params) put.query[key] = value;
    if (req.has_header("Content-Type")) put.content_type = req.get_header_value("Content-Type");
    if (req.has_header("Content-Length")) put.content_length = req.get_header_value("Content-Length");
    std::lock_guard lock(mutex_);
    puts_.push_back(std::move(put));
  }

  TestServer server;

 private:
  mutable std::mutex mutex_;
  std::map<int, Gate> gates_;
  std::vector<SeenPut> puts_;
};

inline json chunk_args(const std::string& file_key, const std::string& file, std::uint64_t offset,
                       std::uint64_t length, const std::string& url) {
  return json{{file_key, file}, {"offset", offset}, {"length", length}, {"uploadUrl", url}};
}

// Requests of `transfer_id` in the registry now.
inline std::size_t registered(AppState& state, const std::string& transfer_id) {
  return state.upload_requests.with([&](auto& requests) {
    const auto it = requests.find(transfer_id);
    return it == requests.end() ? std::size_t{0} : it->second.size();
  });
}

inline bool is_marked(AppState& state, const std::string& transfer_id) {
  return state.paused_uploads.with([&](auto& paused) { return paused.contains(transfer_id); });
}

}  // namespace pellux::testing
