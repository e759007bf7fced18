#pragma once
#include <cstdio>
#include <string>

namespace zel::runtime {

// The folder of licence texts shipped with the program (one <package>.txt
// per package): ../share/composition-app/licenses relative to the
// executable's real path.
std::string licenseFolder();

// Prints the licence listing to `out`: a heading, then every file of `folder`
// (names not beginning with '.') under a banner, or "(No license information found.)".
void listLicenses(const std::string &folder, FILE *out);

}  // namespace zel::runtime
