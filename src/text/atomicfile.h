#pragma once

#include <QString>
#include <string_view>

// The file a whole-file write replaces: path itself, or, where path is a symbolic link, the file
// the link names (followed to its end, relative to the link's folder), so that the link the user
// made stays and the file behind it gets the bytes. Refused, with why in words ("it is a
// folder", "it is no regular file"), when what stands there is a folder, a device, a FIFO or a
// socket: renaming a file over it would put a plain file in its place. A name that is not there
// yet is written as it is.
struct ReplaceTarget {
    QString path; // where the bytes go; empty when refused
    QString why;  // empty unless refused
};
ReplaceTarget replaceTarget(const QString& path);

// Replaces the file with bytes: written to a temporary file beside it, then renamed over it,
// so a crash or a full disk never leaves half a file. Every file the programs write whole goes
// through here, so replaceTarget's rules hold for all of them. False when anything was refused;
// the old file is then as it was, and why (when given) gets replaceTarget's reason, or stays
// empty when the system refused the write.
bool replaceFileAtomically(const QString& path, std::string_view bytes, QString* why = nullptr);

// As replaceFileAtomically; throws AppError "Cannot create file <path>", followed by the reason
// when the target was refused.
void writeFileWhole(const QString& path, std::string_view bytes);
