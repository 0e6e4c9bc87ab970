#pragma once
// Starting a program detached, without arguments, as the updater starts an installer.
#include <QString>

namespace Win {

// Starts `program` with no arguments in its own folder, detached from this process.
// Like a Windows ".exe", the file is run even without an execute bit. Returns the new
// process identifier, or 0 when it could not be started.
long long StartDetached(const QString& program);

}  // namespace Win
