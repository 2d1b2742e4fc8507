#include "platform/PlatformDetail.h"

namespace platform {
namespace detail {

bool DecodeUtf8(const std::string& utf8, std::u16string& out) {
    out.clear();
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        char32_t cp = 0;
        std::size_t len = 0;
        char32_t minimum = 0;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return true;
}

std::string UserDirsFilePath(const std::string& xdgConfigHome, const std::string& home) {
    // Only an absolute XDG_CONFIG_HOME counts; a relative one is ignored as if unset.
    std::string base;
    if (!xdgConfigHome.empty() && xdgConfigHome.front() == '/')
        base = xdgConfigHome;
    else if (!home.empty())
        base = home + (home.back() == '/' ? "" : "/") + ".config";
    if (base.empty()) return std::string();
    if (base.back() != '/') base += '/';
    return base + "user-dirs.dirs";
}

std::string DocumentsFromUserDirs(const std::string& text, const std::string& home) {
    static const std::string key = "XDG_DOCUMENTS_DIR";
    std::string found;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.compare(i, key.size(), key) != 0) continue;  // comments too
        i = line.find_first_not_of(" \t", i + key.size());
        if (i == std::string::npos || line[i] != '=') continue;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos || line[i] != '"') continue;
        // The quoted value, with the shell's backslash escapes undone; no closing quote: ignored.
        std::string value;
        bool closed = false;
        for (++i; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed) continue;
        // xdg-user-dirs writes "$HOME/..." or an absolute path; anything else is not a folder.
        static const std::string homeVar = "$HOME";
        if (value.compare(0, homeVar.size(), homeVar) == 0 &&
            (value.size() == homeVar.size() || value[homeVar.size()] == '/')) {
            if (home.empty()) continue;
            std::string rest = value.substr(homeVar.size());
            std::string base = home;
            if (!rest.empty() && base.back() == '/') base.pop_back();
            found = base + rest;
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
        // Like the shell sourcing the file, a later assignment wins.
    }
    return found;
}

std::string DocumentsZelFXFolder(const std::string& xdgDocumentsDir, const std::string& userDirsDocuments,
                                 const std::string& home) {
    std::string base = xdgDocumentsDir;
    if (base.empty()) base = userDirsDocuments;
    if (base.empty() && !home.empty()) base = home + (home.back() == '/' ? "" : "/") + "Documents";
    if (base.empty()) return std::string();
    if (base.back() != '/') base += '/';
    return base + "ZelFX/";
}

}  // namespace detail
}  // namespace platform
