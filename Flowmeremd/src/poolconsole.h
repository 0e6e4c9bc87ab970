#pragma once
// What the console command asks of the send-thread pool.
namespace Velmora {
namespace Flowmere {
int poolDumpConfig();
// Dumps the stream channels of (channel, stream); -1 for all.
int poolDump(int channel, int stream);
}  // namespace Flowmere
}  // namespace Velmora
