// Pieces shared by the per-system platform files.
#pragma once

#include <string>

namespace platform {
namespace detail {

// Strict UTF-8 to UTF-16: false (and a partial `out`) for any invalid, overlong or surrogate
// sequence, so the caller can fall back to the system's legacy code page.
bool DecodeUtf8(const std::string& utf8, std::u16string& out);

// The desktop's configuration file of user folders, as xdg-user-dirs writes it:
// $XDG_CONFIG_HOME/user-dirs.dirs when that variable holds an absolute path, else
// $HOME/.config/user-dirs.dirs; empty when neither gives a path.
std::string UserDirsFilePath(const std::string& xdgConfigHome, const std::string& home);

// The documents folder a user-dirs.dirs text names: the last well-formed line
// XDG_DOCUMENTS_DIR="VALUE" whose VALUE is "$HOME" or "$HOME/..." ($HOME replaced by `home`) or an
// absolute path, with backslash escapes undone. Empty when the text names none.
std::string DocumentsFromUserDirs(const std::string& text, const std::string& home);

// The Linux user folder: $XDG_DOCUMENTS_DIR, else the user-dirs.dirs entry, else $HOME/Documents,
// followed by "ZelFX/"; empty when none gives a folder.
std::string DocumentsZelFXFolder(const std::string& xdgDocumentsDir, const std::string& userDirsDocuments,
                                 const std::string& home);

}  // namespace detail
}  // namespace platform
