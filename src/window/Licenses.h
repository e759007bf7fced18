#pragma once
// The licence texts shipped with the program, one file per package named
// <package>.txt, for the About panel and the --zel-licenses listing.
#include <string>

namespace zel::window {

// ../share/composition-app/licenses relative to the executable's real path,
// resolved; "" when it does not exist. A folder set by
// setLicenseFolderForTests takes its place.
std::string licenseFolder();
// Test seam: the folder licenseFolder() gives from now on ("" goes back to
// the one beside the executable). Main thread.
void setLicenseFolderForTests(const std::string &folder);

// The About panel's licence page: an opening line, then for every file of
// `folder` not beginning with "." its name without the four-character
// extension as a heading and its contents; "(No license information found.)"
// when there is none.
std::string licenseText(const std::string &folder);

}  // namespace zel::window
