#pragma once

namespace tests {

// Moves the calling process into a fresh network namespace with only loopback up. Root gets it
// directly; an ordinary user through a user namespace that maps the user to itself. Where neither
// is allowed the process stays where it is and a warning says so. Processes that a test process
// starts inherit its network and stay in it. Must run while single-threaded.
void EnterPrivateNetwork();

} // namespace tests
