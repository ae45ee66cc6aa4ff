/*
 * Drives the session-token commands in-process through a command table that holds only the
 * credentials commands. It also inspects the Secret Service directly through libsecret. Tables of
 * call sequences check storing, replacing, removing and loading. A label search confirms there is
 * at most one item and that removal leaves none. Argument errors must not quote the token, and
 * without a secret service loading answers null while storing fails with a reason. A last test
 * checks that the full application table holds exactly the listed commands.
 */
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>

#include "app/command_table.h"
#include "core/identity.h"
#include "credentials/commands.h"
#include "support/command_runner.h"

namespace pellux {
namespace {

using testing::Answer;
using testing::CommandRunner;

const CommandTable& token_commands() {
  // Built once on first use by an immediately invoked lambda; a function-local static is
  // initialised only once even when threads race.
  static const CommandTable table = [] {
    CommandTable t;
    credentials::register_commands(t);
    return t;
  }();
  return table;
}

Answer store(CommandRunner& runner, const std::string& token) {
  return runner.call("store_session_token", json{{"token", token}});
}

Answer load(CommandRunner& runner) { return runner.call("load_session_token", json::object()); }

// Every item of the Secret Service that carries the application's key,
// whatever schema wrote it.
std::vector<std::string> item_labels() {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("application"), const_cast<char*>(identity::kIdentifier));
  GError* error = nullptr;
  // SECRET_SEARCH_ALL asks for every matching item rather than the first, so a duplicate would
  // appear as an extra label.
  GList* items = secret_password_searchv_sync(nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  // The error is freed after being reported; a null list ends the loop below at once.
  if (error) g_error_free(error);
  std::vector<std::string> labels;
  for (GList* it = items; it; it = it->next) {
    // The label is newly allocated and freed right after; a null label is kept as an empty string
    // so there is still one entry per item.
    gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(it->data));
    labels.emplace_back(label ? label : "");
    g_free(label);
  }
  // Frees the list and drops the reference held on each item.
  g_list_free_full(items, g_object_unref);
  return labels;
}

// One call in a sequence; for a load the token is ignored.
struct Step {
  const char* call;  // "store" or "load"
  std::string token;
  json expected;  // the value the call is fulfilled with
};

struct Sequence {
  const char* label;
  std::vector<Step> steps;
};

TEST(WithSecretService, StoreLoadReplaceRemove) {
  // A thousand characters, to catch a token cut short on the way in or out.
  const std::string long_token(1000, 'k');
  const std::vector<Sequence> cases = {
      {"load when none", {{"load", "", nullptr}}},
      {"store then load", {{"store", "tok-one", nullptr}, {"load", "", "tok-one"}}},
      {"store replaces",
       {{"store", "tok-one", nullptr}, {"store", "tok-two", nullptr}, {"load", "", "tok-two"}}},
      {"empty text removes", {{"store", "tok-one", nullptr}, {"store", "", nullptr}, {"load", "", nullptr}}},
      {"remove when none", {{"store", "", nullptr}, {"store", "", nullptr}, {"load", "", nullptr}}},
      {"any text kept whole",
       {{"store", "\xc3\xa9t\xc3\xa9 \"quoted\" \\ \n", nullptr},
        {"load", "", "\xc3\xa9t\xc3\xa9 \"quoted\" \\ \n"}}},
      {"long token", {{"store", long_token, nullptr}, {"load", "", long_token}}},
  };
  CommandRunner runner(token_commands());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each sequence starts from a removed token, so no case depends on what the previous one left
    // behind, though all share one runner.
    ASSERT_TRUE(store(runner, "").ok);
    for (const auto& step : c.steps) {
      // Any call name other than "store" runs a load.
      const Answer answer = std::string(step.call) == "store" ? store(runner, step.token) : load(runner);
      EXPECT_TRUE(answer.ok) << step.call << ": " << answer.value;
      // A store is fulfilled with null, a load with the token or with null when none is kept.
      EXPECT_EQ(answer.value, step.expected) << step.call;
    }
  }
}

TEST(WithSecretService, OneItemLabelledWithTheProductName) {
  CommandRunner runner(token_commands());
  ASSERT_TRUE(store(runner, "").ok);
  // An empty token removes the item, so none remain before the first store.
  EXPECT_TRUE(item_labels().empty());
  ASSERT_TRUE(store(runner, "tok-one").ok);
  ASSERT_TRUE(store(runner, "tok-two").ok);
  // Two stores leave a single item, so a store replaces rather than adds, and that item's label is
  // the product name.
  EXPECT_EQ(item_labels(), std::vector<std::string>{identity::kProductName});
  ASSERT_TRUE(store(runner, "").ok);
  // Removing deletes the item itself, not just its secret.
  EXPECT_TRUE(item_labels().empty());
}

TEST(SessionTokenArguments, RefusedWithoutQuotingTheToken) {
  const std::string secret = "tok-secret";
  struct Case {
    const char* label;
    json args;
    std::string expected;
  };
  // The expected texts name the problem but never the value; for the token with one appended zero
  // byte, the string is shown as (hidden).
  const std::vector<Case> cases = {
      {"no token", json::object(),
       "invalid args `token` for command `store_session_token`: command store_session_token missing required "
       "key "
       "token"},
      {"token null", json{{"token", nullptr}},
       "invalid args `token` for command `store_session_token`: invalid type: null, expected a string"},
      {"token with a NUL byte", json{{"token", secret + std::string(1, '\0')}},
       "invalid args `token` for command `store_session_token`: invalid value: string (hidden), expected a "
       "string "
       "without NUL bytes"},
  };
  CommandRunner runner(token_commands());
  for (const auto& c : cases) {
    const Answer answer = runner.call("store_session_token", c.args);
    // The failure text comes back as the answer's value.
    EXPECT_FALSE(answer.ok) << c.label;
    EXPECT_EQ(answer.value, c.expected) << c.label;
  }
}

// With no service, loading is not an error: it answers null, as when nothing is kept.
TEST(NoSecretService, LoadAnswersNullAndStoreSaysWhy) {
  CommandRunner runner(token_commands());
  const Answer loaded = load(runner);
  EXPECT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.value, nullptr);
  // An empty token, which would otherwise remove the item, is refused in the same way.
  for (const std::string token : {"tok-secret", ""}) {
    const Answer stored = store(runner, token);
    ASSERT_FALSE(stored.ok) << token;
    const std::string text = stored.value.get<std::string>();
    EXPECT_TRUE(text.starts_with("Cannot store the session token: no secret service is available (")) << text;
    // Longer than the text with empty parentheses, so some reason is always given.
    EXPECT_GT(text.size(),
              std::string("Cannot store the session token: no secret service is available ()").size());
    EXPECT_EQ(text.find("tok-secret"), std::string::npos) << text;
  }
}

TEST(CommandTable, HoldsTheTwentyTwoCommands) {
  // This is the full application table, not the test table above; sorting makes registration order
  // irrelevant.
  std::vector<std::string> names = command_table().names();
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {"abort_upload",
                                             "close_upload_file",
                                             "delete_download_file",
                                             "download_file_resumable",
                                             "get_download_state",
                                             "get_file_info",
                                             "load_session_token",
                                             "open_path",
                                             "open_upload_file",
                                             "pause_all_downloads",
                                             "pause_all_uploads",
                                             "pause_download",
                                             "pause_upload",
                                             "read_dir_recursive",
                                             "save_download_state",
                                             "start_download_transfer",
                                             "start_upload_transfer",
                                             "store_session_token",
                                             "upload_chunk_from_handle",
                                             "upload_chunk_to_url",
                                             "validate_file_for_upload",
                                             "verify_download_file"};
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace pellux
