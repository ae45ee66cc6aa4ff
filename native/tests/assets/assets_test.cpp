/*
 * Checks the assets built into the executable. There must be exactly an entry page, one script and
 * one style sheet, and each must decompress. The page must load the other two, the script's hash
 * source must match its bytes, lookup must be exact, and damaged bodies must fail. The window icon
 * must have its expected shape and colours. body_of and asset_of_type are the shared lookups.
 * body_of records a failure and yields an empty string, so the test goes on and its later checks
 * fail with their own messages.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "shell/assets.h"

namespace pellux::shell {
namespace {

std::string body_of(std::string_view path) {
  const auto* asset = find_asset(path);
  if (asset == nullptr) {
    ADD_FAILURE() << "no asset " << path;
    return {};
  }
  auto body = decompress(*asset);
  if (!body.ok()) {
    ADD_FAILURE() << body.error().message;
    return {};
  }
  return *body;
}

// Returns a reference, so a missing type has nothing to yield. It throws instead, and googletest
// reports the exception as this test's failure.
const EmbeddedAsset& asset_of_type(std::string_view content_type) {
  const auto assets = embedded_assets();
  const auto it = std::find_if(assets.begin(), assets.end(),
                               [&](const EmbeddedAsset& a) { return a.content_type == content_type; });
  if (it == assets.end()) throw std::runtime_error("no asset of type " + std::string(content_type));
  return *it;
}

// Base64 of the SHA-256 digest, the form a Content-Security-Policy hash source uses after its
// "sha256-" prefix.
std::string sha256_base64(const std::string& data) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  guint8 digest[32];
  // In and out: it gives the buffer's size and receives the digest's length, which is 32 for
  // SHA-256.
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* encoded = g_base64_encode(digest, length);
  std::string out(encoded);
  g_free(encoded);
  return out;
}

TEST(EmbeddedAssets, AreTheEntryPageOneScriptAndOneStyleSheet) {
  const auto assets = embedded_assets();
  ASSERT_EQ(assets.size(), 3u);
  const std::regex script_key(R"(/assets/index-[A-Za-z0-9_-]+\.js)");
  const std::regex style_key(R"(/assets/index-[A-Za-z0-9_-]+\.css)");
  int html = 0, js = 0, css = 0;
  for (const auto& asset : assets) {
    auto body = decompress(asset);
    ASSERT_TRUE(body.ok()) << asset.path << ": " << body.error().message;
    EXPECT_FALSE(body->empty()) << asset.path;
    // A compressed body no smaller than its text means the asset was stored without useful
    // compression.
    EXPECT_LT(asset.brotli.size(), body->size()) << asset.path << " is not compressed";
    const std::string key(asset.path);
    if (asset.content_type == "text/html") {
      EXPECT_EQ(key, "/index.html");
      ++html;
    } else if (asset.content_type == "text/javascript") {
      EXPECT_TRUE(std::regex_match(key, script_key)) << key;
      ++js;
    } else if (asset.content_type == "text/css") {
      EXPECT_TRUE(std::regex_match(key, style_key)) << key;
      ++css;
    } else {
      ADD_FAILURE() << key << " has content type " << asset.content_type;
    }
  }
  EXPECT_EQ(html, 1);
  EXPECT_EQ(js, 1);
  EXPECT_EQ(css, 1);
}

TEST(EmbeddedAssets, EntryPageLoadsTheOtherTwoByRelativePaths) {
  const std::string page = body_of("/index.html");
  const std::string script(asset_of_type("text/javascript").path);
  const std::string style(asset_of_type("text/css").path);
  // The script and style sheet paths begin with "/", so prefixing "." makes them relative, e.g.
  // "./assets/index-….js".
  for (const std::string& needle : {
           std::string(R"(<html lang="en">)"),
           std::string(R"(<meta charset="UTF-8")"),
           std::string(R"(<meta name="viewport" content="width=device-width, initial-scale=1.0")"),
           std::string("<title>Pellux Downloader</title>"),
           std::string(R"(<div id="root">)"),
           R"(s.type="module";s.src=".)" + script + R"(")",
           R"(<link rel="stylesheet" crossorigin href=".)" + style + R"(">)",
       }) {
    EXPECT_NE(page.find(needle), std::string::npos) << "entry page lacks " << needle << "\n" << page;
  }
  // The root already holds the first screen, so the engine's first frame is
  // never blank; the script draws the same screen over it.
  const auto root = page.find(R"(<div id="root">)");
  // Searches for a heading only after the root element. When the root is absent the search starts
  // at the page's end and so fails.
  EXPECT_NE(page.find("<h1", root == std::string::npos ? page.size() : root), std::string::npos) << page;
  // The script is asked for once the page has loaded and drawn its first
  // frame, so the first screen never waits for it.
  EXPECT_NE(page.find(R"(addEventListener("load",()=>requestAnimationFrame()"), std::string::npos) << page;
  // No module script tag, since the load handler above inserts the script instead.
  EXPECT_EQ(page.find("<script type=\"module\""), std::string::npos) << page;
}

TEST(EmbeddedAssets, StyleSheetHasThePaletteBodyAndRootRules) {
  const std::string css = body_of(std::string(asset_of_type("text/css").path));
  for (const char* needle : {
           "--background:0 0% 2%",
           "--primary:17 100% 50%",
           "--accent:17 100% 50% / .15",
           "--ring:17 100% 50% / .5",
           "--muted-foreground:0 0% 66%",
           "color-scheme:dark",
           "font-family:Inter,-apple-system,BlinkMacSystemFont,Segoe UI,Roboto,sans-serif",
           "overflow:hidden",
           "#root{width:100vw;height:100vh}",
       }) {
    EXPECT_NE(css.find(needle), std::string::npos) << "style sheet lacks " << needle;
  }
}

TEST(EmbeddedAssets, HashSourceIsTheDigestOfTheDecompressedScript) {
  const auto source = script_hash_source();
  // 8 characters of "'sha256-", 44 of base64 for 32 bytes, and the closing quote make 53.
  ASSERT_EQ(source.size(), 53u) << source;
  ASSERT_TRUE(source.starts_with("'sha256-") && source.ends_with("'")) << source;
  const std::string script = body_of(std::string(asset_of_type("text/javascript").path));
  // substr(8, size - 9) strips the 8-character prefix and the final quote, leaving the 44 base64
  // characters.
  EXPECT_EQ(std::string(source.substr(8, source.size() - 9)), sha256_base64(script));
}

TEST(EmbeddedAssets, ScriptFitsItsCompressedSize) {
  // The executable carries the page's script compressed; this is what it may take.
  constexpr size_t kScriptBudget = 134'086;
  const auto& script = asset_of_type("text/javascript");
  EXPECT_LE(script.brotli.size(), kScriptBudget) << script.path << " has grown past its size";
}

TEST(EmbeddedAssets, LookupIsByExactKey) {
  EXPECT_NE(find_asset("/index.html"), nullptr);
  for (const char* path :
       {"index.html", "/", "", "/index.html/", "/INDEX.HTML", "/assets/", "/../index.html"}) {
    EXPECT_EQ(find_asset(path), nullptr) << path;
  }
}

TEST(EmbeddedAssets, DamagedBodiesAreErrorsNotGarbage) {
  const auto& good = *find_asset("/index.html");
  const std::string whole(good.brotli);
  // Half a stream, a whole stream with bytes after it, and no bytes at all must each fail with the
  // asset's path in the message.
  for (const auto& [label, bytes] :
       {std::pair{"truncated", whole.substr(0, whole.size() / 2)},
        std::pair{"trailing bytes", whole + "junk"}, std::pair{"empty", std::string()}}) {
    auto body = decompress(EmbeddedAsset{good.path, good.content_type, bytes});
    ASSERT_FALSE(body.ok()) << label;
    EXPECT_NE(body.error().message.find("corrupt asset /index.html"), std::string::npos)
        << label << ": " << body.error().message;
  }
  // A flipped byte may still decode; it must then not pass for the real page.
  std::string flipped = whole;
  // XOR changes several bits of one byte in the middle of the stream.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
  auto body = decompress(EmbeddedAsset{good.path, good.content_type, flipped});
  // Decoding may succeed; only an identical result to the real page is a failure.
  if (body.ok()) {
    EXPECT_NE(*body, body_of("/index.html"));
  }
}

TEST(WindowIcon, IsA32By32RgbaBadgeWithAWhitePlayTriangle) {
  const auto icon = window_icon_rgba();
  // 32 × 32 pixels × 4 bytes = 4096.
  ASSERT_EQ(icon.size(), 4096u);
  // Byte offset of pixel (x, y) in row-major RGBA. With a 32-pixel width, (16, 16) starts at
  // (16·32 + 16)·4 = 2112.
  const auto pixel = [&](int x, int y) { return &icon[(static_cast<size_t>(y) * kWindowIconWidth + x) * 4]; };
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{31, 0}, std::pair{0, 31}, std::pair{31, 31}}) {
    // Alpha 0 at each corner: the badge does not fill the square.
    EXPECT_EQ(pixel(x, y)[3], 0) << "corner " << x << "," << y << " should be transparent";
  }
  const auto* centre = pixel(16, 16);
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[1], 255);
  EXPECT_EQ(centre[2], 255);
  EXPECT_EQ(centre[3], 255);
  // Orange near the top-left of the badge, redder near the bottom-right.
  const auto* upper = pixel(9, 7);
  const auto* lower = pixel(22, 24);
  EXPECT_EQ(upper[3], 255);
  EXPECT_EQ(lower[3], 255);
  EXPECT_GT(upper[0], 200);
  EXPECT_LT(upper[2], 60);
  // Green falls from the upper-left sample to the lower-right one, which is what moves the colour
  // from orange towards red.
  EXPECT_GT(upper[1], lower[1]) << "the gradient runs from orange to red";
}

}  // namespace
}  // namespace pellux::shell
