// Whole-file writes that never leave half a file behind.
#pragma once

#include <string>

// Writes every byte to fd, going on after EINTR and short writes; false (errno
// set) when a write fails.
bool WriteWholeFd(int fd, const std::string& bytes);

// Syncs the folder that holds path (or the folder itself when path ends in
// '/'), so that a new or renamed entry of it lasts after a crash; false (errno
// set) when the folder cannot be opened or synced.
bool SyncParentFolder(const std::string& path);

// Writes a temporary file beside path and renames it over path, so that the
// file is always either the old or the new text, never a half one. The file
// gets mode 0600 and is synced with its folder. errno tells why it failed.
bool ReplaceFileWhole(const std::string& path, const std::string& bytes);
