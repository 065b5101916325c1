#pragma once
// The order a person expects of packages' names and paths: case ignored,
// runs of digits by their number (Newmca7 before Newmca13), a path folder
// by folder. umxtool's walks, rip's album and the page's list all sort by
// it. Standard library only.
#include <string_view>

// Whether `a` comes before `b`. Names that differ only in case or in a
// number's leading zeros are told apart by their bytes, so that the order
// is total and the same on every machine.
bool NaturalLess(std::string_view a, std::string_view b);
