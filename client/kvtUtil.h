// Coordination with the client: stopping its process, and telling it how the
// update ended over its named pipe.
#pragma once
#include <cstdint>
#include <string>

namespace kvt {

// The id of the first process running as the configured ProgName, or 0. A
// process of another user counts only when its executable lies in the install
// folder (see FindProcess_ByName).
uint32_t FindClient(const std::wstring& installFolder);

// Terminates the first process running as the configured ProgName and waits,
// in 100 ms steps for up to about 3 s, until no process of that name is left.
// True when none is running afterwards (also when none ran to begin with);
// false, with "kill vesk client failed." logged, when one is still running, as
// one of another user from the install folder always is: it is never signalled.
bool KillClient(const std::wstring& installFolder);

// Sends one message to the pipe "\\.\Pipe\" + pipeName on a connection of its
// own: the message's bytes in one write, no terminator. Both texts count up to
// their first terminator. False when the pipe could not be opened (absent,
// busy, served by another user, or a name too long for a pipe path).
bool WritePipeBuf(const std::wstring& pipeName, const std::wstring& message);

// The client pipe's name: "LU_" + LaunchName, or empty when LaunchName is
// missing or too long to form a name.
std::wstring ClientPipeName();

}  // namespace kvt
