#pragma once
// How KLClient reaches its wizard: a library beside the program, loaded only
// when a window may show, with one entry that takes the program's arguments
// and returns its exit status.
extern "C" __attribute__((visibility("default"))) int KLClientWizardMain(int argc, char** argv);

namespace klc {

inline constexpr const char* kWizardEntry = "KLClientWizardMain";
using WizardEntry = int (*)(int argc, char** argv);

} // namespace klc
