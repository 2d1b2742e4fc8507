// Pieces shared by the per-system platform files.
#pragma once

#include <string>

namespace platform {
namespace detail {

// Strict UTF-8 to UTF-16: false (and a partial `out`) for any invalid, overlong or surrogate
// sequence, so the caller can fall back to the system's legacy code page.
bool DecodeUtf8(const std::string& utf8, std::u16string& out);

// The Linux user folder from the two variables' values (empty when unset): $XDG_DOCUMENTS_DIR,
// or else $HOME/Documents, followed by "ZelFX/"; empty when neither gives a folder.
std::string DocumentsZelFXFolder(const std::string& xdgDocumentsDir, const std::string& home);

}  // namespace detail
}  // namespace platform
