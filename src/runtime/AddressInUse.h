#pragma once
// Whether something already listens on the socket file of an ipc:// address.
// Binding such an address would silently replace the live socket file, and
// the process listening there would lose every new connection to us.

namespace zel::runtime {

// True when `address` is an ipc:// address on a file system path whose
// socket file exists and accepts a connection (or has a full backlog, which
// only a live listener has, or refuses us permission). False for other
// transports, abstract names (ipc://@...), a missing file and a stale file
// nobody listens on.
bool ipcAddressIsInUse(const char *address);

}  // namespace zel::runtime
