// The few operating-system services the plug-in needs, behind one small interface.
// Linux is built and tested here; the Windows branch is kept compiling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Identity of the GL context current on this thread (any stable value; null when none).
// Linux: eglGetCurrentContext, else glXGetCurrentContext, both resolved at run time so the plug-in
// works inside EGL and GLX hosts without linking either. Windows: wglGetCurrentContext.
const void* CurrentGLContext();

std::int64_t WallClockNanoseconds();  // system real-time clock (follows changes of system time)
std::int64_t MonotonicNanoseconds();  // steady clock for measuring

// Environment: true and the value when the variable exists (also when it is empty).
bool GetEnv(const char* name, std::string& value);
bool HasEnv(const char* name);

// User folders, each ending in "ZelFX/" (UTF-8), most preferred first. Linux: $XDG_DOCUMENTS_DIR,
// else the documents folder of the desktop's user-dirs.dirs, else $HOME/Documents, '/' separators.
// Windows: Documents (shell32), then OneDrive, USERPROFILE and PUBLIC each + "\\Documents", ending
// in "\\ZelFX\\". Built once; rebuilt only while empty.
std::vector<std::string> UserFolders();

// UTF-8 to UTF-16 (Windows file-system calls take wide paths).
std::u16string Utf8ToUtf16(const std::string& utf8);

// File-system calls on UTF-8 paths (Windows converts them to UTF-16 first). FileExists is a
// status query: false when it fails for any reason. AppendToFile opens in binary append mode,
// writes and closes; it creates the file but never a folder, and answers false when the open or
// the write fails.
bool FileExists(const std::string& utf8Path);
bool AppendToFile(const std::string& utf8Path, const std::string& bytes);

// Local wall-clock time now, as strftime's "%Y-%m-%d %H:%M:%S".
std::string LocalTimeText();

}  // namespace platform
