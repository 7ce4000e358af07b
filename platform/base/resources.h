#pragma once
// Failures the machine's resources cause, told as what they are: a run out of
// open files must not read like a damaged file or an unreachable server.
#include <string>

namespace plat {

// The words for a system error that means the machine ran out of something
// (open files, memory, disk space); empty for any other error. Open files
// name the limit this program has at the moment of the call, which the user
// or the administrator can raise.
std::string resource_failure_text(int sys_error);
// The same words without the limit ("" for any other error).
const char* resource_failure_words(int sys_error);

} // namespace plat
