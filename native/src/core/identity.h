/*
 * Fixed names the application uses for its data folder and keyring entry.
 */
#pragma once

namespace pellux::identity {

inline constexpr const char* kProductName = "Pellux";
inline constexpr const char* kVersion = "1.0.3";
inline constexpr const char* kIdentifier = "app.pellux.desktop";

}  // namespace pellux::identity
